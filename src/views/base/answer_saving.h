#pragma once
// Where a question view hands its answers. The view reads its widgets into a save request; the
// session's saving decides what that request writes, writes it in the program's order and tells
// the view the outcome. The view owns no writer.
#include <functional>
#include <string>

#include "model/contracts/paper_show_intf.h"
#include "records/answer_saver.h"

namespace qx {

class TQXConfig;

// The view's last editor answer, which the rich-edit savers compare with the stored one.
struct TEditorAnswer {
    std::string value;
    int questionType = 0;
    int questionId = -1;  // QFlowID
};

// The outcome of one save's writes, on the GUI thread once they are on disk or failed.
using TSaveDone = std::function<void(TAnswerWriteOutcome)>;

class IAnswerSaving {
public:
    virtual ~IAnswerSaving() = default;
    // The view shows a paper: from now on its records go to the folders the paper event names,
    // with the answer file extension ext.
    virtual void Open(TQXConfig* config, IPaperEventPtr paperEvent, const std::string& ext) = 0;
    virtual bool IsOpen() const = 0;
    // One save of the view's answer. storedAnswer2 (the question's stored editor answer) and
    // answerLog (the view's answer log, emptied once a record took it) are updated before
    // anything is written; done may run before this returns.
    virtual void SaveAnswer(const TSaveRequest& req, const TSaveFlags& flags, const TEditorAnswer& editor,
                            std::string& storedAnswer2, std::string& answerLog, TSaveDone done) = 0;
    // A state snapshot of the question (bSave: the session's save, with logList as its log).
    virtual void SaveSnapshot(bool bSave, const std::string& logList, const std::string& questionId,
                              std::string& answerLog, TSaveDone done) = 0;
    // A record of the question with operation 60 and the session's event log.
    virtual void SaveRecord(const std::string& questionId, std::string& answerLog, TSaveDone done) = 0;
    // Returns once every write handed over so far has ended (a writer of the same folders goes
    // after them).
    virtual void WaitQueued() = 0;
};

}  // namespace qx

#pragma once
// Where a question view hands its answers. An answer leaves the view once, when the examinee
// changes it: the view tells the session's saving what the widget now holds; the saving stores it
// with the session, keeps it as the answer waiting to be saved, and writes it when the view asks
// for a save (the view decides when, the saving what). The view owns no writer, no answer log and
// no copy of the answer.
#include <cstdint>
#include <functional>
#include <string>

#include "model/contracts/paper_show_intf.h"
#include "records/answer_saver.h"

namespace qx {

class TPaperAnswer;
class TQuestion;
class TQXConfig;

// The last editor answer, which the rich-edit savers compare with the stored one.
struct TEditorAnswer {
    std::string value;
    int questionType = 0;
    int questionId = -1;  // QFlowID
};

// One change of an answer, as the widget holds it after the examinee's click or edit.
struct TAnswerChange {
    TQuestion* question = nullptr;
    uint8_t action = CmdType_Result;  // CmdType_Result or CmdType_MarkFinish
    std::string value;                // what the session stores (choice letters, "1"/"0", blanks)
    // The answer waits for the view's next save (the kinds whose records the saving writes).
    bool kept = false;
    // The choice kinds log each change in the answer log ("value=HHMMSS").
    bool logged = false;
    // Choice: the option clicked (-1 none) and whether it is chosen now.
    int optionIndex = -1;
    bool optionChecked = false;
    // A kept change is the last editor answer too: its value as the records hold it (fill-in:
    // every blank "$"-led), its kind as the savers name it, and the question's flow id (-1: the
    // change names none and the last one stays).
    std::string recordValue;
    int recordKind = 0;
    int recordFlowId = -1;
};

// A save the view asks for: the answer of the question, as the widget that holds it stands.
struct TSaveOrder {
    TQuestion* question = nullptr;
    int optionIndex = -1;  // the widget is this option of a choice question (-1: no option)
    TSaveFlags flags;
    int partLayout = 0;  // QuestionGroupShowType of the question's part
};

// The outcome of one save's writes, on the GUI thread once they are on disk or failed.
using TSaveDone = std::function<void(TAnswerWriteOutcome)>;

class IAnswerSaving {
public:
    virtual ~IAnswerSaving() = default;
    // The view shows a paper: from now on its answers are told to paperEvent and their records go
    // to the folders it names, with the answer file extension ext; answers is the paper's answer
    // set the view was restored from.
    virtual void Open(TQXConfig* config, TPaperAnswer* answers, IPaperEventPtr paperEvent,
                      const std::string& ext) = 0;
    virtual bool IsOpen() const = 0;
    // The one way an answer leaves the view: told to the session at once (also before Open, when
    // it reaches nobody), kept for the next save when change.kept.
    virtual void AnswerChanged(const TAnswerChange& change) = 0;
    // Saves the answer of order.question now: the change kept for it when there is one, else
    // what its widgets were restored from. done may run before this returns.
    virtual void SaveAnswer(const TSaveOrder& order, TSaveDone done) = 0;
    // The view moved to another question: the last editor answer no longer counts as the one
    // shown.
    virtual void LeaveEditorAnswer() = 0;
    // A state snapshot of the question (bSave: the session's save, with logList as its log).
    virtual void SaveSnapshot(bool bSave, const std::string& logList, const std::string& questionId,
                              TSaveDone done) = 0;
    // A record of the question with operation 60 and the session's event log.
    virtual void SaveRecord(const std::string& questionId, TSaveDone done) = 0;
    // Returns once every write handed over so far has ended (a writer of the same folders goes
    // after them).
    virtual void WaitQueued() = 0;
};

}  // namespace qx

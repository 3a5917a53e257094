#pragma once
// Recorded answers of an interpretation paper, on the GUI thread: the segment folders of a
// question's recording, each finished segment signed, moved, copied to the upload folder and
// listed in the question's answer, the answer index file (operation 6010) of the list, and the
// started ("B") and done ("A") records of a question. In the practice path the list lives in
// memory only and finishing a question only marks it done.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/services/log_service.h"
#include "records/answer_record_writer.h"

namespace qx {

class IClock;
class IPaperEvent;
class TPaperAnswer;
class TQuestion;

inline constexpr int kOpKYIndexFile = 6010;

struct TKYAnswerSession {
    TRecordSession record;      // folders, admission number, session id, extension, modes
    std::string programFolder;  // where the upload folder lies
    std::string signFactor;     // the examinee record's spare value used by the signer
};

struct TKYAnswerIo {
    TRecordCopyIo copy = DefaultRecordCopyIo();
    std::function<std::string()> currentLogList;                   // the data module's pending event-log text
    std::function<void(const std::string& message)> warn;          // message box of a missing folder
    std::function<void(const std::string& line, bool error)> log;  // the view's log
    ILogServicePtr signLog;  // the views' log, where the signer reports its own failures
    // Waits until every record the question views queued on the program's ordered writer is on
    // disk, so that a record written here, in the same folders, is never overtaken by an older
    // one still queued. Empty where no ordered writer was made (the views then write at once).
    std::function<void()> waitQueuedWrites;
};

class TKYAnswerStore {
public:
    // Throws std::invalid_argument when io has no copy routine.
    TKYAnswerStore(TKYAnswerSession session, TPaperAnswer* answers, IPaperEvent* paperEvent, IClock& clock,
                   TKYAnswerIo io = {});

    bool RecordsWritten() const;

    // The segment folder and the upload folder of a question's recording, created; false with
    // "创建目录失败：<folder>" (or an unsafe name) in error. dir2 is empty in the practice path.
    bool SegmentTargets(const TQuestion& q, std::string& dir, std::string& dir2, std::string& error);

    // The segment folder of a question (not created); empty for an unsafe name.
    std::string SegmentFolder(const TQuestion& q) const;

    // A finished segment: signed and moved into dir, copied to dir2, listed, index file rewritten.
    // A failed copy to dir2 keeps the segment listed from dir and is reported in copyFailures.
    bool AutoSaveFileDone(TQuestion* q, const std::string& file, const std::string& dir,
                          const std::string& dir2, std::string& signedName);

    // The index file of the question's list (exam-room path only).
    TRecordResult SaveAnsFileExt(TQuestion* q);
    // The started record ("B"): 69 when bAutoSaveAnswer, else 60.
    TRecordResult DoSaveAns2(TQuestion* q, bool bAutoSaveAnswer);
    // The done record ("A") and the done flags; nothing written for an unchanged letter outside
    // an automatic save of the main window (autoSaveUnderWay).
    TRecordResult DoSaveAns(TQuestion* q, bool autoSaveUnderWay = false);

    // Index file of a question: <question folder>/<qid><ext>i.
    std::string IndexFile(const TQuestion& q) const;

    std::map<std::string, std::string> dicAns;                   // letters saved per question
    std::map<std::string, std::string>* sharedDicAns = nullptr;  // the client's answer dictionary
    std::string FAnswerLog;                                      // the view's answer log
    std::vector<std::string> copyFailures;
    std::vector<std::string> log;
    int Progress = 0;

private:
    TRecordGroupState Group();
    TRecordResult WriteProgressRecord(TQuestion* q, const std::string& letter, int operation);
    bool CopyTwice(const std::string& from, const std::string& to, TRecordResult& result);
    void AfterQueuedWrites() {
        if (m_io.waitQueuedWrites) m_io.waitQueuedWrites();
    }
    void Log(const std::string& s, bool error = false) {
        log.push_back(s);
        if (m_io.log) m_io.log(s, error);
    }

    TKYAnswerSession m_s;
    TPaperAnswer* m_answers;
    IPaperEvent* m_event;
    IClock& m_clock;
    TKYAnswerIo m_io;
};

}  // namespace qx

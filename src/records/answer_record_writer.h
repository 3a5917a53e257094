#pragma once
// Writes one per-question answer record into the question's folder and copies it to the
// examinee's latest-answer file (the previous one kept as ".bak"), the answer folder and the
// backup folder; writes the editors' answer text files with their timed copies. Copies are tried
// twice; a copy that still fails is reported in the result (and logged), never dropped silently.
#include <functional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "files/answers/answer_save_io.h"
#include "model/services/run_way.h"

namespace qx {

struct TAnswerLogState;

// The nine values the session hands out for a record, in its order.
struct TRecordGroupState {
    std::string groupIds;        // part IDs joined by "#"
    std::string groupLeftTimes;  // joined by "#"
    std::string groupLocks;      // 0/1 joined by "#"
    std::string wholeTimeLeft;   // seconds
    std::string localIp;
    std::string currentGroupId;        // "-1" when no part is current
    std::string answers;               // all answers joined by "#"
    std::string marks;                 // mark list
    std::string groupSampleLeftTimes;  // joined by "#"
};

struct TRecordContent {
    std::string questionId;    // already the record's question ID
    std::string bankLetters;   // FCurQuestionAnswer
    std::string shownLetters;  // FCurRandomAnswer
    int operation = 60;
    std::string remark;   // the view's answer log
    std::string logList;  // event-log list
    TDateTime now = 0;
};

struct TRecordSession {
    std::string clientDataPath;
    std::string admissionNumber;
    std::string sessionId;
    std::string ext = ".qtx";
    std::string integrityFactor;
    TAnswerLogState* answerLog = nullptr;  // required to write a record: the run's answer log
    uint8_t orderId = 0;
    std::string answerFolder;  // must exist
    std::string backupFolder;  // must exist
    TRunRules rules;           // a practice writes no records (WritesRecords)
};

enum class TRecordStatus {
    Written,
    NotInThisPath,
    AnswerFolderMissing,
    BackupFolderMissing,
    UnsafeName,
    WriteFailed,
    NoPaper
};

struct TRecordResult {
    TRecordStatus status = TRecordStatus::WriteFailed;
    std::string recordFile;                 // full name the record was written under
    int progress = 0;                       // percentage of answered items
    std::vector<std::string> failedCopies;  // targets that failed both tries
    std::string error;
    bool ok() const { return status == TRecordStatus::Written && failedCopies.empty(); }
};

// The examinee's words for each state (the failures are shown, the others only logged).
std::string RecordStatusMessage(TRecordStatus status);

// Shown while answers are not being saved, with the cause after a "：".
inline constexpr const char* kSaveFaultText = "答案未能保存";
// "" when no result failed (RecordWriteFailed), else kSaveFaultText with the cause: the disk's
// ("磁盘已满", "目录不可写") when the error or the copy's folder tells it, else the state's text.
std::string SaveFaultText(const std::vector<TRecordResult>& results);

struct TRecordCopyIo {
    std::function<bool(const std::string& from, const std::string& to)> copy;
    std::function<void(int ms)> pause;
    std::function<void(const std::string& line)> log;
};
TRecordCopyIo DefaultRecordCopyIo();

// True when folder or one of its sub-folders holds "paper" + ext, compared without case.
bool HasPaperFile(const std::string& folder, const std::string& ext);

// A record built on the thread that decides (its index and answer-log entry taken), to be
// written and copied later on the writing thread. status other than Written: nothing to write,
// that is the result.
struct TRecordWrite {
    TRecordStatus status = TRecordStatus::WriteFailed;
    std::string error;
    std::string remark;  // the view's answer log it carries
    std::string questionFolder;
    std::string latestAnswer;
    TPreparedAnswerFile file;
    int progress = 0;
};

// An answer text converted on the deciding thread, written and copied on the writing thread.
struct TTextWrite {
    TRecordStatus status = TRecordStatus::WriteFailed;
    std::string questionFolder;
    std::string answerText;  // <qid><ext>d in the question folder
    std::string bytes;       // ANSI code page, CR LF lines
    std::string textName;
    std::string timedName;  // empty: no timed copies
};

class TAnswerRecordWriter {
public:
    explicit TAnswerRecordWriter(TRecordSession session, TRecordCopyIo io = DefaultRecordCopyIo());

    // Writes the record and its three copies.
    [[nodiscard]] TRecordResult WriteRecord(const TRecordContent& content, const TRecordGroupState& group);

    // Writes value into <qid><ext>d (ANSI code page, CR LF lines; an empty value leaves an empty
    // file), copies it to the answer and backup folders and, with timedCopies, copies it under
    // its timed name into the question, answer and backup folders.
    [[nodiscard]] TRecordResult WriteAnswerText(const std::string& questionId, const std::string& value,
                                                TDateTime now, bool timedCopies);

    // State snapshot of the current question: operation 69 with logList when bSave, else 66 with
    // the list fetched now. Written only once the examinee folder (with its sub-folders) holds
    // the paper file "paper" + ext (name compared without case); NoPaper otherwise.
    [[nodiscard]] TRecordResult WriteSnapshot(bool bSave, const std::string& logList,
                                              const std::string& fetchedLogList,
                                              const std::string& currentQuestionId, const std::string& remark,
                                              TDateTime now, const TRecordGroupState& group);

    // The two halves of WriteRecord, WriteAnswerText and WriteSnapshot for an ordered writer
    // thread: Prepare* reads the session's state and the answer log on the calling thread;
    // Commit* only writes files (the writer's folders and copy functions are read, never
    // changed). A record whose write fails keeps the index and log entry it was given.
    TRecordWrite PrepareRecord(const TRecordContent& content, const TRecordGroupState& group);
    TRecordWrite PrepareSnapshot(bool bSave, const std::string& logList, const std::string& fetchedLogList,
                                 const std::string& currentQuestionId, const std::string& remark,
                                 TDateTime now, const TRecordGroupState& group);
    TRecordResult CommitRecord(const TRecordWrite& write);
    TTextWrite PrepareAnswerText(const std::string& questionId, const std::string& value, TDateTime now,
                                 bool timedCopies) const;
    TRecordResult CommitAnswerText(const TTextWrite& write);

    // Written when records may be written now: outside the practice path and both folders exist.
    TRecordStatus CheckFolders() const;

    // Keeps an existing latest-answer file as <file>.bak before it is replaced, so that a damaged
    // latest record can be taken from its predecessor at resume. Two tries; a backup that still
    // fails is logged and listed in result.failedCopies. True when there was nothing to keep.
    bool BackupLatestAnswer(const std::string& latestAnswer, TRecordResult& result);

private:
    // The record's three copies and the kept latest answer, after the record itself was written.
    void CopyRecord(const std::string& latestAnswer, TRecordResult& result);
    bool CopyTwice(const std::string& from, const std::string& to, const char* fromTag, const char* toTag,
                   TRecordResult& result);

    TRecordSession m_session;
    TRecordCopyIo m_io;
};

}  // namespace qx

#pragma once
// Restoring an interrupted paper: the same paper with the same question and option orders is
// rebuilt from the examinee's paper structure file, every recorded answer, mark and done flag is
// put back, and the whole and per-part left times, sample-reading times and part locks come back
// from the newest valid answer record (state file "status", latest record "Quest", with their
// ".bak"/".bak2" copies when the primary is damaged or missing).
//
// The examinee's files live in the upload folder <data>UpPath/<adm>/ that the session writes:
// Paper.qtx (enciphered INI), status<ext> (+.bak, .bak2), Quest<ext> (+.bak), answer<ext>, one
// folder per question with the answer text <qid><ext>d, and the answer index files of recorded
// answers. The paper file is read only through a private deciphered copy that is deleted after
// use.
#include "base/clock.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/contracts/progress.h"
#include "model/services/log_service.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class IBuilderPaper;
class IMessagePresenter;
class TAnswerFolders;
class TAnswerResult;
class TPaper;
class TPaperAnswer;
class TQuestion;
class TSessionState;
class TStuExamInfo;
struct TAnswerLogState;
namespace platform {
class ITempFiles;
class IFileSystem;
}  // namespace platform

inline constexpr const char* kRestoreDone = "试卷恢复完成，请等待老师发布考试命令...";
inline constexpr const char* kPaperQtxCheckFailed = "paper.qtx校验失败！";
inline constexpr const char* kRestoreFromFileFailed = "从文件恢复数据失败！";

struct TRestoreEnv {
    TSessionState* session = nullptr;  // required; its g_StuExamInfo is the examinee
    IClock* clock = nullptr;           // required (time stamps of damaged files)
    TAnswerLogState* answerLog = nullptr;       // required: the run's answer log, its counter resumed
    platform::ITempFiles* tempFiles = nullptr;  // required: the private copy of the paper file
    // Required: the run's result checker, which deciphers and reads the paper file.
    const TStuRltFileVerifyExt* resultChecker = nullptr;
    IMessagePresenter* presenter = nullptr;  // required when the favourites are copied back
    // Required when the favourites or the real answer folder are copied back.
    platform::IFileSystem* fileSystem = nullptr;
    ILogServicePtr log;
    std::shared_ptr<IBuilderPaper> builder;  // set up with the bank, cipher and configuration
    std::string clientDataPath;              // <data>
    std::string paperExt = ".qtx";           // paper and answer-record extension
    std::string indexExt = ".qtxi";          // answer index files of recorded answers
    std::string spareValue;                  // key of the answer records and integrity factor
    // Required: reports the integrity factor (spareValue) to the run, which keeps it.
    std::function<void(const std::string& factor)> settleIntegrityFactor;
    bool mockExam = false;                   // a mock exam runs
    int examMode = 0;                        // the data module's exam mode (logged)
    bool haveIEQuestion = false;             // copy the examinee's browser favourites back
    std::string favoritesPath;               // the browser favourites folder
    std::string stuDirectoryDisk;            // "virtual": no real answer folder to refill
    std::string stuRealDir;
    // The data module's dictionary filled from update.ini.
    std::function<void(const std::string& key, const std::string& value)> addForDD;
    // Fatal exception of the paper check: the message for seconds, then the quit sequence.
    std::function<void(const std::string& text, int seconds)> showDelayMsg;
    std::function<void()> quit;
    TProgressFunc progress;
    // Folders and package of the examinee (download and unpack when not restoring locally).
    TAnswerFolders* folders = nullptr;
    // Build the paper on the paper worker thread while the caller's events keep running (off:
    // on the calling thread).
    bool useWorker = true;
};

// The letters of answer (bank letters) as shown under order: each letter becomes the letter of
// its 1-based position in order; letters not in order are dropped; an empty order keeps answer.
std::string AnswerToRandomAnswer(const std::string& answer, const std::string& order);

class TPaperRestore {
public:
    explicit TPaperRestore(TRestoreEnv env);
    ~TPaperRestore();
    TPaperRestore(const TPaperRestore&) = delete;
    TPaperRestore& operator=(const TPaperRestore&) = delete;

    // The upload folder <data>UpPath/<adm>/ ("" for an admission number that is no plain name).
    std::string UploadFolder() const;

    // Paper check of every decision run: Paper.qtx present, readable, and of the same kind (mock
    // or formal exam) as the running exam. Fills PaperInfo and sLastErrorMessage.
    bool QX_CheckPaper();

    // Work before the decision of modes 1, 2 and 6: data folder backed up, answer disk prepared,
    // examinee folders emptied, the package downloaded and unpacked; mode 8 backs up only. False
    // with m_errMessage (answerDiskFailed when the answer disk could not be prepared).
    bool PrepareMode(int mode);
    bool answerDiskFailed = false;

    // The restore of modes 1, 2 (after PrepareMode) and 8: the paper rebuilt from a private
    // deciphered copy of Paper.qtx, ResumeKS, and paper and answers into the session's bundle.
    bool RestorePaper();

    // Answers, marks, done flags and times from the answer records into paper and paperAnswer.
    bool ResumeKS(bool bCancel, TPaperAnswer& paperAnswer, TPaper& paper);

    TPaperInfo PaperInfo;
    std::string sLastErrorMessage;
    std::string m_errMessage;

    // --- what the last ResumeKS found (read by tests and the log) ---
    std::string resumeQuestionId;               // first question still to do ("" when all are done)
    bool stateRecordValid = false;              // "status" (or a copy) loaded
    bool latestRecordValid = false;             // "Quest" (or its copy) loaded
    bool choseLatest = false;                   // the latest record was taken
    int wholeLeft = 0;                          // left time put into the record
    std::map<std::string, std::string> dicAns;  // question id -> restored answer text

private:
    TSessionState& S() const;
    TStuExamInfo& Stu() const;
    IClock& C() const;
    void progress(const std::string& text, int position);
    // Loads one record with its fallbacks; true when one of them loaded.
    bool loadState(TAnswerResult& rec);
    bool loadLatest(TAnswerResult& rec);
    std::string qx_getRandomAnswer(const std::string& order, const std::string& answer, const TQuestion& q);
    std::string qx_loadfromquestiondatafile(const std::string& questionId);
    int qx_QuestionGroupSampleTime(int current, const std::string& text);
    bool qx_StuAnswerIndexFile(const TQuestion& q, const std::string& id, TPaperAnswer& paperAnswer,
                               const std::vector<std::string>& indexFiles);
    int qx_ky_lefttime(const std::string& resumeId, int left);

    TRestoreEnv m_env;
};

}  // namespace qx

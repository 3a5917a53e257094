#pragma once
// TWaitExamCtrl: the controller behind the waiting window. JudgeKsType decides how the exam
// begins from the examinee's exam mode and obtains the paper (drawn new, or restored through the
// restore seam), leaving it with its answer set and the left time in the session; StartKs asks
// for the start (the left time on the practice paths), HeartBeat reports the waiting state.
#include "files/results/stu_rlt_file_verify.h"
#include "startup/waitexam/paper_worker.h"
#include "startup/waitexam/quest_folder_text.h"
#include "startup/waitexam/wait_exam_env.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qx {

class TPaper;
class TPaperAnswer;
class TStuExamInfo;
class IBuilderPaper;

// Codes of the examinee's exam mode.
enum TKsModeCode : int {
    ksNormal = 0,
    ksResume = 1,
    ksTransfer = 2,
    ksInitResume = 3,
    ksReExam = 4,
    ksHanded = 5,
    ksResumeDraw = 6,
    ksNextSubject = 7,
    ksLocalRestore = 8,
};

inline constexpr const char* kDrawFailed = "抽卷失败！";
inline constexpr const char* kLocalRestoreFailed = "本地恢复失败，请联系监考人员做重置处理";

// Seconds of the practice paths' exam: launcher practice and preview.
inline constexpr int kLauncherExamSeconds = 3600;
inline constexpr int kPreviewExamSeconds = 7200;
// How long the start request's and the bank check's replies are awaited.
inline constexpr int kStartReplyWaitMs = 20000;

class TWaitExamCtrl {
public:
    explicit TWaitExamCtrl(TWaitExamEnv env);
    ~TWaitExamCtrl();
    TWaitExamCtrl(const TWaitExamCtrl&) = delete;
    TWaitExamCtrl& operator=(const TWaitExamCtrl&) = delete;

    // True when a paper is ready; otherwise m_errMessage says why.
    bool JudgeKsType();
    // On the exam-room path the start request (507) and the bank check (501) do not wait: a call
    // sends and returns false, replyCame runs from the event loop when the reply has come, and the
    // call after it judges the reply (or, 20 s after the request, reports the time-out).
    bool StartKs();
    bool StartKs2();
    void HeartBeat();
    bool VerifyTk();
    std::function<void()> replyCame;
    // Whether the examinee's local answer files are complete (paper, answer record, state file,
    // each or one of its backups), logging what is missing.
    bool QX_CheckLocalStuPath();

    // Writes the examinee's folder into the question descriptions in place of the word 考生文件夹.
    void FitQuestDesript(TPaper& paper);
    // The paper's exam time (minutes) := the examinee's exam length.
    void GetPaperTestTime(TPaper& paper);

    // The progress display of the owner (may be empty).
    TProgressFunc onProgress;
    std::string m_errMessage;
    int nStartMark = -1;
    // The waiting window's start time; StartKs2 moves it to the server's start.
    double* FTkStartTime = nullptr;
    // The examinee's paper structure file as the last paper check read it (its OrderID moves an
    // offline exam pack to the subject the examinee was answering).
    TPaperInfo PaperInfo;
    // Moves the offline exam pack to the subject of that order (current order, index, paper file
    // and module of the pack; the examinee's order); false when the pack has no such subject.
    bool movePackTo(int order);

    const TWaitExamEnv& Env() const { return m_env; }

private:
    TSessionState& S() const { return m_env.S(); }
    TStuExamInfo& Stu() const;
    void progress(const std::string& text, int position);
    bool setUpBuilder(IBuilderPaper& builder);
    bool examRoomFolders(bool checked);
    // <data>/UpPath/<adm>/ ("" without a configuration or for an unsafe admission number).
    std::string examineeFolder();
    TExamPackRecord& Pack() const;
    // The offline pack's subject order now, and the order recorded for the examinee.
    int packCurrentOrder() const;
    int qtxLeftTime();
    bool drawPaper(bool withChoice, bool nextSubject);
    bool choosePaperFromList(bool withChoice);
    std::unique_ptr<TPaper> buildByTactic(IBuilderPaper& builder);
    void finishDrawnPaper(std::unique_ptr<TPaper> paper, bool nextSubject);
    void leftTimeAfterDraw(int mode);
    bool completionSteps();
    bool qx_restoreanswerlog();
    void qx_deltkfile();
    void prepareMaterial(const TPaper& paper);
    bool preloadKY();
    bool JudgeKsType_KYExam_JT();
    bool JudgeKsType_KYExam_ZH();
    bool lateDeduction(bool second);
    bool startExamRoom(bool second);
    bool judgeStartReply(bool second, const std::string& op);
    void whenReply(int cmd);
    void fatal(const std::string& text, int seconds);

    // The fixed paper the choice window offers first, built on a worker while the window is up;
    // the draw takes it when the examinee chooses that paper.
    void buildAhead(IBuilderPaper& builder, const std::string& paperId);
    std::unique_ptr<TPaper> takeBuiltAhead(const std::string& paperId);

    TWaitExamEnv m_env;
    std::unique_ptr<TPaper> m_drawn;  // the drawn paper until it goes into the bundle
    std::unique_ptr<TPaperWorker> m_ahead;
    std::string m_aheadPaperId;
    // When the start request and the bank check went out, while their replies are awaited.
    std::optional<uint32_t> m_startSentAt, m_tkSentAt;
    std::set<int> m_watching;  // reply numbers with a watcher in the data module
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // continuations outlive no controller
};

}  // namespace qx

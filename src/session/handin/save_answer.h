#pragma once
// The answer-saving and hand-in service: TSaveAnswer implements ISaveAnswerOrHandPaper over
// TSaveOrHandPaper, which runs each save or hand-in on one worker thread that it owns.
//
// Threads: everything the worker needs of the session (examinee record, settings, paths) is
// copied into a job on the main thread before it starts. The paper is read, the invigilator
// machine is talked to and every callback runs on the main thread: the worker asks for that
// through runOnMain and waits, so the caller's wait (a nested event loop) must keep running.
// The two replies the worker polls (scoring result, hand-in confirmation) are atomics.
#include "appcore/main_queue.h"
#include "appcore/wait_until.h"
#include "model/config/config_svr_info.h"
#include "model/contracts/communicate_intf.h"
#include "model/contracts/save_interfaces.h"
#include "model/exam/objective_scoring.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qx {

class IClock;
class TAnswerResult;
class TIntegrityFactor;
struct TAnswerLogState;
class TLocalCommandServer;
class TRunRules;
class TSessionState;
class IEncryptFactory;
class IFileCompress;
class IFileTransferClient;
class IProtocolResolveClient;

// Waits and limits of the worker; tests shorten them.
struct TSaveHandPaperTimings {
    int pfWaitMs = 600000;         // scoring program's reply, per pass
    int confirmWaitMs = 10000;     // reply 115 after each send
    int confirmSeriesMs = 600000;  // retrying confirmation series
    int confirmAttempts = 9;       // sends per series
    int confirmPauseMaxS = 10;     // pause between sends: Random(n) s, 0 counts as 5
    int copyRetryMs = 1000;        // queue copy of answer.qtx
    int copyTries = 31;
    int queueWaitMs = 1000;  // outside uploader taking the queue copy
    int queueWaitTimes = 301;
    int uploadPauseMs = 100;  // before each scoring-package upload
    int uploadTries = 2;
};

// The settings and examinee values one work needs, copied on the main thread.
struct TSaveJob {
    bool isHandPaper = false;
    bool needPF = false;
    bool needUpload = false;
    bool needSaveToLocal = false;
    bool epaper = false;
    std::string clientDataPath;  // with a trailing "/"
    std::string appPath;         // with a trailing "/"
    std::string stuNo, permitCardId, deviceId, hpModuleId;
    int hpOrderId = 0;
    int kcId = 0;
    std::string pfClassify;
    uint8_t verifyType = 2;
    std::string dataHost;
    int dataPort = 0;
    int stallSeconds = -1;  // the transfer client's own when not configured
    std::string kwCompressFile, tkCompressFile;
    bool canSeeAnswer = false;
    std::string uploadPath;  // folder on the file server
};

// The answer text recorded in the hand-in answer file for a stored answer of the kind.
std::string QX_HandInAnswerText(int questionType, const std::string& stuAnswer,
                                const std::string& optionOrders);

class TSaveOrHandPaper : public QObject {
public:
    // session: examinee record and flags; runLog and factor: the run's answer log and the
    // integrity factor of the hand-in answer record; run: the run's way (read when a work
    // starts); clock: the time of a record when the session has none yet.
    TSaveOrHandPaper(TSessionState& session, TAnswerLogState& runLog, const TIntegrityFactor& factor,
                     const TRunRules& run, IClock& clock);
    ~TSaveOrHandPaper() override;

    // Collaborators, set by TSaveAnswer.
    std::shared_ptr<IEncryptFactory> Encrypt;
    TQXConfig* Config = nullptr;
    std::shared_ptr<IFileTransferClient> TransClient;
    std::shared_ptr<IFileCompress> Compress;
    std::shared_ptr<IProtocolResolveClient> ProtocolClient;
    ILogServicePtr Log;
    std::shared_ptr<IDoScore> Score;
    std::string MainAppPath;
    TTKData TK_DataInfo;
    TSaveHandPaperTimings timings;
    // Folder of the scoring reply socket (empty: the user's runtime folder).
    std::string replySocketFolder;

    // Kind of the next work; written on the main thread before StartWork.
    TStuPaper* StuPaper = nullptr;
    bool NeedSaveToLocal = false, NeedPF = false, NeedUpload = false, IsHandPaper = false;
    TProgressFunc OnProgress;
    TRunStatusCallback OnRunStatus;

    // Starts a work on the worker thread; nothing while one runs.
    void StartWork();
    bool IsBusy() const { return m_IsBusy.load(); }
    // Woken on the main thread when a work has ended (IsBusy is false by then).
    TWakeup& Ended() { return m_ended; }
    int Return() const { return m_Return.load(); }
    int ErrCode() const { return m_ErrCode.load(); }
    std::string ErrMessage() const;

    // The observer through which replies 115 arrive (registered once with the protocol client).
    IQXObserverPtr Observer() const { return m_observer; }
    // A received frame (main thread).
    void Update(TQXObject* obj);
    // A message from the scoring program (main thread): 1125 scored, 1126 failed.
    void ScoringMessage(int msg);
    // Name handed to the scoring program in place of a window handle; empty until listening.
    std::string ReplySocketName() const { return m_replySocket; }

private:
    void run(TSaveJob job);
    // Runs fn on the main thread and waits for it; false when the owner is going away. What fn
    // throws is raised again here.
    bool runOnMain(const std::function<void()>& fn);
    void sleepMs(int ms);
    void progress(const std::string& info, int cur, int count);
    void setErr(const std::string& text);

    [[nodiscard]] bool GenPaperQtx(const TSaveJob& job);
    static std::string AnswerFileOf(const TSaveJob& job, const std::string& name);
    [[nodiscard]] bool GetPaperInfo(TAnswerResult& rec);
    int DoPF(const TSaveJob& job);
    int UploadQxa(const TSaveJob& job);
    int Verify_HandPaper_OK(const TSaveJob& job);
    void ensureReplySocket();

    TSessionState* m_session;
    TAnswerLogState& m_runLog;
    const TIntegrityFactor& m_factor;
    const TRunRules& m_run;
    IClock& m_clock;
    IQXObserverPtr m_observer;
    std::unique_ptr<TLocalCommandServer> m_replyServer;
    std::string m_replySocket;
    std::thread m_thread;
    TMainQueue m_main;  // the worker's requests to the main thread
    TWakeup m_ended;    // the work's end, for the owner waiting on it
    std::atomic<bool> m_IsBusy{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_Return{-1};
    std::atomic<int> m_ErrCode{0};
    std::atomic<int> m_PF_Return{-1};
    std::atomic<int> m_SvrConfirmResult{-1};
    mutable std::mutex m_msgMutex;
    std::string m_ErrMessage;
    std::string m_qxaFileName;   // worker only
    TProgressFunc m_onProgress;  // copies of the callbacks for the running work
    TRunStatusCallback m_onRunStatus;
    ILogServicePtr m_log;  // the log of the running work
};

class TSaveAnswer : public TBaseSaveAnswer {
public:
    // run: the run's way, settled before the session is made (the e-paper ways save nothing here).
    TSaveAnswer(TSessionState& session, TAnswerLogState& runLog, const TIntegrityFactor& factor,
                const TRunRules& run, IClock& clock);
    ~TSaveAnswer() override;

    [[nodiscard]] bool Save(TStuPaper* stuPaper, const TProgressFunc& onProgress,
                            const TRunStatusCallback& RunStatus, bool isNeedUpload, bool IsASync,
                            int& ErrCode) override;
    [[nodiscard]] bool HandPaper(const TProgressFunc& onProgress, const TRunStatusCallback& RunStatus,
                                 int& ErrCode) override;
    void Set_EncryptFactory(std::shared_ptr<IEncryptFactory> value) override;
    void Set_Config(TQXConfig* value) override;
    void Set_TransClient(std::shared_ptr<IFileTransferClient> value) override;
    void Set_Compress(std::shared_ptr<IFileCompress> value) override;
    void Set_DBBal(std::shared_ptr<IBAL> value) override;
    void Set_ProtocolClient(std::shared_ptr<IProtocolResolveClient> value) override;
    void Set_Log(ILogServicePtr value) override;
    bool Get_DoOk() override;
    int Get_ErrorCode() override;
    std::string Get_ErrorMessage() override;
    void Set_MainAppPath(const std::string& value) override;
    void Set_DoScore(std::shared_ptr<IDoScore> value) override;
    void Set_TK_DataInfo(const TTKData& value) override;

    TSaveOrHandPaper& Worker() { return *m_work; }

private:
    // Waits while the work runs, keeping the event loop going.
    void waitWhileBusy();

    TSessionState* m_session;
    const TRunRules& m_run;
    std::unique_ptr<TSaveOrHandPaper> m_work;
    std::shared_ptr<IBAL> m_DBBal;
    std::shared_ptr<IProtocolResolveClient> m_observed;  // the client the observer is registered with
};

}  // namespace qx

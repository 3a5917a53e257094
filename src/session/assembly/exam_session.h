#pragma once
// TExamSession: everything one exam needs on the main window's side, put together. It owns the
// session controller, the state reporter, the invigilator and add-time commands, the clocks, the
// hand-in controller and the saving service, and the adapters through which each of them reaches
// the others. The application hands in the outside services and the desktop/process hooks; the
// session fills every controller hook it can serve itself. Main thread only.
#include "model/config/config_svr_info.h"
#include "model/services/run_way.h"
#include "session/assembly/exam_session_roles.h"
#include "session/clock/exam_clocks.h"
#include "session/commands/invigilator_commands.h"
#include "session/ctrl/main_ctrl.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qx {

class IAnswerControlsProvider;
class IDataModule;
class IHandInAudio;
class IDoScore;
class IFileCompress;
class IFileTransferClient;
class IHandPaperHost;
class IHandPaperView;
class IHandPaperViewHost;
class IMockExamContext;
class IMessagePresenter;
class IProtocolResolveClient;
class IWindowFactory;
class TAddTimeCommands;
class THandPaperCtrl;
class TInvigilatorCommands;
class TMockAutoExam;
class TMainFormModelAdapter;
class TQXConfig;
class TSaveAnswer;
class TSessionState;
class TStateReporter;
class TRunRules;
class ICommandContext;
class IStateContext;
struct TAnswerLogState;
class TIntegrityFactor;
class TStuRltFileVerifyExt;
namespace platform {
class ILockDown;
class IProcesses;
class ITempFiles;
}

// The outside services of one exam.
struct TExamSessionParts {
    IClock* clock = nullptr;                 // required
    TSessionState* session = nullptr;        // required, with g_StuExamInfo set
    TRunRules way;                           // required: the way the run settled
    IMessagePresenter* presenter = nullptr;  // required
    IWindowFactory* windows = nullptr;       // none: every window asked for is refused (-1)
    TQXConfig* config = nullptr;             // none: settings only from TMainCtrlSettings
    std::shared_ptr<IEncryptFactory> encrypt;  // required: answer files, check codes, digests
    IPaperShowPtr paperShow;  // the question views
    ILogServicePtr log;
    platform::IProcesses* processes = nullptr;         // required: the guard program's check
    platform::ITempFiles* tempFiles = nullptr;         // required: state files, working folders
    platform::ILockDown* lockDown = nullptr;           // required: the task bar's start button
    IDataModule* dataModule = nullptr;                 // none: an empty reply store (e-paper path)
    std::shared_ptr<IProtocolResolveClient> protocol;  // none: every send fails
    // Waits ms milliseconds while serving events; none: the session waits on its clock.
    std::function<void(int ms)> wait;
    // The data module's values: the seat (none or "": "未设置"), the project title with its colour
    // (none or "": the configuration's project name), the last subject (none: the session's module
    // count decides) and the mock-exam flag (none: not a mock exam; the e-paper path has no login).
    IExamSessionLink* link = nullptr;
    IRulesViewer* rules = nullptr;  // none: no rules viewer
    // The lock screen of the refresh command: shown modally with the hint until closed; close
    // answers whether one was showing. mainWindowVisible: the exam window shows.
    std::function<void(const std::string& hint)> showLockScreen;
    std::function<bool()> closeLockScreen;
    std::function<bool()> mainWindowVisible;
    // The question view's answer controls, which the mock automatic exam answers; none: the mock
    // exam finds nothing to answer.
    std::function<IAnswerControlsProvider*()> answerControls;
    // The run's answer log: the records carry it, the state report names its carrier and the
    // confirmation clears it. Required, as is the run's integrity factor the records are keyed with.
    TAnswerLogState* answerLog = nullptr;
    const TIntegrityFactor* integrityFactor = nullptr;
    // Required: the run's result checker (the paper file and the notepad go through it).
    const TStuRltFileVerifyExt* resultChecker = nullptr;
    // The interpretation audio stopped at the hand-in (nullptr: the run has no audio facade).
    IHandInAudio* audio = nullptr;
    // The hand-in view's link to the exam authority's web site.
    std::function<void()> openWebLink;
    // The self-closing message window "消息提示" (the hand-in refused by the invigilator).
    std::function<void(const std::string& text)> showMsg;
    // The argument the guard program is started with (how it reaches this client).
    std::function<std::string()> guardHandle;
    // An automatic test driver runs the client (the save notices are then not shown).
    std::function<bool()> hasClientTest;
    // The main window's refresh command (kind, hint) posted to it.
    std::function<void(int type, const std::string& hint)> postRefresh;
    // The hand-in's scoring on the client and its upload: the scoring program's starter, the
    // file transfer, the answer folder's compressor and the question-bank package record.
    std::shared_ptr<IDoScore> doScore;
    std::shared_ptr<IFileTransferClient> transfer;
    std::shared_ptr<IFileCompress> compress;
    TTKData tkData;
    // The offline exam pack: the stand-alone rollback window (true when confirmed, with seconds
    // and reason) and the pack's log of an applied added time (asked, left time before and
    // after, added) and of a rollback. None outside that mode.
    std::function<bool(int& seconds, std::string& reason)> singleExamRollback;
    std::function<void(int asked, int before, int after, int added)> examPackAddTimeLog;
    std::function<void(const std::string& reason, const std::string& label, int seconds, int added, int type)>
        examPackRollBackLog;
};

class TExamSession {
public:
    // hooks: the controller operations the application binds (desktop, process, windows, keys);
    // the session binds those it serves itself (state reports, saving, clocks, waits). Nothing is
    // given a default: QX_UnboundOperations(Ctrl().Deps()) names what the caller left empty.
    TExamSession(TExamSessionParts parts, TMainCtrlSettings settings, TMainCtrlDeps hooks = {});
    ~TExamSession();
    TExamSession(const TExamSession&) = delete;
    TExamSession& operator=(const TExamSession&) = delete;

    // Prepares the subject (the controller's ShowPage); false when it stopped.
    bool Start();
    // One second of the session: the exam clock, the part clock and the state timer, as far as
    // each is running. The session's own timer calls it; tests call it on the fake clock.
    void OnSecond();
    // Answers are saved now (the save flag is set first).
    void SaveNow();
    // The hand-in view the hand-in controller reports to (not owned; nullptr: none).
    void SetHandPaperView(IHandPaperView* view) { m_handView = view; }

    TMainCtrl& Ctrl() { return *m_ctrl; }
    TMainFormModelAdapter& FormModel() { return *m_formModel; }
    THandPaperCtrl& HandPaper() { return *m_handPaper; }
    TSaveAnswer& SaveService() { return *m_save; }
    TStateReporter& State() { return *m_state; }
    TExamClock& ExamClock() { return *m_examClock; }
    TPartClock& PartClock() { return *m_partClock; }
    TInvigilatorCommands& Commands() { return *m_commands; }
    TAddTimeCommands& AddTime() { return *m_addTime; }
    IHandPaperHost& HandPaperHost();
    IHandPaperViewHost& HandPaperViewHost();
    // What the invigilator's automatic answering reads of the session and the window.
    IMockExamContext& MockContext();
    IStateContext& StateContext();
    ICommandContext& CommandContext();
    IExamClockHost& ExamClockHost();

    bool ExamClockRunning() const { return m_examClockRunning; }
    bool StateTimerRunning() const { return m_stateTimerRunning; }
    // The 20-s check of the outside uploader's link (started with the main window).
    void StartLinkCheck();
    bool LinkCheckRunning() const { return m_linkTimer.isActive(); }
    static constexpr int kLinkCheckMs = 20000;
    static constexpr int kReplyPollMs = 10;

private:
    class THandHost;
    class TViewHost;
    class TStateCtx;
    class TCommandCtx;
    class TClockHost;
    class TPartHost;
    class TAddTimeHost;
    class TMockCtx;
    class TNoDataModule;
    class TNoWindows;
    friend class TMainFormModelAdapter;

    TStuExamInfo& Info() const;
    // The way of the run, which settled it before making the session: what the hand-in reads.
    const TRunRules& Run() const;
    IDataModule& Dm();
    std::string MachineNo() const;
    std::string ExamProject() const;
    std::string ClientDataPath() const;  // with a trailing "/"
    void Wait(int ms);
    void DoSaveAns();
    bool ServiceSave(int& errCode);
    void StopClocks();
    // The part clock and the part commands work on copies of the board's part times: taken
    // before they run, written back after the clocks ran.
    void PullPartTimes();
    void PushPartTimes();
    TPartTimes* PartTimes(int i);
    // Report 521 of an add-time or rollback; the data module learns its check code.
    void Send521(const std::string& verify, const std::string& code, int actualAddTime, int leftTime);

    TExamSessionParts m_parts;
    TMainCtrlSettings m_settings;
    TMainCtrlDeps m_hooks;
    std::mt19937 m_rng;
    IHandPaperView* m_handView = nullptr;
    bool m_examClockRunning = false;
    bool m_stateTimerRunning = false;
    bool m_topPanelVisible = true;
    bool m_examPause = false;  // the invigilator holds the exam (the state timer's hand-in waits)
    QTimer m_secondTimer;
    std::vector<TPartTimes> m_partTimes;
    int m_partTimesCurrent = -1;  // the part the copies were last taken for
    bool m_inClocks = false;      // a notice inside a clock tick runs the event loop
    int m_partsPageDue = 0;       // the part clock asked for the parts page: 1 if hidden, 2 always
    QTimer m_linkTimer;
    QTimer m_replyTimer;

    std::unique_ptr<TNoDataModule> m_noDm;
    std::unique_ptr<TNoWindows> m_noWindows;
    std::unique_ptr<THandHost> m_handHost;
    std::unique_ptr<TViewHost> m_viewHost;
    std::unique_ptr<TStateCtx> m_stateCtx;
    std::unique_ptr<TCommandCtx> m_commandCtx;
    std::unique_ptr<TClockHost> m_clockHost;
    std::unique_ptr<TPartHost> m_partHost;
    std::unique_ptr<TAddTimeHost> m_addTimeHost;
    std::unique_ptr<TSaveAnswer> m_save;
    std::unique_ptr<TMainCtrl> m_ctrl;
    std::unique_ptr<TStateReporter> m_state;
    std::unique_ptr<TExamClock> m_examClock;
    std::unique_ptr<TPartClock> m_partClock;
    std::unique_ptr<TAddTimeCommands> m_addTime;
    std::unique_ptr<TInvigilatorCommands> m_commands;
    std::unique_ptr<TMockCtx> m_mockCtx;
    std::unique_ptr<TMockAutoExam> m_mockExam;
    std::unique_ptr<THandPaperCtrl> m_handPaper;
    std::unique_ptr<TMainFormModelAdapter> m_formModel;
};

}  // namespace qx

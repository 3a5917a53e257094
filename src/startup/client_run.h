#pragma once
// The client's run, made in main from the command line: one object per way the client runs
// (practice, exam room, offline pack). It owns the data module, the window factory, the step
// controller and the splash, settles the run's mode once, and hands each window and controller
// what it needs when it makes it. This is the composition root: it includes the start-up windows,
// none of them includes it, and nothing below it looks up what it owns.
#include "base/clock.h"
#include "link/datamodule/dm_ref.h"
#include "link/lockdown/keyboard_hook.h"
#include "model/contracts/neighbour_intf.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"
#include "platform/system/lockdown.h"
#include "startup/autotest/dm_auto_test.h"
#include "startup/client_run_state.h"
#include "startup/examwin/exam_window.h"
#include "startup/ime/qx_ime.h"
#include "startup/login/login_ctrl.h"
#include "startup/rules/protocol_viewer.h"
#include "startup/splash/splash.h"
#include "startup/steps/step_ctrl.h"
#include "startup/waitexam/wait_exam_env.h"
#include "views/frame/window_factory.h"

#include "session/mock/preview_and_test.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace qx {

class IMessagePresenter;
class TSessionState;
struct TQuestShowParts;
class TQXPubLib;
class TKYEngineOwner;
class TAnswerWrites;
class TExamPackFiles;
class TExamPackLogin;
class TfrmSelectPaper;
class TfrmSingleExamRequest;
class TfrmWaitExam;
enum class TSingleExamKind;
class TdmMain;
struct TdmMainDeps;
class IStartupSteps;
class IEncryptFactory;
class IFileCompressFactory;
class TDB_TableInfo;
struct TConfirmEnv;
struct TLoginEnv;
namespace platform {
class IInstanceLock;
class IKeepAwake;
}  // namespace platform

struct TPracticeClientDeps {
    platform::IInstanceLock* lock = nullptr;  // required: one client per user
    IMessagePresenter* presenter = nullptr;   // required: the message boxes of the run
    // Required: the run's session state, the one its services are made over (main makes both).
    TSessionState* session = nullptr;
    TQXPubLib* services = nullptr;            // required: the services the run hands out
    // The desktop's input methods for the input-method test (false: those already installed
    // through the platform layer, as the walk's fake list).
    bool desktopInputMethods = true;
    // Pause of the hand-in view after each state change, in ms.
    int handInStateDelayMs = 3000;
    // An empty command line runs the exam-room path (the program folder is set up for a room).
    bool examRoom = false;
    // The offline exam pack: only tests switch it on (the command line has no switch for it).
    bool offlinePack = false;
    // Keeps the screen awake during the exam; none: the desktop's screen-saver service.
    platform::IKeepAwake* keepAwake = nullptr;
    // What the screen check changed before the application existed (a lowered scale), for the
    // log once the data module has given it its file; empty when nothing changed.
    std::string screenNote;
};

// The main window's "选择试卷": the paper choice once more; a paper chosen (the one on display only
// after "是否重新预览当前试卷？") ends the run, and the program starts again on it with the run's
// Restart() arguments. The parts are the windows unless a test gives its own.
struct TPaperSwitchParts {
    // The choice with the current paper selected; the chosen id, nothing when closed.
    std::function<std::optional<std::string>(const std::string& current)> choose;
    std::function<bool(const std::string& text, const std::string& caption)> askYesNo;
    std::function<void()> terminate;  // ends the application's loop
};

class TClientRun {
public:
    // params: the command line after the program name. Makes nothing yet: Run() does. Throws
    // std::invalid_argument without the services, the presenter or the session state.
    TClientRun(std::vector<std::string> params, TPracticeClientDeps deps);
    ~TClientRun();
    TClientRun(const TClientRun&) = delete;
    TClientRun& operator=(const TClientRun&) = delete;

    // The whole run: the program body's refusals, the command line, the start-up steps and the
    // exam; the process's exit code.
    int Run();

    // The way the command line settled in the session (the exam room until it is read).
    TRunWay Mode() const;
    // What this run holds (its command-line settings); a test may set them before Run().
    TRunState& State() { return m_state; }

    // The data module, made by the step controller part way through the start-up (nullptr
    // before, and on the practice paths); freed at the end of the run.
    TdmMain* DataModule() const { return m_dm.get(); }
    TDataModuleRef DataModuleRef() {
        return [this] { return m_dm.get(); };
    }
    TdmMain& MakeDataModule();
    void ReleaseDataModule();
    // A data module made elsewhere (tests give one made with platform fakes).
    void SetDataModule(std::unique_ptr<TdmMain> dm);

    TWindowFactory& Windows() { return m_windows; }
    // The run's key filter: the data module's hot-key scan and key lock go through it.
    link::TKeyboardHook& KeyboardHook() { return m_keyboardHook; }
    // The run's input-method manager: the confirmation's test and the question views' menus.
    TQXIme& Ime() { return m_ime; }
    // The windows the run keeps: the exam window the waiting window opened (nullptr before), the
    // waiting window while it lives, and the paper choice and the offline pack's add-time and
    // rollback windows, made on first use and kept for later choices. Freed at the end of the run.
    TfrmExamWindow* ExamWindow() const;
    TfrmWaitExam* WaitExamWindow() const;
    TfrmSelectPaper& SelectPaperWindow();
    TfrmSingleExamRequest& SingleExamWindow(TSingleExamKind kind);
    // Opens the main exam window through the factory; the one open before goes once it shows.
    bool OpenMainWindow(int agreeDelTime);
    TGStepCtrl& Steps() { return m_steps; }
    TLoginCtrl& Login() { return m_login; }
    // The splash window of the run, made on first use with the run's services; freed after a
    // good unpacking (a later use makes a new one).
    TfrmSplash& Splash();
    void FreeSplash();
    // The offline-pack login of this run; nullptr unless the run is an offline-pack run.
    TExamPackLogin* ExamPackLogin();
    // What the session asks of the start-up layer (next subject, message window, rules viewer,
    // the offline pack's stand-alone dialogs).
    IStartupSteps& StartupSteps();

    // The run's own log: the program log as it is at each line (the exam-room start replaces it),
    // never made by a line written before it.
    const ILogServicePtr& Log() const { return m_log; }

    // What the run hands each window and controller.
    TStepEnv StepEnv();
    TWaitExamEnv WaitExamEnv();
    // The waiting window's environment, with what a waiting run reads when it starts (the reply
    // store, the protocol client and the log the exam-room start made).
    TWaitExamEnv& WaitExamRun();
    TConfirmEnv ConfirmEnv();
    TdmMainDeps DataModuleDeps();
    // The run's table-name map, made on first use from the program folder with the run's cipher
    // and handed to the data module, the waiting window and every business access object. Raises
    // EIniError while it cannot be read (each call tries again).
    std::shared_ptr<TDB_TableInfo> TableNames();
    TLoginEnv LoginEnv(TdmMain& dm);
    TSplashEnv SplashEnv();
    TExamWindowEnv ExamWindowEnv();
    TProtocolEnv ProtocolEnv();
    // The rules viewer of the run, made hidden on first use.
    TProtocolViewer& Protocol() { return m_protocol; }
    TAutoTestEnv AutoTestEnv();
    // The quit sequence over the run's session, program folder and processes.
    TQuitParts QuitParts();
    std::function<void()> QuitSequence();
    // Registers every window kind of the run with the factory.
    void RegisterWindows();
    // Fills a start-up window of that kind from the run before it is shown (the seat screen's
    // machine number and project; the confirmation's examinee), full screen.
    void SetupWindow(const QString& kind, QWidget& window);

    // The paper choice from the main window; true when the run ends for a restart on the paper.
    bool SelectPaper(const TPaperSwitchParts& parts = {});
    // The restart the program carries out once the run has ended (qx_bRestart false: none).
    const TRestartState& Restart() const { return m_restart; }

private:
    class TSteps;
    class TWaitParts;
    class TDataModuleParts;
    TDataModuleParts& dataModuleParts();
    // The offline pack's stand-alone windows, as the exam window asks them.
    IExamPackWindows& examPackWindows();
    static ILogServicePtr runLog(TQXPubLib& lib);
    bool doWork();
    // The one writer of the run's integrity factor: the step that learnt it (the pack's login,
    // the paper's draw, the resume) reports it here; the last report holds.
    void SettleIntegrityFactor(const std::string& factor) { m_state.integrityFactor.Set(factor); }
    void freeWindows();
    QWidget* makeSoundTest(QWidget* parent, bool listening);

    std::vector<std::string> m_params;
    TPracticeClientDeps m_deps;
    TQXPubLib& m_lib;
    ILogServicePtr m_log;
    // The session state main gave and the process's clock, handed to every window and controller
    // of the run.
    TSessionState& m_session;
    TRunState m_state;
    IClock& m_clock;
    IMessagePresenter& m_presenter;
    // The desktop's input-method services when the run asks them itself (else the platform's).
    std::unique_ptr<platform::IInputMethods> m_desktopInputMethods;
    TQXIme m_ime;
    std::unique_ptr<QDialog> m_mainWindow;
    QPointer<TfrmWaitExam> m_waitWindow;
    std::unique_ptr<TfrmSelectPaper> m_selectPaper;
    std::unique_ptr<TfrmSingleExamRequest> m_addTime, m_rollback;
    bool m_questShowsRegistered = false;  // the paper views are bound to this run's manager
    TWindowFactory m_windows;
    TGStepCtrl m_steps;
    TLoginCtrl m_login;  // the login dialogue of the run, handed to every window that logs in
    // Before the data module, which gives the keyboard back.
    link::TKeyboardHook m_keyboardHook{platform::LockDown()};
    std::unique_ptr<TdmMain> m_dm;
    std::unique_ptr<TfrmSplash> m_splash;
    TProtocolViewer m_protocol{[this] { return ProtocolEnv(); }};
    std::optional<TWaitExamEnv> m_waitExam;
    // The data module, question bank and windows as the waiting steps see them.
    std::unique_ptr<TWaitParts> m_waitParts;
    // The data module as the login and each exam see it.
    std::unique_ptr<TDataModuleParts> m_dmParts;
    std::unique_ptr<TSteps> m_startupSteps;
    SystemClock m_packClock;
    std::shared_ptr<IEncryptFactory> m_packEnc;
    std::mutex m_tableNamesLock;  // the access objects may be made off the main thread
    std::shared_ptr<TDB_TableInfo> m_tableNames;
    std::shared_ptr<IFileCompressFactory> m_packZip;
    std::unique_ptr<TExamPackFiles> m_packFiles;
    std::unique_ptr<TExamPackLogin> m_packLogin;
    std::shared_ptr<TAnswerWrites> m_answerWrites;
    std::unique_ptr<platform::IKeepAwake> m_ownKeepAwake;
    // The one audio engine of the run, shared with the facades it hands out; stopped at its end.
    std::shared_ptr<TKYEngineOwner> m_audioEngines;
    uint32_t m_examReqTime = 0;
    TRestartState m_restart;
};

// What the client's services are made over: the run's session state and message boxes (both
// outlive the services), and the process's clock, file system and processes.
TQXPubLibOptions QX_ClientServiceOptions(IMessagePresenter& presenter, TSessionState& session);

// Runs the client on the command line's parameters (those after the program name); the process's
// exit code.
int QX_RunPracticeClient(const std::vector<std::string>& params, const TPracticeClientDeps& deps);

// Whether the program folder is set up for an exam room: it names the invigilator's machine in
// config/LocalSetup.ini.
bool QX_ProgramFolderIsExamRoom(const std::string& appPath);

// Every paper view of the client by show kind: A/B, whole paper, one question, interpretation;
// the input-method menus list ime's input methods for the examinee of the parts' session, with the
// module's list beside the program in appPath; the interpretation views play through kyFacade's
// facade (required), with the run's offline-pack record examPack (none outside that way). ime,
// the parts and the record outlive the views.
void QX_RegisterClientQuestShows(const std::string& appPath, TQXIme& ime, const TQuestShowParts& parts,
                                 TKYExamFactory kyFacade, TExamPackRecord* examPack);

// Gives the desktop back: task bar shown, Ctrl+Alt+Del allowed.
void QX_RestoreDesktop();
// The same, and ends our exam-room client.
void QX_RestoreDesktopAndEndRoomClient();

}  // namespace qx

#pragma once
// The main exam window as the waiting window opens it (window kind "mainform"): the session of one
// exam (TExamSession) drawn by the main window Tfrmmain, with the question view of the paper's
// show way placed in the window's question panel and the hand-in view in its hand-in panel. The
// waiting window hands it the read deduction through the property AgreeDelTime and prepares it
// with Init(): the deduction comes off the left times and the session shows its page. It closes
// only through the hand-in path or the quit sequence. Main thread only.
#include "appcore/keyboard_opener.h"
#include "base/clock.h"
#include "model/config/config_svr_info.h"
#include "model/contracts/builder_interfaces.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"
#include "session/commands/invigilator_commands.h"
#include "session/ctrl/main_ctrl_deps.h"
#include "startup/forms/frm_stu.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qx {

class IDataModule;
class IDoScore;
class IEncryptFactory;
class IHandInAudio;
class IFileCompress;
class IFileTransferClient;
class IMessagePresenter;
class IProtocolResolveClient;
class ISessionMain;
class IWindowFactory;
class TExamPackLog;
class TExamSession;
class TExamTools;
struct TExamPackRecord;
struct TExamSessionParts;
class IExamSessionLink;
class IRulesViewer;
class TfrmHandPaper;
class TfrmLockScreen;
class Tfrmmain;
class TfrmQuestShowBase;
class TfrmStuInfo;
class TPaperShow;
class TQtQuestShowFactory;
class TQXConfig;
class TSessionState;
class TWindowFactory;
struct TAnswerLogState;
class TIntegrityFactor;
class TStuRltFileVerifyExt;
class TAnswerWrites;
struct TWorkedExample;
namespace platform {
class IDesktop;
class IProcesses;
class IKeepAwake;
class IKeyboardState;
class ILockDown;
class ITempFiles;
}  // namespace platform

// The offline exam pack's stand-alone add-time and rollback windows: true when the pack's
// administrator confirmed, with the seconds and the reason.
class IExamPackWindows {
public:
    virtual ~IExamPackWindows() = default;
    virtual bool SingleExamAddTime(const std::string& permitCardId, int& seconds, std::string& reason) = 0;
    virtual bool SingleExamRollback(const std::string& permitCardId, int& seconds, std::string& reason) = 0;
};

struct TExamWindowEnv {
    // Required: the program's clock, session and message boxes (the exam session refuses to start
    // without them).
    IClock* clock = nullptr;
    TSessionState* session = nullptr;
    IMessagePresenter* presenter = nullptr;
    TRunRules way;                              // required: the way the run settled
    platform::IProcesses* processes = nullptr;  // the guard program's check, the material opener
    platform::ITempFiles* tempFiles = nullptr;  // the session's state files and working folders
    platform::ILockDown* lockDown = nullptr;    // the task bar's start button
    IWindowFactory* windows = nullptr;          // the hand-in confirmation and notice windows
    TQXConfig* config = nullptr;
    std::shared_ptr<IEncryptFactory> encrypt;
    ILogServicePtr log;
    IDataModule* dataModule = nullptr;
    std::shared_ptr<IProtocolResolveClient> protocol;
    // The quit sequence (the examinee leaves the practice, the preview ends).
    std::function<void()> quitStuExam;
    // The invigilator password dialogs' on-screen keyboard.
    TKeyboardOpener onScreenKeyboard;
    // The run's worked example (required: the main window installs its folder there).
    TWorkedExample* workedExample = nullptr;
    // The hand-in window's next subject: the start-up steps; done hears the outcome, false with
    // the reason.
    std::function<void(bool epaperSteps, std::function<void(bool ok, const std::string& error)> done)>
        doWork2;
    // "选择试卷" (TMainCtrlDeps::selectPaper).
    std::function<void()> selectPaper;
    // The data module's values (seat, project, last subject, mock exam) and the exam-rules viewer
    // (TExamSessionParts); the run's, which outlive the window.
    IExamSessionLink* link = nullptr;
    IRulesViewer* rules = nullptr;
    // The starter of operation questions' outside programs (the composition root's).
    std::function<IStartAppPtr()> startApp;
    // Ends our exam-room client's processes and gives the desktop back (online reset).
    std::function<void()> endExamRoomClient;
    // The hand-in's scoring and upload and the last subject (TExamSessionParts).
    std::shared_ptr<IDoScore> doScore;
    std::shared_ptr<IFileTransferClient> transfer;
    std::shared_ptr<IFileCompress> compress;
    TTKData tkData;
    // The offline exam pack: the pack's record and its stand-alone windows.
    TExamPackRecord* examPack = nullptr;
    IExamPackWindows* packWindows = nullptr;
    TMainCtrlSettings settings;
    // Pause of the hand-in view after a state change, in ms (tests shorten it).
    int handInStateDelayMs = 3000;

    // The controller's operations the program binds (desktop, processes, the waiting window, the
    // data module's restored codes and exam mode, ...); the window adds those it serves itself.
    TMainCtrlDeps ops;
    // The screen kept awake while the main window lives.
    platform::IKeepAwake* keepAwake = nullptr;
    // Caps Lock as the keyboard reports it (the views' key-state labels).
    platform::IKeyboardState* keyboard = nullptr;
    // The browser the hand-in view's link opens the configured exam web site in.
    platform::IDesktop* desktop = nullptr;
    // TExamSessionParts: the answer records' log state, the interpretation audio stopped at the
    // hand-in, the guard program's argument, the test driver.
    TAnswerLogState* answerLog = nullptr;
    const TIntegrityFactor* integrityFactor = nullptr;
    const TStuRltFileVerifyExt* resultChecker = nullptr;  // the run's
    IHandInAudio* audio = nullptr;
    // The program's one ordered answer writer, shared by every question view.
    std::shared_ptr<TAnswerWrites> answerWrites;
    std::function<std::string()> guardHandle;
    std::function<bool()> hasClientTest;
};

// The key state the controller reads when a key goes down, in the form it expects: -128 for a key
// held with its lock off, -127 with its lock on (Caps Lock as the reader gives it; an unknown
// state counts as off).
int16_t QX_KeyStateWhileDown(platform::IKeyboardState* keyboard, int vk);

class TfrmExamWindow : public QDialog {
    Q_OBJECT
    Q_PROPERTY(int AgreeDelTime READ AgreeDelTime WRITE SetAgreeDelTime)
public:
    explicit TfrmExamWindow(TExamWindowEnv env, QWidget* parent = nullptr);
    ~TfrmExamWindow() override;

    int AgreeDelTime() const { return m_agreeDelTime; }
    void SetAgreeDelTime(int seconds) { m_agreeDelTime = seconds; }
    // The read deduction applied to the left times, the session's page shown and the window
    // drawn; false when the session could not show its page.
    Q_INVOKABLE bool Init();
    // The window's activation hot key; registered once the run holds the window as its main window
    // (the data module registers keys only for the main window).
    void RegisterActiveHotKey();

    TExamSession& Exam() { return *m_exam; }
    // The run's offline-pack record the window was handed (none outside that way).
    const TExamPackRecord* PackRecord() const { return m_env.examPack; }
    Tfrmmain& MainForm();
    // The hand-in view, made when it is first needed (the hand-in, or this call).
    TfrmHandPaper& HandPaperView() { return *handView(); }
    // The question view now shown (nullptr before Init and after the hand-in).
    TfrmQuestShowBase* QuestionView() const;
    // The start-up step controller's view of this session.
    ISessionMain& SessionMain();

    // Refused: the exam ends through the hand-in or the quit sequence.
    void reject() override;
    void setVisible(bool visible) override;
    // The examinee card, made once, modal over the header's top-left corner until the pointer
    // leaves it or it is clicked (nullptr before the first showing).
    void ShowStuInfo();
    TfrmStu* StuCard() const { return m_stuCard; }
    TfrmStuInfo* StuInfoPanel() const;
    // The calculator, the operation hint and the outside-program starter of this exam.
    TExamTools& Tools() { return *m_tools; }
    // The invigilator's lock screen now showing (nullptr when none).
    TfrmLockScreen* LockScreen() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    class TMainForm;
    class TSessionMain;

    // The offline exam pack's log and its Ctrl+Shift+F6 and Ctrl+Shift+F7 requests, each carried
    // out after the key's handler returned, as a posted window message would be.
    void bindExamPack(TMainCtrlDeps& hooks, TExamSessionParts& parts);
    void placeOnScreen();
    TfrmHandPaper* handView();
    void examPackAddTime();
    void examPackRollback();

    TExamWindowEnv m_env;
    int m_agreeDelTime = 0;
    bool m_activeHotKeySet = false;
    std::unique_ptr<TQtQuestShowFactory> m_viewFactory;
    std::shared_ptr<TPaperShow> m_paperShow;
    QWidget* m_viewPanel = nullptr;  // the question view's panel, inside the main window
    std::unique_ptr<TExamTools> m_tools;
    std::unique_ptr<TExamSession> m_exam;
    TMainForm* m_main = nullptr;
    TfrmHandPaper* m_hand = nullptr;
    std::unique_ptr<TSessionMain> m_sessionMain;
    QPointer<TfrmStu> m_stuCard;
    QPointer<TfrmStuInfo> m_stuInfo;  // the examinee side panel of the subject shown
    void makeStuInfoPanel();

    void ShowLockScreen(const std::string& hint);
    bool CloseLockScreen();
    QPointer<TfrmLockScreen> m_lockScreen;  // while the invigilator's lock shows
    std::unique_ptr<TExamPackLog> m_packLog;
};

// Registers "mainform" (this window, made from env() at each opening), the hand-in windows the
// session asks for ("HandPaperConfirm2", "CheckDo60Min") and the lock screen ("LockScreen"); the
// waiting window opens "mainform" through the same factory.
void QX_RegisterExamWindow(TWindowFactory& factory, std::function<TExamWindowEnv()> env);

}  // namespace qx

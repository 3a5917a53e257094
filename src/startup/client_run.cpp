/*
 * Carries one start of the exam client from its parameters to the exit code and holds the objects
 * that live as long as the run. TClientRun::Run fills a set of callbacks for QX_ProgramBody:
 * initApplication installs the services and view creators, and doWork settles the run's way,
 * registers the window creators and hands over to the start-up steps. Windows, splash and data
 * module are made on first demand and share one session state and one settings record. Later
 * stages reach back into the run through TSteps. Teardown goes from the windows to the data
 * module, then audio, then the process-wide registrations that refer to this run.
 */
#include "startup/client_run.h"
#include "startup/client_run_dm_parts.h"
#include "startup/client_run_wait_parts.h"

#include "base/clock.h"
#include "base/convert.h"
#include "base/paths.h"
#include "base/required.h"
#include "files/results/stu_rlt_file_verify.h"
#include "interpretation/ky_exam.h"
#include "interpretation/view/ky_quest_show_factory.h"
#include "interpretation/view/paper_audio.h"
#include "link/core/link_services.h"
#include "link/datamodule/dm_main.h"
#include "link/lockdown/x11_hot_keys.h"
#include "link/lockdown/x11_window_lock.h"
#include "link/transport/transport_services.h"
#include "model/config/qx_config.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/process_helpers.h"
#include "model/helpers/system_helpers.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/exam_pack_record.h"
#include "model/services/message_presenter.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/builder_paper.h"
#include "paperbank/service_registration_bank.h"
#include "platform/audio/audio_backend.h"
#include "platform/input/keyboard_state.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/private_files.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"
#include "session/handin/service_registration_handin.h"
#include "session/mainwin/keep_awake_dbus.h"
#include "startup/autotest/dm_auto_test.h"
#include "startup/confirm/login_confirm.h"
#include "startup/epaper.h"
#include "startup/forms/frm_msg.h"
#include "startup/ime/desktop_input_methods.h"
#include "startup/ime/ime_menu.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/offline/exam_pack_files.h"
#include "startup/offline/exam_pack_login.h"
#include "startup/offline/single_exam_windows.h"
#include "startup/program_body.h"
#include "startup/rules/protocol_viewer.h"
#include "startup/seat/seat_screens.h"
#include "startup/select/frm_select_paper.h"
#include "startup/steps/default_package.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "startup/waitexam/main_window_opener.h"
#include "startup/waitexam/register_windows.h"
#include "startup/window_focus.h"
#include "startup/window_outline.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "tools/keyboard/keyboard.h"
#include "views/base/answer_writes.h"
#include "views/one/quest_show_one.h"
#include "views/outside/start_app.h"
#include "views/show/quest_show_registry.h"
#include "views/whole/all_quest_show.h"

#include <QApplication>
#include <QMessageBox>

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace qx {

namespace {

// Blocks in the box's own event loop until it is closed. QMessageBox is a widget, so a
// QApplication has to exist by then; the line on the error output is written first and does not
// depend on it.
void showBox(const std::string& text, const std::string& caption, QMessageBox::Icon icon) {
    std::cerr << caption << ": " << text << std::endl;  // also for a terminal without a desktop
    InstallCjkFontSubstitutions();                      // a message may come before the windows
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton);
    // The box is made with NoButton and given this one by hand, which fixes the label instead of
    // leaving it to Qt's own translation of a standard button.
    box.addButton("确定", QMessageBox::AcceptRole);
    QX_KeepTitleWhole(box);
    box.exec();
}

}  // namespace

// What the session asks of the start-up layer, answered by this run; the exam window asks the
// offline pack's stand-alone windows through it too.
class TClientRun::TSteps : public IStartupSteps, public IExamPackWindows {
public:
    // Keeps a reference to the run, which owns this object through m_startupSteps, so the
    // reference cannot outlive its target.
    explicit TSteps(TClientRun& run) : m_run(run) {}
    // Clears the message left by an earlier refused request. Otherwise sLastErrMsg would go on
    // answering with it and hide what the real steps report.
    void DoWork2(std::function<void(bool ok)> done) override {
        m_err.clear();
        m_run.m_steps.DoWork2(std::move(done));
    }
    // A refusal recorded here wins over the steps' own message. After SelectPaper the answer is
    // "SelectPaper: not available in this program"; after the next DoWork2 it is
    // m_steps.sLastErrMsg again.
    std::string sLastErrMsg() override { return m_err.empty() ? m_run.m_steps.sLastErrMsg : m_err; }
    void ShowMsg(const std::string& text) override { qx::ShowMsg(QString::fromStdString(text)); }
    bool SelectPaper(const std::string&) override { return notHere("SelectPaper"); }
    bool SingleExamAddTime(const std::string& id, int& seconds, std::string& reason) override {
        return request(TSingleExamKind::AddTime, id, seconds, reason);
    }
    bool SingleExamRollback(const std::string& id, int& seconds, std::string& reason) override {
        return request(TSingleExamKind::Rollback, id, seconds, reason);
    }
    void ProtocolExecute(bool show) override { m_run.m_protocol.ProtocolExecute(show); }
    void ProtocolClose() override { m_run.m_protocol.ProtocolClose(); }

private:
    // Shared by the add-time and rollback requests: shows the window of that kind and, once it
    // reports success, reads the granted values from the pack record the window was built over. On
    // false, seconds and reason keep what the caller put in them.
    bool request(TSingleExamKind kind, const std::string& id, int& seconds, std::string& reason) {
        const auto& stu = m_run.m_session.g_StuExamInfo;
        // Without an examinee record yet, the exam length passed to the window is 0 rather than a
        // read through a null pointer.
        if (!m_run.SingleExamWindow(kind).QX_Show(id, stu ? stu->ExamLength : 0, m_run.Log())) return false;
        const TExamPack& pack = m_run.m_state.examPack;
        const bool add = kind == TSingleExamKind::AddTime;
        seconds = add ? pack.AddTimeSeconds : pack.RollbackSeconds;
        reason = add ? pack.AddTimeReason : pack.RollbackReason;
        return true;
    }
    bool notHere(const std::string& what) {
        m_err = what + ": not available in this program";
        WriteLog(m_run.Log(), lt_Error, "TStartupSteps", m_err);
        return false;
    }
    TClientRun& m_run;
    std::string m_err;
};

namespace {
// Turns a required pointer into a reference inside the constructor's initializer list. A null
// session throws "client run: the session state is required", and since the object was never
// completed, ~TClientRun does not run.
template <class T>
T& requiredDep(T* dep, const char* what) {
    if (!dep) throw std::invalid_argument(std::string("client run: ") + what + " is required");
    return *dep;
}
// Null means the caller did not ask for the desktop's input methods; the constructor then builds
// m_ime over the platform's current ones.
std::unique_ptr<platform::IInputMethods> desktopInputMethods(bool wanted) {
    if (!wanted) return nullptr;
    return std::make_unique<TDesktopInputMethods>();
}
// The offline pack's random codes: decimal digits from a generator seeded from the clock.
std::function<std::string(int length)> randomDigits() {
    // The generator is seeded once per call of randomDigits and lives in the returned function, so
    // successive codes continue one sequence. The length is narrowed to eight bits and must
    // therefore stay within 0 to 255.
    return [random = ClockSeededRandom()](int length) {
        return QX_RandomString(static_cast<uint8_t>(length), random);
    };
}
}  // namespace

// The one place that takes the process's clock: everything below is handed it and the session.
TClientRun::TClientRun(std::vector<std::string> params, TPracticeClientDeps deps)
    : m_params(std::move(params)),
      m_deps(deps),
      m_lib(requiredDep(deps.services, "the services")),
      m_log(runLog(m_lib)),
      m_session(requiredDep(deps.session, "the session state")),
      m_state(platform::TempFiles(), QX_AnswerFileSettings(m_lib.AppPath(), m_log)),
      m_clock(Clock()),
      m_presenter(requiredDep(deps.presenter, "the message presenter")),
      m_desktopInputMethods(desktopInputMethods(deps.desktopInputMethods)),
      m_ime(m_desktopInputMethods ? *m_desktopInputMethods : platform::InputMethods()) {
    // The manager keeps no log of its own; its lines go to the program's log.
    m_ime.LOGFunc = [log = m_log](const std::string& text) { WriteLog(log, lt_Info, "TQXIme", text); };
}

TClientRun::~TClientRun() {
    // The windows and the data module go while the application and the platform services they
    // give back (keyboard, locks) are still there.
    freeWindows();
    // The order matters: the splash and data module follow the windows, and the audio engines are
    // freed after all of them. After a normal doWork the pointers are already empty and these
    // resets do nothing.
    m_splash.reset();
    m_dm.reset();
    if (m_audioEngines) m_audioEngines->Free();
    // No view is made after the run with its input-method manager, session or clock.
    if (m_questShowsRegistered) QX_ForgetQuestShows();
    // Clears the platform's pointer just when it still refers to this run's object. Input methods
    // set by someone else in the meantime stay in place.
    if (m_desktopInputMethods && &platform::InputMethods() == m_desktopInputMethods.get())
        platform::SetInputMethods(nullptr);
}

IStartupSteps& TClientRun::StartupSteps() {
    if (!m_startupSteps) m_startupSteps = std::make_unique<TSteps>(*this);
    return *m_startupSteps;
}

// TSteps implements both interfaces. The call makes sure the object exists, and the return goes
// through the concrete type because an IStartupSteps reference does not convert to
// IExamPackWindows.
IExamPackWindows& TClientRun::examPackWindows() {
    StartupSteps();
    return *m_startupSteps;
}

// Settled by SettleRun at the start of doWork; an answer taken before that is not yet the run's
// final way.
TRunWay TClientRun::Mode() const { return m_session.Run().Way(); }

// Repeated calls give back the same module. A new one is followed by a new login environment,
// because LoginEnv is built from the module it is given.
TdmMain& TClientRun::MakeDataModule() {
    if (m_dm) return *m_dm;
    m_dm = std::make_unique<TdmMain>(DataModuleDeps());
    m_login.SetEnv(LoginEnv(*m_dm));
    // The note about the screen waits until now because the data module is what names the log's
    // file.
    if (!m_deps.screenNote.empty()) WriteLog(m_log, lt_Warn, "Screen", m_deps.screenNote);
    return *m_dm;
}

void TClientRun::ReleaseDataModule() { m_dm.reset(); }

// Replaces and destroys the module held before. Null is accepted and leaves m_login's environment
// as it was, so login work should wait for the next real module.
void TClientRun::SetDataModule(std::unique_ptr<TdmMain> dm) {
    m_dm = std::move(dm);
    if (m_dm) m_login.SetEnv(LoginEnv(*m_dm));
}

TfrmSplash& TClientRun::Splash() {
    if (!m_splash) m_splash = std::make_unique<TfrmSplash>(SplashEnv());
    return *m_splash;
}

void TClientRun::FreeSplash() { m_splash.reset(); }

TfrmWaitExam* TClientRun::WaitExamWindow() const { return m_waitWindow.data(); }

// Null both while no main window is open and when the open dialog is of another type, so callers
// have to check the result.
TfrmExamWindow* TClientRun::ExamWindow() const { return dynamic_cast<TfrmExamWindow*>(m_mainWindow.get()); }

TfrmSelectPaper& TClientRun::SelectPaperWindow() {
    if (!m_selectPaper) m_selectPaper = std::make_unique<TfrmSelectPaper>(m_presenter, m_session);
    return *m_selectPaper;
}

// Keeps one window per kind and reuses it. Both are built over the same m_state.examPack, which is
// where TSteps::request picks up the granted time.
TfrmSingleExamRequest& TClientRun::SingleExamWindow(TSingleExamKind kind) {
    std::unique_ptr<TfrmSingleExamRequest>& w = kind == TSingleExamKind::AddTime ? m_addTime : m_rollback;
    if (!w) w = std::make_unique<TfrmSingleExamRequest>(kind, m_state.examPack, m_presenter, randomDigits());
    return *w;
}

// The new window is complete before the old one is touched: if none can be opened, the earlier
// window stays and false is returned. The hot key is registered after the old window has been
// destroyed.
bool TClientRun::OpenMainWindow(int agreeDelTime) {
    std::unique_ptr<QDialog> w = QX_OpenMainWindow(m_windows, agreeDelTime);
    if (!w) return false;
    m_mainWindow = std::move(w);  // the window of an earlier subject goes once this one shows
    if (TfrmExamWindow* exam = ExamWindow()) exam->RegisterActiveHotKey();
    return true;
}

void TClientRun::freeWindows() {
    m_mainWindow.reset();
    m_selectPaper.reset();
    m_addTime.reset();
    m_rollback.reset();
}

// Prepares a window by its kind: the no-collect window gets the machine and project names,
// provided a data module exists, and the confirmation window loads its data. Other kinds get just
// the full-screen state.
void TClientRun::SetupWindow(const QString& kind, QWidget& window) {
    if (kind == kKindStuNoCollect) {
        if (auto* w = dynamic_cast<TfrmStuNoCollect*>(&window); w && m_dm) {
            w->SetMachineNo(QString::fromStdString(m_dm->sMachineNo));
            w->SetExamProject(QString::fromStdString(m_dm->sExamProject));
        }
    } else if (kind == kKindLoginConfirm) {
        if (auto* w = dynamic_cast<TfrmLoginConfirm*>(&window)) w->ShowInfo();
    }
    // The flag is added to the present state, so others such as maximized are kept. On a hidden
    // window Qt applies it when the window is shown.
    window.setWindowState(window.windowState() | Qt::WindowFullScreen);
}

// Stores creators and builds no window. What they capture through this is read when a window is
// opened, so the data module and the pack login may come into being after registration, but the
// run has to outlive each use.
void TClientRun::RegisterWindows() {
    m_windows.Register(kKindStuNoCollect, [this](QWidget* parent) {
        auto w =
            std::make_unique<TfrmStuNoCollect>(m_session, m_session.Run(), parent, DataModuleRef(), m_log);
        // The application handle is read when the guard is started, not when the window is made.
        w->startGuard = [this] {
            QX_Start_Torvell(m_lib.AppPath(), m_session.qx_app_handle, platform::Processes());
        };
        return w;
    });
    m_windows.Register(kKindLogin, [this](QWidget* parent) {
        TLoginWindowEnv env;
        env.session = &m_session;
        env.way = m_session.Run();
        env.settings = &m_state.settings;
        env.presenter = &m_presenter;
        env.processes = &platform::Processes();
        env.keyboard = ShowModalKeyBoard;
        env.dataModule = DataModuleRef();
        env.appPath = m_lib.AppPath();
        env.config = m_lib.GetQxConfig();
        env.lockDown = &platform::LockDown();
        env.clientTest = m_lib.GetClientTest();
        env.log = m_log;
        auto w = std::make_unique<TfrmLogin>(parent, &m_login, std::move(env));
        // Null unless the run works from an exam pack. Opening the login window is thus what first
        // builds the pack's files and login.
        w->examPackLogin = ExamPackLogin();
        return w;
    });
    m_windows.Register(kKindLoginConfirm, [this](QWidget* parent) {
        return std::make_unique<TfrmLoginConfirm>(parent, ConfirmEnv());
    });
    QX_RegisterWaitExamWindows(
        m_windows, [this]() -> TWaitExamEnv& { return WaitExamRun(); },
        [this](TfrmWaitExam& w) { m_waitWindow = &w; });
    // The screen is kept awake through the desktop's screen-saver service unless the caller gives
    // another keeper. Made with the exam window: its session bus connection is made beside the GUI
    // thread meanwhile.
    QX_RegisterExamWindow(m_windows, [this] { return ExamWindowEnv(); });
}

// The delay, the random source and the overlay are left unset, so the module falls back on its
// defaults. Its default overlay ends with exitProcess, which is why that has to be filled here.
TAutoTestEnv TClientRun::AutoTestEnv() {
    TAutoTestEnv env;
    env.session = &m_session;
    env.clock = &m_clock;
    env.protocol = [this] { return m_lib.GetProtocolClient().get(); };
    // The answering passes save through the exam the run opened.
    env.sessionMain = [this]() -> ISessionMain* {
        TfrmExamWindow* w = ExamWindow();
        return w ? &w->SessionMain() : nullptr;
    };
    env.quit = QuitSequence();
    env.endApplication = [] { QApplication::quit(); };
    env.exitProcess = [](int code) { platform::Processes().ExitCurrent(code); };
    env.log = [log = m_log](const std::string& source, const std::string& text) {
        WriteLog(log, lt_Error, source, text);
    };
    return env;
}

// Collects the parts afresh on each call, so the quit sequence sees the paths, run rules and audio
// engines as they are when the program ends.
TQuitParts TClientRun::QuitParts() {
    TQuitParts parts;
    parts.session = &m_session;
    parts.appPath = m_lib.AppPath();
    parts.processes = &platform::Processes();
    parts.tempFiles = &platform::TempFiles();
    parts.lockDown = &platform::LockDown();
    parts.fileSystem = &platform::FileSystem();
    parts.way = m_session.Run();
    // Holds its own share of the engine owner, which stays alive for the call. If the quit comes
    // before initApplication has made the engines, the pointer is null and nothing is closed.
    parts.closeAudio = [engines = m_audioEngines] {
        if (engines) engines->CloseStreams();
    };
    return parts;
}

// Can be handed out before the run is fully set up, since QuitParts is called at the moment of
// quitting. It captures this and must not be called after the run is destroyed.
std::function<void()> TClientRun::QuitSequence() {
    return [this] { QX_DoQuitStuExam(QuitParts()); };
}

// Builds the offline pack's login once and returns the same object afterwards. Null means the run
// does not come from a pack or a cipher or archiver service is absent; that failure is not
// remembered, so a later call tries again.
TExamPackLogin* TClientRun::ExamPackLogin() {
    if (!m_session.Run().FromExamPack()) return nullptr;
    if (m_packLogin) return m_packLogin.get();
    std::shared_ptr<IEncryptFactory> enc = m_lib.GetEncrypt();
    std::shared_ptr<IFileCompressFactory> zip = m_lib.GetCompressFactory();
    if (!enc || !zip) {
        WriteLog(m_log, lt_Error, "TClientRun", "no cipher or archiver service for the offline pack");
        return nullptr;
    }
    TExamPackSettings settings;
    settings.appPath = m_lib.AppPath();
    if (const TQXConfig* cfg = m_lib.GetQxConfig()) settings.clientDataPath = cfg->ClientDataPath();
    std::error_code ec;
    // The error-code form does not throw: without a usable temporary folder the path is simply
    // empty.
    settings.tempPath = std::filesystem::temp_directory_path(ec).string();
    auto show = [this](const std::string& text, int seconds) {
        m_presenter.ShowDelayMsg(text, seconds, true);
    };
    // Held for as long as the pack's files use them.
    m_packEnc = std::move(enc);
    m_packZip = std::move(zip);
    m_packFiles = std::make_unique<TExamPackFiles>(settings, m_packClock, *m_packEnc, *m_packZip,
                                                   m_state.resultChecker, show);

    TExamPackLoginDeps d;
    d.files = m_packFiles.get();
    d.showMsg = show;
    d.randomString = randomDigits();
    // The pack's exam-affairs package lies in the examinee's pack folder, known only now.
    d.unpackExamAffairs = [this] {
        TfrmSplash& splash = Splash();
        // m_packLogin is assigned at the end of ExamPackLogin, so it is still null if this is
        // called during construction; the splash then keeps the pack path it had.
        if (m_packLogin) splash.Env().examPackPath = AddDirSuffix(m_packLogin->PackPath());
        return splash.startDownData(0);
    };
    d.hasKwAccess = [this] { return m_dm && m_dm->GetKwBal() != nullptr; };
    // Without a data module the answer is false and value is left untouched.
    d.readStoredOrderId = [this](const std::string& adm, std::string& value) {
        return m_dm && m_dm->QX_ExamPack_Read(adm, "ExamPack", "OrderID", "", value);
    };
    // Copies the chosen pack subject into the settings, the subject list, the session, the login
    // results and the data module, which later stages read separately. A field added to one of
    // them usually needs its counterpart here.
    d.fillSession = [this](const TExamPack& p, TStuExamInfo& stu) {
        TSessionState& s = m_session;
        TEPAPER& e = m_state.settings;
        if (m_dm) m_dm->QX_GetStuOrderIDInfo();
        e.epaper_questconfuse = p.questconfuse;
        e.epaper_previewmode = 0;
        e.epaper_examtype = p.examtype;
        e.epaper_examtype2 = p.examtype2;
        e.epaper_ModuleID = stu.ModuleID;
        e.epaper_ModuleName = stu.ModuleName;
        e.epaper_ExamProject = p.ExamProject;
        TExamPackSubjects& subjects = m_state.examPackSubjects;
        subjects.index = p.CurIndex;
        subjects.indexText = p.CurIndexText;
        subjects.OrderIDText = p.CurOrderID;
        // Text that is not a number becomes 0; the original text stays available in OrderIDText.
        subjects.OrderID = StrToIntDef(p.CurOrderID, 0);
        subjects.PermitCardID = stu.PermitCardID;
        subjects.OrderIDs = p.OrderID;
        subjects.TKFileNames = p.TKFileName;
        subjects.ModuleIDs = p.ModuleID;
        subjects.ModuleNames = p.ModuleName;
        subjects.Papers = p.Paper;
        subjects.path = p.PackPath;
        // The folder and name are joined as they are, so PackPath must end with a separator: "/p/"
        // with CurIndex 1 and the names a, b gives "/p/b". The index counts from 0, and at()
        // throws std::out_of_range for one outside the list.
        e.strTKFileName = p.PackPath + p.TKFileNameList.at(static_cast<size_t>(p.CurIndex));
        s.epaper_questconfuse = p.questconfuse;
        s.strLocalTKFileName = e.strTKFileName;
        // The local identity, then the pack's name and sex.
        m_login.LocalVerifyStudentNo(stu.PermitCardID, p.certificateNo, 0);
        // Must follow LocalVerifyStudentNo, or the local identity would replace the name and sex
        // given by the pack.
        stu.StuName = p.StuName;
        stu.Sex = p.Sex;
        stu.ExamType = p.examtype;
        s.qx_examtype = stu.ExamType;
        stu.SpecialtySubjectCode = p.examtype2;
        // An ExamMode of 1 is a mock exam. The result goes to both the login results and the data
        // module, and the two have to agree.
        const bool mock = p.ExamMode == 1;
        m_login.Results().qx_bMockExam = mock;
        if (m_dm) {
            m_dm->g.iExamMode = p.ExamMode;
            m_dm->g.bMockExam = mock;
            m_dm->EPaperKey = p.TKKey;
        }
        SettleIntegrityFactor(p.BeiKaoFactor);
        s.g_LocalParam.SetSvrKsInfo("", p.KChID, 1, 0, 2, p.KcID);
        // With KSMode 1 the value is 0 whatever the pack says; in other modes a deltime of 300 is
        // taken over as 300.
        s.G_ResetDelTime = stu.KSMode == 1 ? 0 : p.deltime;
    };
    m_packLogin = std::make_unique<TExamPackLogin>(std::move(d), m_state.examPack);
    return m_packLogin.get();
}

// The body of the run once the application exists. Returns false when the configuration is out of
// range, before a window is registered, and otherwise the outcome of the start-up steps.
bool TClientRun::doWork() {
    TEPAPER& epaper = m_state.settings;
    TSessionState& s = m_session;
    // The way is settled here, once: the rest of the run is wired for it.
    s.SettleRun(QX_RunWayOf(epaper.bEpaperMode, epaper.bEpaperMode3), epaper.bEpaperMode2);
    s.strLocalTKFileName = epaper.strTKFileName;
    s.qx_sPaperIDParam = epaper.sPaperIDParam;
    s.epaper_questconfuse = epaper.epaper_questconfuse;
    s.g_LocalParam.SetAppPath(m_lib.AppPath());
    std::cout << "start-up settings\n" << QX_DescribeSettings(epaper) << std::flush;
    // A number of the configuration out of its range ends the start with its name, not a later fault.
    if (const TQXConfig* cfg = m_lib.GetQxConfig(); cfg && !cfg->RangeError().empty()) {
        try {
            // The data module has not named the log's file yet: it is named as the data module would.
            if (ILogServicePtr log = m_lib.GetLogService()) {
                // A log file that already has a name keeps it; the default path is set just when
                // there is none, so that the error below reaches a file.
                if (log->Get_LogFileName().empty())
                    log->SetLogFileSavePath(AddDirSuffix(m_lib.AppPath()) + "log/stu.log");
                log->Error("TClientRun", cfg->RangeError());
            }
        } catch (const std::exception&) {
            // No log to be had: the box and the error output still say it.
        }
        showBox(cfg->RangeError(), "提示", QMessageBox::Warning);
        return false;
    }
    RegisterWindows();
    // Makes the platform hand out the same object m_ime was built on, before the first window asks
    // for it. The destructor takes it back.
    if (m_desktopInputMethods) platform::SetInputMethods(m_desktopInputMethods.get());
    // A failure is only printed; the start goes on without the folder.
    if (!s.StartUp(m_clock, platform::TempFiles()))
        std::cerr << "no folder for unpacked packages" << std::endl;
    m_steps.SetEnv(StepEnv());
    // The windows' fonts from here; what comes before needs none.
    InstallCjkFontSubstitutions();
    const bool ok = m_steps.DoWork(epaper);
    // Windows go first, then the splash, then the data module, since the windows were wired to the
    // module when they were made.
    freeWindows();
    m_splash.reset();
    ReleaseDataModule();
    return ok;
}

int TClientRun::Run() {
    // Before the first file: answers, state, paper, logs and unpacked packages are the examinee's alone.
    platform::KeepNewFilesPrivate();
    TQXPubLib::SetCommandLine(m_params);
    TEPAPER& epaper = m_state.settings;
    // Has to be set before doWork, where QX_RunWayOf reads it to settle the run's way. Without an
    // offline pack the flag keeps its present value.
    if (m_deps.offlinePack) epaper.bEpaperMode3 = true;
    epaper.showMessage = [](const std::string& text, const std::string& caption) {
        showBox(text, caption, QMessageBox::NoIcon);
    };

    TProgramBodyDeps deps;
    deps.processes = &platform::Processes();
    deps.lock = m_deps.lock;
    deps.epaper = &epaper;
    // The requested icon is ignored: messages from the program body are shown as warnings.
    deps.showMessage = [](const std::string& text, const std::string& caption, TMsgIcon) {
        showBox(text, caption, QMessageBox::Warning);
    };
    deps.initApplication = [this] {
        QApplication::setApplicationName("考生端");
        QApplication::setApplicationDisplayName("考生端");
        QX_InstallWindowFocus();
        QX_InstallWindowOutline();
        // The services the run hands out: files, question bank, link and the audio facade.
        RegisterBankServices(m_lib, m_clock, platform::LockDown(), [this] { return TableNames(); });
        // The factories are installed now but the paper builder reads the session and run rules
        // when a paper is built, by which time doWork can have settled them.
        m_lib.InstallFactories([this](TQXServiceFactories& f) {
            InstallLinkFactories(f, m_clock);
            InstallTransportFactories(f, m_clock);
            f.BuildPaper = [this] {
                return std::make_shared<TBuilderPaper>(m_lib.SessionState(), m_session.Run(), RandomSource());
            };
        });
        RegisterHandInServices(m_lib, m_state.answerLog, m_state.integrityFactor, m_session.Run(), m_clock);
        TAudioEngineOptions audio;
        audio.backend = &platform::AudioBackend();
        audio.clock = &m_clock;
        // Shared because the interpretation services and the quit sequence use the same engines;
        // the destructor frees them explicitly.
        m_audioEngines = std::make_shared<TKYEngineOwner>(audio);
        RegisterInterpretationServices(m_lib, m_audioEngines);
        // Captures the service object instead of the run, so this process-wide hook does not
        // depend on the run's lifetime.
        QX_InstallPaperAudio([&lib = m_lib] { return lib.GetKYExam(); });
        SetMessagePresenter(m_deps.presenter);
        // The lock-down's keyboard and pointer grabs; where the window system cannot grant them
        // (Wayland, no X11) the log says what is missing and the lock-down reports them unsupported.
        link::InstallWindowSystemLock();
        // The data module's hot keys desktop-wide (a key grab on the root window on X11).
        link::InstallDesktopHotKeys();
        RegisterStartAppClass(platform::Processes(), m_presenter);
        // The paper views, by show kind.
        // Each interpretation view over the facade already made, else the one the services make.
        QX_RegisterClientQuestShows(
            m_lib.AppPath(), m_ime,
            {&m_session, &m_session.Run(), &m_clock, &m_presenter, &platform::KeyboardState(), QuitSequence(),
             &m_state.workedExample, &m_state.answerLog, &m_state.integrityFactor, &m_state.resultChecker},
            [&lib = m_lib]() -> IKYExamPtr { return qx_KYExam ? qx_KYExam : lib.GetKYExam(); },
            &m_state.examPack);
        // Tells the destructor that creators referring to m_ime and the session are registered and
        // must be forgotten. A start that ends before this point leaves nothing to forget.
        m_questShowsRegistered = true;
    };
    deps.checkAutoTest = [this] {
        m_lib.GetClientTest();
        // The returned module is not kept here: it is null without "#test#" as first parameter and
        // is otherwise reached through DmAutoTest().
        TDmAutoTest::CheckAutoTest(m_params, AutoTestEnv());
    };
    deps.setSessionSwitches = [this, &epaper] {
        m_session.qx_bUseLocalHtmlFile = false;
        epaper.qx_bSaveEpaperAnswerFile = true;
    };
    deps.doWork = [this] { return doWork(); };
    deps.examRoomWithoutParams = m_deps.examRoom;
    const int code = QX_ProgramBody(m_params, deps);
    // Undone in the reverse of the order in initApplication: hot keys, window-system lock, then
    // the presenter, which belongs to the caller and may not outlive this call.
    link::RemoveDesktopHotKeys();
    link::RemoveWindowSystemLock();
    SetMessagePresenter(nullptr);
    return code;
}

// The session and run rules are handed over as functions, so the services see the way settled
// later in doWork. Presenter and session are held by reference and must outlive whatever is built
// from these options.
TQXPubLibOptions QX_ClientServiceOptions(IMessagePresenter& presenter, TSessionState& session) {
    TQXPubLibOptions o;
    o.session = [&session]() -> TSessionState& { return session; };
    o.way = [&session]() -> const TRunRules& { return session.Run(); };
    o.clock = &Clock();
    o.fileSystem = &platform::FileSystem();
    o.processes = &platform::Processes();
    o.tempFiles = &platform::TempFiles();
    o.presenter = &presenter;
    return o;
}

// The run is a local object: its exit code is computed first, then its destructor gives back
// windows and registrations before the caller gets the code.
int QX_RunPracticeClient(const std::vector<std::string>& params, const TPracticeClientDeps& deps) {
    TClientRun run(params, deps);
    return run.Run();
}

// Recognizes an exam-room installation by config/LocalSetup.ini, whatever the case of its letters
// on disk. A missing or unreadable file, or a folder of that name, gives false without an
// exception.
bool QX_ProgramFolderIsExamRoom(const std::string& appPath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(
        ResolveCaseInsensitive(AddDirSuffix(appPath), "config/LocalSetup.ini"), ec);
}

// Registers creators for the three kinds of paper view. They copy parts but keep references to ime
// and the session, so both must live until QX_ForgetQuestShows; the session pointer in parts is
// mandatory.
void QX_RegisterClientQuestShows(const std::string& appPath, TQXIme& ime, const TQuestShowParts& parts,
                                 TKYExamFactory kyFacade, TExamPackRecord* examPack) {
    QX_RegisterQuestShows(parts);
    TSessionState& session = Required(parts.session, "the paper views' session state");
    // The views' input-method menus list the module's input methods, as the confirmation window did.
    QX_RegisterQuestShow(kQuestShowWhole, [appPath, &ime, &session, parts](QWidget* parent) {
        auto* view = new TfrmAllQuestShow(parent, parts);
        // This view's menu is filled once, when the view is made. The one-question view below gets
        // a builder instead, which fills whatever menu it is handed each time it is called.
        QX_Ime_Init(*view->pmIme, ime, session, appPath);
        return view;
    });
    QX_RegisterQuestShow(kQuestShowOne, [appPath, &ime, &session, parts](QWidget* parent) {
        auto* view = new TfrmQuestShowOne(parent, parts);
        view->ImeMenuBuilder = [appPath, &ime, &session](QMenu& menu) {
            QX_Ime_Init(menu, ime, session, appPath);
        };
        return view;
    });
    QX_RegisterQuestShow(kQuestShowInterpretation,
                         QX_KYQuestShowCreator({std::move(kyFacade), parts, examPack}));
}

// Works on the platform's lock-down alone and needs no TClientRun, so it can be called when no run
// exists.
void QX_RestoreDesktop() {
    ShowTrayWnd(platform::LockDown(), true);
    QX_Set_CtrlAltDel(platform::LockDown(), false);
}

void QX_RestoreDesktopAndEndRoomClient() {
    // The desktop is restored before the process is ended, so it is back whatever becomes of the
    // kill.
    QX_RestoreDesktop();
    KillProcess(platform::Processes(), platform::LockDown(), "Pravik");
}

}  // namespace qx

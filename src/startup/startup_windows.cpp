/*
 * Wires the start-up stage to the running program: it registers and prepares the start-up windows,
 * and fills the tables of callbacks through which the step controller, the login, the splash and
 * the exam-pack login reach the run's services. QX_ProgramStepEnv is the centre; its
 * createDataModule hook builds the one data module on first use and, in the same pass, hands the
 * login controller and the splash their hooks onto it. Most hooks look up globals such as g_dm,
 * dmMain and the session when they are called, not when they are bound, so they follow whatever
 * state the run has reached. The exam-pack login is built once, and only in e-paper mode 3.
 */
#include "startup/startup_windows.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/exam_pack_record.h"
#include "startup/offline/single_exam_windows.h"

#include "base/clock.h"
#include "base/convert.h"
#include "base/paths.h"
#include "files/results/stu_rlt_file_verify.h"
#include "interpretation/ky_exam.h"
#include "link/datamodule/dm_main.h"
#include "model/config/qx_config.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/helpers/view_helpers.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"
#include "session/mainwin/call_alone_hand.h"
#include "startup/autotest/dm_auto_test.h"
#include "startup/confirm/login_confirm.h"
#include "startup/epaper.h"
#include "startup/forms/frm_msg.h"
#include "startup/ime/desktop_input_methods.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/offline/exam_pack_files.h"
#include "startup/offline/exam_pack_login.h"
#include "startup/program_bindings.h"
#include "startup/rules/protocol_viewer.h"
#include "startup/seat/seat_screens.h"
#include "startup/splash/splash.h"
#include "startup/waitexam/wait_exam_ctrl.h"
#include "startup/waitexam/wait_exam_env.h"
#include "views/frame/window_factory.h"

#include <QApplication>

namespace qx {

void QX_RegisterStartupWindows(TWindowFactory& factory) {
    factory.Register(kKindStuNoCollect,
                     [](QWidget* parent) { return std::make_unique<TfrmStuNoCollect>(parent); });
    factory.Register(kKindLogin, [](QWidget* parent) {
        auto w = std::make_unique<TfrmLogin>(parent);
        // Asked for at each window creation, so the session's e-paper mode must be settled before
        // the login window is made; outside mode 3 the pointer is null.
        w->examPackLogin = QX_ProgramExamPackLogin();
        return w;
    });
    factory.Register(kKindLoginConfirm, [](QWidget* parent) {
        TConfirmEnv env;
        QX_BindProgramConfirmHooks(env);
        return std::make_unique<TfrmLoginConfirm>(parent, std::move(env));
    });
}

// Fills in what a window needs once it exists. A kind not named here gets only the full-screen
// state.
void QX_SetupStartupWindow(const QString& kind, QWidget& window) {
    if (kind == kKindStuNoCollect) {
        // The machine number and project come from the data module, so without one the window
        // keeps its own initial texts.
        if (auto* w = dynamic_cast<TfrmStuNoCollect*>(&window); w && dmMain) {
            w->SetMachineNo(QString::fromStdString(dmMain->sMachineNo));
            w->SetExamProject(QString::fromStdString(dmMain->sExamProject));
        }
    } else if (kind == kKindLoginConfirm) {
        if (auto* w = dynamic_cast<TfrmLoginConfirm*>(&window)) w->ShowInfo();
    }
    // Or-ing the flag in keeps the other window states that are already set.
    window.setWindowState(window.windowState() | Qt::WindowFullScreen);
}

void QX_CheckAutoTest(const std::vector<std::string>& params) {
    TAutoTestEnv env;
    // Looked up on each call rather than stored, so the test run gets the protocol client that is
    // current at that moment.
    env.protocol = [] { return TQXPubLib::Instance().GetProtocolClient().get(); };
    env.log = [](const std::string& source, const std::string& text) { DoWriteLogError(source, text); };
    TDmAutoTest::CheckAutoTest(params, std::move(env));
}

namespace {
// Sole owner of the data module: filled by the createDataModule hook and emptied by
// QX_ReleaseProgramDataModule. Hooks that may be called outside that span test it for null first.
std::unique_ptr<TdmMain> g_dm;

// The paper's continuous audio through the interpretation facade.
class TFacadeAudio : public IPaperAudio {
public:
    // Without an interpretation facade the length is 0, and the two calls below answer false.
    double TotalTime() override { return facade() ? facade()->QX_AC_TotalTime() : 0; }
    bool SetPositionPercent(uint32_t p) override { return facade() && facade()->QX_AC_SetPositionPercent(p); }
    bool Play() override { return facade() && facade()->QX_AC_Play(); }

private:
    // Cast afresh on each call because qx_KYExam can be empty or hold another type; both give null
    // here.
    TKYExam* facade() { return dynamic_cast<TKYExam*>(qx_KYExam.get()); }
} g_audio;
}  // namespace

// Null until the createDataModule hook has run, and again after the release.
TdmMain* QX_ProgramDataModule() { return g_dm.get(); }
void QX_ReleaseProgramDataModule() { g_dm.reset(); }

// Builds the step controller's callback table. The lambdas outlive this function, so they capture
// the application path by value and nothing by reference.
TStepEnv QX_ProgramStepEnv(TWindowFactory& factory) {
    TQXPubLib& lib = TQXPubLib::Instance();
    TStepEnv env;
    env.windows = &factory;
    env.appPath = lib.AppPath();
    env.config = lib.GetQxConfig();
    env.encrypt = DefaultEncryptFactory();
    env.setupWindow = QX_SetupStartupWindow;
    env.createBackdrop = [] { return std::make_unique<TfrmMiddleShow>(); };
    env.createDataModule = [appPath = env.appPath]() -> TdmMain* {
        // Later calls skip the whole block and return the same module, so the login and splash
        // hooks are bound once per module. After a release the next call builds and binds again.
        if (!g_dm) {
            TdmMainDeps d;
            d.appPath = appPath;
            d.hotKeys = &platform::HotKeys();
            d.lockDown = &platform::LockDown();
            d.processes = &platform::Processes();
            d.quit = [] { QX_DoQuitStuExam(); };
            // The invigilator's password dialogs behind the quit and release hot keys.
            d.callQuitStuExam = [](const std::string& psw) {
                // The dialog's outcome is not passed on: the hook answers true in every case,
                // unlike callDisableLimt below, which returns its dialog's result.
                CallQuitStuExam(psw);
                return true;
            };
            d.callDisableLimt = [](const std::string& psw) { return CallDisableLimt(psw); };
            d.log = TQXPubLib::Instance().GetLogService();  // gets its file here (none on the e-paper path)
            if (TQXConfig* cfg = TQXPubLib::Instance().GetQxConfig()) d.dataPath = cfg->ClientDataPath();
            // Has to run before the next line, which moves the filled structure into the module.
            QX_BindProgramDataModuleDeps(d);
            g_dm = std::make_unique<TdmMain>(std::move(d));
            TLoginEnv login;
            // Borrowed pointers into the module, which is why g_dm must be assigned before the
            // login environment is filled.
            login.dm = g_dm.get();
            login.dmGlobals = &g_dm->g;
            login.protocol = TQXPubLib::Instance().GetProtocolClient().get();
            login.setInternalClock = [](TDateTime t) {
                if (g_dm) g_dm->internalClock().SetSystemtime(true, t);
            };
            login.kwBal = [] { return g_dm ? g_dm->GetKwBal() : nullptr; };
            login.getStuOrderIDInfo = [] {
                if (g_dm) g_dm->QX_GetStuOrderIDInfo();
            };
            login.getSysSet = [] { return g_dm && g_dm->QX_GetSysSet(); };
            QX_BindProgramLoginHooks(login, *g_dm);
            g_loginCtrl().SetEnv(std::move(login));
            // The splash unpacks the paper the command line names with the run's services.
            TfrmSplash* splash = frmSplash();
            // Works on a copy of the splash's present environment and sets it back, so the fields
            // bound elsewhere survive and only the three hooks below change.
            TSplashEnv se = splash->Env();
            // Read when the unpacking asks for it, since the key is normally stored in the module
            // later than this binding; without a module the key is empty.
            se.paperKey = [] { return g_dm ? g_dm->EPaperKey : std::string(); };
            se.quit = [] { QX_DoQuitStuExam(); };
            se.restoreDesktop = [] {
                ShowTrayWnd(true);
                QX_Set_CtrlAltDel(false);
            };
            splash->SetEnv(std::move(se));
        }
        return g_dm.get();
    };
    env.paperAudio = []() -> IPaperAudio* { return &g_audio; };
    env.runMessageLoop = [] { return QApplication::exec(); };
    env.showTrayWnd = [](bool show) { ShowTrayWnd(show); };
    env.installFonts = [appPath = env.appPath] { QX_InstallFonts(appPath); };
    // The exam-room path's neighbours that exist in this library.
    env.resetServices = [] {
        TQXPubLib::Instance().Init();
        TQXPubLib::Instance().GetClientTest();
    };
    env.killAllTask = [] { KillAllTask(); };
    env.startDownData = [](int tag) { return frmSplash()->startDownData(tag); };
    env.downLoadAndUpdateConfigSrv = [] { return frmSplash()->DownLoadAndUpdateConfigSrv(); };
    env.quit = [] { QX_DoQuitStuExam(); };
    // The next subject: a waiting controller of its own decides the exam mode and draws the paper.
    env.judgeNextSubject = [](std::string& reason) {
        // The controller lives only for this call. The reason is written only on failure, so on
        // success the caller's text stays as it was.
        TWaitExamEnv we = WaitExamEnvironment();
        QX_BindWaitExamRun(we);
        TWaitExamCtrl next(std::move(we));
        if (next.JudgeKsType()) return true;
        reason = next.m_errMessage;
        return false;
    };
    env.setCtrlAltDel = [](bool suspend) { QX_Set_CtrlAltDel(suspend); };
    // Comes after the assignments above, so whatever it sets in the table is what stands.
    QX_BindProgramStepHooks(env);
    return env;
}

namespace {
// Adapts the start-up step controller and the single-exam dialogs to the IStartupSteps interface.
// An error recorded here takes precedence over the controller's own message.
class TProgramStartupSteps : public IStartupSteps {
public:
    bool DoWork2() override {
        // Without this, an earlier refusal from notHere would hide the controller's message about
        // the present run.
        m_err.clear();
        return TGStepCtrl::Instance().DoWork2();
    }
    std::string sLastErrMsg() override { return m_err.empty() ? TGStepCtrl::Instance().sLastErrMsg : m_err; }
    void ShowMsg(const std::string& text) override { qx::ShowMsg(QString::fromStdString(text)); }
    bool SelectPaper(const std::string&) override { return notHere("SelectPaper"); }
    bool SingleExamAddTime(const std::string& id, int& seconds, std::string& reason) override {
        return request(frmSingleExamAddTime(), id, seconds, reason);
    }
    bool SingleExamRollback(const std::string& id, int& seconds, std::string& reason) override {
        return request(frmSingleExamRollback(), id, seconds, reason);
    }
    void ProtocolExecute(bool show) override { qx::ProtocolExecute(show); }
    void ProtocolClose() override { qx::ProtocolClose(); }

private:
    // Shows one of the two request dialogs and reads the granted values from the shared exam pack,
    // not from the window, so they must be there when QX_Show returns. If it returns false,
    // seconds and reason are left untouched. With no examinee loaded the dialog gets an exam
    // length of 0.
    static bool request(TfrmSingleExamRequest& w, const std::string& id, int& seconds, std::string& reason) {
        const auto& stu = Session().g_StuExamInfo;
        if (!w.QX_Show(id, stu ? stu->ExamLength : 0)) return false;
        const TExamPack& pack = ExamPack();
        // The window's kind picks the pair of fields: with AddTimeSeconds 600 and RollbackSeconds
        // 120, an add-time window yields 600 and any other kind 120.
        const bool add = w.Kind() == TSingleExamKind::AddTime;
        seconds = add ? pack.AddTimeSeconds : pack.RollbackSeconds;
        reason = add ? pack.AddTimeReason : pack.RollbackReason;
        return true;
    }
    // Refuses a step this program does not offer: the text is kept for sLastErrMsg and logged, and
    // the caller gets false.
    bool notHere(const std::string& what) {
        m_err = what + ": not available in this program";
        DoWriteLogError("TStartupSteps", m_err);
        return false;
    }
    std::string m_err;
};
}  // namespace

IStartupSteps& QX_StartupSteps() {
    static TProgramStartupSteps steps;
    return steps;
}

void QX_InstallDesktopInputMethods() {
    // Static because the platform layer is handed its address, which must stay valid after this
    // function returns.
    static TDesktopInputMethods desktop;
    platform::SetInputMethods(&desktop);
}

// Returns the exam-pack login, built on the first successful call and shared afterwards. Null
// outside e-paper mode 3 or when the cipher or archiver service is absent, so callers must test
// it.
TExamPackLogin* QX_ProgramExamPackLogin() {
    TSessionState& ss = Session();
    if (!ss.EPAPER.bEpaperMode3) return nullptr;
    static SystemClock clock;
    static std::unique_ptr<TExamPackFiles> files;
    static std::unique_ptr<TExamPackLogin> login;
    if (login) return login.get();
    TQXPubLib& lib = TQXPubLib::Instance();
    // Held for the rest of the run, because the static files object below is given references to
    // both services.
    static std::shared_ptr<IEncryptFactory> enc = lib.GetEncrypt();
    static std::shared_ptr<IFileCompressFactory> zip = lib.GetCompressFactory();
    if (!enc || !zip) {
        DoWriteLogError("QX_ProgramExamPackLogin", "no cipher or archiver service");
        return nullptr;
    }
    TExamPackSettings settings;
    settings.appPath = lib.AppPath();
    if (const TQXConfig* cfg = lib.GetQxConfig()) settings.clientDataPath = cfg->ClientDataPath();
    // With an error code the lookup does not throw; on failure it gives an empty path.
    std::error_code ec;
    settings.tempPath = std::filesystem::temp_directory_path(ec).string();
    auto show = [](const std::string& text, int seconds) {
        MessagePresenter().ShowDelayMsg(text, seconds, true);
    };
    files = std::make_unique<TExamPackFiles>(settings, clock, *enc, *zip, show);

    TExamPackLoginDeps d;
    d.files = files.get();
    d.showMsg = show;
    // The pack's exam-affairs package lies in the examinee's pack folder, known only now.
    d.unpackExamAffairs = [] {
        TfrmSplash* splash = frmSplash();
        // The lambda reaches the static login without a capture. The folder is set before
        // startDownData because that call unpacks from it, and the suffix supplies the final "/"
        // the splash environment expects.
        if (login) splash->Env().examPackPath = AddDirSuffix(login->PackPath());
        return splash->startDownData(0);
    };
    d.hasKwAccess = [] { return dmMain && dmMain->GetKwBal() != nullptr; };
    d.readStoredOrderId = [](const std::string& adm, std::string& value) {
        return dmMain && dmMain->QX_ExamPack_Read(adm, "ExamPack", "OrderID", "", value);
    };
    // Spreads the chosen pack over the places the exam later reads: the e-paper record, the
    // subject list, the session, the examinee and the data module.
    d.fillSession = [](const TExamPack& p, TStuExamInfo& stu) {
        TSessionState& s = Session();
        TEPAPER& e = EPAPER();
        if (dmMain) dmMain->QX_GetStuOrderIDInfo();
        e.epaper_questconfuse = p.questconfuse;
        e.epaper_previewmode = 0;
        e.epaper_examtype = p.examtype;
        e.epaper_examtype2 = p.examtype2;
        e.epaper_ModuleID = stu.ModuleID;
        e.epaper_ModuleName = stu.ModuleName;
        e.epaper_ExamProject = p.ExamProject;
        TExamPackSubjects& subjects = ExamPackSubjects();
        subjects.index = p.CurIndex;
        subjects.indexText = p.CurIndexText;
        subjects.OrderIDText = p.CurOrderID;
        // Text that is not a number becomes 0; the original text is kept in OrderIDText above.
        subjects.OrderID = StrToIntDef(p.CurOrderID, 0);
        subjects.PermitCardID = stu.PermitCardID;
        subjects.OrderIDs = p.OrderID;
        subjects.TKFileNames = p.TKFileName;
        subjects.ModuleIDs = p.ModuleID;
        subjects.ModuleNames = p.ModuleName;
        subjects.Papers = p.Paper;
        subjects.path = p.PackPath;
        // The index is checked: 1 picks the second name, while an index past the end throws
        // std::out_of_range, as does -1, which the cast turns into a huge value.
        e.strTKFileName = p.PackPath + p.TKFileNameList.at(static_cast<size_t>(p.CurIndex));
        s.epaper_questconfuse = p.questconfuse;
        s.strLocalTKFileName = e.strTKFileName;
        // The local identity, then the pack's name and sex.
        g_loginCtrl().LocalVerifyStudentNo(stu.PermitCardID, p.certificateNo, 0);
        stu.StuName = p.StuName;
        stu.Sex = p.Sex;
        stu.ExamType = p.examtype;
        s.qx_examtype = stu.ExamType;
        stu.SpecialtySubjectCode = p.examtype2;
        // Mode 1 alone counts as a mock exam; the flag goes to both the login globals and the data
        // module, which must agree.
        const bool mock = p.ExamMode == 1;
        LoginGlobals().qx_bMockExam = mock;
        if (dmMain) {
            dmMain->g.iExamMode = p.ExamMode;
            dmMain->g.bMockExam = mock;
            // This is the field the splash's paperKey hook reads, so it has to be set before the
            // paper is unpacked.
            dmMain->EPaperKey = p.TKKey;
        }
        TStuRltFileVerifyExt::SetBeiKaoFactor(p.BeiKaoFactor);
        s.g_LocalParam.SetSvrKsInfo("", p.KChID, 1, 0, 2, p.KcID);
        // With a deltime of 30, an examinee whose KSMode is 1 gets 0 and any other gets 30. KSMode
        // is not assigned in this hook, so it must already be settled here.
        s.G_ResetDelTime = stu.KSMode == 1 ? 0 : p.deltime;
    };
    login = std::make_unique<TExamPackLogin>(std::move(d), ExamPack());
    // The next subject of the pack reads its lists from here.
    return login.get();
}

}  // namespace qx

#include "startup/startup_windows.h"
#include "startup/offline/single_exam_windows.h"
#include "model/exam/stu_exam_info.h"
#include "session/exampack/exam_pack_record.h"

#include "interpretation/ky_exam.h"
#include "link/datamodule/dm_main.h"
#include "model/config/qx_config.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/helpers/view_helpers.h"
#include "model/services/qx_publib.h"
#include "model/services/quit_sequence.h"
#include "model/services/session_state.h"
#include "platform/hotkeys.h"
#include "platform/lockdown.h"
#include "platform/process.h"
#include "model/contracts/client_intf.h"
#include "startup/autotest/dm_auto_test.h"
#include "startup/forms/frm_msg.h"
#include "startup/rules/protocol_viewer.h"
#include "startup/confirm/login_confirm.h"
#include "startup/ime/fcitx_input_methods.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/seat/seat_screens.h"
#include "startup/splash/splash.h"
#include "startup/waitexam/wait_exam_ctrl.h"
#include "startup/waitexam/wait_exam_env.h"
#include "views/frame/window_factory.h"

#include <QApplication>

namespace qx {

void QX_RegisterStartupWindows(TWindowFactory& factory) {
    factory.Register(kKindStuNoCollect, [](QWidget* parent) { return std::make_unique<TfrmStuNoCollect>(parent); });
    factory.Register(kKindLogin, [](QWidget* parent) { return std::make_unique<TfrmLogin>(parent); });
    factory.Register(kKindLoginConfirm, [](QWidget* parent) { return std::make_unique<TfrmLoginConfirm>(parent); });
}

void QX_SetupStartupWindow(const QString& kind, QWidget& window) {
    if (kind == kKindStuNoCollect) {
        if (auto* w = dynamic_cast<TfrmStuNoCollect*>(&window); w && dmMain) {
            w->SetMachineNo(QString::fromStdString(dmMain->sMachineNo));
            w->SetExamProject(QString::fromStdString(dmMain->sExamProject));
        }
    } else if (kind == kKindLoginConfirm) {
        if (auto* w = dynamic_cast<TfrmLoginConfirm*>(&window)) w->ShowInfo();
    }
    window.setWindowState(window.windowState() | Qt::WindowFullScreen);
}

void QX_CheckAutoTest(const std::vector<std::string>& params) {
    TAutoTestEnv env;
    env.protocol = [] { return TQXPubLib::Instance().GetProtocolClient().get(); };
    env.log = [](const std::string& source, const std::string& text) { DoWriteLogError(source, text); };
    TDmAutoTest::CheckAutoTest(params, std::move(env));
}

namespace {
std::unique_ptr<TdmMain> g_dm;

// The paper's continuous audio through the interpretation facade.
class TFacadeAudio : public IPaperAudio {
public:
    double TotalTime() override { return facade() ? facade()->QX_AC_TotalTime() : 0; }
    bool SetPositionPercent(uint32_t p) override { return facade() && facade()->QX_AC_SetPositionPercent(p); }
    bool Play() override { return facade() && facade()->QX_AC_Play(); }

private:
    TKYExam* facade() { return dynamic_cast<TKYExam*>(qx_KYExam.get()); }
} g_audio;
}  // namespace

TdmMain* QX_ProgramDataModule() { return g_dm.get(); }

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
        if (!g_dm) {
            TdmMainDeps d;
            d.appPath = appPath;
            d.hotKeys = &platform::HotKeys();
            d.lockDown = &platform::LockDown();
            d.processes = &platform::Processes();
            d.quit = [] { QX_DoQuitStuExam(); };
            if (TQXConfig* cfg = TQXPubLib::Instance().GetQxConfig()) d.dataPath = cfg->ClientDataPath();
            g_dm = std::make_unique<TdmMain>(std::move(d));
            TLoginEnv login;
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
            g_loginCtrl().SetEnv(std::move(login));
            // The splash unpacks the paper the command line names with the run's services.
            TfrmSplash* splash = frmSplash();
            TSplashEnv se = splash->Env();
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
    env.quit = [] { QX_DoQuitStuExam(); };
    // The next subject: a waiting controller of its own decides the exam mode and draws the paper.
    env.judgeNextSubject = [](std::string& reason) {
        TWaitExamCtrl next(WaitExamEnvironment());
        if (next.JudgeKsType()) return true;
        reason = next.m_errMessage;
        return false;
    };
    env.setCtrlAltDel = [](bool suspend) { QX_Set_CtrlAltDel(suspend); };
    return env;
}

namespace {
class TProgramStartupSteps : public IStartupSteps {
public:
    bool DoWork2() override {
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
    static bool request(TfrmSingleExamRequest& w, const std::string& id, int& seconds, std::string& reason) {
        const auto& stu = Session().g_StuExamInfo;
        if (!w.QX_Show(id, stu ? stu->ExamLength : 0)) return false;
        const TExamPack& pack = ExamPack();
        const bool add = w.Kind() == TSingleExamKind::AddTime;
        seconds = add ? pack.AddTimeSeconds : pack.RollbackSeconds;
        reason = add ? pack.AddTimeReason : pack.RollbackReason;
        return true;
    }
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
    static TFcitxInputMethods fcitx;
    platform::SetInputMethods(&fcitx);
}

}  // namespace qx

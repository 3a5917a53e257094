// What the run hands each window and controller: the start-up steps, the login and confirmation,
// the splash, the data module and the exam window.
#include "startup/client_run.h"
#include "startup/client_run_dm_parts.h"

#include "base/convert.h"
#include "base/datetime.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "files/crypto/encrypt_factory.h"
#include "interpretation/ky_exam.h"
#include "interpretation/sound_device_test.h"
#include "link/datamodule/dm_guard.h"
#include "link/datamodule/dm_main.h"
#include "link/datamodule/local_settings.h"
#include "link/lockdown/keyboard_hook.h"
#include "model/config/config_svr_info.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/compress_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/process_helpers.h"
#include "model/helpers/system_helpers.h"
#include "model/helpers/view_helpers.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/answer_flush.h"
#include "model/services/exam_pack_record.h"
#include "model/services/local_param.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/input/keyboard_state.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/desktop.h"
#include "platform/system/lockdown.h"
#include "platform/system/system_info.h"
#include "session/handin/frm_hand_paper.h"
#include "session/handin/hand_paper_host.h"
#include "session/mainwin/call_alone_hand.h"
#include "session/mainwin/keep_awake_dbus.h"
#include "session/mainwin/main_form.h"
#include "startup/confirm/login_confirm.h"
#include "startup/epaper.h"
#include "startup/examwin/exam_tools.h"
#include "startup/login/login_ctrl.h"
#include "startup/rules/protocol_viewer.h"
#include "startup/seat/seat_screens.h"
#include "startup/select/frm_select_paper.h"
#include "startup/steps/default_package.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "tools/keyboard/keyboard.h"
#include "views/base/answer_writes.h"
#include "views/outside/start_app.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

namespace qx {

namespace {

// The locator's log as it is at each line (the exam-room start resets it), never raising: a line
// written before the log has its file is dropped, as the caller could not act on it. With make
// false a line never makes the log: the run's first lines come before the mode that decides
// whether there is one.
class TProgramLog : public TLogServiceBase {
public:
    explicit TProgramLog(TQXPubLib& lib, bool make = true) : m_lib(lib), m_make(make) {}
    void Debug(const std::string& s, const std::string& d) override { write(&ILogService::Debug, s, d); }
    void Info(const std::string& s, const std::string& d) override { write(&ILogService::Info, s, d); }
    void Warn(const std::string& s, const std::string& d) override { write(&ILogService::Warn, s, d); }
    void Error(const std::string& s, const std::string& d) override { write(&ILogService::Error, s, d); }
    void Fatal(const std::string& s, const std::string& d) override { write(&ILogService::Fatal, s, d); }
    std::string Get_LogFileName() override {
        try {
            if (ILogServicePtr log = current()) return log->Get_LogFileName();
        } catch (const std::exception&) {
            // A logger never fails its caller: no file name is the answer.
        }
        return {};
    }
    bool Get_Synchro() override { return true; }
    void Set_Synchro(bool) override {}
    void SetLogLevel(const std::string&) override {}
    void SetLogFileSavePath(const std::string&) override {}

private:
    using TWrite = void (ILogService::*)(const std::string&, const std::string&);
    ILogServicePtr current() const {
        try {
            return m_make ? m_lib.GetLogService() : m_lib.CurrentLogService();
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    void write(TWrite what, const std::string& source, const std::string& text) const {
        try {
            if (ILogServicePtr log = current()) (log.get()->*what)(source, text);
        } catch (const std::exception&) {
            // A logger never fails its caller, and has nowhere else to tell: the line is dropped.
        }
    }
    TQXPubLib& m_lib;
    bool m_make;
};

// The program's log where the run has one (none on the practice paths).
ILogServicePtr programLog(TQXPubLib& lib) {
    try {
        if (!lib.GetLogService()) return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return std::make_shared<TProgramLog>(lib);
}

// The paper's continuous audio through the interpretation facade.
class TFacadeAudio : public IPaperAudio {
public:
    double TotalTime() override { return facade() ? facade()->QX_AC_TotalTime() : 0; }
    bool SetPositionPercent(uint32_t p) override { return facade() && facade()->QX_AC_SetPositionPercent(p); }
    bool Play() override { return facade() && facade()->QX_AC_Play(); }

private:
    static TKYExam* facade() { return dynamic_cast<TKYExam*>(qx_KYExam.get()); }
};

// The interpretation audio at the hand-in, through the run's facade (nothing when it has none).
class TKYHandInAudio : public IHandInAudio {
public:
    void QX_AC_Stop() override {
        if (TKYExam* ky = facade()) ky->QX_AC_Stop();
    }
    void QX_RC_Replay_Stop() override {
        if (TKYExam* ky = facade()) ky->QX_RC_Replay_Stop();
    }
    // Stopping the recording writes its last segment before the paper is packed.
    void QX_RC_Stop() override {
        if (TKYExam* ky = facade()) ky->QX_RC_Stop();
    }

private:
    static TKYExam* facade() { return dynamic_cast<TKYExam*>(qx_KYExam.get()); }
};

}  // namespace

ILogServicePtr TClientRun::runLog(TQXPubLib& lib) { return std::make_shared<TProgramLog>(lib, false); }

TStepEnv TClientRun::StepEnv() {
    TStepEnv env;
    env.settings = &m_state.settings;
    env.examPackSubjects = &m_state.examPackSubjects;
    env.sessionCode = &m_state.sessionCode;
    env.windows = &m_windows;
    env.appPath = m_lib.AppPath();
    env.answerRecordExt = m_state.resultChecker.Settings().QuestFileExt;
    env.config = m_lib.GetQxConfig();
    env.encrypt = m_lib.GetEncrypt().get();
    env.session = &m_session;
    env.way = m_session.Run();
    env.clock = &m_clock;
    env.presenter = &m_presenter;
    env.processes = &platform::Processes();
    env.login = &m_login;
    env.log = programLog(m_lib);
    env.setupWindow = [this](const QString& kind, QWidget& window) { SetupWindow(kind, window); };
    env.createBackdrop = [this] { return std::make_unique<TfrmMiddleShow>(m_session); };
    env.createDataModule = [this]() -> TdmMain* { return &MakeDataModule(); };
    env.paperAudio = []() -> IPaperAudio* {
        static TFacadeAudio audio;  // holds nothing: each call goes to the facade of the moment
        return &audio;
    };
    env.runMessageLoop = [] { return QApplication::exec(); };
    env.showTrayWnd = [](bool show) { ShowTrayWnd(platform::LockDown(), show); };
    env.installFonts = [appPath = env.appPath] { QX_InstallFonts(appPath); };
    // The exam-room path's neighbours that exist in this library.
    env.resetServices = [this] {
        m_lib.Init();
        m_lib.GetClientTest();
    };
    env.killAllTask = [] { KillAllTask(platform::Processes(), platform::LockDown()); };
    env.startDownData = [this](int tag) { return Splash().startDownData(tag); };
    env.downLoadAndUpdateConfigSrv = [this] { return Splash().DownLoadAndUpdateConfigSrv(); };
    env.quit = QuitSequence();
    // The next subject: a waiting controller of its own decides the exam mode and draws the paper.
    env.judgeNextSubject = [this](std::string& reason) {
        TWaitExamCtrl next(WaitExamRun());
        if (next.JudgeKsType()) return true;
        reason = next.m_errMessage;
        return false;
    };
    env.setCtrlAltDel = [](bool suspend) { QX_Set_CtrlAltDel(platform::LockDown(), suspend); };
    env.forceClientPath = [this] { return m_lib.ForceClientPath(); };
    env.protocol = [this] { return m_lib.GetProtocolClient().get(); };
    env.sessionMain = [this]() -> ISessionMain* {
        TfrmExamWindow* w = ExamWindow();
        return w ? &w->SessionMain() : nullptr;
    };
    // Runs before the data module exists, so the guard is stopped by a routine of its own.
    env.checkAndEmptyUpPath = [this, appPath = env.appPath] {
        if (m_dm) {
            m_dm->CheckAndEmptyUpPath();
            return;
        }
        const TSessionState& s = m_session;
        TDmGuardDeps d;
        d.processes = &platform::Processes();
        d.appPath = AddDirSuffix(appPath);
        d.timeText = [this] { return FormatDateTime("yyyy-mm-dd hh:nn:ss", m_clock.Now()); };
        d.testing = s.IsTesting;
        d.rules = s.Run();
        TDmGuard(std::move(d)).CheckAndEmptyUpPath();
    };
    // The guard daemon reaches this client through the data module's command socket.
    env.applicationHandle = [] { return QX_CommandSocketName(platform::Processes().CurrentPid()); };
    env.hourglass = [shown = std::make_shared<bool>(false)](bool busy) {
        if (!QApplication::instance() || busy == *shown) return;
        *shown = busy;
        if (busy) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else QApplication::restoreOverrideCursor();
    };
    env.handInWindowInitialised = [this] {
        if (TfrmExamWindow* w = ExamWindow()) w->HandPaperView().ctrl.qx_bInit = true;
    };
    return env;
}

std::shared_ptr<TDB_TableInfo> TClientRun::TableNames() {
    // The cipher first: the locator may be making an access object, under its own lock, that asks
    // for this map.
    const std::shared_ptr<IEncryptFactory> cipher = m_lib.GetEncrypt();
    std::lock_guard<std::mutex> lock(m_tableNamesLock);
    if (!m_tableNames) m_tableNames = TDB_TableInfo::Load(m_lib.AppPath(), cipher.get());
    return m_tableNames;
}

TdmMainDeps TClientRun::DataModuleDeps() {
    TdmMainDeps d;
    d.appPath = m_lib.AppPath();
    d.session = &m_session;
    d.way = m_session.Run();
    d.clock = &m_clock;
    d.hotKeys = &platform::HotKeys();
    d.lockDown = &platform::LockDown();
    d.processes = &platform::Processes();
    // The same state the exam window's record writer uses, so the events reach its records.
    d.answerLog = &m_state.answerLog;
    d.quit = QuitSequence();
    // The invigilator's password dialogs behind the quit and release hot keys.
    d.callQuitStuExam = [this](const std::string& psw) {
        CallQuitStuExam(m_presenter, ShowModalKeyBoard, QuitSequence(), psw);
        return true;
    };
    d.callDisableLimt = [this](const std::string& psw) {
        return CallDisableLimt(m_presenter, ShowModalKeyBoard, psw);
    };
    // The run's log itself, not a view of it: the data module gives it its file (stu.log).
    d.log = m_lib.GetLogService();
    d.presenter = &m_presenter;
    d.config = m_lib.GetQxConfig();
    if (d.config) d.dataPath = d.config->ClientDataPath();
    d.tableNames = [this] { return TableNames(); };
    d.scanHotKeys = [this] { m_keyboardHook.scanhotkeys(); };
    d.keyboardHooks = [this](bool install) {
        if (install) link::disable_hotkey(m_keyboardHook);
        else link::enable_hotkey(m_keyboardHook);
    };
    d.makeTransport = [this] { return m_lib.GetCommunicateClient(); };
    d.makeProtocol = [this] { return m_lib.GetProtocolClient(); };
    d.kwBal = [this] { return m_lib.GetKWBal(); };
    d.kwPhotoBal = [this] { return m_lib.GetKWPhotoBal(); };
    d.tkBal = [this] { return m_lib.GetTKBal(); };
    d.createDBAccess = [this](int dbType) { return m_lib.CreateDBAccess(dbType); };
    d.encrypt = m_lib.GetEncrypt().get();
    // The main exam window that the invigilator's pushed commands are posted to, with its parts.
    d.mainWindow = [this]() -> QObject* {
        TfrmExamWindow* w = ExamWindow();
        return w ? static_cast<QObject*>(&w->MainForm()) : nullptr;
    };
    d.parts = [this] {
        std::vector<TPartLock> parts;
        if (TfrmExamWindow* w = ExamWindow())
            for (const TPartState& p : w->SessionMain().Parts()) parts.push_back({p.name, p.locked});
        return parts;
    };
    return d;
}

TLoginEnv TClientRun::LoginEnv(TdmMain& dm) {
    TLoginEnv login;
    login.dm = &dm;
    login.dmGlobals = &dm.g;
    login.protocol = m_lib.GetProtocolClient().get();
    login.log = programLog(m_lib);
    login.session = &m_session;
    login.way = m_session.Run();
    login.clock = &m_clock;
    login.presenter = &m_presenter;
    login.encrypt = m_lib.GetEncrypt().get();
    login.link = &dataModuleParts();
    login.endForWrongVersion = [] { QX_RestoreDesktopAndEndRoomClient(); };
    return login;
}

TConfirmEnv TClientRun::ConfirmEnv() {
    TConfirmEnv env;
    env.session = &m_session;
    env.clock = &m_clock;
    env.way = m_session.Run();
    env.presenter = &m_presenter;
    env.ime = &m_ime;
    env.quit = QuitSequence();
    env.dataModule = DataModuleRef();
    env.appPath = m_lib.AppPath();
    env.programPath = platform::Processes().CurrentExePath();
    env.clientTest = m_lib.GetClientTest();
    env.log = m_log;
    env.login = &m_login;
    // State report 511 of the device tests.
    env.sendState = [this](int progress) {
        auto pc = m_lib.GetProtocolClient();
        const auto& stu = m_session.g_StuExamInfo;
        if (!pc || !stu) return 1;
        return pc->Send_CMD_511(stu->PermitCardID, stu->DeviceID, 6, stu->LeftTime(), progress, stu->OrderID,
                                "");
    };
    // The time check with the room server after the login.
    env.verifyTime = [this](std::function<void()> then) {
        if (m_dm) m_dm->VerifyTime(std::move(then));
        else then();
    };
    env.makeSoundTest = [this](QWidget* parent, TTestScreen screen) {
        return makeSoundTest(parent, screen == TTestScreen::ImeThenListening);
    };
    return env;
}

// The sound-test screen of the confirmation window over the program's interpretation facade;
// nullptr when the program has none (the window then goes on to the confirmation panel).
QWidget* TClientRun::makeSoundTest(QWidget* parent, bool listening) {
    if (!qx_KYExam) m_lib.GetKYExam();
    auto* ky = dynamic_cast<TKYExam*>(qx_KYExam.get());
    if (!ky) {
        WriteLog(m_log, lt_Error, "TfrmLoginConfirm",
                 "no interpretation facade: the sound tests are skipped");
        return nullptr;
    }
    auto* panel = new TSoundTestPanel(*ky, m_clock, m_presenter, m_lib.AppPath(), listening, parent);
    panel->log = m_log;
    panel->onEvent = [this](int code, const std::string& remark) {
        if (m_dm) m_dm->AddToLogRecList(static_cast<uint16_t>(code), remark, m_session.QX_Now);
    };
    panel->onReport = [this](int state, int progress) {
        auto pc = m_lib.GetProtocolClient();
        const auto& stu = m_session.g_StuExamInfo;
        if (!pc || !stu) return 1;
        return pc->Send_CMD_511(stu->PermitCardID, stu->DeviceID, state, stu->LeftTime(), progress,
                                stu->OrderID, "");
    };
    panel->onQuit = QuitSequence();
    return panel;
}

TSplashEnv TClientRun::SplashEnv() {
    TSplashEnv env;
    env.dataModule = DataModuleRef();
    env.paperFile = m_state.settings.strTKFileName;
    env.encrypt = m_lib.GetEncrypt().get();
    env.compressors = &m_state.materialCompressors;
    env.session = &m_session;
    env.way = m_session.Run();
    env.clock = &m_clock;
    env.fileSystem = &platform::FileSystem();
    env.tempFiles = &platform::TempFiles();
    env.processes = &platform::Processes();
    env.lockDown = &platform::LockDown();
    env.presenter = &m_presenter;
    if (const TQXConfig* cfg = m_lib.GetQxConfig()) {
        env.clientDataPath = cfg->ClientDataPath();
        const TServiceInfo& svc = cfg->DataServiceClient();
        env.host = svc.HostAddress;
        if (svc.HostPort > 0) env.port = svc.HostPort;
        env.ftpUser = svc.User;
        env.ftpPassword = svc.Pwd;
        env.ftpStallSeconds = svc.StallSeconds;
    }
    env.appPath = m_lib.AppPath();
    // The locator keeps its services for the run; the splash only borrows them.
    env.transfer = m_lib.GetTransferClient().get();
    env.compress = m_lib.GetCompressFactory().get();
    env.log = programLog(m_lib);
    env.applyServerConfig = [this](const std::string& fileName) {
        // The server configuration of the session, and the invigilator's address from it.
        TSessionState& ss = m_session;
        const std::string app = AddDirSuffix(m_lib.AppPath());
        auto info = std::make_shared<TConfigSvrInfo>(app, m_lib.GetEncrypt().get(), !ss.Run().RoomLink());
        info->load(app + "config/" + fileName, "");
        ss.g_LocalParam.SetServerAddr(info->ServerIP);
        ss.g_LocalParam.SetConfigSvrInfo(info);
    };
    env.setExamProject = [this](const std::string& project) {
        if (m_dm) m_dm->sExamProject = project;
    };
    env.ePaperList = [this] { return m_dm ? m_dm->g.qx_EPaperList : std::vector<std::string>(); };
    env.isAutoTesting = [this] { return m_session.IsTesting; };
    env.sessionCode = [this] { return m_state.sessionCode; };
    if (!m_state.examPack.PackPath.empty()) env.examPackPath = AddDirSuffix(m_state.examPack.PackPath);
    env.paperKey = [this] { return m_dm ? m_dm->EPaperKey : std::string(); };
    env.quit = QuitSequence();
    env.restoreDesktop = QX_RestoreDesktop;
    return env;
}

// The rules viewer's: the page list from the exam-affairs database, the pages beside the client's data.
TProtocolEnv TClientRun::ProtocolEnv() {
    TProtocolEnv env;
    env.log = m_lib.GetLogService();
    env.session = &m_session;
    env.showBox = [&presenter = m_presenter](const std::string& text) {
        presenter.ShowMessageBox(text, "提示", TMsgIcon::Information);
    };
    env.readPages = [this, log = env.log, box = env.showBox] {
        return QX_ReadExamFileTable(
            m_session, m_session.Run(), [this] { return m_lib.GetKWBal(); }, log, box);
    };
    if (const TQXConfig* cfg = m_lib.GetQxConfig())
        env.pageFolder = cfg->ClientDataPath() + "KW/KWData/kwdata/";
    env.appPath = m_lib.AppPath();
    env.toolBand = [this](const QRect& area) { return QX_ToolBand(ExamWindow(), area); };
    return env;
}

// ---- the data module as the login and each exam see it ----

TClientRun::TDataModuleParts& TClientRun::dataModuleParts() {
    if (!m_dmParts) m_dmParts = std::make_unique<TDataModuleParts>(*this);
    return *m_dmParts;
}

void TClientRun::TDataModuleParts::SetInternalClock(TDateTime serverTime) {
    if (m_run.m_dm) m_run.m_dm->internalClock().SetSystemtime(true, serverTime);
}
std::shared_ptr<IBAL> TClientRun::TDataModuleParts::KwBal() {
    return m_run.m_dm ? m_run.m_dm->GetKwBal() : nullptr;
}
void TClientRun::TDataModuleParts::GetStuOrderIDInfo() {
    if (m_run.m_dm) m_run.m_dm->QX_GetStuOrderIDInfo();
}
bool TClientRun::TDataModuleParts::GetSysSet() { return m_run.m_dm && m_run.m_dm->QX_GetSysSet(); }
// The device id is stored beside the program.
void TClientRun::TDataModuleParts::SaveDeviceID(const std::string& deviceId) {
    TdmMain* dm = m_run.m_dm.get();
    if (!dm) return;
    if (!qx::SaveDeviceID(dm->app_path, deviceId))
        WriteLog(programLog(m_run.m_lib), lt_Error, "TLoginCtrl", "设备号保存失败：config/local.ini");
    dm->m_deviceId = deviceId;
}

// Read when shown: the step controller copies the machine number after the data module exists.
std::string TClientRun::TDataModuleParts::MachineNo() {
    return m_run.m_dm ? m_run.m_dm->sPubMachineNo : std::string();
}
std::string TClientRun::TDataModuleParts::ExamProject() {
    return m_run.m_dm ? m_run.m_dm->sExamProject : std::string();
}
uint32_t TClientRun::TDataModuleParts::ExamProjectColor() {
    return m_run.m_dm ? m_run.m_dm->nExamProjectFontColor : 0u;
}
bool TClientRun::TDataModuleParts::IsLastStuOrderID(const std::string& permitCardId, int orderId) {
    if (m_run.m_dm) return m_run.m_dm->QX_IsLastStuOrderID(permitCardId, orderId);
    const TSessionState& s = m_run.m_session;
    return !s.bMultiModuleExamMode || orderId >= s.iMultiModuleExamMode_ModuleCount;
}
bool TClientRun::TDataModuleParts::MockExam() { return m_run.m_dm && m_run.m_dm->g.bMockExam; }

// The exam window's services: those of the run and its data module.
TExamWindowEnv TClientRun::ExamWindowEnv() {
    TExamWindowEnv env;
    env.clock = &m_clock;
    env.session = &m_session;
    env.presenter = &m_presenter;
    env.way = m_session.Run();
    env.processes = &platform::Processes();
    env.onScreenKeyboard = ShowModalKeyBoard;
    env.workedExample = &m_state.workedExample;
    env.tempFiles = &platform::TempFiles();
    env.lockDown = &platform::LockDown();
    env.windows = &m_windows;
    env.config = m_lib.GetQxConfig();
    env.encrypt = m_lib.GetEncrypt();
    env.log = m_lib.GetLogService();
    env.dataModule = m_dm.get();
    env.link = &dataModuleParts();
    env.rules = &m_protocol;
    env.protocol = m_lib.GetProtocolClient();
    env.endExamRoomClient = [] { QX_RestoreDesktopAndEndRoomClient(); };
    env.quitStuExam = QuitSequence();
    // The hand-in's collaborators, as the session controller sets them on the saving service.
    env.doScore = m_lib.GetDoScore();
    env.transfer = m_lib.GetTransferClient();
    if (auto factory = m_lib.GetCompressFactory(); factory && env.config)
        env.compress = factory->CreateIFileCompress(env.config->StuDB_CompressType());
    const TLocalParam& param = m_session.g_LocalParam;
    if (const TTKData* tk = QX_FindPackage(param, param.SvrTKNum())) env.tkData = *tk;
    env.settings.previewMode = !m_session.Run().RoomLink() && m_state.settings.epaper_previewmode != 0;
    env.settings.appPath = m_lib.AppPath();
    if (env.config) env.settings.clientDataPath = env.config->ClientDataPath();
    env.handInStateDelayMs = m_deps.handInStateDelayMs;
    // The outside programs' starter, with the question bank its material comes from.
    env.startApp = [this] {
        TStartAppDeps deps;
        deps.processes = &platform::Processes();
        deps.messages = &m_presenter;
        auto starter = std::make_shared<TStartApp>(std::move(deps));
        try {
            starter->Set_Bal(m_lib.GetTKBal());
        } catch (const std::exception& e) {
            WriteLog(m_log, lt_Debug, "TClientRun",
                     std::string("outside program: no question bank: ") + e.what());
        }
        return starter;
    };
    // The offline exam pack's record and its stand-alone windows (used only in that mode).
    env.examPack = &m_state.examPack;
    env.packWindows = &examPackWindows();
    // The start is always synchronised with the room server (the waiting window's start request
    // was the exam's); the computer name and client version of its requests.
    env.settings.syncStartExam = true;
    env.settings.machineName = GetSysComputerName(platform::SystemInfo());
    env.settings.clientVersion = kKsdVersion;
    // The hand-in window's next subject: the step controller's next-subject steps.
    env.doWork2 = [this](bool /*epaperSteps: the step controller reads the pack mode itself*/,
                         std::function<void(bool ok, const std::string& error)> done) {
        m_steps.DoWork2([this, done = std::move(done)](bool ok) {
            if (done) done(ok, ok ? std::string() : m_steps.sLastErrMsg);
        });
    };
    env.selectPaper = [this] { SelectPaper(); };

    // Earlier answers are cleared through the run's file system (the temporary files and the end of
    // the exam-room client come through the session's parts and the window's environment).
    env.ops.fileSystem = &platform::FileSystem();
    env.ops.liftDesktopRestrictions = QX_RestoreDesktop;
    // The examinee ends the program: the quit sequence gives the desktop back on the way out.
    env.ops.endOwnProcess = QuitSequence();
    env.ops.notifyWaitWindow = [this](int wParam) {
        if (TfrmWaitExam* wait = WaitExamWindow()) QX_PostMessage(wait, WM_UPLOAD_FAIL, wParam);
    };
    // The data module's codes of answers restored from an earlier session, and its exam mode.
    env.ops.restoredCodes = m_dm ? &m_dm->m_dicfordd : nullptr;
    env.ops.examMode = m_dm ? m_dm->g.iExamMode : 0;
    if (m_deps.keepAwake) {
        env.keepAwake = m_deps.keepAwake;
    } else {
        if (!m_ownKeepAwake) m_ownKeepAwake = std::make_unique<TDBusKeepAwake>();
        env.keepAwake = m_ownKeepAwake.get();
    }
    env.keyboard = &platform::KeyboardState();
    env.answerLog = &m_state.answerLog;
    env.integrityFactor = &m_state.integrityFactor;
    env.resultChecker = &m_state.resultChecker;
    // One ordered writer for the whole run, so records of every exam window keep their order; the
    // hand-in and the quit wait for it.
    if (!m_answerWrites) m_answerWrites = std::make_shared<TAnswerWrites>();
    env.answerWrites = m_answerWrites;
    SetAnswerFlushHook([writes = std::weak_ptr<TAnswerWrites>(m_answerWrites)] {
        const auto w = writes.lock();
        return w ? w->Flush() : true;
    });
    static TKYHandInAudio audio;  // holds nothing: each call goes to the facade of the moment
    env.audio = &audio;
    env.desktop = &platform::Desktop();
    // The guard program reaches this client through the data module's command socket.
    env.guardHandle = [] { return QX_CommandSocketName(platform::Processes().CurrentPid()); };
    env.hasClientTest = [this] { return m_lib.GetClientTest() != nullptr; };
    return env;
}

namespace {

class TProgramPaperSwitch : public IPreviewContext {
public:
    // parts: each one given (the run fills in its windows for those the caller left out).
    TProgramPaperSwitch(const TPaperSwitchParts& parts, TSessionState& session, ILogServicePtr log)
        : m_parts(parts), m_session(session), m_log(std::move(log)) {}
    void Log(TLogType level, const std::string& text) override {
        WriteLog(m_log, level == lt_Error ? lt_Error : lt_Debug, "Tfrmmain", text);
    }
    const TRunRules& Rules() override { return m_session.Run(); }
    std::optional<std::string> SelectPaper() override {
        std::optional<std::string> chosen = m_parts.choose(CurrentPaperId());
        if (chosen && chosen->empty()) chosen.reset();
        if (chosen) m_chosen = *chosen;
        return chosen;
    }
    std::string CurrentPaperId() override { return m_session.g_LocalParam.StuPaperTactic().PaperID; }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        return m_parts.askYesNo(text, caption);
    }
    void Terminate() override { m_parts.terminate(); }
    std::string m_chosen;

private:
    const TPaperSwitchParts& m_parts;
    TSessionState& m_session;
    ILogServicePtr m_log;
};

}  // namespace

bool TClientRun::SelectPaper(const TPaperSwitchParts& parts) {
    TSessionState& s = m_session;
    // The waiting controller keeps a restart command line only where the paper choice belongs.
    std::vector<std::string> args = TQXPubLib::CommandLine();
    if (s.qx_sRestartParam.empty() || args.empty()) {
        WriteLog(m_log, lt_Error, "Tfrmmain", "选择试卷：没有重新启动的命令行");
        return false;
    }
    TRestartState next;
    next.args = std::move(args);
    next.args[0] = "CallByExamStudent";
    // The parts the caller left out are the run's windows.
    TPaperSwitchParts all = parts;
    if (!all.choose)
        all.choose = [this](const std::string& current) -> std::optional<std::string> {
            TfrmSelectPaper& w = SelectPaperWindow();
            if (!w.QX_Show(nullptr, current)) return std::nullopt;
            return w.ChosenPaperID();
        };
    if (!all.askYesNo)
        all.askYesNo = [](const std::string& text, const std::string& caption) {
            return QMessageBox::question(nullptr, QString::fromStdString(caption),
                                         QString::fromStdString(text),
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        };
    if (!all.terminate) all.terminate = [] { QCoreApplication::exit(0); };
    TProgramPaperSwitch ctx(all, s, m_log);
    if (!QX_EpaperPreview_SelectPaper(ctx, next)) return false;
    std::vector<std::string> line{s.qx_sRestartParam};
    ApplyRestartPaper(line, ctx.m_chosen);
    s.qx_sRestartParam = line[0];
    s.qx_bRestart = true;
    m_restart = std::move(next);
    WriteLog(m_log, lt_Debug, "Tfrmmain", "重新启动：" + s.qx_sRestartParam);
    return true;
}

}  // namespace qx

// What the run hands the waiting controller and window: the question bank, the data module's
// values, the restore steps, the splash's unpacking and the main window's opener.
#include "startup/client_run.h"
#include "startup/client_run_wait_parts.h"

#include "base/convert.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "link/datamodule/dm_main.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/builder_interfaces.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/helpers/system_helpers.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/material/common_math.h"
#include "model/services/exam_pack_record.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"
#include "platform/system/system_info.h"
#include "startup/epaper.h"
#include "startup/login/login_ctrl.h"
#include "startup/restore/restore_work.h"
#include "startup/select/frm_select_paper.h"
#include "startup/waitexam/ky_preload.h"
#include "startup/waitexam/later_removal.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <filesystem>

namespace qx {

namespace {

std::string packageNumber(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The question-bank access object of the locator, connected to the unpacked bank of the package
// in use (a new connection when asked or when it has none); its table-name map is the run's, given
// when the locator made it.
std::shared_ptr<IBAL> epaperTKBal(TQXPubLib& lib, TSessionState& s, const ILogServicePtr& log,
                                  bool reconnect) {
    auto bal = lib.GetTKBal();
    if (!bal) return nullptr;
    if (!reconnect && bal->GetDBAccess() && bal->GetDBAccess()->IsActive()) return bal;
    const auto& tk = s.g_LocalParam.TkConfigInfo();
    if (!tk || tk->strDBFileName.empty()) return bal;
    const int num = s.g_LocalParam.SvrTKNum() > 0 ? s.g_LocalParam.SvrTKNum() : 1;
    const std::string file =
        AddDirSuffix(s.G_TkTmpDir) + "tk/TkData" + packageNumber(num) + "/tkdata/" + tk->strDBFileName;
    try {
        auto db = lib.CreateDBAccess(0);
        if (!db || !db->OpenConn(file)) return bal;
        bal->SetDBAccess(db);
    } catch (const std::exception& e) {
        WriteLog(log, lt_Error, "TWaitExamEnv", std::string("question bank not opened: ") + e.what());
    }
    return bal;
}

}  // namespace

// ---- the run as the waiting steps see it ----

std::string TClientRun::TWaitParts::SpareValue() {
    return m_run.m_dm ? m_run.m_dm->GetEExamSpareValue() : std::string();
}
bool TClientRun::TWaitParts::SysSet() { return m_run.m_dm ? m_run.m_dm->QX_GetSysSet() : true; }
void TClientRun::TWaitParts::AddToLogRecList(uint16_t operation, const std::string& remark, double time) {
    if (m_run.m_dm) m_run.m_dm->AddToLogRecList(operation, remark, time);
}
void TClientRun::TWaitParts::AutoExamFlags(bool autoExam) {
    if (m_run.m_dm) m_run.m_dm->g.bAutoExam = autoExam;
}
bool TClientRun::TWaitParts::HeartBeat2(int type, std::function<void()> settled) {
    return m_run.m_dm ? m_run.m_dm->QX_HeartBeat2(type, std::move(settled)) : true;
}
std::string TClientRun::TWaitParts::PaperKey() {
    return m_run.m_dm ? m_run.m_dm->EPaperKey : std::string("practice");
}
void TClientRun::TWaitParts::VerifyTime2() {
    if (m_run.m_dm) m_run.m_dm->VerifyTime2();
}
std::shared_ptr<IDBAccess> TClientRun::TWaitParts::KwDatabase() {
    auto bal = m_run.m_dm ? m_run.m_dm->GetKwBal() : nullptr;
    return bal ? bal->GetDBAccess() : nullptr;
}
bool TClientRun::TWaitParts::PasswordDialogOpen() { return m_run.m_dm && m_run.m_dm->QuitFormFileExists(); }
std::string TClientRun::TWaitParts::MachineNo() {
    return m_run.m_dm ? m_run.m_dm->sPubMachineNo : std::string();
}
std::string TClientRun::TWaitParts::ExamProject() {
    return m_run.m_dm ? m_run.m_dm->sExamProject : std::string();
}
std::optional<std::string> TClientRun::TWaitParts::Photo(const std::string& permitCardId) {
    return m_run.m_dm ? m_run.m_dm->GetStudentPhoto(permitCardId) : std::nullopt;
}

std::shared_ptr<IBAL> TClientRun::TWaitParts::TKBal(bool reconnect, const TProgressFunc&) {
    return epaperTKBal(m_run.m_lib, m_run.m_session, m_run.m_log, reconnect);
}
std::string TClientRun::TWaitParts::ModuleName(const std::string& moduleId) {
    TSessionState& s = m_run.m_session;
    auto bal = epaperTKBal(m_run.m_lib, s, m_run.m_log, false);
    std::string name = s.g_StuExamInfo ? s.g_StuExamInfo->ModuleName : std::string();
    if (!bal) return name;
    if (auto ds = bal->TK_GetModuleName(moduleId); ds && !ds->IsEmpty()) {
        ds->First();
        if (auto f = ds->FindField("moduletitle")) name = f->AsString();
    }
    return name;
}
bool TClientRun::TWaitParts::PrepareMaterial(const std::string& id, int questionType, int opType,
                                             bool hasMaterial) {
    return TQXCommonMath::PrepareMaterial(id, questionType, opType, hasMaterial);
}
void TClientRun::TWaitParts::ClearResourceFiles() {
    // The material folder is moved away now and deleted in the background; the call below
    // forgets it (nothing is left there to delete).
    const std::string folder = ExcludeTrailingPathDelimiter(TQXCommonMath::ResTempFile());
    if (!folder.empty()) QX_RemoveLater(folder, std::filesystem::path(folder).parent_path().string());
    TQXCommonMath::ClearResourceFiles();
}

bool TClientRun::TWaitParts::SelectPaper(TDataSet& papers) {
    return m_run.SelectPaperWindow().QX_Show(&papers, m_run.m_session.qx_sPaperIDParam);
}
// The splash unpacks the paper with the paper key; it goes once the package is unpacked (a later
// waiting window gets a new one with the same services).
bool TClientRun::TWaitParts::UnpackPackage() {
    TfrmSplash& splash = m_run.Splash();
    // The paper the command line named, or the one the offline pack's login chose since.
    splash.Env().paperFile = m_run.m_state.settings.strTKFileName;
    const bool ok = splash.startDownData(2);
    if (ok) m_run.FreeSplash();
    return ok;
}
void TClientRun::TWaitParts::HideBackdrop() { m_run.m_steps.HideBackdrop(); }
void TClientRun::TWaitParts::Logout(std::function<void()> then) {
    m_run.m_login.Logout([then = std::move(then)](bool) { then(); });
}
bool TClientRun::TWaitParts::OpenMainWindow(int agreeDelTime) { return m_run.OpenMainWindow(agreeDelTime); }

TWaitExamEnv TClientRun::WaitExamEnv() {
    TWaitExamEnv env;
    if (!m_waitParts) m_waitParts = std::make_unique<TWaitParts>(*this);
    env.link = m_waitParts.get();
    env.bank = m_waitParts.get();
    env.windows = m_waitParts.get();
    env.waitRun = &m_state.waitExam;
    env.answerLog = &m_state.answerLog;
    env.resultChecker = &m_state.resultChecker;
    env.settleIntegrityFactor = [this](const std::string& factor) { SettleIntegrityFactor(factor); };
    env.session = &m_session;
    env.clock = &m_clock;
    env.fileSystem = &platform::FileSystem();
    env.tempFiles = &platform::TempFiles();
    env.way = m_session.Run();
    env.presenter = &m_presenter;
    env.log = m_log;
    env.randomBelow = ClockSeededRandom();
    env.examPack = &m_state.examPack;
    TQXPubLib& lib = m_lib;
    env.config = lib.GetQxConfig();
    env.encrypt = lib.GetEncrypt();
    env.examPack = &m_state.examPack;
    env.builder = lib.GetBuildPaper();
    env.tableInfo = TableNames();
    env.appPath = lib.AppPath();
    TSessionState& s = m_session;
    env.quit = QuitSequence();
    env.commandLine = [] {
        QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
        for (QString& a : args)
            if (a.contains(' ')) a = '"' + a + '"';
        return args.join(' ').toStdString();
    };
    {
        // Material lands in the folder the operation hint and the outside programs name.
        TCommonMathEnv math = TQXCommonMath::Environment();
        math.config = env.config;
        math.session = &s;
        math.presenter = &m_presenter;
        math.encrypt = env.encrypt.get();  // the locator keeps it for the run
        math.tempFiles = &platform::TempFiles();
        math.clock = &m_clock;
        math.processes = &platform::Processes();
        math.fileSystem = &platform::FileSystem();
        math.lockDown = &platform::LockDown();
        math.compressors = &m_state.materialCompressors;
        math.workFolder = [&s, config = env.config, app = env.appPath] {
            return ExamineeWorkFolder(config ? config->ClientDataPath() : std::string(), app,
                                      s.g_StuExamInfo ? s.g_StuExamInfo->StundentNo : std::string());
        };
        TQXCommonMath::SetEnvironment(std::move(math));
    }
    env.kyPreload = QX_MakeKYPreload([&lib] { return lib.GetKYExam(); });
    env.restoreDesktop = QX_RestoreDesktopAndEndRoomClient;
    env.examReqTime = &m_examReqTime;
    env.isTestMode = [&lib] { return lib.IsTestMode(); };
    // Restoring an interrupted paper (modes 1, 2, 6, 8) and the answer-folder housekeeping.
    TRestoreLinks links;
    links.transfer = lib.GetTransferClient();
    links.compress = lib.GetCompressFactory();
    links.tempFiles = &platform::TempFiles();
    links.mockExam = [this] { return m_dm && m_dm->g.bMockExam; };
    links.examMode = [this] { return m_dm ? m_dm->g.iExamMode : 0; };
    links.addForDD = [this](const std::string& key, const std::string& value) {
        if (m_dm) m_dm->m_dicfordd[key] = value;
    };
    // Modes 0, 3 and 4 of the exam room start on an emptied answer folder.
    env.prepareAnswerDisk = MakePrepareAnswerDisk(links, [this] { return WaitExamRun(); });
    env.restore = MakeWaitRestoreHooks(std::move(links));
    // The step controller's subject list follows a move of the offline pack.
    env.examPackMoved = [this](const TExamPackRecord& pack) {
        TExamPackSubjects& subjects = m_state.examPackSubjects;
        subjects.index = pack.CurIndex;
        subjects.indexText = pack.CurIndexText;
        subjects.OrderIDText = pack.CurOrderID;
        subjects.OrderID = StrToIntDef(pack.CurOrderID, 0);
    };
    return env;
}

TWaitExamEnv& TClientRun::WaitExamRun() {
    if (!m_waitExam) m_waitExam = WaitExamEnv();
    TWaitExamEnv& env = *m_waitExam;
    env.dataModule = m_dm.get();
    // The run's log and protocol client now: the exam-room start replaced those the environment
    // was made with, and only the new log has its file.
    try {
        if (ILogServicePtr log = m_lib.GetLogService()) env.log = log;
    } catch (const std::exception&) {
        WriteLog(env.log, lt_Error, "TClientRun", "the program log not taken: " + CurrentExceptionText());
    }
    env.protocol = m_lib.GetProtocolClient();
    // The device id of the start request: the login's, else the one stored beside the program.
    if (env.deviceId.empty()) {
        const auto& stu = env.S().g_StuExamInfo;
        if (stu && !stu->DeviceID.empty()) env.deviceId = stu->DeviceID;
        else if (m_dm) env.deviceId = m_dm->m_deviceId;
    }
    env.clientVersion = kKsdVersion;
    if (env.computerName.empty()) env.computerName = GetSysComputerName(platform::SystemInfo());
    return env;
}

}  // namespace qx

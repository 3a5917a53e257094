#include "startup/waitexam/wait_exam_env.h"
#include "startup/program_bindings.h"
#include "startup/restore/restore_work.h"

#include "base/paths.h"
#include "link/datamodule/dm_main.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/builder_interfaces.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "platform/process/processes.h"
#include "startup/select/frm_select_paper.h"
#include "startup/splash/splash.h"
#include "startup/waitexam/ky_preload.h"
#include "startup/waitexam/later_removal.h"
#include "startup/waitexam/main_window_opener.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <filesystem>

namespace qx {

TSessionState& TWaitExamEnv::S() const { return session ? *session : Session(); }
IClock& TWaitExamEnv::C() const { return clock ? *clock : Clock(); }
IMessagePresenter& TWaitExamEnv::P() const { return presenter ? *presenter : MessagePresenter(); }

namespace {

std::string packageNumber(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The question-bank access object of the locator, connected to the unpacked bank of the package
// in use (a new connection when asked or when it has none).
std::shared_ptr<IBAL> epaperTKBal(bool reconnect, std::shared_ptr<TDB_TableInfo> map) {
    TQXPubLib& lib = TQXPubLib::Instance();
    auto bal = lib.GetTKBal();
    if (!bal) return nullptr;
    if (!reconnect && bal->GetDBAccess() && bal->GetDBAccess()->IsActive()) return bal;
    TSessionState& s = Session();
    const auto& tk = s.g_LocalParam.TkConfigInfo();
    if (!tk || tk->strDBFileName.empty()) return bal;
    const int num = s.g_LocalParam.SvrTKNum() > 0 ? s.g_LocalParam.SvrTKNum() : 1;
    const std::string file =
        AddDirSuffix(s.G_TkTmpDir) + "tk/TkData" + packageNumber(num) + "/tkdata/" + tk->strDBFileName;
    try {
        auto db = lib.CreateDBAccess(0);
        if (!db || !db->OpenConn(file)) return bal;
        bal->SetDBAccess(db);
        bal->SetDB_TableInfo(map.get());
    } catch (const std::exception& e) {
        DoWriteLogError("TWaitExamEnv", std::string("question bank not opened: ") + e.what());
    }
    return bal;
}

}  // namespace

TWaitExamEnv DefaultWaitExamEnv() {
    TWaitExamEnv env;
    TQXPubLib& lib = TQXPubLib::Instance();
    env.config = lib.GetQxConfig();
    env.encrypt = lib.GetEncrypt();
    env.builder = lib.GetBuildPaper();
    env.tableInfo = TDB_TableInfo::CreateInstance();
    env.appPath = lib.AppPath();
    auto map = env.tableInfo;
    env.getTKBal = [map](bool reconnect, const TProgressFunc&) { return epaperTKBal(reconnect, map); };
    env.getModuleName = [map](const std::string& moduleId) {
        auto bal = epaperTKBal(false, map);
        TSessionState& s = Session();
        std::string name = s.g_StuExamInfo ? s.g_StuExamInfo->ModuleName : std::string();
        if (!bal) return name;
        if (auto ds = bal->TK_GetModuleName(moduleId); ds && !ds->IsEmpty()) {
            ds->First();
            if (auto f = ds->FindField("moduletitle")) name = f->AsString();
        }
        return name;
    };
    env.getSpareValue = [] { return dmMain ? dmMain->GetEExamSpareValue() : std::string(); };
    env.getEPfType = [] { return Session().G_EPfType; };
    env.getSysSet = [] { return dmMain ? dmMain->QX_GetSysSet() : true; };
    env.addToLogRecList = [](uint16_t op, const std::string& remark, double t) {
        if (dmMain) dmMain->AddToLogRecList(op, remark, t);
    };
    // The reply store and the protocol client are taken when a waiting run starts
    // (QX_BindWaitExamRun): the exam-room start resets the locator's link services after this.
    env.quit = [] { QX_DoQuitStuExam(); };
    env.selectPaper = [](TDataSet& papers) {
        return TfrmSelectPaper::QX_Show(&papers, Session().qx_sPaperIDParam);
    };
    env.commandLine = [] {
        QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
        for (QString& a : args)
            if (a.contains(' ')) a = '"' + a + '"';
        return args.join(' ').toStdString();
    };
    env.clearResourceFiles = [] {
        // The material folder is moved away now and deleted in the background; the call below
        // forgets it (nothing is left there to delete).
        const std::string folder = ExcludeTrailingPathDelimiter(TQXCommonMath::ResTempFile());
        if (!folder.empty()) QX_RemoveLater(folder, std::filesystem::path(folder).parent_path().string());
        TQXCommonMath::ClearResourceFiles();
    };
    {
        // Material lands in the folder the operation hint and the outside programs name.
        TCommonMathEnv math = TQXCommonMath::Environment();
        math.config = env.config;
        if (!math.session) math.session = &Session();
        math.workFolder = [config = env.config, app = env.appPath] {
            const TSessionState& s = Session();
            return ExamineeWorkFolder(config ? config->ClientDataPath() : std::string(), app,
                                      s.g_StuExamInfo ? s.g_StuExamInfo->StundentNo : std::string());
        };
        TQXCommonMath::SetEnvironment(std::move(math));
    }
    env.prepareMaterial = [](const std::string& id, int questionType, int opType, bool hasMaterial) {
        return TQXCommonMath::PrepareMaterial(id, questionType, opType, hasMaterial);
    };
    env.kyPreload = QX_MakeKYPreload();
    env.restoreDesktop = [] {
        ShowTrayWnd(true);
        QX_Set_CtrlAltDel(false);
        // The exam-room client: only our own user's processes of that name.
        auto& processes = platform::Processes();
        for (const auto& p : processes.ListOwn())
            if (platform::NormalizeProcessName(p.exeName) == platform::NormalizeProcessName("Pravik"))
                processes.Terminate(p.pid);
    };
    static uint32_t examReqTime = 0;
    env.examReqTime = &examReqTime;
    env.isTestMode = [] { return TQXPubLib::Instance().IsTestMode(); };
    env.autoExamFlags = [](bool autoExam) {
        if (dmMain) dmMain->g.bAutoExam = autoExam;
    };

    env.heartBeat2 = [](int type) { return dmMain ? dmMain->QX_HeartBeat2(type) : true; };
    env.paperKey = [] { return dmMain ? dmMain->EPaperKey : std::string("practice"); };
    env.kwDatabase = []() -> std::shared_ptr<IDBAccess> {
        auto bal = dmMain ? dmMain->GetKwBal() : nullptr;
        return bal ? bal->GetDBAccess() : nullptr;
    };
    // The exam-room path unpacks the downloaded package through the splash window, which goes
    // once the package is unpacked.
    env.unpackPackage = [] {
        if (Session().EPAPER.bEpaperMode) return true;
        const bool ok = frmSplash()->startDownData(2);
        if (ok) FreeSplash();
        return ok;
    };
    env.passwordDialogOpen = [] { return dmMain && dmMain->QuitFormFileExists(); };
    // Restoring an interrupted paper (modes 1, 2, 6, 8) and the answer-folder housekeeping.
    TRestoreLinks links;
    links.transfer = lib.GetTransferClient();
    links.compress = lib.GetCompressFactory();
    links.mockExam = [] { return dmMain && dmMain->g.bMockExam; };
    links.examMode = [] { return dmMain ? dmMain->g.iExamMode : 0; };
    links.addForDD = [](const std::string& key, const std::string& value) {
        if (dmMain) dmMain->m_dicfordd[key] = value;
    };
    // Modes 0, 3 and 4 of the exam room start on an emptied answer folder.
    env.prepareAnswerDisk = MakePrepareAnswerDisk(links, [] { return WaitExamEnvironment(); });
    env.restore = MakeWaitRestoreHooks(std::move(links));
    env.machineNo = [] { return dmMain ? dmMain->sPubMachineNo : std::string(); };
    env.examProject = [] { return dmMain ? dmMain->sExamProject : std::string(); };
    env.photo = [](const std::string& id) -> std::optional<std::string> {
        return dmMain ? dmMain->GetStudentPhoto(id) : std::nullopt;
    };
    env.openMainWindow = [](int agreeDelTime) { return QX_OpenMainWindow(agreeDelTime); };
    QX_BindProgramWaitExamHooks(env);
    return env;
}

namespace {
std::unique_ptr<TWaitExamEnv>& envSlot() {
    static std::unique_ptr<TWaitExamEnv> slot;
    return slot;
}
}  // namespace

TWaitExamEnv& WaitExamEnvironment() {
    auto& slot = envSlot();
    if (!slot) slot = std::make_unique<TWaitExamEnv>(DefaultWaitExamEnv());
    return *slot;
}

void SetWaitExamEnvironment(TWaitExamEnv env) { envSlot() = std::make_unique<TWaitExamEnv>(std::move(env)); }

}  // namespace qx

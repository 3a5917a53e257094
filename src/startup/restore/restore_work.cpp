/*
 * Turns the wait-exam environment and the restore links into settings, examinee data, dependencies
 * and a restore environment, and wraps these in callbacks that prepare answer folders, check the
 * paper or restore it. Each callback builds its inputs when it is called, so configuration and
 * session values are those of that moment. Preparation comes before the paper is rebuilt, and the
 * restore object uses the folders object through a raw pointer, so the folders must live at least
 * as long. On failure the restore callbacks return false and leave the text to show in the
 * controller's m_errMessage.
 */
#include "startup/restore/restore_work.h"

#include "base/convert.h"
#include "base/required.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/qx_config.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/exam_pack_record.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "session/folders/folder_utils.h"
#include "startup/waitexam/wait_exam_ctrl.h"
#include "startup/waitexam/wait_exam_env.h"

#include <stdexcept>

namespace qx {

namespace {

// Creates an empty examinee record in the session on first use, so even a caller that only reads
// can leave a new record behind. The returned reference is to the object that g_StuExamInfo owns.
TStuExamInfo& stuOf(TSessionState& s) {
    if (!s.g_StuExamInfo) s.g_StuExamInfo = std::make_shared<TStuExamInfo>();
    return *s.g_StuExamInfo;
}

}  // namespace

// Without a configuration, the fields taken from it keep their defaults; the remaining ones are
// still filled.
TAnswerFolderSettings AnswerFolderSettingsFrom(const TWaitExamEnv& env, const TRestoreLinks& links) {
    TAnswerFolderSettings st;
    if (TQXConfig* cfg = env.config) {
        st.clientDataPath = cfg->ClientDataPath();
        st.stuDirectoryDisk = cfg->StuDirectoryDisk();
        st.stuRealDir = cfg->StuRealDir();
        st.virtualDisk = cfg->VirtualDisk();
        st.fileServerHost = cfg->DataServiceClient().HostAddress;
        st.fileServerPort = cfg->DataServiceClient().HostPort;
        st.compressType = cfg->StuDB_CompressType();
    }
    st.appPath = env.appPath;
    st.packagePassword = links.packagePassword;
    TSessionState& s = env.S();
    st.examPack = env.way.FromExamPack();
    // The pack is known only after the login: its record is read at each run unless given.
    const TExamPackRecord* pack = env.examPack;
    // An offline run needs the pack record even when links supplies both the path and the order
    // ids. The exception is not caught here, so it bypasses the false-and-message route.
    if (st.examPack && !pack)
        throw std::logic_error("answer folders: the offline pack's record was not handed down");
    // A value given in links wins over the pack record. The test of pack covers runs that are not
    // offline, where it may be null and an empty link value simply stays empty.
    st.examPackPath = links.examPackPath.empty() && pack ? pack->PackPath : links.examPackPath;
    st.examPackKsMode = stuOf(s).KSMode;
    st.examPackOrderIds = links.examPackOrderIds.empty() && pack ? pack->OrderIDList : links.examPackOrderIds;
    return st;
}

TAnswerFolderExaminee AnswerFolderExamineeFrom(TSessionState& s) {
    TAnswerFolderExaminee e;
    const TStuExamInfo& stu = stuOf(s);
    e.admissionNo = stu.PermitCardID;
    e.studentNo = stu.StundentNo;
    e.sessionId = IntToStr(s.g_LocalParam.SvrChCID());
    e.siteId = s.g_LocalParam.SvrKDID();
    e.roomId = s.g_LocalParam.SvrKCHID();
    return e;
}

// The result holds addresses of the run's clock, file system and result checker, which must
// outlive every folders object built from it. Progress is left unset; callers that have a
// controller add it.
TAnswerFolderDeps AnswerFolderDepsFrom(const TWaitExamEnv& env, const TRestoreLinks& links) {
    TAnswerFolderDeps d;
    d.transfer = links.transfer;
    d.compress = links.compress;
    d.log = env.log;
    d.clock = &env.C();
    d.fileSystem = &env.F();
    d.resultChecker = &env.ResultChecker();
    // The callback captures the presenter's address and not env, because env may be a local
    // variable of the calling closure.
    IMessagePresenter* presenter = &env.P();
    d.showDelayMsg = [presenter](const std::string& text, int seconds) {
        presenter->ShowDelayMsg(text, seconds, true);
    };
    d.quit = env.quit;
    return d;
}

// Leaves folders and progress unset. That is enough for a paper check; a caller that prepares or
// restores sets both before constructing TPaperRestore.
TRestoreEnv RestoreEnvFrom(const TWaitExamEnv& env, const TRestoreLinks& links) {
    TRestoreEnv r;
    r.session = &env.S();
    r.clock = &env.C();
    r.answerLog = env.answerLog;
    r.resultChecker = &env.ResultChecker();
    r.settleIntegrityFactor = env.settleIntegrityFactor;
    r.fileSystem = &env.F();
    r.log = env.log;
    r.builder = env.builder;
    if (TQXConfig* cfg = env.config) {
        r.clientDataPath = cfg->ClientDataPath();
        r.haveIEQuestion = cfg->HaveIEQuestion();
        r.stuDirectoryDisk = cfg->StuDirectoryDisk();
        r.stuRealDir = cfg->StuRealDir();
    }
    // The restore reads the files by the names the run's checker lists and writes them under.
    r.paperExt = r.resultChecker->Settings().QuestFileExt;
    r.indexExt = r.resultChecker->Settings().QuestIndexFileExt;
    r.spareValue = env.Link().SpareValue();
    // Both links are optional functions asked at this moment; when absent, the run counts as a
    // formal exam with mode 0.
    r.mockExam = links.mockExam ? links.mockExam() : false;
    r.examMode = links.examMode ? links.examMode() : 0;
    // Must come before the favourites lookup, which dereferences this pointer.
    r.tempFiles = &Required(links.tempFiles, "TRestoreLinks.tempFiles");
    r.favoritesPath = GetFavoritesPath(*r.tempFiles, links.favoritesPath);
    r.addForDD = links.addForDD;
    IMessagePresenter* presenter = &env.P();
    r.presenter = presenter;
    r.showDelayMsg = [presenter](const std::string& text, int seconds) {
        presenter->ShowDelayMsg(text, seconds, true);
    };
    r.quit = env.quit;
    r.useWorker = links.useWorker;
    return r;
}

std::function<bool(TWaitExamCtrl& ctrl, int mode)> MakeRestoreWork(TRestoreLinks links) {
    return [links](TWaitExamCtrl& ctrl, int mode) {
        const TWaitExamEnv& env = ctrl.Env();
        TAnswerFolderDeps deps = AnswerFolderDepsFrom(env, links);
        deps.progress = ctrl.onProgress;
        // Declared before restore, so it is destroyed after it and the pointer in renv stays valid
        // throughout.
        TAnswerFolders folders(AnswerFolderSettingsFrom(env, links), AnswerFolderExamineeFrom(env.S()), deps);
        TRestoreEnv renv = RestoreEnvFrom(env, links);
        renv.folders = &folders;
        renv.progress = ctrl.onProgress;
        TPaperRestore restore(renv);
        // Returns false so that it can follow ||: a successful RestorePaper skips it, a failed one
        // stores the message and makes the whole result false. The restore's own message is
        // preferred to the fallback.
        const auto fail = [&ctrl, &restore](const std::string& fallback) {
            ctrl.m_errMessage = restore.m_errMessage.empty() ? fallback : restore.m_errMessage;
            return false;
        };
        switch (mode) {
        case ksResume:
        case ksTransfer:
        case ksResumeDraw:
            if (!restore.PrepareMode(mode)) return fail("初始化考生作答盘失败！");
            // The prepared answer disk is a real folder from now on.
            if (env.config) env.config->SetStuDirectoryDisk("real");
            // This mode ends with the prepared folders; no paper is rebuilt.
            if (mode == ksResumeDraw) return true;
            return restore.RestorePaper() || fail(kRestoreFromFileFailed);
        case ksLocalRestore:
            // The result is not tested: in this mode PrepareMode only makes a backup, and the
            // restore goes ahead whatever its outcome.
            restore.PrepareMode(mode);
            if (restore.RestorePaper()) return true;
            return fail(kRestoreFromFileFailed);
        default:
            ctrl.m_errMessage = "本考生端不能恢复中断的试卷（模式" + std::to_string(mode) + "）。";
            return false;
        }
    };
}

// The message is overwritten on success as well as on failure, and the PaperInfo found by the
// check is dropped with the local restore object.
std::function<bool(std::string& message)> MakePaperCheck(TRestoreLinks links,
                                                         std::function<TWaitExamEnv()> envSource) {
    return [links, envSource](std::string& message) {
        const TWaitExamEnv env = envSource();
        TPaperRestore restore(RestoreEnvFrom(env, links));
        const bool ok = restore.QX_CheckPaper();
        message = restore.sLastErrorMessage;
        return ok;
    };
}

std::function<bool()> MakePrepareAnswerDisk(TRestoreLinks links, std::function<TWaitExamEnv()> envSource) {
    return [links, envSource] {
        const TWaitExamEnv env = envSource();
        TAnswerFolders folders(AnswerFolderSettingsFrom(env, links), AnswerFolderExamineeFrom(env.S()),
                               AnswerFolderDepsFrom(env, links));
        if (!folders.ClearDataAndCreateDisk()) return false;
        if (env.config) env.config->SetStuDirectoryDisk("real");
        return true;
    };
}

TWaitRestoreHooks MakeWaitRestoreHooks(TRestoreLinks links) {
    // One preparation and its restore share their folders and restore object.
    struct TRun {
        // The order of these members matters: restore holds a raw pointer to folders, and members
        // are destroyed in reverse order, so restore goes first.
        std::unique_ptr<TAnswerFolders> folders;
        std::unique_ptr<TPaperRestore> restore;
        void start(TWaitExamCtrl& ctrl, const TRestoreLinks& l) {
            const TWaitExamEnv& env = ctrl.Env();
            TAnswerFolderDeps deps = AnswerFolderDepsFrom(env, l);
            deps.progress = ctrl.onProgress;
            folders = std::make_unique<TAnswerFolders>(AnswerFolderSettingsFrom(env, l),
                                                       AnswerFolderExamineeFrom(env.S()), deps);
            TRestoreEnv renv = RestoreEnvFrom(env, l);
            renv.folders = folders.get();
            renv.progress = ctrl.onProgress;
            restore = std::make_unique<TPaperRestore>(renv);
        }
        bool fail(TWaitExamCtrl& ctrl, const std::string& fallback) {
            ctrl.m_errMessage = restore && !restore->m_errMessage.empty() ? restore->m_errMessage : fallback;
            return false;
        }
    };
    // Shared by the server and local hooks, so that restoreFromServer finds the objects
    // prepareFromServer left, even when the hooks are copied.
    auto run = std::make_shared<TRun>();
    TWaitRestoreHooks h;
    h.checkPaper = [links](TWaitExamCtrl& ctrl, std::string& message) {
        TPaperRestore restore(RestoreEnvFrom(ctrl.Env(), links));
        const bool ok = restore.QX_CheckPaper();
        message = restore.sLastErrorMessage;
        // Handed over even when the check fails.
        ctrl.PaperInfo = restore.PaperInfo;
        return ok;
    };
    h.backupUpPath = [links](TWaitExamCtrl& ctrl) {
        const TWaitExamEnv& env = ctrl.Env();
        TAnswerFolders folders(AnswerFolderSettingsFrom(env, links), AnswerFolderExamineeFrom(env.S()),
                               AnswerFolderDepsFrom(env, links));
        // Other folders' failures are logged there; what matters here is the upload folder's copy.
        folders.BackupAtDecision();
        return !folders.UploadBackupFailed();
    };
    // The handed-in and data folders were backed up with the upload folder.
    h.backupAnswerFolders = [](TWaitExamCtrl&) { return true; };
    h.prepareFromServer = [links, run](TWaitExamCtrl& ctrl, int mode, bool& diskPrepared) {
        run->start(ctrl, links);
        // Tells the caller which step failed: false together with a false result means the disk
        // was not prepared, while true with a false result means the pack's subject could not be
        // selected.
        diskPrepared = false;
        if (!run->restore->PrepareMode(mode)) return run->fail(ctrl, "初始化考生作答盘失败！");
        diskPrepared = true;
        // An offline examinee's package names the subject that was being answered: the pack
        // goes on with that subject.
        if (ctrl.Env().way.FromExamPack() && run->folders->examPackOrderIndex >= 0) {
            // With examPackOrderId "3" and an index of 0 or more, PaperInfo.OrderID becomes 3 and
            // the pack moves to subject 3. A negative index leaves the current subject alone.
            const int order = StrToIntDef(run->folders->examPackOrderId, 0);
            ctrl.PaperInfo.OrderID = order;
            if (!ctrl.movePackTo(order)) return run->fail(ctrl, "考生数据包的科目不在单机作答科目中");
        }
        if (TQXConfig* cfg = ctrl.Env().config) cfg->SetStuDirectoryDisk("real");
        return true;
    };
    h.restoreFromServer = [links, run](TWaitExamCtrl& ctrl, int) {
        // Empty when nothing was prepared or an earlier restore has already released it; a new
        // pair is then built without running PrepareMode.
        if (!run->restore) run->start(ctrl, links);
        // Must run before the resets, since fail reads the message out of the restore object.
        const bool ok = run->restore->RestorePaper() || run->fail(ctrl, kRestoreFromFileFailed);
        run->restore.reset();
        run->folders.reset();
        return ok;
    };
    h.restoreLocal = [links, run](TWaitExamCtrl& ctrl) {
        run->start(ctrl, links);
        // As with the other local restore, a failed backup does not stop the rebuild.
        run->restore->PrepareMode(ksLocalRestore);
        const bool ok = run->restore->RestorePaper() || run->fail(ctrl, kRestoreFromFileFailed);
        // Released before the folders it points to, so the next run starts with neither.
        run->restore.reset();
        run->folders.reset();
        return ok;
    };
    return h;
}

}  // namespace qx

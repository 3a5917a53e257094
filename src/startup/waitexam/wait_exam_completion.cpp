/*
 * Carries a start from a paper held in the session to one that is ready to run. completionSteps is
 * called at the end of JudgeKsType for every mode that produced a paper, and the other methods are
 * its steps, sharing the session, the examinee record and m_errMessage. Their order matters: the
 * database connection is closed and the material taken out before the package is removed. A
 * missing piece of material is only logged, while a failed audio preload or an exception in the
 * answer log stops the start.
 */
#include "startup/waitexam/wait_exam_ctrl.h"
// The steps after the paper is drawn: the answer log restored, the question-bank file removed,
// the interpretation part preloaded and its exam modes judged.

#include "appcore/wait_until.h"
#include "base/convert.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_result.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/config_svr_info.h"
#include "model/config/file_ext_config.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/builder_interfaces.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/examinee_folders.h"
#include "model/helpers/file_helpers.h"
#include "model/helpers/view_helpers.h"
#include "model/material/common_math.h"
#include "model/services/exam_pack_record.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "startup/waitexam/later_removal.h"
#include "startup/waitexam/paper_worker.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qx {

namespace fs = std::filesystem;

namespace {

namespace fs = std::filesystem;
constexpr const char* kSrc = "TWaitExamCtrl";

// The error_code form makes a path that cannot be examined count as missing instead of throwing.
bool fileExists(const std::string& f) {
    std::error_code ec;
    return fs::is_regular_file(f, ec);
}

// Gives nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether path lies inside folder (both made absolute and normal).
bool isInside(const std::string& path, const std::string& folder) {
    // An unset folder has no components to compare, so without this test it could accept any path,
    // and qx_deltkfile removes what is accepted.
    if (folder.empty()) return false;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    auto pi = p.begin();
    // Compares whole components, so /tmp/tk2 is not inside /tmp/tk. The folder itself counts as
    // inside.
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        // A folder written with a trailing separator ends in an empty component, which must not be
        // compared with a real name.
        if (fi->empty()) continue;
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

}  // namespace

// ---------------- completion ----------------

bool TWaitExamCtrl::completionSteps() {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    auto bundle = s.g_LocalParam.StuPaper();
    TPaper* paper = bundle ? bundle->Paper() : nullptr;
    if (!paper) {
        m_errMessage = kDrawFailed;
        WriteLog(m_env.log, lt_Error, kSrc, "no paper at the completion steps");
        return false;
    }
    FitQuestDesript(*paper);
    // The bank number and its hash go to the paper bundle's own examinee record when it has one,
    // otherwise to the session's.
    TStuExamInfo* record = bundle->StuInfo() ? bundle->StuInfo() : &stu;
    record->TKNo = s.g_LocalParam.SvrTKNum();
    if (const auto& svr = s.g_LocalParam.ConfigSvrInfo()) {
        auto it = svr->m_TkList.find(s.g_LocalParam.SvrTKNum());
        if (it != svr->m_TkList.end()) record->TKHashCode = it->second.VerifyValue;
    }
    SumFinishQuestCnt(s.g_LocalParam);
    stu.ModuleName = m_env.Bank().ModuleName(stu.ModuleID);
    const std::string spare = m_env.Link().SpareValue();
    // Starts a fresh object, so entries an earlier pass left in jsExt are dropped.
    paper->jsExt = nlohmann::json::object();
    paper->jsExt["ExamKEY"] = spare;
    paper->ModuleID = stu.ModuleID;
    paper->ModuleName = stu.ModuleName;
    Required(m_env.settleIntegrityFactor, "TWaitExamEnv.settleIntegrityFactor")(spare);
    if (!qx_restoreanswerlog()) {
        m_errMessage = "恢复作答日志出错";
        return false;
    }
    // preloadKY has set m_errMessage whenever it returns false; fatal shows it for 15 seconds and
    // asks the program to quit.
    if (s.bHasKYExamModule && !preloadKY()) {
        fatal(m_errMessage, 15);
        return false;
    }
    (void)m_env.Link().SysSet();
    // Closed ahead of qx_deltkfile, because an open connection could still hold the files that are
    // moved away there.
    if (auto bal = m_env.Bank().TKBal(false, {}))
        if (auto db = bal->GetDBAccess()) db->CloseConn();
    prepareMaterial(*paper);
    qx_deltkfile();
    return true;
}

// The package goes next: the material of every question is taken from it now, into the
// examinee's folder and the material folder (which a redo copies from).
void TWaitExamCtrl::prepareMaterial(const TPaper& paper) {
    for (const auto& q : paper.QuestionList) {
        if (!q) continue;
        // Stays 0 for a question that is no operation question, just as hasMaterial stays false
        // for types without that flag.
        int opType = 0;
        bool hasMaterial = false;
        if (const auto* op = dynamic_cast<const TOperationQuestion*>(q.get())) opType = op->OpType;
        if (const auto* work = dynamic_cast<const TSubjectiveQuestion*>(q.get()))
            hasMaterial = work->HaveMaterial;
        if (const auto* comp = dynamic_cast<const TCompagesQuestion*>(q.get()))
            hasMaterial = comp->HaveMaterial;
        if (!m_env.Bank().PrepareMaterial(q->QuestionID, q->QuestionType, opType, hasMaterial))
            WriteLog(m_env.log, lt_Warn, kSrc, "素材准备失败：" + q->QuestionID);
    }
}

// Returns true when there is nothing to restore: no configuration, no folder or no Quest.qtx. A
// record that does not load is logged and the start goes on; only an exception gives false, after
// the message is shown and the desktop restored.
bool TWaitExamCtrl::qx_restoreanswerlog() {
    if (!m_env.config) return true;
    TStuExamInfo& stu = Stu();
    const std::string folder = examineeFolder();
    if (folder.empty()) return true;
    const std::string file = ResolveCaseInsensitive(folder, "Quest.qtx");
    if (!fileExists(file)) return true;
    try {
        TAnswerResult record(Required(m_env.answerLog, "TWaitExamEnv.answerLog"), m_env.Link().SpareValue());
        if (!record.LoadFromFile(file, true, static_cast<uint8_t>(stu.OrderID)))
            WriteLog(m_env.log, lt_Error, kSrc, "恢复作答日志：" + record.QX_LastErrMsg);
        return true;
    } catch (const std::exception& e) {
        WriteLog(m_env.log, lt_Error, kSrc, std::string("恢复作答日志出错：") + e.what());
        m_env.P().ShowDelayMsg("恢复作答日志出错", 30, true);
        if (m_env.restoreDesktop) m_env.restoreDesktop();
        return false;
    }
}

void TWaitExamCtrl::qx_deltkfile() {
    auto& s = S();
    std::error_code ec;
    // The package is removed only when it is a copy the program made (the launcher's working
    // folder or our own temporary folder), never a file the user named elsewhere.
    // Both are moved beside the run's package folder and deleted there in the background.
    const std::string pkg = s.strLocalTKFileName;
    // The trailing delimiter has to go first: the parent of D:/run/tk/ would be D:/run/tk, whereas
    // D:/run/tk gives D:/run, which lies beside the folder.
    const std::string tkTrash =
        s.G_TkTmpDir.empty() ? std::string()
                             : fs::path(ExcludeTrailingPathDelimiter(s.G_TkTmpDir)).parent_path().string();
    const fs::path temp = fs::temp_directory_path(ec);
    if (!pkg.empty() && isInside(pkg, s.G_TkTmpDir)) QX_RemoveLater(pkg, tkTrash);
    else if (!pkg.empty() && isInside(pkg, (temp / "qxtempp").string())) QX_RemoveLater(pkg, temp.string());
    // Goes whether or not the package itself was removed, since this path is built from the run's
    // own folder.
    if (!s.G_TkTmpDir.empty()) QX_RemoveLater(AddDirSuffix(s.G_TkTmpDir) + "tk/TkData01", tkTrash);
}

// Paper types 1 and 2 load one sound per question, type 3 one recording for the whole paper. Any
// other type, or no bank configuration, succeeds with nothing loaded.
bool TWaitExamCtrl::preloadKY() {
    auto& s = S();
    const auto& tk = s.g_LocalParam.TkConfigInfo();
    const int type = tk ? tk->PaperType : 0;
    try {
        if (type == 1 || type == 2) return JudgeKsType_KYExam_JT();
        if (type == 3) return JudgeKsType_KYExam_ZH();
    } catch (const std::exception& e) {
        m_errMessage = e.what();
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    return true;
}

bool TWaitExamCtrl::JudgeKsType_KYExam_JT() {
    auto& s = S();
    TPaper* paper = s.g_LocalParam.StuPaper() ? s.g_LocalParam.StuPaper()->Paper() : nullptr;
    const size_t n = paper ? paper->QuestionList.size() : 0;
    // One slot per question, at the same index as in QuestionList; a question without sound keeps
    // a null slot.
    s.qx_lstKYMS.assign(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        const TQuestion* q = paper->QuestionList[i].get();
        if (!q || q->QSoundFileName.empty()) continue;
        // The two strings are joined as they are, so sPaperOperationPath must already end with a
        // separator.
        auto bytes = readFile(s.sPaperOperationPath + q->QSoundFileName);
        if (!bytes) {
            m_errMessage = "缺少MP3文件：" + q->QSoundFileName;
            return false;
        }
        s.qx_lstKYMS[i] = std::make_shared<std::string>(std::move(*bytes));
    }
    const std::string app = AddDirSuffix(m_env.appPath);
    // Looked for in the program folder, then in its config folder. It is required even when no
    // question has a sound.
    auto du = readFile(app + "duyin.mp3");
    if (!du) du = readFile(app + "config/duyin.mp3");
    if (!du) {
        m_errMessage = "缺少嘟音MP3文件";
        return false;
    }
    s.qx_KYMS_DU = std::make_shared<std::string>(std::move(*du));
    return true;
}

// The recording is loaded first and playback set up second. When either fails, HasPlaybackDevice
// decides whether the examinee is told of a missing device or of a failed file.
bool TWaitExamCtrl::JudgeKsType_KYExam_ZH() {
    auto& s = S();
    const std::string noDevice = "系统检测不到播放设备。\r\n系统即将退出，请联系监考人员处理。";
    IKYPreload* ky = m_env.kyPreload.get();
    if (!ky || !ky->LoadPaperAudio(s.sPaperMP3File)) {
        m_errMessage = (ky && !ky->HasPlaybackDevice()) ? noDevice : "加载试卷音频文件失败";
        return false;
    }
    if (!ky->InitPlayback()) {
        m_errMessage = ky->HasPlaybackDevice() ? "播放试卷音频文件失败" : noDevice;
        return false;
    }
    return true;
}

}  // namespace qx

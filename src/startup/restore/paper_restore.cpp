/*
 * Rebuilds an interrupted exam from the examinee's answer package: the paper, the answers given
 * and the time left. QX_CheckPaper tests that the local paper fits the current kind of exam,
 * PrepareMode backs up and refills the answer folders, and RestorePaper verifies a private copy of
 * the paper, has the builder make the objects and calls ResumeKS to fill them. ResumeKS takes the
 * newer of two answer records and matches answers to questions by position alone. The session gets
 * the paper only after that succeeds; failures leave their text in m_errMessage, or in
 * sLastErrorMessage for the paper check.
 */
#include "startup/restore/paper_restore.h"

#include "base/codepage.h"
#include "base/convert.h"
#include "base/datetime.h"
#include "base/disk_cause.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_records.h"
#include "files/answers/answer_result.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/builder_interfaces.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/examinee_folders.h"
#include "model/helpers/file_helpers.h"
#include "model/material/common_math.h"
#include "model/services/session_state.h"
#include "platform/storage/temp_files.h"
#include "records/answer_record_routes.h"
#include "startup/ansfolders/answer_folders.h"
#include "startup/waitexam/paper_worker.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace qx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSrc = "TWaitExamCtrl";

// The error-code overload keeps an unreadable path from throwing; such a path, an empty one and a
// folder all count as no file.
bool isFile(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

std::string fmtS(const std::string& pattern, const std::string& value) {
    return ReplaceAll(pattern, "%s", value);
}

// A private folder removed with everything in it when the restore ends, however it ends.
struct TPrivateFolder {
    std::string path;
    // Errors are swallowed because a destructor must not throw while another exception may be
    // under way. An empty path means that no folder was made.
    ~TPrivateFolder() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Reads the whole file before writing, so a source that cannot be read leaves the target
// untouched.
bool copyFile(const std::string& from, const std::string& to) {
    std::string bytes;
    return ReadFileBytes(from, bytes) && WriteFileDurable(to, bytes);
}

}  // namespace

// ---------------- free routines ----------------

std::string AnswerToRandomAnswer(const std::string& answer, const std::string& order) {
    // Turns original option letters into the letters shown to this examinee: the position of a
    // letter in the order is its new letter. With the order "CADB" the answer "AB" becomes "BD",
    // as A stands at position 1 and B at position 3. Letters missing from the order are dropped,
    // and without an order the answer comes back unchanged, even in its case.
    if (order.empty()) return answer;
    const std::string a = UpperCase(answer), o = UpperCase(order);
    std::string out;
    for (char c : a) {
        const size_t pos = o.find(c);
        if (pos == std::string::npos) continue;
        out += static_cast<char>('A' + pos);
    }
    return out;
}

// ---------------- TPaperRestore ----------------

TPaperRestore::TPaperRestore(TRestoreEnv env) : m_env(std::move(env)) {
    // These are used later without a test, so their absence is refused here. The log, the progress
    // call, the folders and the builder may be empty and are tested where they are needed.
    if (!m_env.session || !m_env.clock || !m_env.tempFiles || !m_env.answerLog ||
        !m_env.settleIntegrityFactor || !m_env.resultChecker)
        throw std::invalid_argument(
            "paper restore: session state, clock, temporary files, the run's answer log, its integrity "
            "factor's setter and result checker are required");
    QX_TPaperInfo_Init(PaperInfo);
}
TPaperRestore::~TPaperRestore() = default;

TSessionState& TPaperRestore::S() const { return *m_env.session; }

// Creates a blank record when the session has none, so the reference is always valid. It stays so
// only while the session keeps the same record.
TStuExamInfo& TPaperRestore::Stu() const {
    auto& s = S();
    if (!s.g_StuExamInfo) s.g_StuExamInfo = std::make_shared<TStuExamInfo>();
    return *s.g_StuExamInfo;
}

IClock& TPaperRestore::C() const { return *m_env.clock; }

void TPaperRestore::progress(const std::string& text, int position) {
    if (!m_env.progress) return;
    // The cancel flag is taken and ignored: these steps cannot be broken off by the progress
    // window.
    bool cancel = false;
    m_env.progress(text, position, 100, cancel);
}

// Callers append file names directly, so they count on a path that ends in a separator. They also
// test for an empty result, which they treat as an admission number unfit for a folder name.
std::string TPaperRestore::UploadFolder() const {
    return TExamineeFolders{.dataFolder = m_env.clientDataPath, .admissionNo = Stu().PermitCardID}.Path(
        TExamineeFolder::Examinee);
}

// ---------------- paper check ----------------

bool TPaperRestore::QX_CheckPaper() {
    sLastErrorMessage.clear();
    const std::string stu = Stu().StundentNo;
    // Puts the student number in place of %s, logs the text and returns false, so that each check
    // can end with a single return.
    const auto refuse = [&](const std::string& pattern) {
        sLastErrorMessage = fmtS(pattern, stu);
        WriteLog(m_env.log, lt_Error, kSrc, sLastErrorMessage);
        return false;
    };
    try {
        const std::string folder = UploadFolder();
        if (folder.empty()) return refuse("考生%s本地试卷文件不存在");
        const std::string file = TStuRltFileVerifyExt::KnownFile(folder, "Paper" + m_env.paperExt);
        if (!isFile(file)) return refuse("考生%s本地试卷文件不存在");
        QX_TPaperInfo_Init(PaperInfo);
        if (!m_env.resultChecker->ReadPaperInfo(file, PaperInfo, true))
            return refuse("考生%s本地试卷文件读取失败");
        WriteLog(m_env.log, lt_Debug, kSrc,
                 std::to_string(m_env.examMode) + " " + std::to_string(PaperInfo.ExamMode));
        // Mode 0 is the formal exam, any other value a mock one. The package must be of the same
        // kind as the current run, in both directions, or answers of one would be resumed in the
        // other.
        if (m_env.mockExam && PaperInfo.ExamMode == 0) return refuse("考生%s当前模考，但本地作答包是正考。");
        if (!m_env.mockExam && PaperInfo.ExamMode != 0) return refuse("考生%s当前正考，但本地作答包是模考。");
        return true;
    } catch (const std::exception& e) {
        // An exception, unlike a refusal, also asks the program to quit. The details go to the log
        // alone, and the examinee sees the general text.
        const std::string text = "检查试卷出错，请重新启动考生端";
        WriteLog(m_env.log, lt_Error, kSrc, text + "：" + e.what());
        sLastErrorMessage = text;
        if (m_env.showDelayMsg) m_env.showDelayMsg(text, 60);
        if (m_env.quit) m_env.quit();
        return false;
    }
}

// ---------------- preparation ----------------

bool TPaperRestore::PrepareMode(int mode) {
    // Refills the examinee's folders in a fixed order: back up, prepare the answer disk, empty the
    // folders, fetch the package, unpack it. Each step from the disk onwards ends the run of steps
    // when it fails, because the next one would work on incomplete folders.
    m_errMessage.clear();
    answerDiskFailed = false;
    TAnswerFolders* f = m_env.folders;
    if (!f) {
        m_errMessage = "本考生端不能恢复中断的试卷";
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    const std::string stu = Stu().StundentNo;
    // A failed backup is only logged here; EmptyExamineeFolders below can still refuse to go on.
    if (!f->BackupDirectory(stu)) WriteLog(m_env.log, lt_Error, kSrc, "备份考生数据目录失败：" + stu);
    // Mode 8 needs the backup only: its folders are neither emptied nor filled again.
    if (mode == 8) return true;
    progress("初始化考生作答盘", 30);
    if (!f->ClearDataAndCreateDisk()) {
        // Lets the caller tell a disk failure from the other failures, which leave this flag
        // false.
        answerDiskFailed = true;
        m_errMessage = f->m_errMessage.empty() ? std::string("初始化考生作答盘失败！") : f->m_errMessage;
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    // Unpacking over files that have no copy would lose them.
    if (!f->EmptyExamineeFolders()) {
        m_errMessage = f->BackupRefusal();
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    if (!f->downBackAnsData()) {
        m_errMessage = WithDiskFault(kDownloadPackageFailed, {UploadFolder(), m_env.clientDataPath});
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    if (!f->RarDownBackAnsData()) {
        // The text is chosen from the most exact source down: the folders' own message, then the
        // general text with the unpacking cause, then the general text alone.
        m_errMessage = !f->sLastErrorMessage.empty() ? f->sLastErrorMessage
                       : f->unpackCause.empty()      ? std::string(kUnpackPackageFailed)
                                                : std::string(kUnpackPackageFailed) + "：" + f->unpackCause;
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    return true;
}

// ---------------- restore sequence ----------------

bool TPaperRestore::RestorePaper() {
    m_errMessage.clear();
    // The reference, and the pointer made from it below, are used until the end, so the session's
    // examinee record must not be replaced meanwhile.
    TStuExamInfo& stu = Stu();
    const std::string folder = UploadFolder();
    if (folder.empty()) {
        m_errMessage = "准考证号不能用作目录名：" + stu.PermitCardID;
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    if (!m_env.builder) {
        m_errMessage = "获取抽卷接口失败！";
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    m_env.settleIntegrityFactor(m_env.spareValue);

    // A private copy, deciphered in place and deleted with its folder on every way out.
    TPrivateFolder temp;
    if (auto dir = m_env.tempFiles->MakeTempDir("qxrestore")) temp.path = *dir;
    if (temp.path.empty()) {
        m_errMessage = kRestoreFromFileFailed;
        WriteLog(m_env.log, lt_Error, kSrc, "恢复试卷：无法建立临时目录");
        return false;
    }
    // The paper file has to be in the folder already: ResumeKS, which may fetch the package again,
    // runs only after the paper has been built from this copy.
    const std::string paperFile = TStuRltFileVerifyExt::KnownFile(folder, "Paper" + m_env.paperExt);
    const std::string copy = AddDirSuffix(temp.path) + "Paper" + m_env.paperExt;
    if (!copyFile(paperFile, copy)) {
        m_errMessage = kPaperQtxCheckFailed;
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage + " 无法复制：" + paperFile);
        return false;
    }
    // The code must be calculated before deciphering, which changes the copy in place. The value
    // to compare it with lies inside the file and can be read only afterwards, so the two steps
    // cannot change places.
    const std::string code =
        m_env.resultChecker->ReCalcVerifyFileCode(m_env.spareValue, cst_stuverifycode, copy);
    const bool deciphered = m_env.resultChecker->DecryQuestFile(copy);
    const std::string stored =
        deciphered ? m_env.resultChecker->ReadsIdent(copy, "data", "Verify", false) : "";
    // An empty code means the file could not be read: that is no match.
    if (code.empty() || code != stored) {
        m_errMessage = kPaperQtxCheckFailed;
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }

    const std::string verifyFile =
        TExamineeFolders{.dataFolder = m_env.clientDataPath, .studentNo = stu.StundentNo}.Path(
            TExamineeFolder::Data) +
        "PaperInfo.zdb";
    std::unique_ptr<TPaper> paper;
    std::unique_ptr<TPaperAnswer> answers;
    IBuilderPaper* builder = m_env.builder.get();
    TStuExamInfo* stuInfo = &stu;
    // The names are captured by value, but builder and stuInfo are bare pointers, so the work has
    // to be finished before RestorePaper returns. The builder hands over the paper as its result
    // and the answers through r.answer.
    auto work = [builder, copy, verifyFile, stuInfo](const TProgressFunc& p) {
        TPaperWorkResult r;
        r.paper = builder->GetPaperByAnswerFile(copy, verifyFile, *stuInfo, r.answer, p);
        return r;
    };
    try {
        // Both ways run the same work and wait for its result, so the steps below do not depend on
        // the thread used.
        if (m_env.useWorker) {
            TPaperWorker worker(m_env.progress);
            worker.Start(work);
            worker.Wait(-1, C());
            TPaperWorkResult r = worker.TakeResult();
            paper = std::move(r.paper);
            answers = std::move(r.answer);
        } else {
            TPaperWorkResult r = work(m_env.progress);
            paper = std::move(r.paper);
            answers = std::move(r.answer);
        }
    } catch (const std::exception& e) {
        WriteLog(m_env.log, lt_Error, kSrc, std::string("恢复试卷出错：") + e.what());
        // Dropping the paper is enough, as the test below requires both objects.
        paper.reset();
    }
    if (!paper || !answers) {
        m_errMessage = kRestoreFromFileFailed;
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage + " " + builder->GetLastErrorString());
        return false;
    }
    paper->Set_Testtime(stu.ExamLength);
    // Works on the local objects. If it refuses, they are destroyed on return and the session's
    // paper stays as it was.
    if (!ResumeKS(false, *answers, *paper)) return false;

    // An existing bundle is filled again rather than replaced, so other holders of it see the
    // restored paper.
    auto bundle = S().g_LocalParam.StuPaper();
    if (!bundle) {
        bundle = std::make_shared<TStuPaper>();
        S().g_LocalParam.SetStuPaper(bundle);
    }
    bundle->SetPaperAnswer(std::move(answers));
    bundle->Set_Paper(std::move(paper));

    const std::string dataFolder = AddDirSuffix(m_env.clientDataPath) + stu.StundentNo;
    // Favourites and the real-disk folder are extras: a failed copy is logged and the restore
    // still succeeds. The student number becomes part of a path in both, so it must be a plain
    // name.
    if (m_env.haveIEQuestion && !m_env.favoritesPath.empty() && IsPlainName(stu.StundentNo))
        if (!CopySysDir(Required(m_env.fileSystem, "the restore's file system"), dataFolder + "/Favorites",
                        Trim(ExcludeTrailingPathDelimiter(m_env.favoritesPath)),
                        Required(m_env.presenter, "the restore's message boxes")))
            WriteLog(m_env.log, lt_Error, kSrc, "恢复收藏夹失败");
    if (!SameText(m_env.stuDirectoryDisk, "virtual") && !m_env.stuRealDir.empty() &&
        IsPlainName(stu.StundentNo))
        if (!DoCopyDir(Required(m_env.fileSystem, "the restore's file system"),
                       dataFolder + "/" + stu.StundentNo, AddDirSuffix(m_env.stuRealDir) + stu.StundentNo))
            WriteLog(m_env.log, lt_Error, kSrc, "恢复实盘考生目录失败：" + stu.StundentNo);
    progress(kRestoreDone, 100);
    return true;
}

// ---------------- ResumeKS ----------------

bool TPaperRestore::loadState(TAnswerResult& rec) {
    // Tries the state record, then its .bak, then its .bak2, and stops at the first that loads. A
    // message about a bad file can remain in m_errMessage although a later copy loaded, so callers
    // must go by the result.
    const std::string folder = UploadFolder();
    const std::string status = folder + StateRecordName(m_env.paperExt);
    bool valid = false;
    if (isFile(status)) {
        if (rec.LoadFromFile(status, false)) {
            valid = true;
        } else {
            m_errMessage = "状态数据文件无效！";
            WriteLog(m_env.log, lt_Error, kSrc, "状态数据文件无效：无法识别");
            // The unreadable record is kept under a name with the time down to milliseconds,
            // because a good backup is about to be copied over it.
            const std::string kept =
                folder + "status" + FormatDateTime("yyyymmddhhnnsszzz", C().Now()) + m_env.paperExt;
            if (!copyFile(status, kept)) WriteLog(m_env.log, lt_Error, kSrc, "状态数据文件备份失败");
        }
    }
    struct TFallback {
        const char* suffix;
        const char* copyFailed;
        const char* invalidMsg;
        const char* invalidLog;
        const char* missingLog;
    };
    static const TFallback kFallbacks[] = {
        {".bak", "从备份恢复状态数据文件失败", "备份状态数据文件无效！", "备份状态数据文件无效：无法识别",
         "备份状态数据文件不存在"},
        {".bak2", "从备份2恢复状态数据文件失败", "备份状态数据文件2无效！", "备份状态数据文件2无效：无法识别",
         "备份状态数据文件2不存在"},
    };
    for (const TFallback& f : kFallbacks) {
        if (valid) break;
        const std::string file = status + f.suffix;
        if (!isFile(file)) {
            WriteLog(m_env.log, lt_Error, kSrc, f.missingLog);
            continue;
        }
        // The same object may already have been through a failed load, so it is reset before each
        // further try.
        rec.InitVar();
        if (rec.LoadFromFile(file, false)) {
            valid = true;
            // Puts the good backup back as the main file. A failure here is only logged, since the
            // record is already in memory.
            if (!copyFile(file, status)) WriteLog(m_env.log, lt_Error, kSrc, f.copyFailed);
        } else {
            m_errMessage = f.invalidMsg;
            WriteLog(m_env.log, lt_Error, kSrc, f.invalidLog);
        }
    }
    return valid;
}

// The same scheme as loadState with a single backup, and no copy of the unreadable file is kept. A
// missing backup returns false without a message, and ResumeKS then supplies one if it needs it.
bool TPaperRestore::loadLatest(TAnswerResult& rec) {
    const std::string quest = UploadFolder() + LatestRecordName(m_env.paperExt);
    if (isFile(quest)) {
        if (rec.LoadFromFile(quest, false)) return true;
        m_errMessage = "作答数据文件无效！";
        WriteLog(m_env.log, lt_Error, kSrc, "作答数据文件无效：无法识别");
    }
    const std::string bak = quest + ".bak";
    if (!isFile(bak)) {
        WriteLog(m_env.log, lt_Error, kSrc, "备份作答数据文件不存在");
        return false;
    }
    rec.InitVar();
    if (!rec.LoadFromFile(bak, false)) {
        m_errMessage = "备份作答数据文件无效！";
        WriteLog(m_env.log, lt_Error, kSrc, "备份作答数据文件无效：无法识别");
        return false;
    }
    if (!copyFile(bak, quest)) WriteLog(m_env.log, lt_Error, kSrc, "从备份恢复作答数据文件失败");
    return true;
}

std::string TPaperRestore::qx_loadfromquestiondatafile(const std::string& questionId) {
    try {
        // The id becomes both a folder and a file name, so anything but a plain name is refused
        // before a path is built.
        if (!IsPlainName(questionId)) return {};
        // The file lies in a folder named after the question and has the paper's extension with a
        // "d" added.
        const std::string file = UploadFolder() + questionId + "/" + questionId + m_env.paperExt + "d";
        std::string bytes;
        if (!isFile(file) || !ReadFileBytes(file, bytes)) return {};
        std::string text = fromAnsi(bytes);
        // The writer ends the text with one line break of its own.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
        // A lone "$" stands for no answer. A missing file, an unreadable one and a refused id give
        // the same empty text.
        return text == "$" ? std::string() : text;
    } catch (const std::exception& e) {
        WriteLog(m_env.log, lt_Error, kSrc, std::string("qx_loadfromquestiondatafile ERROR: ") + e.what());
        return {};
    }
}

std::string TPaperRestore::qx_getRandomAnswer(const std::string& order, const std::string& answer,
                                              const TQuestion& q) {
    // Types 1 and 2 are mapped to the options as displayed. Types that reach the default branch
    // ignore the given answer and read their text from the question's own file.
    switch (q.QuestionType) {
    case 1:
    case 2: return answer.empty() ? std::string() : AnswerToRandomAnswer(answer, order);
    // The record holds "A" for the judge value "1" (right) and "B" for "0".
    case 3: return answer.empty() ? std::string() : (answer == "A" ? "1" : "0");
    default: return qx_loadfromquestiondatafile(RecordQuestionId(q.QuestionID, q.subquestionid));
    }
}

int TPaperRestore::qx_QuestionGroupSampleTime(int current, const std::string& text) {
    const auto v = tryStrToInt(Trim(text));
    if (!v) {
        WriteLog(m_env.log, lt_Error, kSrc, "样题阅读时间无效：" + text);
        return 0;
    }
    // The saved time can shorten the sample reading but not lengthen it: with 30 current, a saved
    // 12 gives 12 and a saved 45 gives 30. A text that is no number gives 0.
    return std::min(current, *v);
}

bool TPaperRestore::qx_StuAnswerIndexFile(const TQuestion& q, const std::string& id,
                                          TPaperAnswer& paperAnswer,
                                          const std::vector<std::string>& indexFiles) {
    // Compared in lower case on both sides, so the spelling of the file name does not matter. The
    // first match decides.
    const std::string wanted = LowerCase(RecordQuestionId(q.QuestionID, q.subquestionid) + m_env.indexExt);
    for (const std::string& f : indexFiles) {
        if (LowerCase(ExtractFileName(f)) != wanted) continue;
        TQuestionAnswer* a = paperAnswer.FindAnswer(q.QuestionKey());
        std::string error;
        if (!TAnswerResult::QX_StuAnswerIndexFile(m_env.spareValue, f, a, &error)) {
            m_errMessage = TAnswerResult::QX_LastErrorMessage(error);
            WriteLog(m_env.log, lt_Error, kSrc, "恢复录音索引失败：" + id + " " + m_errMessage);
            return false;
        }
        return true;
    }
    // A question without an index file is normal and no error; only an index that cannot be read
    // stops the restore.
    return true;
}

// Works out the time left from the paper's structure instead of the record: the paper's time less
// that of the questions before the resume point. Without a resume point, or when the structure
// cannot be read, the given time is returned unchanged.
int TPaperRestore::qx_ky_lefttime(const std::string& resumeId, int left) {
    WriteLog(m_env.log, lt_Debug, kSrc,
             "口译实务断点续考到题号" + resumeId + "，剩余作答时间" + std::to_string(left) + "秒");
    if (resumeId.empty()) {
        WriteLog(m_env.log, lt_Debug, kSrc,
                 "口译实务断点续考全部试题已做完，剩余作答时间" + std::to_string(left) + "秒");
        return left;
    }
    TPaperInfo info;
    QX_TPaperInfo_Init(info);
    const std::string file = TStuRltFileVerifyExt::KnownFile(UploadFolder(), "Paper" + m_env.paperExt);
    if (!m_env.resultChecker->ReadPaperInfo(file, info, true)) {
        WriteLog(m_env.log, lt_Error, kSrc, "获取考生试卷结构失败");
        return left;
    }
    int result = info.LeftTime;
    const std::vector<std::string> ids = info.lstQuestID.value_or(std::vector<std::string>{});
    const std::vector<std::string> times = info.lstQuestExamTime.value_or(std::vector<std::string>{});
    const auto at = std::find(ids.begin(), ids.end(), resumeId);
    // An id that is not in the list gives the paper's full time, with nothing taken off.
    if (at == ids.end()) return result;
    // With a time of 600, questions 11, 12 and 13 of 60, 90 and 120, and a resume at 13, the
    // result is 600 - 60 - 90 = 450. A missing or unreadable time counts as 0.
    for (size_t i = 0; i < static_cast<size_t>(at - ids.begin()); ++i)
        result -= i < times.size() ? StrToIntDef(Trim(times[i]), 0) : 0;
    return result;
}

bool TPaperRestore::ResumeKS(bool /*bCancel*/, TPaperAnswer& paperAnswer, TPaper& paper) {
    TSessionState& s = S();
    TStuExamInfo& stu = Stu();
    // Results of an earlier attempt are cleared first, so a refusal below does not leave old
    // answers or an old resume point behind.
    resumeQuestionId.clear();
    stateRecordValid = latestRecordValid = choseLatest = false;
    wholeLeft = 0;
    dicAns.clear();
    const std::string folder = UploadFolder();
    if (folder.empty()) {
        m_errMessage = "准考证号不能用作目录名：" + stu.PermitCardID;
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    // With bLocalRestore the folder is used as it stands. Otherwise it is emptied, fetched and
    // unpacked anew, and the order matters: EmptyExamineeFolders must agree before anything is
    // written over.
    if (!stu.bLocalRestore) {
        WriteLog(m_env.log, lt_Debug, kSrc, "初始化考生作答目录");
        TAnswerFolders* f = m_env.folders;
        if (!f) {
            m_errMessage = WithDiskFault(kDownloadPackageFailed, {UploadFolder(), m_env.clientDataPath});
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        }
        if (!f->EmptyExamineeFolders()) {
            m_errMessage = f->BackupRefusal();
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        }
        if (!f->downBackAnsData()) {
            m_errMessage = WithDiskFault(kDownloadPackageFailed, {UploadFolder(), m_env.clientDataPath});
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        }
        progress("解压数据包", 30);
        if (!f->RarDownBackAnsData()) {
            m_errMessage = f->unpackCause.empty() ? std::string(kUnpackPackageFailed)
                                                  : std::string(kUnpackPackageFailed) + "：" + f->unpackCause;
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        }
    }

    const std::string updateIni = TStuRltFileVerifyExt::KnownFile(folder, "update.ini");
    if (isFile(updateIni) && m_env.addForDD) {
        TMemIniFile ini(updateIni);
        std::vector<std::string> keys;
        ini.ReadSection("files", keys);
        for (const std::string& key : keys) {
            // The second part of the key is the id that is passed on, so "a_12" gives "12"; keys
            // without an underscore are skipped.
            const std::vector<std::string> parts = SplitStrict(key, '_');
            if (parts.size() >= 2) m_env.addForDD(parts[1], ini.ReadString("files", key, ""));
        }
    }

    // The position in the answer record. It moves on by one for each restored question or
    // sub-question, so the walk below must follow the order in which the record was written.
    int ansCount = 0;
    TAnswerResult stateRec(m_env.spareValue), latestRec(m_env.spareValue);
    // Both records are loaded even when the first is good, because the choice between them needs
    // both indexes. One valid record is enough to go on.
    stateRecordValid = loadState(stateRec);
    latestRecordValid = loadLatest(latestRec);
    if (!stateRecordValid && !latestRecordValid) {
        if (m_errMessage.empty()) m_errMessage = "状态数据文件无效！";
        return false;
    }

    std::vector<std::string> indexFiles;
    std::string findings;
    // Run before any answer is restored: incomplete recordings refuse the whole restore. It also
    // collects the index files that restoreOne searches later.
    if (!TAnswerResult::qx_VerifyFileQtxi(m_env.spareValue, folder, stu.PermitCardID, m_env.indexExt,
                                          &indexFiles, &findings)) {
        m_errMessage = "考生作答包录音文件不完整：\r\n" + TAnswerResult::QX_LastErrorMessage(findings);
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }

    if (!stateRecordValid) choseLatest = true;
    else if (!latestRecordValid) choseLatest = false;
    // The running index wraps at 65,536: the one ahead is newer.
    else choseLatest = FileIndexAhead(latestRec.FFileIndex, stateRec.FFileIndex);
    const TAnswerResult& rec = choseLatest ? latestRec : stateRec;
    WriteLog(m_env.log, lt_Debug, kSrc,
             std::string("恢复作答记录：") + (choseLatest ? "Quest" : "status") + " " +
                 std::to_string(rec.FFileIndex));

    // Restores one question from the record's current position: text, mark, finished flags and
    // recording index. The position advances even when the paper has no answer object for the
    // question, which keeps the following answers in step.
    const auto restoreOne = [&](TQuestion& q, bool sub) -> bool {
        TQuestionAnswer* a = paperAnswer.FindAnswer(q.QuestionKey());
        std::string text = rec.GetAnswer(ansCount);
        const int k = q.QuestionType;
        if ((k >= 1 && k <= 4) || k == 9 || k == 10) {
            // Only external questions carry an option order; for others the order is empty and the
            // letters stay as recorded.
            const auto* e = dynamic_cast<const TExternalQuestion*>(&q);
            text = qx_getRandomAnswer(e ? e->OptionOrders : std::string(), text, q);
        }
        const std::string id = sub && !q.subquestionid.empty() ? q.subquestionid : q.QuestionID;
        // For a repeated id the map keeps the first text, while the question's own answer object
        // still gets its own text.
        if (!dicAns.emplace(id, text).second) WriteLog(m_env.log, lt_Error, kSrc, "重复的试题：" + id);
        if (a) {
            a->StuAnswer = text;
            a->StuAnswer2 = text;
        }
        if (rec.GetQuestionMark(ansCount)) {
            if (a) a->Mark = 1;
            q.QMark = 1;
        }
        // In type 4 the "$" signs are separators and no answer: "$$" counts as unfinished, "$x" as
        // finished.
        q.QFinish = k == 4 ? !ReplaceAll(text, "$", "").empty() : !text.empty();
        q.QFinish2 = text == "A";
        if (resumeQuestionId.empty() && (!q.QFinish || !q.QFinish2)) resumeQuestionId = id;
        if (!qx_StuAnswerIndexFile(q, id, paperAnswer, indexFiles)) return false;
        ++ansCount;
        return true;
    };
    for (const auto& part : paper.ClassifyList) {
        if (!part) continue;
        const auto order = paper.OrderList.find(part->ID);
        if (order == paper.OrderList.end()) continue;
        for (int index : order->second) {
            // An index outside the question list is passed over without using up a position in the
            // record.
            if (index < 0 || index >= static_cast<int>(paper.QuestionList.size())) continue;
            TQuestion* q = paper.QuestionList[static_cast<size_t>(index)].get();
            if (!q) continue;
            // A type 7 question takes no position itself; its sub-questions take one each. If the
            // object is of another class it is restored as a single question.
            auto* comp = q->QuestionType == 7 ? dynamic_cast<TCompagesQuestion*>(q) : nullptr;
            if (comp) {
                for (auto& subQ : comp->SubQuestionList)
                    if (subQ && !restoreOne(*subQ, true)) return false;
            } else if (!restoreOne(*q, false)) {
                return false;
            }
        }
    }
    // The session is written from here on, after the last point at which this routine returns
    // false.
    s.qx_dicAns = dicAns;
    // The answer log takes over the chosen record's index. A later restore picks the newer record
    // by this index, so the numbering must not fall behind it.
    m_env.answerLog->SetCurrentFileIndex(rec.FFileIndex);
    s.G_LastGroupIdOnBreak = rec.FCurGroupId;

    wholeLeft = rec.FWholeTimeLeft;
    const auto& tk = s.g_LocalParam.TkConfigInfo();
    if (s.bHasKYExamModule && tk && (tk->PaperType == 1 || tk->PaperType == 2))
        wholeLeft = qx_ky_lefttime(resumeQuestionId, rec.FWholeTimeLeft);
    WriteLog(m_env.log, lt_Debug, kSrc,
             "考生剩余作答时间：" + std::to_string(stu.LeftTime()) + "秒 " +
                 std::to_string(rec.FWholeTimeLeft) + "秒 " + std::to_string(wholeLeft) + "秒 ");
    // The larger value wins, so the recalculation cannot take time away: 450 against a recorded
    // 380 gives 450, against 500 it gives 500.
    wholeLeft = std::max<int>(wholeLeft, rec.FWholeTimeLeft);
    // With zero or less the examinee's present time is left alone instead of ending the exam at
    // once.
    if (wholeLeft > 0) {
        stu.Set_LeftTime(wholeLeft);
        WriteLog(m_env.log, lt_Debug, kSrc, "考生剩余作答时间：" + std::to_string(stu.LeftTime()) + "秒");
    }

    // Deals out a list joined with "#" to the paper's parts by position. With "300#120" and three
    // parts, the first gets 300, the second 120 and the third keeps its value; surplus items are
    // ignored, and an empty list changes nothing.
    const auto apply = [&paper](const std::string& joined,
                                const std::function<void(TClassify&, const std::string&)>& set) {
        if (joined.empty()) return;
        const std::vector<std::string> items = SplitStrict(joined, '#');
        for (size_t i = 0; i < items.size() && i < paper.ClassifyList.size(); ++i)
            if (paper.ClassifyList[i]) set(*paper.ClassifyList[i], items[i]);
    };
    // An entry that cannot be read gives the part a time of 0; in the lock list below it leaves
    // the part unlocked.
    apply(rec.GetGroupLeftTimeStr(),
          [](TClassify& c, const std::string& v) { c.ExamTimeLeft = StrToIntDef(Trim(v), 0); });
    apply(rec.GetGroupSampleLeftTimeStr(), [this](TClassify& c, const std::string& v) {
        c.QuestionGroupSampleTime = qx_QuestionGroupSampleTime(c.QuestionGroupSampleTime, v);
    });
    apply(rec.FGroupLock,
          [](TClassify& c, const std::string& v) { c.GroupLock = StrToBoolDef(Trim(v), false); });
    return true;
}

}  // namespace qx

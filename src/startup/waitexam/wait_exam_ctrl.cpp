/*
 * Leads an examinee from login to the started exam. JudgeKsType turns the login mode, the
 * local-restore flag and the exam pack into one working mode, draws or restores the paper
 * accordingly and ends with completionSteps. StartKs or StartKs2 then settles the start, over the
 * room link by a request to the server. That request and VerifyTk take two calls: the first sends
 * and returns false, and the one made after the reply judges it. The methods share the session,
 * the examinee record behind Stu, and m_errMessage, which carries the reason for most refusals.
 */
#include "startup/waitexam/wait_exam_ctrl.h"

#include "base/convert.h"
#include "base/date_range.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_records.h"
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
#include "session/folders/guarded_empty.h"
#include "startup/waitexam/paper_worker.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qx {
namespace {

namespace fs = std::filesystem;

const char* const QX_BoolStr[2] = {"否", "是"};
constexpr const char* kSrc = "TWaitExamCtrl";
constexpr uint8_t kAes = 2;

bool fileExists(const std::string& f) {
    std::error_code ec;
    return fs::is_regular_file(f, ec);
}

std::string fmt(const char* pattern, std::initializer_list<std::string> args) {
    // "%s"/"%d" placeholders filled in order with ready-made texts.
    std::string out;
    auto it = args.begin();
    for (const char* p = pattern; *p; ++p) {
        // Once the arguments are used up, further placeholders are copied as written; surplus
        // arguments are ignored. "%d秒" with "90" gives "90秒".
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && it != args.end()) {
            out += *it++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string str(int64_t v) { return std::to_string(v); }

}  // namespace

// ---------------- controller ----------------

TWaitExamCtrl::TWaitExamCtrl(TWaitExamEnv env) : m_env(std::move(env)) { m_env.Require(); }
TWaitExamCtrl::~TWaitExamCtrl() = default;

// Creates the record on first use, so callers need no null check. The session owns it, and a
// reference lasts only as long as the session keeps that same record.
TStuExamInfo& TWaitExamCtrl::Stu() const {
    auto& s = S();
    if (!s.g_StuExamInfo) s.g_StuExamInfo = std::make_shared<TStuExamInfo>();
    return *s.g_StuExamInfo;
}

// The cancel flag is a local that is dropped afterwards, so a listener cannot stop the work
// through these reports.
void TWaitExamCtrl::progress(const std::string& text, int position) {
    if (!onProgress) return;
    bool cancel = false;
    onProgress(text, position, 100, cancel);
}

// quit may be unset or may return, so callers still have to return false themselves after this.
void TWaitExamCtrl::fatal(const std::string& text, int seconds) {
    WriteLog(m_env.log, lt_Error, kSrc, text);
    m_env.P().ShowDelayMsg(text, seconds, true);
    if (m_env.quit) m_env.quit();
}

// Writes to the paper, despite its name: the examinee's exam length, in minutes, replaces the
// paper's own time. leftTimeAfterDraw turns such minutes into seconds.
void TWaitExamCtrl::GetPaperTestTime(TPaper& paper) { paper.Set_Testtime(Stu().ExamLength); }

// The folder text is made once and put into every question. Without a configuration it is built
// from empty settings and the student number.
void TWaitExamCtrl::FitQuestDesript(TPaper& paper) {
    TQXConfig* cfg = m_env.config;
    const std::string text =
        QX_FitQuestFolderText(cfg ? cfg->StuDirectoryDisk() : "", cfg ? cfg->VirtualDisk() : "",
                              cfg ? cfg->StuRealDir() : "", Stu().StundentNo);
    for (auto& q : paper.QuestionList)
        if (q) q->questiondescription = QX_FitQuestDescription(q->questiondescription, text);
}

// Has to run before any draw, since the builder gets its bank, cipher, settings and log only here.
// JudgeKsType calls it once per pass, after checking that there is a builder.
bool TWaitExamCtrl::setUpBuilder(IBuilderPaper& builder) {
    auto& s = S();
    builder.Set_Bal(m_env.Bank().TKBal(false, onProgress));
    builder.Set_Encrypt(m_env.encrypt);
    builder.Set_QXConfig(m_env.config);
    builder.Set_LogService(m_env.log);
    builder.Set_DB_TableInfo(m_env.tableInfo.get());
    // Without a server configuration (the launcher writes none) the practice package's record
    // has the defaults of a package record.
    TTKData tk;
    tk.TKName = CN_TkDataDefaultName;
    tk.CompressType = CN_TkDataDefaultCompressType;
    tk.CompressPass = CN_TkDataDefaultCompressPass;
    tk.DBConnectString = CN_TkDataDefaultConnect;
    tk.BaseKey = CN_TkDataDefaultBaseKey;
    tk.Encrypt = CN_TkDataDefaultEncrypt;
    // The server's entry replaces the whole default record, not single fields. A bank number that
    // is not in the list leaves the defaults in force.
    if (const auto& svr = s.g_LocalParam.ConfigSvrInfo()) {
        auto it = svr->m_TkList.find(s.g_LocalParam.SvrTKNum());
        if (it != svr->m_TkList.end()) tk = it->second;
    }
    builder.Set_TK_DATA_Info(tk);
    return true;
}

// ---------------- JudgeKsType ----------------

std::string TWaitExamCtrl::examineeFolder() {
    // An empty result means there is no folder, and the callers test for it before they touch the
    // disk.
    if (!m_env.config) return {};
    return TExamineeFolders{.dataFolder = m_env.config->ClientDataPath(), .admissionNo = Stu().PermitCardID}
        .Path(TExamineeFolder::Examinee);
}

// Tells whether the local files suffice to restore the exam. Besides the answer, it logs what is
// missing and, for a normal login without the synchronous start, shows the examinee a message and
// restores the desktop, so it is more than a plain query.
bool TWaitExamCtrl::QX_CheckLocalStuPath() {
    TStuExamInfo& stu = Stu();
    auto& s = S();
    // The answer files live in the admission number's folder, where the session and the views
    // write them; the log lines name the examinee by student number.
    const std::string dir = examineeFolder();
    if (dir.empty()) return false;
    // The latest record or its backup, and the state record or one of its backups.
    const std::vector<std::string> records = AnswerRecordNames(".qtx");
    // Relies on the order in which AnswerRecordNames lists its names: 0 and 1 are the latest
    // record and its backup, 2 to 4 the state record and its backups. One existing file is enough
    // for a group, but all three groups must be met.
    const std::vector<std::vector<std::string>> groups = {
        {"Paper.qtx"}, {records[0], records[1]}, {records[2], records[3], records[4]}};
    bool ok = true;
    // Goes on after a miss, so that the log names every group that is absent and not just the
    // first.
    for (const auto& group : groups) {
        bool found = false;
        for (const auto& name : group) found = found || fileExists(ResolveCaseInsensitive(dir, name));
        if (!found) {
            WriteLog(m_env.log, lt_Error, kSrc,
                     fmt("考生%s本地恢复失败：本地文件不存在：%s", {stu.StundentNo, group.front()}));
            ok = false;
        }
    }
    if (ok) return true;
    if (stu.KSMode == ksResume || stu.KSMode == ksTransfer) {
        WriteLog(m_env.log, lt_Debug, kSrc,
                 fmt("考生%s本地恢复失败，从监考端下载断点数据断点续考", {stu.StundentNo}));
    } else if (stu.KSMode == ksNormal && m_env.syncStartExam) {
        WriteLog(m_env.log, lt_Debug, kSrc, fmt("考生%s本地没有作答文件，将进行抽卷", {stu.StundentNo}));
    } else if (stu.KSMode == ksNormal) {
        m_env.P().ShowDelayMsg(fmt("考生%s本地恢复失败，请在监考端做重置处理", {stu.StundentNo}), 60, true);
        if (m_env.restoreDesktop) m_env.restoreDesktop();
    }
    (void)s;
    return false;
}

// Settles stu.bLocalRestore and leaves the folder ready. It returns true even when a step fails,
// since failures here are logged and do not stop the start; what the caller goes by is the flag.
bool TWaitExamCtrl::examRoomFolders(bool checked) {
    TStuExamInfo& stu = Stu();
    if (!m_env.config) return true;
    const std::string up = ExcludeTrailingPathDelimiter(examineeFolder());
    if (up.empty()) return true;
    try {
        std::error_code ec;
        // Only a folder that already exists is judged, backed up and emptied; for a new examinee
        // it is simply created further down.
        if (fs::is_directory(up, ec)) {
            if (m_env.way.FromExamPack()) {
                // A re-exam pack restores only an examinee whose answering had started; any other
                // pack restores a fresh login (mode 0) whose folder is already there.
                const TExamPackRecord& pack = Pack();
                if (pack.reexam)
                    stu.bLocalRestore = QX_CheckLocalStuPath() && checked &&
                                        fileExists(up + "/" + stu.PermitCardID + "_exampack.ini") &&
                                        pack.ExamPack > 0;
                else stu.bLocalRestore = stu.KSMode == ksNormal;
            }
            // The folder is emptied below only once its backup copy is made.
            const bool backedUp = m_env.restore.backupUpPath && m_env.restore.backupUpPath(*this);
            if (!backedUp) WriteLog(m_env.log, lt_Error, kSrc, "备份考生作答目录失败：" + up);
            // Outside a pack, only the synchronous start looks for a local restore by itself, and
            // only in the three modes that would otherwise draw a new paper. Both the local files
            // and the paper check must agree.
            if (!stu.bLocalRestore && m_env.syncStartExam && !m_env.way.FromExamPack() &&
                (stu.KSMode == ksNormal || stu.KSMode == ksInitResume || stu.KSMode == ksReExam))
                stu.bLocalRestore = QX_CheckLocalStuPath() && checked;
            // A local restore reads the files in this folder, so they must stay. The next subject
            // of a running exam keeps them as well.
            if (!stu.bLocalRestore && stu.KSMode != ksNextSubject) {
                WriteLog(m_env.log, lt_Debug, kSrc, "初始化考生作答目录");
                // Emptied only through a copy that holds every file (the one just made, or a new one).
                std::string error;
                const TEmptyResult r =
                    EmptyAfterBackup(m_env.F(),
                                     ExamineeFolderGuard(m_env.config->ClientDataPath(), stu.PermitCardID,
                                                         FormatDateTime("yyyymmdd_hhnnss", m_env.C().Now())),
                                     &error);
                if (r == TEmptyResult::NotBackedUp)
                    WriteLog(m_env.log, lt_Error, kSrc, "考生作答目录未能备份，不清除：" + up + " " + error);
                else if (r == TEmptyResult::DeleteFailed)
                    WriteLog(m_env.log, lt_Error, kSrc, "初始化考生作答目录失败：" + up + " " + error);
            }
        }
        // Also covers the examinee who had no folder yet. An existing directory is no error for
        // this call.
        fs::create_directories(up, ec);
        if (ec) WriteLog(m_env.log, lt_Error, kSrc, "创建考生作答目录失败：" + up + " " + ec.message());
        if (m_env.restore.backupAnswerFolders && !m_env.restore.backupAnswerFolders(*this))
            WriteLog(m_env.log, lt_Error, kSrc, "备份考生答案目录失败");
    } catch (const std::exception& e) {
        // The housekeeping does not stop the start, but nothing of it goes unreported.
        WriteLog(m_env.log, lt_Error, kSrc, std::string("考生作答目录处理异常：") + e.what());
    }
    return true;
}

// Returns true once a paper is in the session and the completion steps are done. On the way it
// rewrites stu.KSMode twice: first to the mapped working mode, which KSMode0 then records, and
// after the work to ksNormal or ksResume where another mode did the job. A false result normally
// leaves its reason in m_errMessage; an examinee who closes the paper choice leaves none.
bool TWaitExamCtrl::JudgeKsType() {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    WriteLog(m_env.log, lt_Debug, kSrc, "TWaitExamCtrl.JudgeKsType in " + stu.PermitCardID);
    m_errMessage.clear();
    m_drawn.reset();
    bool result = false;
    // Without records to write there are no examinee folders, so the name check, the paper check
    // and the disk preparation below are passed over.
    const bool epaper = !m_env.way.WritesRecords();
    // The examinee's numbers name folders of the exam-room path: refused before any is touched.
    if (!epaper && (!IsPlainName(stu.PermitCardID) || !IsPlainName(stu.StundentNo))) {
        m_errMessage = "考生编号不能作为文件夹名：“" + stu.PermitCardID + "”";
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    // The virtual-disk file of modes 1, 2, 6, 7 and 8 goes when their work ends, also by error.
    bool removeDisk = false;
    struct TDiskGuard {
        TWaitExamCtrl* self;
        bool* armed;
        // Runs at every exit from here on and reads the flag through the pointer, so a mode can
        // arm it at any point. The error_code form matters: an exception leaving a destructor
        // would end the program.
        ~TDiskGuard() {
            if (!*armed || !self->m_env.config) return;
            const std::string disk = TExamineeFolders{.dataFolder = self->m_env.config->ClientDataPath(),
                                                      .studentNo = self->Stu().StundentNo}
                                         .Path(TExamineeFolder::DiskFile);
            std::error_code ec;
            if (!disk.empty()) fs::remove(disk, ec);
        }
    } diskGuard{this, &removeDisk};
    try {
        bool checked = false;
        std::string checkMsg;
        if (!epaper) {
            // Without a checkPaper callback the paper counts as unchecked, which rules out the
            // local restores that depend on it.
            checked = m_env.restore.checkPaper ? m_env.restore.checkPaper(*this, checkMsg) : false;
            // A first value for a pack. It stands when the examinee has no folder yet;
            // examRoomFolders replaces it when the folder exists.
            if (m_env.way.FromExamPack()) stu.bLocalRestore = (stu.KSMode == ksResume);
            examRoomFolders(checked);
        }
        m_env.Link().AddToLogRecList(50, stu.ModuleName, m_env.C().Now());

        if (!m_env.builder) {
            m_errMessage = "获取抽卷接口失败！";
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        }
        setUpBuilder(*m_env.builder);

        if (m_env.config) {
            // The bank's display and shuffling settings must reach the configuration before the
            // draw, because the builder works with that same object.
            if (const auto& tk = s.g_LocalParam.TkConfigInfo())
                m_env.config->UpdateTKConfigParam(tk->PaperShowWay, tk->AnzControlWay, tk->QuestionConfuse,
                                                  tk->QuestypeConfuse, tk->ChoiseConfuse,
                                                  tk->QuestionTimeWay);
            m_env.config->SetStuDirectoryDisk("real");
        }
        const auto logModes = [&] {
            WriteLog(m_env.log, lt_Debug, kSrc,
                     fmt("本地恢复=%s 考试模式=%d %d",
                         {QX_BoolStr[stu.bLocalRestore ? 1 : 0], str(stu.KSMode), str(stu.KSMode0)}));
        };
        logModes();

        // Mode mapping.
        const bool normalLike =
            stu.KSMode == ksNormal || stu.KSMode == ksInitResume || stu.KSMode == ksReExam;
        // From here the login mode becomes the working mode. The examinee is stopped rather than
        // given a new paper when a restore was asked for but its files are not sound.
        if (stu.bLocalRestore && normalLike) {
            // A local restore asked for in modes 0, 3 and 4 needs a sound paper file and the local files.
            std::string msg;
            // The reason from the paper check, if there is one, comes first and the general text
            // follows after a blank line.
            if (!checked)
                msg = (checkMsg.empty() ? std::string() : checkMsg + "\r\n\r\n") + kLocalRestoreFailed;
            else if (!QX_CheckLocalStuPath()) msg = kLocalRestoreFailed;
            if (!msg.empty()) {
                m_errMessage = msg;
                fatal(msg, 60);
                return false;
            }
            stu.KSMode = ksLocalRestore;
            if (m_env.way.FromExamPack()) s.G_ResetDelTime = 0;
        } else if (stu.bLocalRestore && (stu.KSMode == ksResume || stu.KSMode == ksTransfer)) {
            if (m_env.way.FromExamPack()) {
                // The records belong to an earlier subject than the current one, for example 1
                // against 2, so there is no paper of subject 2 to restore and one is drawn.
                // Otherwise the resume mode stays.
                if (Pack().PaperOrderID < packCurrentOrder()) stu.KSMode = ksResumeDraw;
            } else if (QX_CheckLocalStuPath() && checked) {
                stu.KSMode = ksLocalRestore;
            }
        } else if (!stu.bLocalRestore && (stu.KSMode == ksResume || stu.KSMode == ksTransfer) &&
                   m_env.way.FromExamPack()) {
            // The examinee's answers belong to another subject of the pack than the one logged in.
            const int recorded = Pack().PaperOrderID, current = packCurrentOrder();
            // With 1 recorded and 2 current, a paper for subject 2 is drawn. With 2 recorded and 1
            // current, the pack is moved to subject 2 and the resume goes on there; if the pack
            // lacks it, the start is refused. Equal numbers change nothing.
            if (recorded < current) {
                stu.KSMode = ksResumeDraw;
            } else if (current < recorded && !movePackTo(recorded)) {
                m_errMessage = "离线考试包中没有考生作答的科目：" + str(recorded);
                WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
                return false;
            }
        }
        // Taken after the mapping and before the work, because KSMode is overwritten below.
        // StartKs and lateDeduction look here to tell a redraw from a plain new login.
        stu.KSMode0 = stu.KSMode;
        logModes();

        const int mode = stu.KSMode;
        // Used when the callbacks that a restoring mode needs have not been supplied.
        const auto unbound = [&] {
            m_errMessage = "本考生端不能恢复中断的试卷（" + GetKsModeName(mode, stu.bLocalRestore) + "）。";
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        };
        // A message set by the failing callback wins; the fallback fills in only when there is
        // none, which works because m_errMessage was cleared on entry.
        const auto failed = [&](const std::string& fallback) {
            if (m_errMessage.empty()) m_errMessage = fallback;
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        };
        switch (mode) {
        case ksNormal:
        case ksInitResume:
        case ksReExam: {
            progress("初始化考生作答盘", 55);
            // A missing prepareAnswerDisk callback counts as a failure too, so an exam that writes
            // records is not started without its answer disk.
            if (!epaper && !(m_env.prepareAnswerDisk && m_env.prepareAnswerDisk())) {
                m_errMessage = "初始化考生作答盘失败！";
                WriteLog(m_env.log, lt_Error, kSrc, "初始化考生作答盘失败,抽卷中断退出！ ");
                m_env.P().ShowDelayMsg("初始化考生作答盘失败，请点击确定后重新启动考生端。", 60, true);
                if (m_env.restoreDesktop) m_env.restoreDesktop();
                return false;
            }
            progress("开始抽卷", 95);
            if (!drawPaper(true, false)) return false;
            result = true;
            break;
        }
        case ksResume:
        case ksTransfer: {
            if (!m_env.restore.prepareFromServer || !m_env.restore.restoreFromServer) return unbound();
            bool prepared = false;
            const bool ok = m_env.restore.prepareFromServer(*this, mode, prepared);
            // Copied before ok is tested, so that a preparation which made the disk file and then
            // failed still has it removed on return.
            removeDisk = prepared;
            if (!ok) return failed("初始化考生作答盘失败！");
            if (!m_env.restore.restoreFromServer(*this, mode)) return failed("恢复试卷失败！");
            result = true;
            break;
        }
        case ksLocalRestore: {
            if (!m_env.restore.restoreLocal) return unbound();
            // Armed before the restore begins, so a failure or an exception part-way also removes
            // the file.
            removeDisk = true;
            if (!m_env.restore.restoreLocal(*this)) return failed("本地恢复失败！");
            // The rest of the run treats the examinee as resumed; KSMode0 still shows that the
            // restore was local.
            stu.KSMode = ksResume;
            result = true;
            break;
        }
        case ksResumeDraw: {
            if (!m_env.restore.prepareFromServer) return unbound();
            bool prepared = false;
            const bool ok = m_env.restore.prepareFromServer(*this, mode, prepared);
            removeDisk = prepared;
            if (!ok) return failed("初始化考生作答盘失败！");
            if (!drawPaper(false, false)) return false;
            // Changed only after the draw, because leftTimeAfterDraw reads KSMode and must still
            // see ksResumeDraw to give the remaining time instead of the full one.
            stu.KSMode = ksNormal;
            result = true;
            break;
        }
        case ksNextSubject: {
            removeDisk = true;
            if (!drawPaper(false, true)) return false;
            stu.KSMode = ksNormal;
            result = true;
            break;
        }
        case ksHanded:
            // There is no paper to open for an examinee who has handed in.
            m_errMessage = "考生已交卷，不能再次进入考试。";
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        default:
            m_errMessage = "不能识别的考试模式：" + str(mode);
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            return false;
        }
        // Common to all modes that got this far. It needs the paper already in the session, so it
        // must stay behind the switch.
        if (!completionSteps()) return false;
    } catch (const std::exception& e) {
        m_errMessage = std::string("抽卷异常：") + e.what();
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    WriteLog(m_env.log, lt_Debug, kSrc, "TWaitExamCtrl.JudgeKsType out ");
    return result;
}

// ---------------- drawing ----------------

bool TWaitExamCtrl::choosePaperFromList(bool withChoice) {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    auto bal = m_env.Bank().TKBal(false, {});
    // No bank or an empty list is no refusal: the draw goes on with the ids already held, and
    // buildByTactic's result decides.
    if (!bal) return true;
    auto papers = bal->TK_GetPaperList();
    if (!papers || papers->IsEmpty()) return true;
    papers->First();
    if (withChoice) {
        // Prepares the command line for a restart by replacing its second word: "exam.exe Start 5"
        // becomes "exam.exe CallByExamStudent 5". A line of one word is kept as it is.
        if (m_env.commandLine) {
            const std::string line = m_env.commandLine();
            std::vector<std::string> args = SplitDelimited(line, ' ');
            std::string restart = line;
            if (args.size() > 1) {
                const size_t at = line.find(args[1]);
                if (at != std::string::npos)
                    restart = line.substr(0, at) + "CallByExamStudent" + line.substr(at + args[1].size());
            }
            s.qx_sRestartParam = restart;
        }
        stu.ModuleName = m_env.Bank().ModuleName(papers->FieldByName("moduleid").AsString());
        if (papers->RecordCount() > 1) {
            // Tactic 1 draws by paper id, so the likeliest paper can be built while the examinee
            // is still looking at the list.
            if (m_env.builder && s.g_LocalParam.StuPaperTactic().Tactic == 1) {
                // The paper the window offers first: the one the command line named, else the first.
                std::string offered = papers->FieldByName("paperid").AsString();
                for (; !s.qx_sPaperIDParam.empty() && !papers->Eof(); papers->Next())
                    if (papers->FieldByName("paperid").AsString() == s.qx_sPaperIDParam) {
                        offered = s.qx_sPaperIDParam;
                        break;
                    }
                // The search left the cursor on the match or past the end; the window is to start
                // from the first paper.
                papers->First();
                buildAhead(*m_env.builder, offered);
            }
            // Closing the window without a choice asks the program to quit and sets no error
            // message, as nothing has failed.
            if (!m_env.Windows().SelectPaper(*papers)) {
                WriteLog(m_env.log, lt_Debug, kSrc, "未选择试卷，退出");
                if (m_env.quit) m_env.quit();
                return false;
            }
        }
    }
    // The ids come from the row the data set now stands on: the one left current by the choice
    // window, or the first when there was no choice.
    stu.ModuleID = papers->FieldByName("moduleid").AsString();
    s.g_LocalParam.StuPaperTactic().PaperID = papers->FieldByName("paperid").AsString();
    return true;
}

// Tactics 0 and 2 draw from a module, 1 takes the paper with a given id. For other values
// StuModeID decides between the examinee's own paper or parameter number and the module in
// StuModule. The result is null when the builder has no paper to give.
std::unique_ptr<TPaper> TWaitExamCtrl::buildByTactic(IBuilderPaper& builder) {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    TStuPaperTactic& t = s.g_LocalParam.StuPaperTactic();
    const int chcId = s.g_LocalParam.SvrChCID();
    // Every progress report only keeps the window responsive; the builder's texts are not shown.
    const TProgressFunc self = [](const std::string&, int, int, bool&) {};
    // A paper built while the choice window was up serves when it is the one chosen.
    std::unique_ptr<TPaper> ahead = takeBuiltAhead(t.Tactic == 1 ? t.PaperID : std::string());
    if (t.Tactic == 0 || t.Tactic == 2) {
        const std::string module = t.Tactic == 0 ? stu.ModuleID : t.ModuleID;
        TPaperWorker worker(self);
        // The worker gets copies of the number and the module and a plain pointer to the builder,
        // so it does not read the session. The builder must stay alive and unused elsewhere until
        // Wait has returned.
        IBuilderPaper* b = &builder;
        worker.Start([b, chcId, module](const TProgressFunc& p) {
            TPaperWorkResult r;
            r.paper = b->GetPaperInfo(chcId, module, p, 2);
            return r;
        });
        worker.Wait(-1, m_env.C());
        return worker.TakeResult().paper;
    }
    // When the examinee picked another paper than the one built ahead, ahead is null and the
    // chosen one is built now.
    if (t.Tactic == 1) return ahead ? std::move(ahead) : builder.GetPaperByPaperID(t.PaperID, self);
    if (t.StuModeID == "1") {
        // StuPaperID has two readings: with a nonzero StuGetPaperType it is a parameter number,
        // and text that is no number becomes 0; otherwise it is a paper id.
        if (t.StuGetPaperType != 0) return builder.GetPaperByParamID(StrToIntDef(t.StuPaperID, 0), self);
        return builder.GetPaperByPaperID(t.StuPaperID, self);
    }
    return builder.GetPaperInfo(chcId, t.StuModule, self, 2);
}

bool TWaitExamCtrl::drawPaper(bool withChoice, bool nextSubject) {
    TStuExamInfo& stu = Stu();
    IBuilderPaper& builder = *m_env.builder;
    // The bank given by setUpBuilder is replaced and the answer log moved on before the draw, so
    // that the new paper comes from and belongs to the next subject.
    if (nextSubject) {
        builder.Set_Bal(m_env.Bank().TKBal(true, onProgress));
        Required(m_env.answerLog, "TWaitExamEnv.answerLog").StartNextSubject();
    }
    builder.SetExamLength(stu.ExamLength);
    // Over the room link no list is offered and the ids already in the session are used.
    if (!m_env.way.RoomLink() && !choosePaperFromList(withChoice)) return false;

    std::unique_ptr<TPaper> paper = buildByTactic(builder);
    if (!paper) {
        m_errMessage = kDrawFailed;
        // The builder's own explanation goes to the log only; the examinee gets the general text.
        const std::string why = builder.GetLastErrorString();
        WriteLog(m_env.log, lt_Error, kSrc, " 抽卷接口返回的paper为nil " + why);
        return false;
    }
    finishDrawnPaper(std::move(paper), nextSubject);
    return true;
}

void TWaitExamCtrl::finishDrawnPaper(std::unique_ptr<TPaper> paper, bool nextSubject) {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    // The ids are copied while paper is still held here, as it is moved into the bundle below.
    stu.PaperID = paper->PaperID;
    stu.ParamID = paper->ParamID;
    if (!nextSubject) progress("抽取素材中", 98);
    m_env.Bank().ClearResourceFiles();
    if (!nextSubject) progress("抽卷成功！可以开始考试！", 100);
    auto bundle = s.g_LocalParam.StuPaper();
    if (!bundle) {
        bundle = std::make_shared<TStuPaper>();
        s.g_LocalParam.SetStuPaper(bundle);
    }
    // The bundle takes over the paper, and the answers are then created from it, so these two
    // calls cannot change places. The bundle itself is made at the first draw and reused
    // afterwards.
    bundle->Set_Paper(std::move(paper));
    bundle->CreatePaperAnswerWithPaperInfo();
    if (nextSubject) {
        // A left time of 0 is taken as not set, and the stored second value is used instead. This
        // path returns without leftTimeAfterDraw, so the time carried over is not recalculated.
        if (stu.LeftTime() == 0) stu.Set_LeftTime(stu.LeftTime1());
        WriteLog(m_env.log, lt_Debug, kSrc, fmt("考生剩余作答时间：%d秒", {str(stu.LeftTime())}));
        if (onProgress) progress("抽卷成功！可以开始考试！", 100);
        return;
    }
    leftTimeAfterDraw(stu.KSMode);
}

// Sets the seconds left according to the mode and to whether a pack is used. In the modes not
// named here the time already in the record stands and is only logged.
void TWaitExamCtrl::leftTimeAfterDraw(int mode) {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    TPaper* paper = s.g_LocalParam.StuPaper() ? s.g_LocalParam.StuPaper()->Paper() : nullptr;
    // Testtime is in minutes: 90 gives 5400 seconds. Without a paper it is 0.
    const int examSeconds = paper ? paper->Testtime() * 60 : 0;
    // The first subject gets the paper's full time, a later one the time stored in LeftTime1.
    if (mode == ksResumeDraw) stu.Set_LeftTime(stu.OrderID < 2 ? examSeconds : stu.LeftTime1());
    if (m_env.way.FromExamPack() && (mode == ksNormal || mode == ksInitResume || mode == ksReExam))
        stu.Set_LeftTime(examSeconds);
    if (m_env.way.FromExamPack() && mode == ksResumeDraw) {
        // The answers so far have used some of the time: the records say how much is left. When
        // none of them loads, the time set above stays (a missing record never ends the exam).
        const int left = qtxLeftTime();
        // 0 is a real answer here, meaning the time is used up; only a negative number says that
        // no record could be read.
        if (left >= 0) {
            stu.Set_LeftTime1(left);
            stu.Set_LeftTime(left);
        } else {
            WriteLog(m_env.log, lt_Error, kSrc, "从QTX获取剩余时间失败，按试卷时间作答");
        }
    } else if (mode == ksInitResume) {
        // With 5400 seconds and a reset deduction of 300, both left times become 5100. For a pack
        // the 5400 was set just above; otherwise it is what the record already held.
        stu.Set_LeftTime(stu.LeftTime() - s.G_ResetDelTime);
        stu.Set_LeftTime1(stu.LeftTime());
        WriteLog(
            m_env.log, lt_Debug, kSrc,
            "考生剩余作答时间：" + str(stu.LeftTime()) + "秒，重置扣时间 " + str(s.G_ResetDelTime) + " 秒 ");
        return;
    }
    WriteLog(m_env.log, lt_Debug, kSrc, fmt("考生剩余作答时间：%d秒", {str(stu.LeftTime())}));
}

// ---------------- start request and heartbeat ----------------

bool TWaitExamCtrl::StartKs() {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    // Without the room link the start is settled here at once. A pack takes the start time from
    // the program's own clock; practice and preview runs get a fixed time.
    if (!m_env.way.RoomLink()) {
        if (m_env.way.FromExamPack()) {
            stu.dtServerStartTime = m_env.C().Now();
            stu.serverstarttime = FormatDateTime("yyyymmddhhnnss", stu.dtServerStartTime);
            // Computed afresh from the exam length, so a reset deduction already made by
            // leftTimeAfterDraw is not taken twice: 90 minutes less 300 seconds is 5100 both
            // times. KSMode0 is tested too, because a redraw has turned KSMode into ksNormal by
            // now.
            if (!stu.bLocalRestore && stu.KSMode != ksResume && stu.KSMode != ksTransfer &&
                stu.KSMode != ksResumeDraw && stu.KSMode0 != ksResumeDraw)
                stu.Set_LeftTime(stu.ExamLength * 60 - s.G_ResetDelTime);
        } else {
            stu.Set_LeftTime(m_env.way.StartedByLauncher() ? kLauncherExamSeconds : kPreviewExamSeconds);
        }
        return true;
    }
    if (m_env.syncStartExam) return StartKs2();
    return startExamRoom(false);
}

bool TWaitExamCtrl::StartKs2() {
    if (!m_env.way.RoomLink()) {
        Stu().Set_LeftTime(m_env.way.StartedByLauncher() ? kLauncherExamSeconds : kPreviewExamSeconds);
        return true;
    }
    return startExamRoom(true);
}

// Takes the seconds of a late login off the exam time, for a fresh login in exam mode with the
// setting switched on. It returns true in every case, so it cannot refuse a start.
bool TWaitExamCtrl::lateDeduction(bool second) {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    TQXConfig* cfg = m_env.config;
    // The synchronous start goes by the mode as mapped, so an examinee whose paper was drawn again
    // after an interruption is not charged as a new login.
    const int mode = second ? stu.KSMode0 : stu.KSMode;
    if (!cfg || !SameText(cfg->KSMode(), "Exam") || !cfg->IfLateDiffTime() || mode != 0) return true;
    const std::string op = second ? "StartKs2" : "StartKs";
    if (s.G_LoginTime > stu.dtServerStartTime) {
        // The times are counted in days, hence the factor 86400. The small addition makes up for
        // rounding: 299.9999995 seconds would otherwise be cut to 299 instead of 300.
        const int64_t late =
            static_cast<int64_t>(std::floor((s.G_LoginTime - stu.dtServerStartTime) * 86400.0 + 1e-6));
        if (late > 0) {
            WriteLog(m_env.log, lt_Debug, kSrc, fmt("扣时间前考生剩余作答时间：%d秒", {str(stu.LeftTime())}));
            // Limited to the time left: with 5400 seconds left, 300 late leaves 5100 and 6000 late
            // leaves 0.
            int64_t deduction = std::min<int64_t>(stu.LeftTime(), late);
            // The login is measured against the start once; a later subject is not charged for it
            // again.
            if (stu.OrderID > 1) deduction = 0;
            s.G_LateDelTime = static_cast<int>(deduction);
            stu.Set_LeftTime(stu.LeftTime() - static_cast<int>(deduction));
            stu.Set_LeftTime1(stu.LeftTime());
            WriteLog(m_env.log, lt_Debug, kSrc,
                     fmt("TWaitExamCtrl.%s 准考证号：%s，迟到%d秒，迟到扣时间%d秒",
                         {op, stu.PermitCardID, str(late), str(deduction)}));
            WriteLog(m_env.log, lt_Debug, kSrc, fmt("扣时间后考生剩余作答时间：%d秒", {str(stu.LeftTime())}));
        } else {
            WriteLog(m_env.log, lt_Debug, kSrc, stu.PermitCardID + "，迟到扣时间 0 秒 ");
        }
    } else {
        WriteLog(m_env.log, lt_Debug, kSrc, stu.PermitCardID + "，登录未迟到，不扣时间");
    }
    return true;
}

// Returns false while waiting, on a timeout and on a refusal; true comes only from
// judgeStartReply. m_startSentAt tells the calls apart: empty means send, set means look for the
// reply.
bool TWaitExamCtrl::startExamRoom(bool second) {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    const std::string op = second ? "TWaitExamCtrl.StartKs2 " : "TWaitExamCtrl.StartKs ";
    try {
        if (!m_env.protocol || !m_env.dataModule) {
            m_errMessage = "与监考机通信失败，请确认监考员是否开启监考服务！";
            return false;
        }
        IClock& clock = m_env.C();
        IDataModule* dm = m_env.dataModule;
        // The request goes out and the call returns; the reply moves the caller on (replyCame), and
        // the call after it judges the reply.
        if (m_startSentAt) {
            if (!dm->GetPack(107)) {
                if (clock.TickCount() - *m_startSentAt < static_cast<uint32_t>(kStartReplyWaitMs))
                    return false;
                m_startSentAt.reset();
                // The next request's wait must not take this one's late reply.
                m_env.protocol->AbandonRequest(507);
                m_errMessage = "请求开考超时！";
                return false;
            }
            // Cleared before the judging, so that after a refusal the next call sends a new
            // request.
            m_startSentAt.reset();
            return judgeStartReply(second, op);
        }
        // Drops a reply left from earlier, which the next call would take for the answer to this
        // request.
        dm->DeletePack(107);
        // 0 stands for not yet asked. The time of the first request is kept and sent again with
        // each repeat.
        if (m_env.examReqTime && *m_env.examReqTime == 0) *m_env.examReqTime = clock.TickCount();
        const uint32_t reqTime = m_env.examReqTime ? *m_env.examReqTime : clock.TickCount();
        TPaper* paper = s.g_LocalParam.StuPaper() ? s.g_LocalParam.StuPaper()->Paper() : nullptr;
        m_env.protocol->Send_CMD_507(stu.StundentNo, m_env.deviceId, m_env.computerName, s.G_LocalIP,
                                     paper ? paper->ParamID : 0, paper ? paper->PaperID : "",
                                     paper ? paper->ModuleID : "", "0", m_env.clientVersion, reqTime,
                                     stu.OrderID);
        WriteLog(m_env.log, lt_Debug, kSrc,
                 "Send_CMD_507 StudentNo:" + stu.StundentNo + " DeviceID:" + m_env.deviceId);
        m_startSentAt = clock.TickCount();
        whenReply(107);
    } catch (const std::exception& e) {
        WriteLog(m_env.log, lt_Error, kSrc, std::string("请求开考异常：") + e.what());
        m_env.P().ShowMessageBox(std::string("请求开考异常：") + e.what(), "提示", TMsgIcon::Information);
    }
    return false;
}

// One watcher per reply number at a time, however often an unanswered request is repeated.
void TWaitExamCtrl::whenReply(int cmd) {
    if (!m_watching.insert(cmd).second) return;
    // The reply may come after this controller is gone. The weak pointer is tested before this is
    // touched, so m_alive must live exactly as long as the controller.
    m_env.dataModule->OnReply(cmd, [alive = std::weak_ptr<int>(m_alive), this, cmd](const TTextDict&) {
        if (alive.expired()) return;
        // Erased before replyCame, which may lead straight to another request; with the number
        // still in the set, that request would get no watcher.
        m_watching.erase(cmd);
        if (replyCame) replyCame();
    });
}

bool TWaitExamCtrl::judgeStartReply(bool second, const std::string& op) {
    auto& s = S();
    TStuExamInfo& stu = Stu();
    IClock& clock = m_env.C();
    IDataModule* dm = m_env.dataModule;
    bool result = false;
    try {
        // A copy, so the values stay usable after DeletePack. The caller has already seen that the
        // reply is there.
        const TTextDict reply = *dm->GetPack(107);
        const auto value = [&reply](const char* key) {
            auto it = reply.find(key);
            return it == reply.end() ? std::string() : it->second;
        };
        // A missing or unreadable mark becomes -1 and ends in the default case as a protocol
        // error.
        nStartMark = StrToIntDef(Trim(value("startmark")), -1);
        // The start time becomes a date and a count of late seconds: a number no date can be
        // refuses the reply, as a malformed frame is refused.
        const auto startTime = tryStrToDateTimeValue(value("serverstarttime"));
        // Only a number outside the date range is refused. An empty or non-numeric text passes and
        // becomes start time 0 below.
        if (!startTime && tryStrToFloat(value("serverstarttime"))) {
            WriteLog(m_env.log, lt_Error, kSrc,
                     op + "监考端开考时间超出范围，应答被拒绝：" + value("serverstarttime"));
            m_errMessage = "通讯协议解析失败！";
            dm->DeletePack(107);
            return false;
        }
        stu.dtServerStartTime = startTime.value_or(0);
        stu.serverstarttime = FormatDateTime("yyyymmddhhnnss", stu.dtServerStartTime);
        const std::string pwd = Trim(value("jkypwd"));
        if (pwd.empty()) WriteLog(m_env.log, lt_Error, kSrc, op + "获取监考端密码失败");
        int32_t err = 0;
        // Without a cipher or when decryption fails the password stays empty; this is logged but
        // does not refuse the start.
        stu.jkypwd =
            m_env.encrypt ? m_env.encrypt->Decrypt(kAes, pwd, m_env.invigilatorPasswordKey, err) : "";
        WriteLog(m_env.log, lt_Debug, kSrc,
                 op + (stu.jkypwd.empty() ? "解密监考端密码失败" : "监考端密码获取成功"));
        // Done before the mark is judged, so even a refused request brings the program's clock in
        // line with the server.
        if (auto t = tryStrToDateTimeValue(value("servertime"))) {
            // Only the internal clock follows the server.
            clock.SetNow(*t);
            s.QX_Now = *t;
        }
        s.G_iEPfType = StrToIntDef(value("PfType"), 0);

        switch (nStartMark) {
        case 0: m_errMessage = "非本场次考生"; break;
        // Both marks accept the start, but 11, the automatic one, is known only to the synchronous
        // request; for StartKs it is a protocol error.
        case 1:
        case 11:
            if (nStartMark == 11 && !second) {
                m_errMessage = "通讯协议解析失败！";
                break;
            }
            // The server has accepted but named no start time, so the exam has not begun: the
            // result stays false and the caller has to ask again.
            if (second && stu.dtServerStartTime == 0) {
                WriteLog(m_env.log, lt_Debug, kSrc, "未开考");
                break;
            }
            lateDeduction(second);
            if (second) {
                const bool autoExam = nStartMark == 11;
                m_env.Link().AutoExamFlags(autoExam);
                if (FTkStartTime) *FTkStartTime = stu.dtServerStartTime;
            }
            result = true;
            break;
        case 2: m_errMessage = "未开启开考"; break;
        case 3: m_errMessage = "不能重复开考"; break;
        case 4: m_errMessage = "开考人数超限"; break;
        case 5: m_errMessage = "帐户已被锁定"; break;
        case 6: m_errMessage = "超出开考许可时间"; break;
        case 7: m_errMessage = "已交卷，不能重复考"; break;
        case 8: m_errMessage = "该考生已作初始化处理，请重新登录"; break;
        // These two refusals cannot be cured by asking again, so the message is shown for 30
        // seconds and the desktop given back at once.
        case 12:
        case 13:
            m_errMessage = nStartMark == 12 ? "考生端版本不正确。" : "考生已经在其它电脑上登录。";
            WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
            m_env.P().ShowDelayMsg(m_errMessage, 30, true);
            if (m_env.restoreDesktop) m_env.restoreDesktop();
            return false;
        default: m_errMessage = "通讯协议解析失败！"; break;
        }
        WriteLog(m_env.log, lt_Error, kSrc, "nStartMark:" + str(nStartMark) + " " + m_errMessage);
        if (second)
            WriteLog(
                m_env.log, lt_Debug, kSrc,
                fmt("监考端开考时间: %s（%s） 考生端开考时间：%s",
                    {FormatDateTime("yyyy-mm-dd hh:nn:ss", stu.dtServerStartTime), value("serverstarttime"),
                     FormatDateTime("yyyy-mm-dd hh:nn:ss", FTkStartTime ? *FTkStartTime : 0)}));
        dm->DeletePack(107);
    } catch (const std::exception& e) {
        WriteLog(m_env.log, lt_Error, kSrc, std::string("请求开考异常：") + e.what());
        m_env.P().ShowMessageBox(std::string("请求开考异常：") + e.what(), "提示", TMsgIcon::Information);
        result = false;
    }
    return result;
}

void TWaitExamCtrl::HeartBeat() {
    auto& s = S();
    if (!m_env.protocol) return;  // the practice paths have no transport: nothing to report
    const int rc = m_env.protocol->Send_CMD_510(Stu().StundentNo, m_env.deviceId, 2);
    // A failed report is only logged, and the exam goes on; in test mode it ends the program.
    if (rc != 0) {
        WriteLog(m_env.log, lt_Error, kSrc, " 发送 510 失败！");
        if (m_env.isTestMode && m_env.isTestMode()) {
            WriteLog(m_env.log, lt_Error, kSrc, " 测试模式 退出  ");
            if (m_env.quit) m_env.quit();
        }
    }
    (void)s;
}

// Compares the check code of the local bank file with the server's. It returns true only on a
// match; false also covers a request that is still waiting, so the caller repeats the call when
// the reply has come.
bool TWaitExamCtrl::VerifyTk() {
    auto& s = S();
    try {
        if (!m_env.protocol || !m_env.dataModule || !m_env.encrypt) {
            m_errMessage = "与监考机通信失败，请确认监考员是否开启监考服务！";
            return false;
        }
        std::string tkName;
        if (const auto& svr = s.g_LocalParam.ConfigSvrInfo()) {
            auto it = svr->m_TkList.find(s.g_LocalParam.SvrTKNum());
            if (it != svr->m_TkList.end()) tkName = it->second.TKName;
        }
        int32_t err = 0;
        const std::string local =
            m_env.encrypt->GetFileValidateCode(2, AddDirSuffix(s.G_TkTmpDir) + "tk/" + tkName, err);
        IDataModule* dm = m_env.dataModule;
        IClock& clock = m_env.C();
        // As the start request: sent and returned; the call after the reply judges it.
        if (!m_tkSentAt) {
            dm->DeletePack(101);
            m_env.protocol->Send_CMD_501();
            m_tkSentAt = clock.TickCount();
            whenReply(101);
            return false;
        }
        if (!dm->GetPack(101)) {
            if (clock.TickCount() - *m_tkSentAt < static_cast<uint32_t>(kStartReplyWaitMs)) return false;
            // Forgetting the send time lets the next call ask again, and the abandoned request's
            // late reply is not to be taken for that one's.
            m_tkSentAt.reset();
            m_env.protocol->AbandonRequest(501);
            m_errMessage = "与监考机通信失败，请确认监考员是否开启监考服务！";
            return false;
        }
        m_tkSentAt.reset();
        const TTextDict reply = *dm->GetPack(101);
        dm->DeletePack(101);
        auto it = reply.find("tkcode");
        const std::string server = it == reply.end() ? std::string() : it->second;
        // Any difference means that the server holds another bank, which this run cannot take
        // over, hence the request to restart.
        if (server == local) return true;
        m_errMessage = "题库有最新版本，需重新启动程序！";
        WriteLog(m_env.log, lt_Error, kSrc,
                 m_errMessage + "，监考端返回校验码：" + server + ",本地校验码为：" + local);
        return false;
    } catch (const std::exception& e) {
        m_errMessage = std::string("异常：") + e.what();
        WriteLog(m_env.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
}

}  // namespace qx

/*
 * Saves or hands in a student's exam paper on a worker thread while the owner's thread stays
 * responsive. TSaveAnswer is the front: it sets the options on TSaveOrHandPaper, starts it and,
 * for a hand-in or a synchronous save, waits until the busy flag falls. StartWork copies settings
 * into a TSaveJob, and run takes the job through the steps: write the answer file, score and
 * upload the score package if asked, then confirm with the server. Steps that touch the paper, the
 * session or callbacks are sent back through the m_main queue, so the owner has to keep handling
 * events. Replies from scoring and from the server arrive as values the worker polls, with -1
 * meaning no reply yet.
 */
#include "session/handin/save_answer.h"

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_result.h"
#include "files/results/integrity_factor.h"
#include "link/datamodule/local_command_server.h"
#include "model/config/qx_config.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/file_transfer_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/examinee_folders.h"
#include "model/services/answer_flush.h"
#include "model/services/session_state.h"
#include "session/folders/folder_utils.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

#include <unistd.h>

namespace qx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogSource = "TSaveOrHandPaper";

// The protocol client holds this small shared object instead of the worker object itself. Once
// Detach has cleared the raw, non-owning pointer, a late notification ends here and does not reach
// a destroyed owner.
class TConfirmObserver : public IQXObserver {
public:
    explicit TConfirmObserver(TSaveOrHandPaper* owner) : m_owner(owner) {}
    void Update(TQXObject* obj) override {
        if (m_owner) m_owner->Update(obj);
    }
    void Detach() { m_owner = nullptr; }

private:
    TSaveOrHandPaper* m_owner;
};

// Gives a number from 0 to n - 1. The test for 0 has to come before the distribution, because n -
// 1 would wrap to 4294967295. Each thread has its own generator, so no lock is needed.
uint32_t randomBelow(uint32_t n) {
    thread_local std::mt19937 gen{std::random_device{}()};
    if (n == 0) return 0;
    return std::uniform_int_distribution<uint32_t>(0, n - 1)(gen);
}

// File system errors come back as false instead of an exception, so the caller can retry. A
// failure to create the folder is not tested by itself: if the folder really is missing, the copy
// fails and reports it.
bool copyOver(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    ec.clear();
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace

// Turns the stored answer into the letters written to the answer file and used for scoring. For
// types 1 and 2 the stored letters are positions on the student's screen, and optionOrders says
// which original option stood at each position.
std::string QX_HandInAnswerText(int questionType, const std::string& stuAnswer,
                                const std::string& optionOrders) {
    // This test must stay first: without it an unanswered question of type 3 would become "B", and
    // one of type 4 or 9 would become "A".
    if (stuAnswer.empty()) return {};
    switch (questionType) {
    case 1:
    case 2: {
        const std::string order = UpperCase(optionOrders);
        const std::string ans = UpperCase(stuAnswer);
        // With no recorded order the options were not rearranged as far as this function knows, so
        // the upper-case answer is already final.
        if (order.empty()) return ans;
        std::string out;
        for (unsigned char c : ans) {
            // With order "CADB" and answer "AC", A is index 0 and gives C, C is index 2 and gives
            // D, so the result is "CD". The letters follow the order of the answer and are not
            // sorted. Characters that point outside the order, such as a comma or an E here, are
            // dropped.
            const int k = c - 'A';
            if (k >= 0 && k < static_cast<int>(order.size())) out += order[k];
        }
        return out;
    }
    // Only "1" gives "A"; any other non-empty text gives "B". Types 4 and 9 below lean the other
    // way: only "B" stays "B".
    case 3: return stuAnswer == "1" ? "A" : "B";
    case 4:
    case 9: return stuAnswer == "B" ? "B" : "A";
    default: return stuAnswer;
    }
}

// ---- TSaveOrHandPaper ----

TSaveOrHandPaper::TSaveOrHandPaper(TSessionState& session, TAnswerLogState& runLog,
                                   const TIntegrityFactor& factor, const TRunRules& run, IClock& clock)
    : m_session(&session),
      m_runLog(runLog),
      m_factor(factor),
      m_run(run),
      m_clock(clock),
      m_observer(std::make_shared<TConfirmObserver>(this)) {}

// The order matters. The stop flag ends the polling loops and sleeps, closing the queue releases a
// worker that waits for this thread, and only then can join return. Joining first could wait
// forever, since this thread would run no more queued steps. The observer is detached last because
// the protocol client may still share it.
TSaveOrHandPaper::~TSaveOrHandPaper() {
    m_stop = true;
    m_main.close();  // a task the worker waits for will not run any more: it gives up
    if (m_thread.joinable()) m_thread.join();
    static_cast<TConfirmObserver*>(m_observer.get())->Detach();
}

// Returns a copy made under the lock, as the worker may replace the text while the owner reads it.
std::string TSaveOrHandPaper::ErrMessage() const {
    std::lock_guard<std::mutex> lock(m_msgMutex);
    return m_ErrMessage;
}

void TSaveOrHandPaper::setErr(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_msgMutex);
    m_ErrMessage = text;
}

// Sleeps in slices of at most 10 ms so that a stop is noticed quickly. The last slice is the
// remaining time cut to whole milliseconds plus 1: with 3.4 ms left it sleeps 4 ms. Without the
// extra 1, a remainder below 1 ms would become a sleep of 0 and the loop would spin.
void TSaveOrHandPaper::sleepMs(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min(
            std::chrono::milliseconds(10),
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()) +
                std::chrono::milliseconds(1)));
}

// Runs fn on the owner's thread and returns when it has run, which is why callers may capture
// locals by reference and read results right afterwards. False means fn did not run because the
// queue was closed; a caller that depends on fn's results must test for it, as GenPaperQtx does.
bool TSaveOrHandPaper::runOnMain(const std::function<void()>& fn) {
    try {
        // A failure on the main thread is the worker's failure: what fn throws comes back here
        // and the hand-in stops with it.
        m_main.call(fn);
        return true;
    } catch (const TMainQueueClosed&) {
        return false;  // the owner is going away and runs no more tasks
    }
}

// The text and numbers are captured by value and the callback runs on the main thread, so it may
// touch the user interface. An exception from it comes back to run and fails the hand-in.
void TSaveOrHandPaper::progress(const std::string& info, int cur, int count) {
    runOnMain([this, info, cur, count] {
        bool cancel = false;
        if (m_onProgress) m_onProgress(info, cur, count, cancel);
    });
}

// Opens the local socket on which the scoring program reports its result. It is created once and
// reused by later hand-ins. After a failed Listen m_replyServer stays empty, so the next start
// that needs scoring tries again.
void TSaveOrHandPaper::ensureReplySocket() {
    if (m_replyServer) return;
    auto server =
        std::make_unique<TLocalCommandServer>([this](int msg, qint64, qint64) { ScoringMessage(msg); });
    // The process id keeps two running instances from using the same socket: process 4321 listens
    // on "qx-pf-4321.sock".
    const QString name = QString("qx-pf-%1.sock").arg(::getpid());
    if (server->Listen(name, QString::fromStdString(replySocketFolder))) {
        m_replySocket = server->fullServerName().toStdString();
        m_replyServer = std::move(server);
    } else if (Log) {
        Log->Error(kLogSource, "评分结果接收通道建立失败：" + server->lastError().toStdString());
    }
}

// Stores 0 for success and 1 for failure, which ends the wait in run. Other messages leave the
// value alone, so the worker goes on waiting.
void TSaveOrHandPaper::ScoringMessage(int msg) {
    if (msg == WM_USER_PFOK) m_PF_Return = 0;
    else if (msg == WM_USER_PFFail) m_PF_Return = 1;
}

// Receives the server's answer to the confirmation sent by Verify_HandPaper_OK, which polls
// m_SvrConfirmResult. Frames with another command number are ignored.
void TSaveOrHandPaper::Update(TQXObject* obj) {
    auto* frame = dynamic_cast<ICommFrame*>(obj);
    if (!frame || frame->Get_Cmd() != 115) return;
    int state = -1;
    try {
        // A missing state reads as -1, the same as no reply, so the worker keeps waiting until its
        // time limit. The handler for std::logic_error covers text that is no number as well as a
        // number too large for int, since both exceptions derive from it.
        state = std::stoi(frame->Get_DataValues().Value("state", "-1"));
    } catch (const std::logic_error&) {  // a state that is no number
        state = -1;
    }
    m_SvrConfirmResult = state;
}

// Must be called on the owner's thread: it reads the session, the paper and Config there and gives
// the worker copies. While work is running the call does nothing, so callers test IsBusy first if
// they need to know.
void TSaveOrHandPaper::StartWork() {
    if (m_IsBusy) return;
    // The join is required even though the work is over: assigning a new thread to a std::thread
    // that is still joinable terminates the program.
    if (m_thread.joinable()) m_thread.join();  // the last work has ended (it cleared the busy flag)
    TSessionState& s = *m_session;
    TStuPaper* paper = StuPaper ? StuPaper : s.g_LocalParam.StuPaper().get();
    // The paper found is stored back, so that GetPaperInfo later reads the same paper these job
    // values were taken from.
    StuPaper = paper;
    TStuExamInfo* info = paper && paper->StuInfo() ? paper->StuInfo() : s.g_StuExamInfo.get();

    // From here on the worker uses this copy for its settings. A change made through the setters
    // during a hand-in to a value copied here takes effect at the next start.
    TSaveJob job;
    job.isHandPaper = IsHandPaper;
    job.needPF = NeedPF;
    job.needUpload = NeedUpload;
    job.needSaveToLocal = NeedSaveToLocal;
    // In this mode GenPaperQtx does not wait for the upload queue and Verify_HandPaper_OK succeeds
    // without asking the server.
    job.epaper = !m_run.HandInUploads();
    job.appPath = AddDirSuffix(MainAppPath);
    if (Config) {
        job.clientDataPath = AddDirSuffix(Trim(Config->ClientDataPath()));
        job.pfClassify = Config->PFClassify();
        job.verifyType = static_cast<uint8_t>(ValidateNameToTypeID(Config->AnswerFileVerifyType()));
        job.dataHost = Config->DataServiceClient().HostAddress;
        job.dataPort = Config->DataServiceClient().HostPort;
        job.stallSeconds = Config->DataServiceClient().StallSeconds;
        job.kwCompressFile = Config->KWDBInfo().CompressFileName;
        job.canSeeAnswer = Config->CanSeeAnswerAndAnalyze();
    }
    job.tkCompressFile = TK_DataInfo.CompressFileName;
    if (info) {
        job.stuNo = info->StundentNo;
        job.permitCardId = info->PermitCardID;
        job.deviceId = info->DeviceID;
        job.hpModuleId = info->HPModuleID;
        job.hpOrderId = info->HPOrderID;
        job.kcId = info->KcID;
        // With KDID "12", KCHID "03" and KcID 7 this gives "upfiletemp/1203/7/". UploadQxa adds
        // the student number and ".qxa".
        job.uploadPath = "upfiletemp/" + info->KDID + info->KCHID + "/" + std::to_string(info->KcID) + "/";
    }
    // Done before the thread starts, because DoPF passes the socket's name to the scoring program.
    if (job.needPF) ensureReplySocket();

    // The log and callbacks are fixed for this run, so replacing them on the owner's side does not
    // pull them away from the worker.
    m_log = Log;
    m_onProgress = OnProgress;
    m_onRunStatus = OnRunStatus;
    // The state is reset before the thread exists. Setting the busy flag inside the worker would
    // let the owner's wait see "not busy" and return before the work had begun.
    m_IsBusy = true;
    m_Return = -1;
    m_stop = false;
    m_thread = std::thread([this, job] { run(job); });
}

// Body of the worker thread. ret carries the outcome, and finished says that a step has failed and
// the later ones must be skipped. Whatever happens in the steps, control reaches the end, where
// the result is published and the busy flag cleared.
void TSaveOrHandPaper::run(TSaveJob job) {
    int ret = Cst_SaveOrHandOK;
    try {
        // A plain save has no further steps here: it goes straight to the end with the success
        // code, and the owner still gets the progress and status callbacks.
        if (!job.isHandPaper) {
            WriteLog(m_log, lt_Debug, kLogSource, " 1-4步保存执行完成，不交卷，线程 exit");
        } else {
            // Nothing goes on to scoring or upload without the answer file of this hand-in.
            bool finished = false;
            if (!GenPaperQtx(job)) {
                ret = Cst_SaveToLocal_Fail;
                setErr("生成答案文件answer.qtx失败，交卷未完成！");
                WriteLog(m_log, lt_Debug, kLogSource, ErrMessage());
                finished = true;
            }
            WriteLog(m_log, lt_Debug, kLogSource, "PFClassify:" + job.pfClassify);
            if (job.needPF && !finished) {
                progress("准备评分", 50, 100);
                WriteLog(m_log, lt_Debug, kLogSource, "第5步 准备评分...");
                // The pf folder is emptied before the status callback announces the start of
                // scoring, so results left by an earlier run cannot be mixed with the new ones.
                runOnMain([this, &job] {
                    std::error_code ec;
                    fs::remove_all(job.clientDataPath + "pf", ec);
                    if (m_onRunStatus) m_onRunStatus(Cst_On_DoBeginPF, "准备评分");
                });
                int pass = 0;
                // Starting from failure means that a stop before the first pass is not taken for a
                // successful scoring.
                ret = Cst_PF_Fail;
                for (pass = 1; pass <= 2 && !m_stop; ++pass) {
                    WriteLog(m_log, lt_Debug, kLogSource, "评分大循环第" + std::to_string(pass) + "次");
                    m_PF_Return = -1;  // a reply belongs to the pass that asked for it
                    int r = Cst_PF_Fail;
                    // These tries only cover starting the scoring program; whether the scoring
                    // itself worked is known from the reply awaited below. With two passes of
                    // three tries the program is started at most six times.
                    for (int t = 1; t <= 3; ++t) {
                        r = DoPF(job);
                        if (r == 0) break;
                        WriteLog(m_log, lt_Debug, kLogSource,
                                 "DoPF失败, 小循环，第" + std::to_string(t) + "次");
                    }
                    if (r != 0) {
                        ret = Cst_PF_Fail;
                        continue;
                    }
                    WriteLog(m_log, lt_Debug, kLogSource, " 第5步 评分成功");
                    const auto start = std::chrono::steady_clock::now();
                    // The wait ends with a reply, a stop or the time limit. In the last two cases
                    // the value is normally still -1, which counts as a failed pass just as a
                    // reported failure does.
                    while (m_PF_Return.load() < 0 && !m_stop &&
                           std::chrono::steady_clock::now() - start <
                               std::chrono::milliseconds(timings.pfWaitMs))
                        sleepMs(1);
                    const int pf = m_PF_Return.load();
                    ret = pf == 0 ? Cst_SaveOrHandOK : Cst_PF_Fail;
                    WriteLog(m_log, lt_Debug, kLogSource, " 第6步 评分执行返回");
                    runOnMain([this, &job] {
                        std::error_code ec;
                        fs::remove_all(job.clientDataPath + "pf", ec);
                        if (m_onRunStatus) m_onRunStatus(Cst_On_DoEndPF, "结束评分");
                    });
                    WriteLog(m_log, lt_Debug, kLogSource, " 第7步：清除评分后的临时文件 m_SavePaper.DoEndPF");
                    if (ret == 0) break;
                    // 1 is a failure reported by the scoring program; the other value possible
                    // here is -1, where no reply came.
                    setErr(pf == 1 ? "评分返回失败!" : "等待评分返回超时!");
                    WriteLog(m_log, lt_Debug, kLogSource, ErrMessage());
                }
                if (ret != 0) {
                    // After two failed passes the loop leaves pass at 3, so min turns it back into
                    // the 2 passes really made.
                    WriteLog(m_log, lt_Debug, kLogSource,
                             "第 5、6 步评分失败，重试" + std::to_string(std::min(pass, 2)) + "次,线程 exit");
                    finished = true;
                }
                if (!finished) {
                    progress("准备上传评分结果", 70, 100);
                    WriteLog(m_log, lt_Debug, kLogSource, "第8步 准备上传评分结果，UploadQxaBefore");
                    // Kept in a member because UploadQxa sends this package and
                    // Verify_HandPaper_OK computes its check code from it.
                    m_qxaFileName = job.appPath + "pf/DB/" + job.stuNo + ".qxa";
                    for (int t = 1; t <= timings.uploadTries; ++t) {
                        // The pause comes before the first try as well, so three tries include
                        // three pauses.
                        sleepMs(timings.uploadPauseMs);
                        ret = UploadQxa(job);
                        if (ret == 0) break;
                        WriteLog(m_log, lt_Debug, kLogSource,
                                 "第8步 上传评分结果失败 ，小循环,第" + std::to_string(t) + "次");
                        if (t < timings.uploadTries) runOnMain([] {});  // the retry question answers "retry"
                    }
                    if (ret == 0) {
                        WriteLog(m_log, lt_Debug, kLogSource,
                                 "第 5、6、7、8 步, 评分、上传评分结果 执行成功");
                    } else {
                        WriteLog(m_log, lt_Debug, kLogSource,
                                 "第5,6,7,8步，评分、上传评分结果，大循环处理失败,线程exit");
                        finished = true;
                    }
                }
            }
            // Reached only with the answer file written and, if scoring was asked for, the package
            // uploaded, so the server is not asked to confirm something incomplete.
            if (!finished) {
                progress("准备交卷确认", 90, 100);
                WriteLog(m_log, lt_Debug, kLogSource, " 第10步: 准备交卷确认 ");
                ret = Verify_HandPaper_OK(job);
                // The time limit for the series counts from the end of the first confirmation
                // round. It is tested before each new round and does not interrupt one under way,
                // so the total can exceed confirmSeriesMs by the length of one round.
                const auto firstEnd = std::chrono::steady_clock::now();
                int n = 0;
                while (ret != 0 && !m_stop) {
                    if (std::chrono::steady_clock::now() - firstEnd >
                        std::chrono::milliseconds(timings.confirmSeriesMs)) {
                        WriteLog(m_log, lt_Debug, kLogSource,
                                 " 第10步: 准备交卷失败，小循环,第" + std::to_string(n) + "次  超时10分钟");
                        break;
                    }
                    ++n;
                    WriteLog(m_log, lt_Debug, kLogSource,
                             " 第10步: 准备交卷失败，小循环,第" + std::to_string(n) + "次");
                    // The last real outcome is remembered before the retry. If the owner stops the
                    // work during that retry, its failure only reflects the interruption, so the
                    // earlier code and message are put back.
                    const int lastRet = ret;
                    const std::string lastMsg = ErrMessage();
                    setErr("交卷确认失败\r\n\"确定\"进行重发关卷完成的验证信息");
                    runOnMain([] {});  // the retry question answers "retry"
                    ret = Verify_HandPaper_OK(job);
                    if (m_stop && ret != 0) {
                        ret = lastRet;
                        setErr(lastMsg);
                    }
                }
                if (ret == 0) WriteLog(m_log, lt_Debug, kLogSource, "交卷成功，1-10步执行完成！");
            }
        }
    } catch (...) {
        WriteLog(m_log, lt_Error, kLogSource, "QXDEBUG: \r\n" + CurrentExceptionText());
        // An exception can arrive while ret still holds success, for example from the progress
        // callback after the upload. It must not be reported as a completed hand-in. A failure
        // code set earlier is kept, as it says more.
        if (ret == 0) ret = Cst_SaveToLocal_Fail;
    }
    // Both values are stored before the busy flag is cleared, because the owner reads them as soon
    // as its wait ends.
    m_Return = ret;
    m_ErrCode = ret;
    bool delivered = false;
    try {
        if (ret == 0) progress("执行完成", 100, 100);
        // The final step on the main thread, in a fixed order: remove the temporary files, report
        // the result, clear the busy flag, wake the waiting owner. The flag is still set during
        // the callback, so a new save or hand-in started from inside it is refused.
        delivered = runOnMain([this, &job, ret] {
            std::error_code ec;
            // An empty path means no disk file can be named for this student, and both removals
            // are then skipped.
            if (const std::string disk =
                    TExamineeFolders{.dataFolder = job.clientDataPath, .studentNo = job.stuNo}.Path(
                        TExamineeFolder::DiskFile);
                !disk.empty()) {
                fs::remove(disk, ec);
                fs::remove(job.clientDataPath + job.stuNo + ".qxa", ec);
            }
            if (m_onRunStatus) m_onRunStatus(ret, "执行结束");
            m_IsBusy = false;
            m_ended.Wake();
        });
    } catch (...) {
        // The worker never ends the program: what the main thread threw is logged.
        WriteLog(m_log, lt_Error, kLogSource,
                 "QXDEBUG: the hand-in's result was not delivered: " + CurrentExceptionText());
    }
    // Also reached when the callback threw before the flag was cleared. Without this step the
    // owner would wait forever and each later hand-in would be refused. The wake-up is posted and
    // not called, so the worker does not wait for it.
    if (!delivered) {
        m_IsBusy = false;
        // The end still reaches a waiting owner as an event (a closed queue has no owner left).
        m_main.post([this] { m_ended.Wake(); });
    }
    WriteLog(m_log, lt_Debug, kLogSource, " out ");
}

// Fills the answer record from the paper and the student's answers. It has to run on the main
// thread, and GenPaperQtx calls it there. False means there is no usable paper or the filling
// broke off, and the record must then not be saved.
bool TSaveOrHandPaper::GetPaperInfo(TAnswerResult& rec) {
    TSessionState& s = *m_session;
    TStuPaper* sp = StuPaper;
    if (!sp || !sp->Paper() || !sp->PaperAnswer()) return false;
    TStuExamInfo* info = sp->StuInfo() ? sp->StuInfo() : s.g_StuExamInfo.get();
    // Only with this flag are objective questions scored here; otherwise just the answers are
    // recorded.
    const bool onSite = qx_ansfile_flags(s);
    try {
        if (info) {
            rec.FPermitcardId = info->StundentNo;
            // The record's field has 16 bits, so the time is limited first: -5 becomes 0 and 70000
            // becomes 65535 instead of wrapping to a wrong small number.
            rec.FWholeTimeLeft = static_cast<uint16_t>(std::max(0, std::min(info->LeftTime(), 65535)));
        }
        rec.FLocalIp = s.G_LocalIP;
        TPaper& paper = *sp->Paper();
        std::vector<std::string> scores;
        double sum = 0;
        // Adds one question to the record. A question without a stored answer still adds an empty
        // text, so the following answers keep their positions in the list.
        auto addItem = [&](TQuestion& q, const std::string& key, const std::string& stdAnswer,
                           const std::string& orders, const TPaperQuesScore* rule) {
            const TQuestionAnswer* a = sp->PaperAnswer()->FindAnswer(key);
            const std::string stored = a ? a->StuAnswer : std::string();
            const int kind = q.QuestionType;
            const bool objective = kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 9;
            const std::string text = objective ? QX_HandInAnswerText(kind, stored, orders) : stored;
            rec.AddAnswer(text);
            if (onSite && objective) {
                const double points = rule ? QX_QuestionPF(kind, stdAnswer, text, *rule) : 0.0;
                sum += points;
                // The amount is passed as a whole number of ten-thousandths: 2.5 points become
                // 25000. Rounding avoids losing a unit to floating-point error.
                scores.push_back(CurrencyToStr(std::llround(points * 10000.0)));
                if (m_log) {
                    m_log->Debug(kLogSource, "题号=" + q.QuestionID + " 题型=" + std::to_string(kind) +
                                                 " 标答=" + stdAnswer + " 作答=" + text +
                                                 " 得分=" + std::to_string(points));
                    // An answered question that earned nothing gets its scoring rule logged too,
                    // so that a disputed zero can be traced.
                    if (!text.empty() && points == 0.0 && rule)
                        m_log->Debug(kLogSource,
                                     "paperID=" + rule->paperID + " \r\nquestionID=" + rule->questionID +
                                         " \r\nscore=" + std::to_string(rule->newscore) +
                                         " \r\nAnsScoreGene=" + rule->AnsScoreGene +
                                         " \r\nscoreConsult=" + std::to_string(rule->scoreConsult));
                }
            }
        };
        // The record follows the order in which this student saw the questions: part by part, then
        // by the positions in OrderList. A part without an order entry still adds its remaining
        // time but no answers.
        for (const auto& part : paper.ClassifyList) {
            rec.AddGroupTimeLeft(std::to_string(part->ExamTimeLeft));
            auto it = paper.OrderList.find(part->ID);
            if (it == paper.OrderList.end()) continue;
            for (int pos : it->second) {
                // A position outside the question list is skipped instead of read out of bounds.
                if (pos < 0 || pos >= static_cast<int>(paper.QuestionList.size())) continue;
                TQuestion& q = *paper.QuestionList[pos];
                // A type 7 question is a container: its sub-questions are added one by one and the
                // container adds no answer of its own.
                if (q.QuestionType == 7) {
                    auto* comp = dynamic_cast<TCompagesQuestion*>(&q);
                    if (!comp) continue;
                    std::vector<int> order = comp->OrderList;
                    // An empty order stands for the natural one, so three sub-questions are taken
                    // as 0, 1, 2.
                    if (order.empty())
                        for (size_t i = 0; i < comp->SubQuestionList.size(); ++i)
                            order.push_back(static_cast<int>(i));
                    for (int i : order) {
                        if (i < 0 || i >= static_cast<int>(comp->SubQuestionList.size())) continue;
                        TExternalQuestion& sub = *comp->SubQuestionList[i];
                        addItem(sub, sub.QuestionKey(), sub.StandardAnswer, sub.OptionOrders,
                                &sub.PaperQuesScore);
                    }
                } else if (auto* ext = dynamic_cast<TExternalQuestion*>(&q)) {
                    addItem(q, q.QuestionKey(), ext->StandardAnswer, ext->OptionOrders, &ext->PaperQuesScore);
                } else {
                    // Without a standard answer or a rule, such a question only has its answer
                    // recorded; if it is of an objective type and scoring is on, it counts 0
                    // points.
                    addItem(q, q.QuestionKey(), {}, {}, nullptr);
                }
            }
        }
        if (onSite) {
            rec.FScoreList = JoinStrings(scores, "#");
            // The session's total comes from the record and is kept in ten-thousandths, so 87.5 is
            // stored as 875000. The local sum goes only to the log line below, where the two can
            // be compared.
            s.G_TotalScore = std::llround(rec.CalcTotalScore() * 10000.0);
            if (m_log)
                m_log->Debug(kLogSource, "考生成绩：" + std::to_string(sum) + " TotalScore：" +
                                             std::to_string(rec.CalcTotalScore()));
        }
        return true;
    } catch (const std::exception& e) {
        // Standard exceptions become a plain failure, which GenPaperQtx logs. Anything else passes
        // through the queue to the handler in run.
        if (m_log) m_log->Error("TSaveOrHandPaper.GetPaperInfo", std::string("QXDEBUG: \r\n") + e.what());
        return false;
    }
}

// The examinee folder (name empty) or a file in it; "" when the admission number names no folder.
std::string TSaveOrHandPaper::AnswerFileOf(const TSaveJob& job, const std::string& name) {
    const std::string folder =
        TExamineeFolders{.dataFolder = job.clientDataPath, .admissionNo = job.permitCardId}.Path(
            TExamineeFolder::Examinee);
    // An empty folder must stay empty: adding the name would give a relative path such as
    // "answer.qtx" in the working directory. The name is appended directly, so the folder has to
    // end with its separator.
    return folder.empty() ? std::string() : folder + name;
}

// Writes answer.qtx to the examinee folder, copies it to the upload queue and waits for the queue
// to take it. Only the local file decides the result: once it is written, a failed copy or a wait
// that runs out is logged and the hand-in goes on.
bool TSaveOrHandPaper::GenPaperQtx(const TSaveJob& job) {
    TAnswerResult rec(m_runLog, m_factor.Get());
    // The paper and the session belong to the main thread: the record is filled there.
    bool filled = false;
    // rec and filled live on the worker's stack. That is sound only because runOnMain returns
    // after the task has run or was refused.
    const bool ran = runOnMain([this, &rec, &filled] {
        TSessionState& s = *m_session;
        filled = GetPaperInfo(rec);
        // The session's time is preferred; 0 means it has not been set, and the clock is used
        // instead.
        rec.FCurAnswerTime = s.QX_Now != 0 ? s.QX_Now : m_clock.Now();
        rec.FOperation = 70;
        rec.FRemark.clear();
        rec.FLogList = s.QX_GetCurrentLogList ? s.QX_GetCurrentLogList() : std::string();
        rec.FFlags = qx_ansfile_flags(s) ? 1 : 0;
        const TStuExamInfo* info =
            StuPaper && StuPaper->StuInfo() ? StuPaper->StuInfo() : s.g_StuExamInfo.get();
        // HPOrderID goes first and OrderID is used when it is 0: values 0 and 3 give 3.
        if (info) rec.FOrderID = static_cast<uint8_t>(info->HPOrderID != 0 ? info->HPOrderID : info->OrderID);
    });
    // Not run means the owner is closing, so there is nothing to report; not filled is a real
    // failure and is logged.
    if (!ran) return false;
    if (!filled) {
        if (m_log) m_log->Error(kLogSource, "保存answer.qtx失败：试卷或答案不可用");
        return false;
    }
    const std::string folder = AnswerFileOf(job, {});
    if (folder.empty()) {
        if (m_log) m_log->Error(kLogSource, "保存answer.qtx失败：考生目录名不正确");
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string file = folder + "answer.qtx";
    if (!rec.SaveToFile(file, false)) {
        if (m_log) m_log->Error(kLogSource, "保存answer.qtx失败：" + rec.QX_LastErrMsg);
        return false;
    }
    const std::string kc = std::to_string(job.kcId);
    // Into the upload queue the hand-in waits for, beside the answer records' copies.
    const std::string queueFolder =
        TExamineeFolders{.programFolder = job.appPath, .admissionNo = job.permitCardId, .sessionId = kc}.Path(
            TExamineeFolder::UploadQueue);
    if (queueFolder.empty()) {
        WriteLog(m_log, lt_Debug, kLogSource, " 复制answer.qtx失败, 上传目录名不正确！");
        return true;
    }
    // Session 12 and student "0012" give "12_0012_answer.qtx", so copies from different sessions
    // or students do not overwrite each other.
    const std::string queue = queueFolder + kc + "_" + job.stuNo + "_answer.qtx";
    bool copied = false;
    for (int n = 1; n <= timings.copyTries && !m_stop; ++n) {
        if (copyOver(file, queue)) {
            copied = true;
            break;
        }
        sleepMs(timings.copyRetryMs);
        WriteLog(m_log, lt_Debug, kLogSource, " 复制answer.qtx失败！重试次数：" + std::to_string(n));
    }
    if (!copied) {
        WriteLog(m_log, lt_Debug, kLogSource, " 复制answer.qtx失败, 退出尝试！");
        return true;
    }
    if (job.epaper) return true;
    // The copy disappearing from the queue is the sign that it was taken for upload. The wait
    // lasts at most about queueWaitTimes times queueWaitMs and ends early on a stop.
    for (int n = 1; n <= timings.queueWaitTimes && !m_stop; ++n) {
        if (!fs::exists(queue, ec)) return true;
        sleepMs(timings.queueWaitMs);
        WriteLog(m_log, lt_Debug, kLogSource, " 等待answer.qtx上传！循环等待次数：" + std::to_string(n));
    }
    if (fs::exists(queue, ec)) WriteLog(m_log, lt_Debug, kLogSource, " answer.qtx等待上传超时！");
    return true;
}

// Asks for one scoring run. Success means only that the request was accepted; the result comes
// later over the reply socket to ScoringMessage.
int TSaveOrHandPaper::DoPF(const TSaveJob& job) {
    if (!Score) {
        setErr("评分调用失败！");
        WriteLog(m_log, lt_Debug, kLogSource, " 评分调用失败！ ");
        return Cst_PF_Fail;
    }
    TPFObject pf;
    pf.KwPath = job.kwCompressFile;
    pf.TkPath = job.tkCompressFile;
    pf.RarPath = {};
    pf.IsRepeatPF = 0;
    pf.ListType = "1";
    pf.NumList = job.stuNo;
    pf.PFMode = job.canSeeAnswer ? "3" : "2";
    pf.AutoSavePX = job.canSeeAnswer;
    // The address the result is sent to, set by ensureReplySocket before the worker started.
    pf.RecvMsgHandle = m_replySocket;
    int hwnd = 0;
    bool ok = false;
    // An exception is turned into an ordinary failure so that the caller can try again. If it
    // escaped, run would end the hand-in at the first problem.
    try {
        ok = Score->DoScore(pf, hwnd, nullptr);
    } catch (...) {
        WriteLog(m_log, lt_Error, kLogSource,
                 "the scoring program was not started: " + CurrentExceptionText());
        ok = false;
    }
    if (!ok) {
        setErr("评分调用失败！");
        WriteLog(m_log, lt_Debug, kLogSource, " 评分调用失败！ ");
        return Cst_PF_Fail;
    }
    return Cst_SaveOrHandOK;
}

int TSaveOrHandPaper::UploadQxa(const TSaveJob& job) {
    // The start value makes a missing transfer client count as a failed upload.
    int r = -1;
    if (TransClient)
        // The worker's stop reaches the transfer: the client asks this at least once a second. The
        // overall deadline is the client's, which grows with the package's size.
        r = TransClient->UploadFile(
            job.dataHost, job.dataPort, m_qxaFileName, job.uploadPath + job.stuNo + ".qxa",
            [this](const std::string&, int, int, bool& cancel) { cancel = cancel || m_stop.load(); }, false,
            TTransferLimits{0, job.stallSeconds});
    if (r != 0) {
        setErr("交卷失败__上传评分包失败");
        return Cst_UploadQxa_Fail;
    }
    return Cst_SaveOrHandOK;
}

// Asks the server to accept the hand-in, sending check codes of the files so that it can compare
// them with what it received. One call makes up to confirmAttempts sends; run repeats the whole
// call until its own time limit.
int TSaveOrHandPaper::Verify_HandPaper_OK(const TSaveJob& job) {
    if (job.epaper) return Cst_SaveOrHandOK;
    int result = Cst_HandPaperConfirm_Fail;
    // "0" stays in place when no local scoring took place. The code sent is then "0_" followed by
    // the answer file's code.
    std::string pfCode = "0";
    std::error_code ec;
    if (job.needPF) {
        // With scoring, a missing package or an empty check code ends the call before anything is
        // sent.
        if (!fs::exists(m_qxaFileName, ec)) return Cst_HandPaperConfirm_Fail;
        int32_t err = 0;
        pfCode = Encrypt ? Encrypt->GetFileValidateCode(job.verifyType, m_qxaFileName, err) : std::string();
        if (pfCode.empty()) {
            WriteLog(m_log, lt_Debug, kLogSource, " 生成验证码失败！ ");
            return Cst_HandPaperConfirm_Fail;
        }
    }
    // The answer file checked is the one this hand-in wrote.
    const std::string answerFile = AnswerFileOf(job, "answer.qtx");
    int32_t err = 0;
    const std::string ansCode =
        Encrypt ? Encrypt->GetFileValidateCode(job.verifyType, answerFile, err) : std::string();
    if (ansCode.empty()) {
        // Never confirm a paper whose answer file cannot be read: the invigilator would record
        // a hand-in without its answers.
        setErr("读取答案文件answer.qtx失败，交卷未完成！");
        WriteLog(m_log, lt_Debug, kLogSource, ErrMessage());
        return Cst_HandPaperConfirm_Fail;
    }
    WriteLog(m_log, lt_Debug, kLogSource, "Send_CMD_515 strDeltaVerifyCode:" + ansCode);
    for (int attempt = 1; attempt <= timings.confirmAttempts && !m_stop; ++attempt) {
        WriteLog(m_log, lt_Debug, kLogSource, "交卷确认515第" + std::to_string(attempt) + "次");
        m_SvrConfirmResult = -1;  // only a reply to this send counts
        // Starts as failed, so a closed queue or a missing protocol client, where nothing is sent,
        // is handled like a send error.
        int sent = 1;
        runOnMain([&] {
            if (!ProtocolClient) return;
            // The confirmation asked before is given up: its late reply is not this one's.
            ProtocolClient->AbandonRequest(515);
            sent = ProtocolClient->Send_CMD_515(job.stuNo, job.deviceId, job.hpModuleId,
                                                pfCode + "_" + ansCode, job.hpOrderId);
        });
        // A failed send goes directly to the next attempt: there is no reply to wait for, and the
        // pause at the end of the loop is passed over too.
        if (sent != 0) {
            WriteLog(m_log, lt_Debug, kLogSource, " Send_CMD_515 失败！ ");
            result = Cst_VerifyQX_Fail_Timetout;
            setErr("交卷确认超时失败");
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        while (m_SvrConfirmResult.load() == -1 && !m_stop &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timings.confirmWaitMs))
            sleepMs(10);
        const int v = m_SvrConfirmResult.load();
        if (v == 1) {
            result = Cst_SaveOrHandOK;
            break;
        }
        // 1 accepts the hand-in, while 0, 2 and 3 are refusals. Any other value, such as 5, ends
        // the wait but is reported like a timeout.
        if (v == 0 || v == 2 || v == 3) {
            result = Cst_HandPaperConfirm_Fail;
            setErr("交卷确认失败");
            WriteLog(m_log, lt_Debug, kLogSource,
                     " 交卷确认结果 " + std::to_string(v) + " StundentNo:" + job.stuNo +
                         " DeviceID:" + job.deviceId);
        } else {
            result = Cst_VerifyQX_Fail_Timetout;
            setErr("交卷确认超时失败");
            WriteLog(m_log, lt_Debug, kLogSource, " 交卷确认超时失败 ");
        }
        if (attempt < timings.confirmAttempts) {
            // Draws whole seconds below confirmPauseMaxS, which spreads the repeats of many
            // computers. With 10 the draw is 0 to 9 and a 0 is replaced by 5, so the pause is 1 to
            // 9 seconds. With 3 a 0 becomes 3. With 0 the draw is 0 and min keeps it, so there is
            // no pause.
            int d =
                static_cast<int>(randomBelow(static_cast<uint32_t>(std::max(1, timings.confirmPauseMaxS))));
            if (d == 0) d = std::min(5, timings.confirmPauseMaxS);
            sleepMs(d * 1000);
        }
    }
    WriteLog(m_log, lt_Debug, kLogSource, " out ");
    return result;
}

// ---- TSaveAnswer ----

TSaveAnswer::TSaveAnswer(TSessionState& session, TAnswerLogState& runLog, const TIntegrityFactor& factor,
                         const TRunRules& run, IClock& clock)
    : m_session(&session),
      m_run(run),
      m_work(std::make_unique<TSaveOrHandPaper>(session, runLog, factor, run, clock)) {}

// The observer is removed from the client while m_work still exists. Destroying m_work afterwards
// stops and joins the worker.
TSaveAnswer::~TSaveAnswer() {
    if (m_observed) m_observed->DelObserver(m_work->Observer());
}

void TSaveAnswer::waitWhileBusy() {
    // The hand-in (and a save asked for as synchronous) needs the worker's outcome; the worker
    // hands steps to this thread and the scoring reply comes on its socket, so events run. The
    // wait ends on the work's end event.
    waitUntil([this] { return !m_work->IsBusy(); }, m_work->Ended(), -1, RealClock());
}

// Returns true at once when this kind of run uploads nothing, and false while other work is
// running; ErrCode is left unchanged in both cases. With IsASync the outcome is delivered through
// RunStatus, since the return value is read right after the start.
bool TSaveAnswer::Save(TStuPaper* stuPaper, const TProgressFunc& onProgress,
                       const TRunStatusCallback& RunStatus, bool isNeedUpload, bool IsASync, int& ErrCode) {
    if (!m_run.HandInUploads()) return true;
    if (m_work->IsBusy()) return false;
    // A null paper makes StartWork use the session's current one.
    m_work->StuPaper = stuPaper;
    m_work->NeedSaveToLocal = true;
    m_work->NeedPF = false;
    m_work->IsHandPaper = false;
    m_work->NeedUpload = isNeedUpload;
    m_work->OnProgress = onProgress;
    m_work->OnRunStatus = RunStatus;
    m_work->StartWork();
    if (!IsASync) waitWhileBusy();
    ErrCode = m_work->ErrCode();
    return m_work->Return() == Cst_SaveOrHandOK;
}

// Hands in the paper and returns when the worker has ended, handling events meanwhile. The paper
// is the one already set on m_work or, if there is none, the session's. If the queued answers
// cannot be written, this is logged and the hand-in continues. While other work is running it
// returns false and leaves ErrCode alone.
bool TSaveAnswer::HandPaper(const TProgressFunc& onProgress, const TRunStatusCallback& RunStatus,
                            int& ErrCode) {
    if (m_work->IsBusy()) return false;
    // The records queued so far are on disk before the answer file is built and the folder packed.
    if (!QX_FlushAnswerWrites() && m_work->Log)
        m_work->Log->Error("TSaveAnswer.HandPaper", "交卷前答案保存失败，已记录");
    // Scoring on this computer happens only when the setting is "Client", in any letter case.
    // Without Config or with another value, the scoring and package upload steps are skipped.
    m_work->NeedPF = m_work->Config && SameText(m_work->Config->PFClassify(), "Client");
    m_work->NeedSaveToLocal = true;
    m_work->IsHandPaper = true;
    m_work->NeedUpload = true;
    m_work->OnProgress = onProgress;
    m_work->OnRunStatus = RunStatus;
    m_work->StartWork();
    waitWhileBusy();
    ErrCode = m_work->ErrCode();
    return m_work->Return() == Cst_SaveOrHandOK;
}

void TSaveAnswer::Set_EncryptFactory(std::shared_ptr<IEncryptFactory> value) {
    m_work->Encrypt = std::move(value);
}
void TSaveAnswer::Set_Config(TQXConfig* value) { m_work->Config = value; }
void TSaveAnswer::Set_TransClient(std::shared_ptr<IFileTransferClient> value) {
    m_work->TransClient = std::move(value);
}
void TSaveAnswer::Set_Compress(std::shared_ptr<IFileCompress> value) { m_work->Compress = std::move(value); }
void TSaveAnswer::Set_DBBal(std::shared_ptr<IBAL> value) { m_DBBal = std::move(value); }

// Moves the observer from the old client to the new one. Removing it first keeps late replies of
// the old client from being taken for the new one's; a null value only detaches.
void TSaveAnswer::Set_ProtocolClient(std::shared_ptr<IProtocolResolveClient> value) {
    // The observer is registered once per client, not at every start.
    if (m_observed == value) return;
    if (m_observed) m_observed->DelObserver(m_work->Observer());
    m_observed = value;
    m_work->ProtocolClient = value;
    if (m_observed) m_observed->AddObserver(m_work->Observer());
}

void TSaveAnswer::Set_Log(ILogServicePtr value) { m_work->Log = std::move(value); }
// The result is -1 while work is running, so this is false until the work has ended successfully.
bool TSaveAnswer::Get_DoOk() { return m_work->Return() == Cst_SaveOrHandOK; }
int TSaveAnswer::Get_ErrorCode() { return m_work->ErrCode(); }
// Holds the last failure text set. A later retry that succeeds does not clear it, so check
// Get_DoOk before showing it as an error.
std::string TSaveAnswer::Get_ErrorMessage() { return m_work->ErrMessage(); }
void TSaveAnswer::Set_MainAppPath(const std::string& value) { m_work->MainAppPath = value; }
void TSaveAnswer::Set_DoScore(std::shared_ptr<IDoScore> value) { m_work->Score = std::move(value); }
void TSaveAnswer::Set_TK_DataInfo(const TTKData& value) { m_work->TK_DataInfo = value; }

}  // namespace qx

// The saving and hand-in service with its real worker thread: a stand-in scoring program (or a
// scorer that never answers), a recording transfer client and scripted replies 115. Waits are
// shortened through the service's timings; the worker's own short sleeps are real.
#include "base/clock.h"
#include "files/answers/answer_result.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "link/datamodule/local_command_server.h"
#include "model/config/qx_config.h"
#include "model/contracts/file_transfer_intf.h"
#include "model/exam/stu_paper.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "session/handin/save_answer.h"
#include "session/support/handin_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace qx {
namespace {

namespace fs = std::filesystem;

// Stands for the FTP client. Uploads run on the worker thread while the test reads from its own,
// so the list is guarded by the mutex. results is filled without the lock and must be set before
// the hand-in starts.
class TRecordingTransfer : public IFileTransferClient {
public:
    void SetAccount(const std::string&, const std::string&) override {}
    bool UploadFileThread(const std::string&, int, const std::string&, const std::string&,
                          TCallBackFunc) override {
        return false;
    }
    int UploadFile(const std::string& ip, int port, const std::string& local, const std::string& server,
                   const TProgressFunc&, bool) override {
        std::lock_guard<std::mutex> lock(m);
        // Noted before the result is chosen, so failed uploads are counted like good ones.
        uploads.push_back(ip + ":" + std::to_string(port) + " " + local + " -> " + server);
        // With nothing scripted an upload succeeds. Two scripted failures therefore fail two
        // uploads, and a third would go through.
        if (results.empty()) return 0;
        const int r = results.front();
        results.pop_front();
        return r;
    }
    int DownloadFile(const std::string&, int, const std::string&, const std::string&,
                     const TProgressFunc&) override {
        return CN_Ftp_NothingToTransfer;
    }
    std::vector<std::string> Uploads() {
        // A copy is handed out under the lock, so the caller can compare it while the worker goes
        // on.
        std::lock_guard<std::mutex> lock(m);
        return uploads;
    }
    std::deque<int> results;  // then 0

private:
    std::mutex m;
    std::vector<std::string> uploads;
};

// Starts nothing; each call may send one scripted reply over the reply socket.
class TScriptedScorer : public IDoScore {
public:
    // The lock is held for the whole start. Calls are counted before anything can fail, and a
    // scripted reply is sent before the start raises or returns, so a reply may be waiting when
    // the service begins to listen for it.
    bool DoScore(const TPFObject& pf, int&, TCallBackFunc) override {
        std::lock_guard<std::mutex> lock(m);
        ++calls;
        // The name of the reply socket is kept so that a test can check that the scorer was told
        // where to answer.
        socket = pf.RecvMsgHandle;
        if (!replies.empty()) {
            const int r = replies.front();
            replies.pop_front();
            // 0 uses up its place in the list without sending, which lets a test script a silent
            // pass after one that answered.
            if (r) QX_SendLocalCommand(QString::fromStdString(pf.RecvMsgHandle), r, 0, 0);
        }
        if (!raises.empty()) throw std::runtime_error(raises);
        return startResult;
    }
    std::mutex m;
    int calls = 0;
    std::string socket;
    std::deque<int> replies;  // 0: no reply
    bool startResult = true;
    std::string raises;  // not empty: every start raises this
};

// Builds a complete small installation in a temporary folder: data folder, program folder, scoring
// package, one examinee and a service with short waits. Tests still have to call LoadConfig, and
// name a scorer where scoring is wanted.
class HandInService : public ::testing::Test {
protected:
    void SetUp() override {
        test::HandinApp();
        // Process id and test name make the folder unique, so tests running side by side do not
        // share files.
        root = fs::temp_directory_path() / ("handin_service_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "data");
        fs::create_directories(root / "app" / "pf" / "DB");
        std::ofstream(root / "app" / "pf" / "DB" / "S1.qxa") << "scoring package";
        // The tests that read the answer file back give the same factor to the reader.
        integrityFactor.Set("factor-1");

        // The session's own exam information stays as constructed. S1, 900 and the other values
        // expected later are set only in the bundle below.
        session.g_StuExamInfo = std::make_shared<TStuExamInfo>();
        auto bundle = std::make_shared<TStuPaper>();
        auto info = std::make_unique<TStuExamInfo>();
        info->StundentNo = "S1";
        info->PermitCardID = "P1";
        info->DeviceID = "D1";
        info->HPModuleID = "M1";
        info->HPOrderID = 2;
        info->KDID = "KD";
        info->KCHID = "KCH";
        info->KcID = 7;
        info->Set_LeftTime0(900);
        bundle->Set_StuInfo(std::move(info));
        auto paper = test::MakePaper({{"单选", 3}});
        // Type 3 makes the first question a judge question, whose stored "1" is written to the
        // answer file as "A".
        paper->QuestionList[0]->QuestionType = 3;  // judge
        bundle->SetPaperAnswer(test::MakeAnswers(*paper, {"1-Q1", "1-Q2"}));
        bundle->PaperAnswer()->FindAnswer(paper->QuestionList[0]->QuestionKey())->StuAnswer = "1";
        // The paper is moved last, since the lines before still read its questions through the
        // pointer, which is empty afterwards.
        bundle->Set_Paper(std::move(paper));
        session.g_LocalParam.SetStuPaper(bundle);
        session.QX_GetCurrentLogList = [] { return std::string("log-list"); };

        service = std::make_unique<TSaveAnswer>(session, answerLog, integrityFactor, session.Run(), clock);
        service->Worker().replySocketFolder = root.string();
        // Set before any work starts. The attempts are cut to two, so the confirmation tests
        // expect two sends, and the queue is looked at 3 times with 10 ms between, about 30 ms in
        // all.
        auto& t = service->Worker().timings;
        t.pfWaitMs = 3000;
        t.confirmWaitMs = 2000;
        t.confirmSeriesMs = 0;
        t.confirmAttempts = 2;
        t.confirmPauseMaxS = 0;
        t.copyRetryMs = 10;
        t.queueWaitMs = 10;
        t.queueWaitTimes = 3;
        t.uploadPauseMs = 1;
        service->Set_MainAppPath((root / "app").string());
        service->Set_EncryptFactory(encrypt);
        service->Set_TransClient(transfer);
        service->Set_ProtocolClient(client);
        service->Set_Log(log);
        // One confirmation is ready from the start. A test that hands in twice has to add another.
        client->confirmReplies[515] = {1};
    }
    void TearDown() override {
        // The service goes first, and its worker with it, so that nothing writes to the folder
        // while it is being removed.
        service.reset();
        fs::remove_all(root);
    }
    // PFClassify chooses whether the paper is scored: "Client" scores and "None" goes straight on.
    // An assertion in a helper ends only the helper, so after a failed load the test itself runs
    // on.
    void LoadConfig(const std::string& pfClassify) {
        const fs::path ini = root / "Config.ini";
        // The stream is a temporary and is closed at the end of the statement, so the file is
        // complete when Load reads it.
        std::ofstream(ini) << "[SYS]\r\n[comm]\r\nClientDataPath=" << (root / "data").string()
                           << "\r\nPFClassify=" << pfClassify
                           << "\r\nAnswerFileVerifyType=MD5\r\n[DataServiceClient]\r\nHostAddress=127.0.0."
                              "1\r\nHostPort=2121\r\n";
        ASSERT_TRUE(config.Load(ini.string())) << config.LastError();
        service->Set_Config(&config);
    }
    void UseFakeProgram(const char* mode) {
        // The test program is linked under the name the runner looks for. Its behaviour is chosen
        // through the environment, which the started process inherits. Making a link that exists
        // would throw, so call this once for each set-up.
        fs::create_symlink(QX_FAKE_SCORING, root / "app" / kScoringProgramName);
        ::setenv("QX_FAKE_SCORING_REPLY", mode, 1);
        service->Set_DoScore(std::make_shared<ttmpdoscore>((root / "app").string(), platform::Processes()));
    }
    // Runs one hand-in to its end and collects what the two callbacks report. Both lists grow with
    // each call and are not emptied here.
    bool HandIn(int& err) {
        return service->HandPaper([this](const std::string& info, int cur, int,
                                         bool&) { progress.push_back(info + ":" + std::to_string(cur)); },
                                  [this](int code, const std::string& text) {
                                      states.push_back(std::to_string(code) + " " + text);
                                  },
                                  err);
    }
    std::string Md5(const fs::path& p) {
        int32_t e = 0;
        return encrypt->GetFileValidateCode(CN_Validate_MD5, p.string(), e);
    }

    fs::path root;
    TSessionState session;
    FakeClock clock{EncodeDateTime(2025, 3, 4, 10, 0, 0)};  // the session's clock, not the system's
    TQXConfig config{nullptr, "/nonexistent/app/", platform::FileSystem(), clock};
    std::shared_ptr<TEncryptFactory> encrypt = std::make_shared<TEncryptFactory>();
    std::shared_ptr<TRecordingTransfer> transfer = std::make_shared<TRecordingTransfer>();
    std::shared_ptr<test::TFakeProtocolClient> client = std::make_shared<test::TFakeProtocolClient>();
    std::shared_ptr<test::TLockedLog> log = std::make_shared<test::TLockedLog>();
    TAnswerLogState answerLog;  // the run's
    TIntegrityFactor integrityFactor;
    // Declared after the session, log, factor and clock it was given, so it is destroyed before
    // them.
    std::unique_ptr<TSaveAnswer> service;
    std::vector<std::string> progress, states;
};

TEST_F(HandInService, ScoredUploadedAndConfirmed) {
    LoadConfig("Client");
    UseFakeProgram("");
    // A value no result uses, so the 0 expected below must have been written by the service.
    int err = -5;
    ASSERT_TRUE(HandIn(err));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(service->Get_DoOk());
    EXPECT_EQ(states, (std::vector<std::string>{"500 准备评分", "600 结束评分", "0 执行结束"}));
    EXPECT_EQ(progress, (std::vector<std::string>{"准备评分:50", "准备上传评分结果:70", "准备交卷确认:90",
                                                  "执行完成:100"}));
    // The address comes from the configuration. The server path joins the two texts KD and KCH
    // without a separator, then the number 7 and the file name.
    EXPECT_EQ(transfer->Uploads(), (std::vector<std::string>{"127.0.0.1:2121 " + (root / "app").string() +
                                                             "/pf/DB/S1.qxa -> upfiletemp/KDKCH/7/S1.qxa"}));

    // The answer file as written, read back with the answer-record reader.
    const fs::path answer = root / "data" / "UpPath" / "P1" / "answer.qtx";
    // The reader is given the factor the service used for writing, and the file is then checked
    // field by field.
    TAnswerResult rec("factor-1");
    ASSERT_TRUE(rec.LoadFromFile(answer.string())) << rec.QX_LastErrMsg;
    EXPECT_EQ(rec.FPermitcardId, "S1");
    EXPECT_EQ(rec.FOperation, 70);
    EXPECT_EQ(rec.FWholeTimeLeft, 900);
    EXPECT_EQ(rec.FOrderID, 2);
    EXPECT_EQ(rec.FLogList, "log-list");
    EXPECT_NEAR(rec.FCurAnswerTime, clock.Now(), 1e-6) << "the session has no time yet: the clock's";
    // Three answers with two separators. The third question has no answer, so the text ends with
    // an empty field and not with a missing one.
    EXPECT_EQ(rec.GetAnswertStr(), "A#A#");  // judge "1" as "A", a choice through an empty order, none

    // The confirmation carries the check codes of the two files this hand-in made.
    ASSERT_EQ(client->calls.size(), 1u);
    // Expected codes are worked out from the files on disk: package first, then an underscore,
    // then the answer file. The 2 at the end is the order number from the bundle.
    EXPECT_EQ(client->calls[0],
              "515(S1,D1,M1," + Md5(root / "app" / "pf" / "DB" / "S1.qxa") + "_" + Md5(answer) + ",2)");
    // Should the check code fail, both sides above could be empty and still equal. This rules that
    // out for the answer file.
    EXPECT_FALSE(Md5(answer).empty());
    // The queue copy was not taken away by an uploader: waited for, then given up.
    EXPECT_TRUE(fs::exists(root / "app" / "UpPath" / "7" / "P1" / "7_S1_answer.qtx"));
    // The wait running out is only logged. The hand-in has succeeded all the same, as the
    // expectations above show.
    EXPECT_TRUE(log->Has(" answer.qtx等待上传超时！"));
}

// Without the answer file of this hand-in nothing is scored, uploaded or confirmed, and the
// failure is told: the file cannot be written, or the paper it is made from is gone.
TEST_F(HandInService, NoAnswerFileStopsTheHandIn) {
    const struct {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"answer folder blocked by a file",
         [this] {
             fs::create_directories(root / "data" / "UpPath");
             // A plain file stands where the folder for P1 is needed, so the folder cannot be made
             // and the answer file has no place.
             std::ofstream(root / "data" / "UpPath" / "P1") << "not a folder";
         }},
        {"no answers to write", [this] { session.g_LocalParam.StuPaper()->SetPaperAnswer(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already set up once, so each case first tears that down to get a new
        // folder and service. The fakes and the collected states are not renewed, which is why
        // only the last state is compared.
        TearDown();
        SetUp();
        LoadConfig("Client");
        UseFakeProgram("");
        // Comes after the set-up and the configuration, because it spoils what they have just
        // made.
        c.spoil();
        int err = 0;
        EXPECT_FALSE(HandIn(err));
        EXPECT_EQ(err, Cst_SaveToLocal_Fail);
        EXPECT_TRUE(transfer->Uploads().empty());
        EXPECT_TRUE(client->calls.empty()) << "no 515 for a paper without its answer file";
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), std::to_string(Cst_SaveToLocal_Fail) + " 执行结束");
        EXPECT_TRUE(log->Has("生成答案文件answer.qtx失败，交卷未完成！"));
    }
}

TEST_F(HandInService, ScoringProgramReportsFailure) {
    // Written in small letters here and with a capital elsewhere: scoring must be chosen in both
    // spellings.
    LoadConfig("client");
    UseFakeProgram("fail");
    int err = 0;
    EXPECT_FALSE(HandIn(err));
    EXPECT_EQ(err, Cst_PF_Fail);
    EXPECT_EQ(service->Get_ErrorCode(), Cst_PF_Fail);
    EXPECT_EQ(service->Get_ErrorMessage(), "评分返回失败!");
    // Scoring is tried in two passes. Its beginning is told once and its end once for each pass,
    // and the last state carries the final error code.
    EXPECT_EQ(states,
              (std::vector<std::string>{"500 准备评分", "600 结束评分", "600 结束评分", "40 执行结束"}));
    EXPECT_TRUE(client->calls.empty());
    EXPECT_TRUE(transfer->Uploads().empty());
}

TEST_F(HandInService, ScoringProgramNeverAnswers) {
    LoadConfig("Client");
    auto scorer = std::make_shared<TScriptedScorer>();
    service->Set_DoScore(scorer);
    // The scorer starts but stays silent, so both passes wait this long, about 300 ms together.
    service->Worker().timings.pfWaitMs = 150;
    int err = 0;
    EXPECT_FALSE(HandIn(err));
    EXPECT_EQ(err, Cst_PF_Fail);
    EXPECT_EQ(service->Get_ErrorMessage(), "等待评分返回超时!");
    EXPECT_EQ(scorer->calls, 2);
    EXPECT_FALSE(scorer->socket.empty());
}

TEST_F(HandInService, EachScoringPassWaitsForItsOwnReply) {
    LoadConfig("Client");
    auto scorer = std::make_shared<TScriptedScorer>();
    // The first pass is told of a failure and the second hears nothing. If the first reply were
    // still counted, the message would speak of a failed scoring and not of a time-out.
    scorer->replies = {WM_USER_PFFail, 0};  // the second pass gets no reply at all
    service->Set_DoScore(scorer);
    service->Worker().timings.pfWaitMs = 1500;
    int err = 0;
    EXPECT_FALSE(HandIn(err));
    EXPECT_EQ(service->Get_ErrorMessage(), "等待评分返回超时!");
}

TEST_F(HandInService, ScoringProgramCannotStart) {
    LoadConfig("Client");
    auto scorer = std::make_shared<TScriptedScorer>();
    // A start that returns false is repeated within its pass, unlike a start that succeeds and
    // then gets no reply, which is made once per pass.
    scorer->startResult = false;
    service->Set_DoScore(scorer);
    int err = 0;
    EXPECT_FALSE(HandIn(err));
    EXPECT_EQ(err, Cst_PF_Fail);
    EXPECT_EQ(scorer->calls, 6);  // three starts in each of two passes
    EXPECT_EQ(service->Get_ErrorMessage(), "评分调用失败！");
}

TEST_F(HandInService, ScoringProgramThatRaisesIsReportedWithItsCause) {
    LoadConfig("Client");
    auto scorer = std::make_shared<TScriptedScorer>();
    scorer->raises = "no scoring program in the program folder";
    service->Set_DoScore(scorer);
    int err = 0;
    EXPECT_FALSE(HandIn(err));
    EXPECT_EQ(err, Cst_PF_Fail);
    // The examinee gets the general message. The cause is kept for the log, checked on the next
    // line.
    EXPECT_EQ(service->Get_ErrorMessage(), "评分调用失败！");
    EXPECT_TRUE(log->Has("no scoring program in the program folder"));
}

TEST_F(HandInService, ScoringPackageUploadFailsTwice) {
    LoadConfig("Client");
    UseFakeProgram("");
    // Two different errors, one for each try, so the retry does not depend on the kind of failure.
    // The second one ends the hand-in before the confirmation.
    transfer->results = {CN_Ftp_TransferFailed, CN_Ftp_ConnectFailed};
    int err = 0;
    EXPECT_FALSE(HandIn(err));
    EXPECT_EQ(err, Cst_UploadQxa_Fail);
    EXPECT_EQ(service->Get_ErrorMessage(), "交卷失败__上传评分包失败");
    EXPECT_EQ(transfer->Uploads().size(), 2u);
    EXPECT_TRUE(client->calls.empty());
}

// A transfer that never moves a byte, as a stalled server gives, until its caller's progress
// callback asks it to stop (the FTP client asks that callback at least once a second).
class TStallingTransfer : public TRecordingTransfer {
public:
    using IFileTransferClient::UploadFile;
    int UploadFile(const std::string&, int, const std::string&, const std::string&,
                   const TProgressFunc& progress, bool, const TTransferLimits&) override {
        started = true;
        // A limit for the stall, so that a stop that never arrives makes the test fail instead of
        // hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            bool cancel = false;
            // Reports 0 of 1000 bytes and hands over cancel by reference. Setting it is the only
            // way the caller can end this transfer early.
            if (progress) progress("", 0, 1000, cancel);
            if (cancel) {
                cancelled = true;
                return CN_Ftp_TransferFailed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return CN_Ftp_TransferFailed;
    }
    // Set on the worker thread and read by the test, therefore atomic.
    std::atomic<bool> started{false}, cancelled{false};
};

// Closing the program during the upload of the scoring package: the worker's stop reaches the
// transfer, so the service goes at once instead of waiting for the transfer.
TEST_F(HandInService, StopReachesARunningUpload) {
    LoadConfig("Client");
    UseFakeProgram("");
    auto stalling = std::make_shared<TStallingTransfer>();
    service->Set_TransClient(stalling);
    // The worker is started directly with the flags of a scored hand-in, because HandIn returns
    // only after the work has ended and would leave no chance to close in between.
    TSaveOrHandPaper& w = service->Worker();
    w.NeedPF = w.NeedSaveToLocal = w.NeedUpload = w.IsHandPaper = true;
    w.StartWork();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Events are handled while waiting, so that what the worker sends to this thread is not held
    // up. The time limit covers an upload that never begins.
    while (!stalling->started && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(stalling->started.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    // The measured step: destroying the service has to stop the worker in the middle of the
    // transfer.
    service.reset();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("[ figures ] closing during a stalled upload took %.2f s\n", s);
    // Far below the 20 seconds of the stall, so waiting for the transfer to run out cannot pass.
    EXPECT_LT(s, 1.5);
    // Still readable, as the test holds its own share of the transfer.
    EXPECT_TRUE(stalling->cancelled.load());
}

struct ConfirmCase {
    const char* name;
    std::deque<std::optional<int>> replies;  // 115 per send
    int code;
    const char* message;
    size_t sends;
};

class HandInConfirmation : public HandInService, public ::testing::WithParamInterface<ConfirmCase> {};

// Scoring is off, so the confirmation is the only thing that can decide the outcome. The row's
// replies replace the single 1 from the set-up.
TEST_P(HandInConfirmation, Codes) {
    const ConfirmCase& c = GetParam();
    LoadConfig("None");
    service->Worker().timings.confirmWaitMs = 150;
    client->confirmReplies[515] = c.replies;
    int err = 0;
    EXPECT_EQ(HandIn(err), c.code == 0);
    EXPECT_EQ(err, c.code);
    EXPECT_EQ(service->Get_ErrorMessage(), c.message);
    EXPECT_EQ(client->calls.size(), c.sends);
    EXPECT_EQ(states.back(), std::to_string(c.code) + " 执行结束");
    // Without scoring the scoring code is "0".
    ASSERT_FALSE(client->calls.empty());
    // Only the beginning is compared. What follows the underscore is the check code of the answer
    // file, which differs with its contents.
    EXPECT_EQ(client->calls[0].rfind("515(S1,D1,M1,0_", 0), 0u) << client->calls[0];
}

// The last send decides. A 1 gives code 0, but the message of an earlier time-out stays, as in the
// second row. Other states are refusals, and a refusal followed by silence ends as a time-out.
const ConfirmCase kConfirmCases[] = {
    {"confirmed", {1}, 0, "", 1},
    {"confirmed at the second send", {std::nullopt, 1}, 0, "交卷确认超时失败", 2},
    {"no reply at all", {}, Cst_VerifyQX_Fail_Timetout, "交卷确认超时失败", 2},
    {"refused", {0, 2}, Cst_HandPaperConfirm_Fail, "交卷确认失败", 2},
    // A refusal must not answer the next send too: that one timed out.
    {"refused, then silent", {3, std::nullopt}, Cst_VerifyQX_Fail_Timetout, "交卷确认超时失败", 2},
};

INSTANTIATE_TEST_SUITE_P(Replies, HandInConfirmation, ::testing::ValuesIn(kConfirmCases),
                         [](const ::testing::TestParamInfo<ConfirmCase>& i) {
                             return "case" + std::to_string(i.index);
                         });

TEST_F(HandInService, FailedSendsCountAsTimeOut) {
    LoadConfig("None");
    // Both attempts fail to go out, so no reply can come. The result is the same code as for a
    // missing reply, and only the log names the cause.
    client->sendResults[515] = {1, 1};
    int err = 0;
    EXPECT_FALSE(HandIn(err));
    EXPECT_EQ(err, Cst_VerifyQX_Fail_Timetout);
    EXPECT_TRUE(log->Has(" Send_CMD_515 失败！ "));
}

TEST_F(HandInService, ObserverIsRegisteredOnce) {
    LoadConfig("None");
    // The set-up has already given this client to the service. A second registration would deliver
    // each reply twice.
    service->Set_ProtocolClient(client);
    int err = 0;
    EXPECT_TRUE(HandIn(err));
    // The first hand-in used up the reply from the set-up.
    client->confirmReplies[515] = {1};
    EXPECT_TRUE(HandIn(err));
    EXPECT_EQ(client->addObserverCalls, 1);
    EXPECT_EQ(client->observers.size(), 1u);
}

TEST_F(HandInService, SecondHandInWhileBusyIsRefused) {
    LoadConfig("Client");
    UseFakeProgram("");
    // Three values: 0 if the callback never came, 1 if the inner call was accepted, -1 if it was
    // refused.
    int inner = 0;
    int err = 0;
    ASSERT_TRUE(service->HandPaper(
        {},
        [&](int code, const std::string&) {
            // The begin of scoring is told while the worker is busy, which makes it the moment to
            // try a second hand-in.
            if (code == Cst_On_DoBeginPF) {
                int e = 0;
                inner = service->HandPaper({}, {}, e) ? 1 : -1;
            }
        },
        err));
    EXPECT_EQ(inner, -1);
}

TEST_F(HandInService, SaveReportsSuccessWithoutWriting) {
    LoadConfig("None");
    int err = -1;
    EXPECT_TRUE(service->Save(
        nullptr, {}, [this](int c, const std::string& t) { states.push_back(std::to_string(c) + " " + t); },
        false, false, err));
    // The error starts as -1, so the 0 was set by the save. No folder for answers may appear,
    // although the end of the work is reported.
    EXPECT_EQ(err, 0);
    EXPECT_EQ(states, (std::vector<std::string>{"0 执行结束"}));
    EXPECT_FALSE(fs::exists(root / "data" / "UpPath"));

    // In a practice run the save returns true as well, but without any status call, so the emptied
    // list must stay empty.
    session.SettleRun(qx::TRunWay::Practice, false);
    states.clear();
    EXPECT_TRUE(service->Save(
        nullptr, {}, [this](int c, const std::string& t) { states.push_back(std::to_string(c) + " " + t); },
        false, false, err));
    EXPECT_TRUE(states.empty());
}

// A save asked for as synchronous goes on from the work's end event, which comes also when the
// end's status callback fails on the main thread (the wait would otherwise never end).
TEST_F(HandInService, ASynchronousSaveGoesOnFromTheWorksEnd) {
    LoadConfig("None");
    for (const bool statusFails : {false, true}) {
        SCOPED_TRACE(statusFails ? "the status callback fails" : "the status callback returns");
        int err = -1;
        int ends = 0;
        EXPECT_TRUE(service->Save(
            nullptr, {},
            [&](int, const std::string& text) {
                ++ends;
                // Raised after counting, so ends is 1 in both rounds and shows that the callback
                // was reached, not skipped.
                if (statusFails && text == "执行结束") throw std::runtime_error("status not shown");
            },
            false, false, err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ends, 1);
        // The worker has to be free again even when the callback failed, or the next save would be
        // refused.
        EXPECT_FALSE(service->Worker().IsBusy());
    }
}

TEST_F(HandInService, OfflinePackWritesTheQueueCopyAndSkipsConfirmation) {
    LoadConfig("None");
    // Settled as a practice run, which needs no invigilator machine, so no 515 may be sent.
    session.SettleRun(qx::TRunWay::Practice, false);
    int err = 0;
    EXPECT_TRUE(HandIn(err));
    EXPECT_TRUE(client->calls.empty());
    EXPECT_TRUE(fs::exists(root / "app" / "UpPath" / "7" / "P1" / "7_S1_answer.qtx"));
    // The queue copy is written but not waited for, unlike in the scored hand-in above, where the
    // wait runs out and is logged.
    EXPECT_FALSE(log->Has(" 等待answer.qtx上传！"));
}

TEST_F(HandInService, OnSiteScoringWritesScores) {
    LoadConfig("None");
    session.G_EPfType = "1";
    TPaper& paper = *session.g_LocalParam.StuPaper()->Paper();
    for (auto& q : paper.QuestionList) {
        // The cast is to a reference, so a question of another kind would throw and fail the test
        // instead of being passed over.
        auto& e = dynamic_cast<TExternalQuestion&>(*q);
        e.StandardAnswer = "A";
        e.PaperQuesScore.score = 2;
        e.PaperQuesScore.newscore = 2;
    }
    int err = 0;
    EXPECT_TRUE(HandIn(err));
    TAnswerResult rec("factor-1");
    ASSERT_TRUE(rec.LoadFromFile((root / "data" / "UpPath" / "P1" / "answer.qtx").string()))
        << rec.QX_LastErrMsg;
    EXPECT_EQ(rec.FFlags, 1);
    // The standard answer is A throughout. The judge question, stored as "1", and the second one
    // both count as A and earn 2 each, and the unanswered third earns 0.
    EXPECT_EQ(rec.FScoreList, "2#2#0");
    // 2 + 2 + 0 = 4 points, kept multiplied by 10000.
    EXPECT_EQ(session.G_TotalScore, 40000);
}

TEST(HandInAnswerText, Conversions) {
    // For kinds 1 and 2 a letter picks a place in the order: with CABD, "b" is the second and
    // gives A, and "AC" gives C and B. E would be the fifth of four and is dropped. An empty order
    // leaves the letter as it is.
    struct Case {
        int kind;
        const char* stored;
        const char* order;
        const char* expected;
    } cases[] = {
        {1, "b", "CABD", "A"}, {2, "AC", "CABD", "CB"}, {2, "AE", "CABD", "C"},  {1, "B", "", "B"},
        {3, "1", "", "A"},     {3, "0", "", "B"},       {4, "B", "", "B"},       {4, "x$y", "", "A"},
        {9, "text", "", "A"},  {4, "", "", ""},         {8, "rich", "", "rich"},
    };
    // For the rest, kind 3 turns 1 into A and 0 into B, kind 4 keeps a single letter and an empty
    // text but turns "x$y" into A, kind 8 is passed on unchanged and kind 9 becomes A.
    for (const auto& c : cases)
        EXPECT_EQ(QX_HandInAnswerText(c.kind, c.stored, c.order), c.expected) << c.kind << " " << c.stored;
}

}  // namespace
}  // namespace qx

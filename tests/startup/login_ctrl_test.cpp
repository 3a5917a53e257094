// The login controller's reply tables against the reply store, the server-time rule, the
// invigilator password, the sign-out and the practice examinee.
#include "startup/login/login_ctrl.h"
#include "files/crypto/encrypt_factory.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "startup/support/login_link_stub.h"
#include "startup/support/recording_protocol.h"
#include "startup/support/startup_fixture.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <optional>

namespace {

class LoginCtrl : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // Has to come before env.way is read below, since the environment takes the way as it is
        // at that moment.
        ResettleSession(qx::TRunWay::ExamRoom, false);  // the exam-room operations
        // A good 102 reply repeats these two values as "kchid" and "chcid"; a different one makes
        // CanLogin refuse.
        session.g_StuExamInfo->KCHID = "0107";
        session.g_StuExamInfo->KcID = 3;
        qx::TLoginEnv env;
        env.session = &session;
        env.way = session.Run();
        env.dm = &dataModule;
        env.dmGlobals = &globals;
        env.protocol = &protocol;
        env.clock = &clock;
        env.presenter = &presenter;
        env.encrypt = &encrypt;
        env.log = log;
        // The reply "arrives" when the wait starts; a missing reply lets the limit pass.
        env.wait = [this](const std::function<bool()>& done, int ms) {
            // Each wait takes one reply, first in first out, so replies are queued in the order of
            // the requests. An empty queue is how a test asks for a time-out.
            if (!pending.empty()) {
                dataModule.packs[pending.front().first] = pending.front().second;
                pending.pop_front();
            }
            // The whole limit passes in one step of the fake clock, so the time-out path runs
            // without real waiting.
            if (!done()) clock.Advance(ms);
            return done();
        };
        // Records the time instead of setting a clock; 0 stands for "not moved", so tests reset it
        // before each request they judge.
        link.setInternalClock = [this](qx::TDateTime t) { clockSetTo = t; };
        env.link = &link;
        ctrl.SetEnv(env);
        // Kept so that a test can change one entry, such as clearing the wait, and bind the
        // controller again with the rest unchanged.
        ctrlEnv = env;
    }
    void reply(int cmd, qx::TTextDict d) { pending.emplace_back(cmd, std::move(d)); }
    // The outcome of a request, which the wait stand-in has answered before the request returns.
    bool answer(const std::function<void(std::function<void(bool)>)>& request) {
        std::optional<bool> outcome;
        request([&outcome](bool ok) { outcome = ok; });
        if (!outcome) ADD_FAILURE() << "no outcome";
        return outcome.value_or(false);
    }
    qx::TLoginEnv ctrlEnv;

    // Collects the text of every log level in one list, so a test can search all that was logged
    // without caring about the level.
    class TLines : public qx::ILogService {
    public:
        void Debug(const std::string&, const std::string& d) override { lines.push_back(d); }
        void Info(const std::string&, const std::string& d) override { lines.push_back(d); }
        void Warn(const std::string&, const std::string& d) override { lines.push_back(d); }
        void Error(const std::string&, const std::string& d) override { lines.push_back(d); }
        void Fatal(const std::string&, const std::string& d) override { lines.push_back(d); }
        void SetLogLevel(const std::string&) override {}
        void SetLogFileSavePath(const std::string&) override {}
        std::string Get_LogFileName() override { return {}; }
        bool Get_Synchro() override { return false; }
        void Set_Synchro(bool) override {}
        std::vector<std::string> lines;
    };

    qx::TRecordingDataModule dataModule;
    qx::TDmGlobals globals;
    qx::test::TRecordingProtocolClient protocol;
    qx::TEncryptFactory encrypt;
    std::shared_ptr<TLines> log = std::make_shared<TLines>();
    std::deque<std::pair<int, qx::TTextDict>> pending;
    qx::TDateTime clockSetTo = 0;
    qx::test::TLoginLinkStub link;
    qx::TLoginCtrl ctrl;
};

TEST_F(LoginCtrl, CanLoginByState) {
    struct Case {
        // For login type 0 the states 1 and 2 both admit. The blanks in " 3 " are trimmed before
        // the value is judged, and a text that is no number counts as a protocol error.
        std::string state;
        bool ok;
        std::string error;
    } cases[] = {
        {"0", false, "未开启登录"},
        {"1", true, ""},
        {"2", true, ""},
        {" 3 ", false, "超过许可的登录时间（迟到）"},
        {"4", false, "考试结束"},
        {"x", false, "通讯协议解析失败！"},
    };
    for (const auto& c : cases) {
        // Cleared first, so that the empty text expected of an accepted state cannot be confused
        // with the refusal of the case before.
        ctrl.m_errMessage.clear();
        reply(102, {{"state", c.state}, {"kchid", "0107"}, {"chcid", "3"}});
        EXPECT_EQ(answer([&](auto done) { ctrl.CanLogin(0, done); }), c.ok) << c.state;
        EXPECT_EQ(ctrl.m_errMessage, c.error) << c.state;
    }
    // The question carries the login type after the colon.
    EXPECT_EQ(protocol.sent.front(), "502:0");
}

// The mock exam's timer asks without waiting: the question goes out once, its answer calls back
// once, the call after it judges the answer as CanLogin does, and an overdue answer is a time-out
// after which the next call asks again.
TEST_F(LoginCtrl, ThePolledQuestionSendsOnceAndTheAnswerMovesTheTimerOn) {
    ctrlEnv.wait = {};
    ctrl.SetEnv(ctrlEnv);
    auto sent502 = [this] { return std::count(protocol.sent.begin(), protocol.sent.end(), "502:1"); };
    int settled = 0;
    // No value means "not answered yet", which the caller must keep apart from a refusal.
    EXPECT_EQ(ctrl.CanLoginPolled(1, [&] { ++settled; }), std::nullopt);
    EXPECT_EQ(ctrl.CanLoginPolled(1, [&] { ++settled; }), std::nullopt);
    EXPECT_EQ(sent502(), 1) << "one question in flight";
    ASSERT_EQ(dataModule.replyWatchers[102].size(), 1u);
    dataModule.Reply(102, {{"state", "1"}, {"kchid", "0107"}, {"chcid", "3"}, {"StuNo", "S9"}});
    // Both calls above passed a callback, yet the one answer calls back once.
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(ctrl.CanLoginPolled(1, {}), std::optional<bool>(true));
    EXPECT_TRUE(globals.bMockExam);
    EXPECT_EQ(session.qx_mock_stuno, "S9");

    // With the first answer gone from the store, the next call asks a new question instead of
    // judging the old reply again.
    dataModule.DeletePack(102);
    EXPECT_EQ(ctrl.CanLoginPolled(1, {}), std::nullopt);
    // One millisecond short of the limit the question is still open; at exactly kReplyWaitMs it is
    // overdue.
    clock.Advance(qx::kReplyWaitMs - 1);
    EXPECT_EQ(ctrl.CanLoginPolled(1, {}), std::nullopt);
    clock.Advance(1);
    EXPECT_EQ(ctrl.CanLoginPolled(1, {}), std::optional<bool>(false));
    EXPECT_EQ(ctrl.m_errMessage, "查询是否允许登录超时！");
    // The call that reports the time-out sends nothing itself, so the count is still 2; the call
    // after it sends the third question.
    EXPECT_EQ(sent502(), 2);
    EXPECT_EQ(ctrl.CanLoginPolled(1, {}), std::nullopt);
    EXPECT_EQ(sent502(), 3) << "asked again after the time-out";
    EXPECT_EQ(dataModule.replyWatchers[102].size(), 1u) << "one watcher however often it asks";
}

TEST_F(LoginCtrl, CanLoginRefusesAChangedRoomOrSessionAndTimesOut) {
    reply(102, {{"state", "1"}, {"kchid", "0108"}, {"chcid", "3"}});
    EXPECT_FALSE(answer([&](auto done) { ctrl.CanLogin(0, done); }));
    EXPECT_EQ(ctrl.m_errMessage, "监考端考场代码已改变，请重新启动考生端");
    reply(102, {{"state", "1"}, {"kchid", "0107"}, {"chcid", "4"}});
    EXPECT_FALSE(answer([&](auto done) { ctrl.CanLogin(0, done); }));
    EXPECT_EQ(ctrl.m_errMessage, "监考端场次已改变，请重新启动考生端");
    // One message for each of the two refusals; the count is taken before the time-out case below
    // can add to it.
    ASSERT_EQ(presenter.calls.size(), 2u);
    EXPECT_EQ(presenter.calls[0].delay, 6);
    EXPECT_FALSE(answer([&](auto done) { ctrl.CanLogin(0, done); }));  // no reply
    EXPECT_EQ(ctrl.m_errMessage, "查询是否允许登录超时！");
}

TEST_F(LoginCtrl, ServerTimeMoreThanThirtySecondsAwayMovesTheInternalClockOnly) {
    // A fixed session time makes each offset below exact and independent of when the test runs.
    session.QX_Now = qx::EncodeDateTime(2026, 12, 14, 9, 0, 0);
    struct Case {
        // How far the server is ahead, in seconds. The limit is strict and holds both ways: 31 and
        // -31 move the clock, exactly 30 does not.
        double offsetSeconds;
        bool moved;
    } cases[] = {{31, true}, {30, false}, {-31, true}, {0, false}};
    for (const auto& c : cases) {
        clockSetTo = 0;
        // A TDateTime counts days, so seconds are divided by 86400.
        const qx::TDateTime server = session.QX_Now + c.offsetSeconds / 86400.0;
        char buf[64];
        // Ten decimals of a day are steps of about 9 microseconds, fine enough to keep 30 and 31
        // seconds apart in the text.
        std::snprintf(buf, sizeof buf, "%.10f", server);
        reply(102, {{"state", "1"}, {"kchid", "0107"}, {"chcid", "3"}, {"ServerTime", buf}});
        EXPECT_TRUE(answer([&](auto done) { ctrl.CanLogin(0, done); }));
        EXPECT_EQ(clockSetTo != 0, c.moved) << c.offsetSeconds;
    }
    // A reply without a time leaves the clock alone.
    clockSetTo = 0;
    reply(102, {{"state", "1"}, {"kchid", "0107"}, {"chcid", "3"}});
    EXPECT_TRUE(answer([&](auto done) { ctrl.CanLogin(0, done); }));
    EXPECT_EQ(clockSetTo, 0);
}

TEST_F(LoginCtrl, MockExamCheckOfLoginTypeOne) {
    // Under login type 1, state 1 announces a mock exam: the flag and the exam mode are set, and
    // the reply's "StuNo" is kept as the mock examinee's number.
    reply(102, {{"state", "1"}, {"kchid", "0107"}, {"chcid", "3"}, {"StuNo", "S9"}, {"CertNo", "C9"}});
    EXPECT_TRUE(answer([&](auto done) { ctrl.CanLogin(1, done); }));
    EXPECT_TRUE(globals.bMockExam);
    EXPECT_EQ(globals.iExamMode, 1);
    EXPECT_EQ(session.qx_mock_stuno, "S9");
    // State 2 admits under type 0 but is refused under type 1, and the refusal also takes back the
    // mock flag set by the reply before.
    reply(102, {{"state", "2"}, {"kchid", "0107"}, {"chcid", "3"}});
    EXPECT_FALSE(answer([&](auto done) { ctrl.CanLogin(1, done); }));
    EXPECT_FALSE(globals.bMockExam);
}

TEST_F(LoginCtrl, ServerVerifyByMark) {
    struct Case {
        std::string mark;
        bool ok;
        std::string error;
    } cases[] = {
        {"0", false, "当前场次没有准考证号为A1的考生"},
        {"1", true, ""},
        {"2", false, "证件号码错误"},
        {"3", false, "请在机位号为12的电脑上登录!"},
        {"5", false, "考生未取号不能登录"},
        {"", false, "通讯协议解析失败！"},
    };
    for (const auto& c : cases) {
        ctrl.m_errMessage.clear();
        // Every case gets the same full reply apart from the mark, so the mark alone decides the
        // outcome. "MachineNo" turns up only in the text for mark 3.
        reply(103, {{"mark", c.mark},
                    {"MachineNo", "12"},
                    {"stuname", "李四"},
                    {"subject", "050"},
                    {"ExamType", "5"},
                    {"Code", "2"}});
        EXPECT_EQ(answer([&](auto done) { ctrl.ServerVerifyStudentNo("A1", "C1", done); }), c.ok) << c.mark;
        EXPECT_EQ(ctrl.m_errMessage, c.error) << c.mark;
    }
    EXPECT_EQ(session.g_StuExamInfo->StuName, "李四");
    EXPECT_EQ(session.g_StuExamInfo->ExamType, 5);
    EXPECT_EQ(protocol.sent.back(), "503:A1");
}

TEST_F(LoginCtrl, WrongVersionEndsTheExamRoomClientAfterThirtySeconds) {
    bool ended = false;
    reply(103, {{"mark", "4"}});
    // Binds a smaller environment in place of the fixture's, with a handler for the wrong version.
    ctrl.SetEnv([&] {
        qx::TLoginEnv e;
        e.session = &session;
        e.way = session.Run();
        e.dm = &dataModule;
        e.protocol = &protocol;
        e.presenter = &presenter;
        e.wait = [this](const std::function<bool()>& done, int) {
            // Takes the front reply without looking whether there is one, so the reply must be
            // queued before the request is made.
            dataModule.packs[pending.front().first] = pending.front().second;
            pending.pop_front();
            return done();
        };
        // Only notes that the controller asked to end the client, so the test itself goes on
        // running.
        e.endForWrongVersion = [&] { ended = true; };
        return e;
    }());
    EXPECT_FALSE(answer([&](auto done) { ctrl.ServerVerifyStudentNo("A1", "C1", done); }));
    EXPECT_TRUE(ended);
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].delay, 30);
}

TEST_F(LoginCtrl, LoginFillsTheSessionAndKeepsTheFirstRequestTime) {
    int32_t err = 0;
    // The reply carries the password enciphered; the session is expected to hold it in plain form
    // after the login.
    const std::string enciphered = encrypt.Encrypt(2, "jk2026", qx::kDefaultInvigilatorPasswordKey, err);
    // Login value 12 is accepted as a resumed exam: the restore flag and the resume text follow
    // from this reply. "ExamFlag" 0 brings no kept time, so the full 90 minutes apply, 5400
    // seconds.
    reply(104, {{"login", "12"},
                {"ksmode", "1"},
                {"ExamFlag", "0"},
                {"device", "D7"},
                {"EPaperID", "P1"},
                {"ExamLength", "90"},
                {"moduleid", "  "},
                {"ModuleName", "经济法"},
                {"tactic", "1"},
                {"jkypwd", enciphered}});
    ASSERT_TRUE(answer([&](auto done) { ctrl.Login("A1", "C1", 0, done); }));
    const qx::TStuExamInfo& stu = *session.g_StuExamInfo;
    EXPECT_TRUE(stu.bLocalRestore);
    EXPECT_EQ(ctrl.Results().qx_sLoginInfo, "断点续考");
    EXPECT_EQ(stu.LeftTime(), 90 * 60);
    EXPECT_EQ(stu.jkypwd, "jk2026");
    EXPECT_EQ(session.g_LocalParam.StuPaperTactic().PaperID, "0");  // blank module id stored as "0"
    EXPECT_TRUE(session.G_bResumeExam);
    // Neither the plain nor the enciphered form may reach the log, at whatever level.
    for (const auto& line : log->lines) EXPECT_EQ(line.find("jk2026"), std::string::npos) << line;
    for (const auto& line : log->lines) EXPECT_EQ(line.find(enciphered), std::string::npos) << line;

    // The recorded text includes the request time. The clock then moves five seconds before an
    // otherwise equal login, so a time taken anew would make the two texts differ.
    const std::string first = protocol.sent.back();
    clock.Advance(5000);
    reply(104, {{"login", "7"}});
    EXPECT_FALSE(answer([&](auto done) { ctrl.Login("A1", "C1", 0, done); }));
    EXPECT_EQ(ctrl.m_errMessage, "已交卷，不能重复考试");
    EXPECT_EQ(protocol.sent.back(), first);  // same ReqTime
}

TEST_F(LoginCtrl, LoginRefusalsByValue) {
    // Decides between the two texts for login value 3: a "loginip" equal to this one means the
    // examinee logged in on this machine, another one is named in the message.
    session.G_LocalIP = "10.0.0.5";
    struct Case {
        qx::TTextDict reply;
        std::string error;
    } cases[] = {
        {{{"login", "0"}}, "非本场次考生"},
        {{{"login", "3"}, {"loginip", "10.0.0.5"}},
         "不能重复登录。\r\n考生之前已在本机登录，请联系监考人员处理。"},
        {{{"login", "3"}, {"loginip", "10.0.0.9"}}, "不能重复登录,该考生已在别的机器登录，IP为：10.0.0.9"},
        {{{"login", "2"}}, "未开启登录"},
        {{{"login", "4"}}, "登录人数超限"},
        {{{"login", "5"}}, "帐户已被锁定"},
        {{{"login", "6"}}, "超出登录许可时间"},
        {{{"login", "7"}}, "已交卷，不能重复考试"},
        {{{"login", "8"}, {"MachineNo", "21"}}, "请在机位号为21的电脑上登录!"},
        {{{"login", "9"}}, "请先签到"},
        {{{"login", "10"}}, "您已被登记为缺考，不能登录，请联系监考老师处理。"},
        {{{"login", "11"}}, "请求登录失败，请重试。"},
        {{{"login", " x "}}, "通讯协议解析失败！"},
        {{{"login", "13"}}, "单机作答，不能登录。"},
        {{{"login", "99"}}, "通讯协议解析失败！"},
    };
    for (const auto& c : cases) {
        // Inside the loop this is the fixture's helper; the case's own reply is its argument.
        // Value 99 is a valid number but stands for no known result, so it ends in the same
        // protocol error as a text.
        reply(104, c.reply);
        EXPECT_FALSE(answer([&](auto done) { ctrl.Login("A1", "C1", 0, done); }));
        EXPECT_EQ(ctrl.m_errMessage, c.error);
    }
    // The loop has used up every queued reply, so this request runs into its limit.
    EXPECT_FALSE(answer([&](auto done) { ctrl.Login("A1", "C1", 0, done); }));  // no reply
    EXPECT_EQ(ctrl.m_errMessage, "请求登录超时！");
}

TEST_F(LoginCtrl, LeftTimeAfterLogin) {
    // The first login takes "ExamFlag" as the kept left time; the next subject keeps its own;
    // exam mode 7 always takes the kept one, even when it is 0.
    struct Case {
        // The left time in the session before the login. With 700 kept, a next-subject login stays
        // at 700 although the reply says "1"; a first login with "ExamFlag" 1500 gets 1500, and
        // with 0 the full 5400 seconds.
        int loginType, keptBefore;
        std::string ksmode, examFlag;
        int left;
        std::string info;
    } cases[] = {
        {0, 0, "0", "0", 90 * 60, ""},   {0, 0, "0", "1500", 1500, ""}, {1, 700, "0", "1", 700, "下一科目"},
        {1, 0, "7", "1", 0, "下一科目"}, {0, 0, "3", "0", 90 * 60, ""}, {0, 0, "2", "0", 90 * 60, "断点续考"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ksmode + "/" + c.examFlag);
        // Set again in each pass, because every login writes its left time into the same session.
        session.g_StuExamInfo->Set_LeftTime1(c.keptBefore);
        reply(104, {{"login", "1"}, {"ksmode", c.ksmode}, {"ExamFlag", c.examFlag}, {"ExamLength", "90"}});
        ASSERT_TRUE(answer([&](auto done) { ctrl.Login("A1", "C1", c.loginType, done); }));
        EXPECT_EQ(session.g_StuExamInfo->LeftTime(), c.left);
        EXPECT_EQ(ctrl.Results().qx_sLoginInfo, c.info);
        // Any "ExamFlag" other than "0" marks the examinee as having sat before, whether it is "1"
        // or a time such as 1500.
        EXPECT_EQ(session.qx_bExamed, c.examFlag != "0");
    }
}

// Without the stand-in a request sends and returns: its reply moves the callers on once, a second
// request of the same kind while it is pending is not sent again, and once the bound has passed
// the request is answered false and a late reply answers no one.
TEST_F(LoginCtrl, ARequestReturnsAndItsReplyOrItsBoundMovesItsCallersOn) {
    ctrlEnv.wait = {};
    ctrl.SetEnv(ctrlEnv);
    // The sign-out request takes its number from the session, which gives the "506:A1" counted
    // below.
    session.g_StuExamInfo->StundentNo = "A1";
    std::vector<bool> outcomes;
    auto record = [&outcomes](bool ok) { outcomes.push_back(ok); };
    ctrl.Logout(record);
    ctrl.Logout(record);  // a second click while the first is pending
    EXPECT_EQ(std::count(protocol.sent.begin(), protocol.sent.end(), "506:A1"), 1) << "sent once";
    EXPECT_TRUE(outcomes.empty()) << "returned without waiting";
    dataModule.Reply(106, {{"logout", "1"}});
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true})) << "both callers hear the one answer";
    EXPECT_FALSE(ctrl.Pending());

    outcomes.clear();
    ctrl.Login("A1", "C1", 0, record);
    clock.Advance(qx::kReplyWaitMs - 1);
    // Two clocks are at work: the bound is measured on the fake clock, while the check that
    // compares against it is run by the real event loop. Hence the test pumps events in real time.
    QElapsedTimer real;
    real.start();
    while (real.elapsed() < 3 * qx::kBoundCheckMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(outcomes.empty()) << "not before the bound";
    // Reaches the bound exactly, so the next check settles the request. The 60000 ms limit below
    // only keeps a failing test from hanging.
    clock.Advance(1);
    while (outcomes.empty() && real.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(outcomes, (std::vector<bool>{false}));
    EXPECT_EQ(ctrl.m_errMessage, "请求登录超时！");
    dataModule.Reply(104, {{"login", "1"}, {"ksmode", "2"}});
    EXPECT_EQ(outcomes.size(), 1u) << "a reply after the bound answers no one";
    // The late reply must not fill the session either; it carried exam mode 2.
    EXPECT_NE(session.g_StuExamInfo->KSMode, 2);
}

// Replies carry only their number, so a different question of a kind already pending waits for
// the pending one's answer before it goes out, and hears its own: other numbers at the server
// check, the login window's mock-exam poll (type 1) and the confirmation's question (type 0).
TEST_F(LoginCtrl, AnotherQuestionOfAPendingKindGoesOutOnceThatOneHasSettled) {
    ctrlEnv.wait = {};
    ctrl.SetEnv(ctrlEnv);
    std::vector<std::string> heard;
    ctrl.ServerVerifyStudentNo("A1", "C1", [&](bool ok) { heard.push_back("A1 " + std::to_string(ok)); });
    ctrl.ServerVerifyStudentNo(
        "B2", "C2", [&](bool ok) { heard.push_back("B2 " + std::to_string(ok) + " " + ctrl.m_errMessage); });
    EXPECT_EQ(protocol.sent, std::vector<std::string>{"503:A1"}) << "B2 waits";
    dataModule.Reply(103, {{"mark", "1"}, {"stuname", "甲"}, {"subject", "实务"}});
    EXPECT_EQ(protocol.sent, (std::vector<std::string>{"503:A1", "503:B2"}));
    // The refusal names B2, so the second question is judged with its own number and not with that
    // of the first.
    dataModule.Reply(103, {{"mark", "0"}});
    EXPECT_EQ(heard, (std::vector<std::string>{"A1 1", "B2 0 当前场次没有准考证号为B2的考生"}));
    EXPECT_EQ(session.g_StuExamInfo->StundentNo, "A1") << "the refusal filled nothing";

    std::optional<bool> polled, asked;
    EXPECT_EQ(ctrl.CanLoginPolled(1, {}), std::nullopt);
    ctrl.CanLogin(0, [&](bool ok) { asked = ok; });
    EXPECT_EQ(protocol.sent.back(), "502:1") << "type 0 waits for the poll's answer";
    // State 2 is a refusal for the poll, though it would have admitted type 0. If it reached the
    // waiting type 0 question, that one would be answered true.
    dataModule.Reply(102, {{"state", "2"}, {"kchid", "0107"}, {"chcid", "3"}});  // a formal exam
    polled = ctrl.CanLoginPolled(1, {});
    EXPECT_EQ(polled, std::optional<bool>(false));
    EXPECT_FALSE(asked.has_value()) << "a reply to type 1 does not answer type 0";
    EXPECT_EQ(protocol.sent.back(), "502:0");
    dataModule.Reply(102, {{"state", "1"}, {"kchid", "0107"}, {"chcid", "3"}});
    EXPECT_EQ(asked, std::optional<bool>(true));
    EXPECT_FALSE(globals.bMockExam) << "type 0's state 1 is not read as a mock exam";
    // The second polled call judged the stored answer and did not send the poll again.
    EXPECT_EQ(std::count(protocol.sent.begin(), protocol.sent.end(), "502:1"), 1);
}

// The data module wakes a reply's watcher from the event loop. When the bound check has settled the
// request on the stored reply first and the examinee asks again at once, the late wake-up finds the
// new request pending and no reply stored: the new request waits for its own reply (it was
// answered "查询是否允许登录超时！" within a second).
TEST_F(LoginCtrl, ALateWakeUpOfAnEarlierReplyLeavesTheNextRequestWaiting) {
    ctrlEnv.wait = {};
    ctrl.SetEnv(ctrlEnv);
    std::vector<bool> outcomes;
    auto record = [&outcomes](bool ok) { outcomes.push_back(ok); };
    const qx::TTextDict open = {{"state", "1"}, {"kchid", "0107"}, {"chcid", "3"}};
    ctrl.CanLogin(0, record);
    // Written straight into the store instead of through Reply, which would wake the watcher as
    // well.
    dataModule.packs[102] = open;  // stored, its watcher not woken yet
    QElapsedTimer real;
    real.start();
    while (outcomes.empty() && real.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(outcomes, std::vector<bool>{true}) << "the bound check settles on the stored reply";
    // Asks while the first request's watcher is still registered, which sets up the late wake-up.
    ctrl.CanLogin(0, record);
    // The list is moved out before its watchers run, so one that registers again while being woken
    // cannot change the list being walked.
    auto late = std::move(dataModule.replyWatchers[102]);
    dataModule.replyWatchers.erase(102);
    for (auto& wake : late) wake(open);
    EXPECT_EQ(outcomes.size(), 1u) << "the earlier reply's wake-up settled the new request";
    EXPECT_TRUE(ctrl.Pending());
    // Only this reply, stored and announced together, belongs to the second request.
    dataModule.Reply(102, open);
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
}

TEST_F(LoginCtrl, LogoutClearsTheLastErrorText) {
    ctrl.m_errMessage = "证件号码错误";
    // This value has no text of its own; the request still fails, and the message left from before
    // must be gone.
    reply(106, {{"logout", "2"}});
    EXPECT_FALSE(answer([&](auto done) { ctrl.Logout(done); }));
    EXPECT_EQ(ctrl.m_errMessage, "");
    reply(106, {{"logout", "0"}});
    EXPECT_FALSE(answer([&](auto done) { ctrl.Logout(done); }));
    EXPECT_EQ(ctrl.m_errMessage, "非本场次考生");
    reply(106, {{"logout", "1"}});
    EXPECT_TRUE(answer([&](auto done) { ctrl.Logout(done); }));
    EXPECT_EQ(ctrl.m_errMessage, "");
}

TEST_F(LoginCtrl, PracticeRunFillsTheFixedExamineeForAnyNumbers) {
    ResettleSession(qx::TRunWay::Practice, true);
    // The environment holds a copy of the way taken in SetUp, so it has to be read again after the
    // session is settled anew.
    ctrlEnv.way = session.Run();
    ctrl.SetEnv(ctrlEnv);
    // The second pair, a number that is no number and an empty certificate, shows that the
    // practice check refuses nothing. The numbers are stored as entered, while name, seat and
    // password stay the same for both pairs.
    for (auto [no, cert] : {std::pair{"604927318552", "573"}, std::pair{"x", ""}}) {
        EXPECT_EQ(ctrl.LocalVerifyStudentNo(no, cert, 0), 0);
        const qx::TStuExamInfo& stu = *session.g_StuExamInfo;
        EXPECT_EQ(stu.PermitCardID, no);
        EXPECT_EQ(stu.StundentNo, no);
        EXPECT_EQ(stu.CertificateNo, cert);
        EXPECT_EQ(stu.StuName, "XXX");
        EXPECT_EQ(stu.Seat, "111");
        EXPECT_EQ(stu.Pwd, "573");
    }
}

TEST_F(LoginCtrl, ExamRoomLocalCheckWithoutDatabaseSaysSo) {
    // The fixture gives the link stub no database, and 3 is the result for that; an accepted check
    // returns 0.
    EXPECT_EQ(ctrl.LocalVerifyStudentNo("A1", "C1", 0), 3);
    ASSERT_FALSE(presenter.calls.empty());
    EXPECT_EQ(presenter.calls.back().text, "打开业务接口失败！");
}

}  // namespace

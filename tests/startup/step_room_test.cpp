// The step controller's exam-room path and next subject with scripted windows, a scripted reply
// store and a data module on a fake link: the order of the steps, every failure row, the bounded
// server-configuration download, the module choice, the local address, and both next-subject forms.
#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "link/datamodule/dm_halves.h"
#include "link/datamodule/dm_main.h"
#include "link/datamodule/support/dm_required_parts.h"
#include "model/config/qx_config.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "platform/storage/file_system.h"
#include "startup/epaper.h"
#include "startup/login/login_ctrl.h"
#include "startup/steps/step_ctrl.h"
#include "startup/support/login_link_stub.h"
#include "startup/support/recording_protocol.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/window_factory.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <fstream>
#include <optional>

namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// The invigilator link as the data module sees it: connecting gives the machine number.
class TFakeLink : public qx::IDmExamRoomLink {
public:
    // Keeps a plain pointer without owning the data module. It must be set before a successful
    // connection, because the answer writes through it.
    void Attach(qx::TdmMain& dm) override { dm_ = &dm; }
    // A failure is reported at once through the callback, even with a delay set, and leaves the
    // data module untouched. On success the machine number and the project are stored before the
    // callback runs, since the steps it starts read them.
    void ConnectToServer(std::function<void(bool, const std::string&)> done) override {
        ++connects;
        if (!ok) return done(false, "与监考机通信失败");
        // Takes over the callback, as the answer may run after this method has returned. With a
        // delay the link itself must still exist when the timer fires.
        auto answer = [this, done = std::move(done)] {
            dm_->sMachineNo = machineNo;
            dm_->sExamProject = "2026年度考试";
            done(true, "");
        };
        if (answerAfterMs < 0) return answer();
        QTimer::singleShot(answerAfterMs, answer);
    }
    bool QX_HeartBeat2(int, std::string&, std::string&, std::function<void()>) override { return true; }
    // Calls back inside the same call, so a caller that waits for the time check goes on without
    // the event loop.
    void VerifyTime(std::function<void()> done) override { done(); }
    void VerifyTime2() override {}
    bool SendState(bool) override { return true; }
    bool JudgeTimeReply(const qx::TStringDict&) override { return true; }

    bool ok = true;
    int answerAfterMs = -1;  // the reply comes from the event loop after this; below 0: at once
    std::string machineNo = "12";
    int connects = 0;

private:
    qx::TdmMain* dm_ = nullptr;
};

// Answers yes to both requests, so no firewall or upload folder of the test machine is touched.
class TFakeGuard : public qx::IDmGuard {
public:
    bool CheckAndEmptyUpPath() override { return true; }
    bool QX_InitFirewall() override { return true; }
};

// Runs the exam-room way with everything around the controller scripted: windows by result lists,
// server replies by a queue, downloads by tag, and the invigilator link by a fake. An empty script
// means success, so a test states just what differs from a good run.
class RoomSteps : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // Comes before the two environments are filled, since both copy the way from
        // session.Run().
        ResettleSession(qx::TRunWay::ExamRoom, false);
        // Some tests call SetUp again for each row of a table, so state left by the previous row
        // is put back here.
        epaper = {};
        fs::create_directories(dir / "config");
        std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=10.1.2.3\n";
        login.Results() = {};
        packSubjects = {};

        qx::TLoginEnv le;
        le.session = &session;
        le.way = session.Run();
        le.dm = &replies;
        le.protocol = &protocol;
        le.clock = &clock;
        le.presenter = &presenter;
        le.encrypt = &encrypt;
        // Stands in for the login's waiting without real time. Each wait delivers at most one
        // queued reply, then asks whether the wait is over; if not, the fake clock jumps by the
        // whole period, so a missing reply runs into its time-out immediately.
        le.wait = [this](const std::function<bool()>& done, int ms) {
            if (!pending.empty()) {
                replies.packs[pending.front().first] = pending.front().second;
                pending.pop_front();
            }
            if (!done()) clock.Advance(ms);
            // Asked again because the clock may just have moved past a limit that the condition
            // looks at.
            return done();
        };
        le.link = &loginLink;
        login.SetEnv(le);
        loginEnv = le;

        qx::TStepEnv env;
        env.session = &session;
        env.way = session.Run();
        env.windows = &windows;
        env.appPath = appPath();
        env.clock = &clock;
        env.encrypt = &encrypt;
        env.config = &config;
        env.presenter = &presenter;
        env.login = &login;
        env.examPackSubjects = &packSubjects;
        env.sessionCode = &sessionCode;
        env.processes = &processes;
        // Hands out the same recording client that the login uses, so messages from both end up in
        // one list in the order they were sent.
        env.protocol = [this]() -> qx::IProtocolResolveClient* { return &protocol; };
        env.createDataModule = [this] { return roomDm(); };
        env.sessionMain = [this]() -> qx::ISessionMain* { return &main; };
        env.runMessageLoop = [this] {
            events.push_back("message loop");
            return 0;
        };
        env.showTrayWnd = [this](bool) { events.push_back("task bar shown"); };
        env.setCtrlAltDel = [this](bool s) {
            events.push_back(s ? "ctrl-alt-del blocked" : "ctrl-alt-del allowed");
        };
        // Debug steps are left out, so the expected lists hold the main steps alone.
        env.logStep = [this](int n, bool debug) {
            if (!debug) steps.push_back(n);
        };
        env.resetServices = [this] { events.push_back("services reset"); };
        env.killAllTask = [this] { events.push_back("auxiliary programs ended"); };
        env.checkAndEmptyUpPath = [this] { events.push_back("upload folder prepared"); };
        env.applicationHandle = [] { return std::string("/run/qvtm.sock"); };
        env.forceClientPath = [] { return true; };
        // The event is recorded before the result is looked up, so a failed download appears in
        // the order as well. Each call uses up one scripted result of its tag; with none left the
        // download succeeds.
        env.startDownData = [this](int tag) {
            events.push_back("download " + std::to_string(tag));
            if (downloads.count(tag) && !downloads[tag].empty()) {
                const bool r = downloads[tag].front();
                downloads[tag].pop_front();
                return r;
            }
            return true;
        };
        // One result is used for each attempt, so the length of the script sets how often the
        // download fails before the default success.
        env.downLoadAndUpdateConfigSrv = [this] {
            events.push_back("configsrv");
            if (configResults.empty()) return true;
            const bool r = configResults.front();
            configResults.pop_front();
            return r;
        };
        // Notes the length and returns at once, which keeps the retry tests fast. A test that
        // needs the real timer empties this callback.
        env.pause = [this](int ms) { pauses.push_back(ms); };
        env.quit = [this] { events.push_back("quit"); };
        env.primaryAddress = [] { return std::string("192.168.0.5"); };
        // The second address holds the text 10.1.2. inside it without being on that network, so a
        // comparison by text would be tempted to take it.
        env.localAddresses = [] { return std::vector<std::string>{"192.168.0.5", "110.1.2.5", "10.1.2.40"}; };
        ctrl.SetEnv(env);
    }
    // The data module was built on objects of the base fixture, such as the session and the clock,
    // so it has to go before the base tears them down.
    void TearDown() override {
        m_roomDm.reset();
        StartupTest::TearDown();
    }
    // Builds the data module on first request and then returns the same one, so the controller and
    // the test look at one object. Resetting m_roomDm makes the next request build a new one,
    // which also attaches the link again.
    qx::TdmMain* roomDm() {
        if (!m_roomDm) {
            qx::TdmMainDeps d = qxtest::RequiredDmDeps({appPath(), session, clock, hotKeys, lockDown,
                                                        processes, answerLog, presenter, config, encrypt});
            // Waiting, quitting and message boxes are replaced, so the data module can neither
            // delay nor end the test run, nor stop it at a dialog; a box is answered with 1.
            d.sleep = [](int) {};
            d.quit = [] {};
            d.showBox = [](const qx::TMsgBoxRequest&) { return 1; };
            d.listenForCommands = false;
            d.link = &link;
            d.guard = &guard;
            m_roomDm = std::make_unique<qx::TdmMain>(std::move(d));
        }
        return m_roomDm.get();
    }
    // Queues a reply under its command number. Replies are handed out in the order queued, one for
    // each wait, so queue them in the order the requests will be made.
    void reply(int cmd, qx::TTextDict d) { pending.emplace_back(cmd, std::move(d)); }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const QString& k : windows.calls) out.push_back(k.toStdString());
        return out;
    }
    // The texts given to the presenter, in order, so a test can also check which message came
    // first.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& c : presenter.calls) out.push_back(c.text);
        return out;
    }
    // Gives each window one accepting result, enough for a single run; call it again before
    // another DoWork.
    void scriptHappyWindows() {
        windows.results["stunocollect"] = {1};
        windows.results["login"] = {1};
        windows.results["loginconfirm"] = {1};
        windows.results["waitexam"] = {1};
    }
    bool has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // An event that is absent gives the size of the list and so counts as later than all others.
    // Check with has first where its presence matters.
    long at(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) - events.begin();
    }

    qx::TEPAPER epaper;
    qx::TExamPackSubjects packSubjects;  // the run's offline-pack subjects
    std::string sessionCode;             // the run's session code
    qx::TScriptedWindowFactory windows;
    qx::TEncryptFactory encrypt;
    // Its program folder is never read: the files it loads are named whole.
    qx::TQXConfig config{nullptr, "/nonexistent/app/", qx::platform::FileSystem(), qx::Clock()};
    qx::TRecordingSessionMain main;
    qx::TRecordingDataModule replies;
    qx::test::TRecordingProtocolClient protocol;
    std::deque<std::pair<int, qx::TTextDict>> pending;
    qx::test::TLoginLinkStub loginLink;
    qx::TLoginCtrl login;
    qx::TLoginEnv loginEnv;  // as set; a test may change it and set it again
    TFakeLink link;
    TFakeGuard guard;
    // Declared after the link and the guard it points to, so it would also be destroyed before
    // them.
    std::unique_ptr<qx::TdmMain> m_roomDm;
    std::map<int, std::deque<bool>> downloads;
    std::deque<bool> configResults;
    std::vector<int> pauses;
    std::vector<std::string> events;
    std::vector<int> steps;
    qx::TGStepCtrl ctrl;
};

TEST_F(RoomSteps, ExamRoomPathRunsItsStepsInOrder) {
    scriptHappyWindows();
    EXPECT_TRUE(ctrl.DoWork(epaper));
    EXPECT_THAT(kinds(), ElementsAre("stunocollect", "login", "loginconfirm", "waitexam"));
    EXPECT_THAT(steps, ElementsAre(0, 10, 20, 30, 50, 60));
    EXPECT_EQ(link.connects, 1);
    // The number the fake link reports has to arrive in the public number of the data module too.
    EXPECT_EQ(m_roomDm->sPubMachineNo, "12");
    // Services and helpers first, the exam-affairs package before the seat screen, the server
    // configuration and the question bank after the confirmation.
    for (const char* e :
         {"services reset", "auxiliary programs ended", "upload folder prepared", "download 0", "configsrv",
          "download 1", "message loop", "task bar shown", "ctrl-alt-del allowed"})
        EXPECT_TRUE(has(e)) << e;
    // Compares neighbours in pairs, which leaves room for other events between them. The loop
    // above has shown that each of these exists, so no comparison passes through a missing one.
    EXPECT_LT(at("services reset"), at("download 0"));
    EXPECT_LT(at("download 0"), at("configsrv"));
    EXPECT_LT(at("configsrv"), at("download 1"));
    EXPECT_LT(at("message loop"), at("ctrl-alt-del allowed"));
    EXPECT_THAT(main.calls, ElementsAre("ShowSpecQuestion2"));
    // The seat screen is reported with the address on the invigilator's network.
    EXPECT_THAT(protocol.sent, ElementsAre("816"));
    // The guard daemon and the upload program by absolute path from the program folder.
    EXPECT_THAT(processes.calls,
                ::testing::IsSupersetOf({"Start(" + appPath() + "Torvell /run/qvtm.sock|" + appPath() + ")",
                                         "Start(" + appPath() + "Lumeth|" + appPath() + ")"}));
    // The login event is recorded on each pass.
    EXPECT_EQ(m_roomDm->QX_GetCurrentLogList().find("20,") != std::string::npos, true);
}

// The waiting window hides the run's backdrop before it opens the exam (the step controller
// owns the backdrop; the window reaches it through HideBackdrop).
TEST_F(RoomSteps, TheWaitingWindowHidesTheRunsBackdrop) {
    struct TBackdrop : qx::IStartupBackdrop {
        explicit TBackdrop(int& hides) : m_hides(hides) {}
        void SetMachineNo(const std::string&) override {}
        void SetTitle(const std::string&) override {}
        void SetInfo(const std::string&) override {}
        void ShowAndPaint() override {}
        void HideBackdrop() override { ++m_hides; }
        // A reference to the test's counter, as the controller owns the backdrop and the test
        // cannot ask it directly.
        int& m_hides;
    };
    int hides = 0;
    std::vector<int> seenByTheWaitingWindow;
    ctrl.HideBackdrop();  // no run yet, no backdrop: nothing happens
    ctrl.Env().createBackdrop = [&] { return std::make_unique<TBackdrop>(hides); };
    // Called for a window before it runs, so it can act as the window's own code would. The count
    // is taken on both sides of the call: 0 shows that the controller had not hidden the backdrop
    // earlier, 1 that the request reached it exactly once.
    ctrl.Env().setupWindow = [&](const QString& kind, QWidget&) {
        if (kind != "waitexam") return;
        seenByTheWaitingWindow.push_back(hides);
        ctrl.HideBackdrop();
        seenByTheWaitingWindow.push_back(hides);
    };
    // The set-up callback takes a real widget, so this kind is given a maker that creates an empty
    // dialog.
    windows.makers["waitexam"] = [](QWidget* parent) { return std::make_unique<QDialog>(parent); };
    scriptHappyWindows();
    EXPECT_TRUE(ctrl.DoWork(epaper));
    EXPECT_THAT(seenByTheWaitingWindow, ElementsAre(0, 1));
}

TEST_F(RoomSteps, RunningSiblingsAreNotStartedAgain) {
    // The second name differs from the program Lumeth in case and by its .exe ending, and must
    // still count as running.
    processes.processes = {{700, 1, "Torvell", "Torvell"}, {701, 1, "lumeth.exe", "lumeth.exe"}};
    scriptHappyWindows();
    EXPECT_TRUE(ctrl.DoWork(epaper));
    // Searching backwards from position 0 can match just at the beginning, so this tests whether
    // the call starts with "Start".
    for (const std::string& c : processes.calls) EXPECT_EQ(c.rfind("Start", 0), std::string::npos) << c;
}

// Each row breaks one step before the seat screen, in the order the steps run. Two rows end
// without a message of the controller's own, and the missing machine number is the one row that
// also quits the program.
TEST_F(RoomSteps, StartFailuresStopBeforeTheSeatScreen) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::vector<std::string> shown;
        bool quits;
    } cases[] = {
        {"service start",
         [this] { ctrl.Env().resetServices = [] { throw std::runtime_error("locator broken"); }; },
         {"locator broken"},
         false},
        {"no data folder", [this] { ctrl.Env().forceClientPath = [] { return false; }; }, {}, false},
        {"connection", [this] { link.ok = false; }, {"与监考机通信失败"}, false},
        {"no machine number",
         [this] { link.machineNo.clear(); },
         {"本机未设置机位号，请先在监考端设置机位号，然后再启动考生端。"},
         true},
        {"exam-affairs package", [this] { downloads[0] = {false}; }, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped before the link is replaced: the new link holds no data module yet, and only a
        // newly built one attaches itself.
        m_roomDm.reset();
        link = TFakeLink();
        presenter.calls.clear();
        events.clear();
        windows.calls.clear();
        SetUp();
        // Has to follow SetUp, which fills the whole environment anew and would overwrite the
        // change made here.
        c.arrange();
        EXPECT_FALSE(ctrl.DoWork(epaper));
        EXPECT_TRUE(windows.calls.empty());
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(has("quit"), c.quits);
        EXPECT_TRUE(protocol.sent.empty()) << "816 follows the exam-affairs package";
    }
}

// Confirmation succeeds, then the question bank fails, so the examinee is already logged in and
// must be signed out with 506. If that is refused too, its message comes before the one about the
// download.
TEST_F(RoomSteps, QuestionBankDownloadFailureSignsOutAndStops) {
    struct Case {
        std::string logout;
        bool testing;
        std::vector<std::string> shown;
    } cases[] = {
        {"1", false, {"下载题库包失败！"}},
        {"0", false, {"考生签出失败！", "下载题库包失败！"}},
        {"1", true, {}},  // a test run quits without signing out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logout + (c.testing ? " testing" : ""));
        presenter.calls.clear();
        protocol.sent.clear();
        events.clear();
        // Removes a reply the previous row may not have used, so that it cannot answer a request
        // of this one.
        pending.clear();
        session.IsTesting = c.testing;
        scriptHappyWindows();
        downloads[1] = {false};
        reply(106, {{"logout", c.logout}});
        EXPECT_FALSE(ctrl.DoWork(epaper));
        EXPECT_THAT(kinds().back(), "loginconfirm");
        EXPECT_EQ(shown(), c.shown);
        // The sign-out goes out exactly once; a test run sends none and quits instead.
        EXPECT_EQ(std::count(protocol.sent.begin(), protocol.sent.end(), "506:"), c.testing ? 0 : 1);
        EXPECT_EQ(has("quit"), c.testing);
        windows.calls.clear();
    }
}

// The chain sends the connection request and returns to the loop; the reply runs the next steps.
TEST_F(RoomSteps, TheConnectionsReplyMovesTheChainOn) {
    link.answerAfterMs = 20;
    scriptHappyWindows();
    // The scripted message loop returns at once and cannot deliver the reply, so DoWork has to
    // keep events running itself until the chain has ended. Its result still covers the whole
    // start.
    EXPECT_TRUE(ctrl.DoWork(epaper));
    EXPECT_EQ(link.connects, 1);
    EXPECT_THAT(kinds(), ElementsAre("stunocollect", "login", "loginconfirm", "waitexam"));
    EXPECT_LT(at("download 0"), at("message loop"));
}

// Without a stand-in the pause between two attempts is a timer: the chain returns to the loop,
// and what the loop has queued meanwhile runs before the next attempt.
TEST_F(RoomSteps, TheServerConfigurationPauseIsATimer) {
    qx::TStepEnv& env = ctrl.Env();
    // An empty callback makes the controller use its own timer, shortened here to 30 ms.
    env.pause = {};
    env.configSrvPauseMs = 30;
    bool ranBetween = false;
    int attempts = 0;
    env.downLoadAndUpdateConfigSrv = [&] {
        // The first attempt queues a timer of 0 ms and fails. The second can find the flag set
        // only if control went back to the event loop in between; a blocking sleep would leave it
        // false.
        if (++attempts == 1) {
            QTimer::singleShot(0, [&ranBetween] { ranBetween = true; });
            return false;
        }
        EXPECT_TRUE(ranBetween) << "the loop ran between the attempts";
        return true;
    };
    scriptHappyWindows();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(ctrl.DoWork(epaper));
    // Just a lower limit, since a busy machine may take longer.
    EXPECT_GE(elapsed.elapsed(), 30);
    EXPECT_EQ(attempts, 2);
    EXPECT_THAT(kinds(), ElementsAre("stunocollect", "login", "loginconfirm", "waitexam"));
}

TEST_F(RoomSteps, ServerConfigurationIsTriedAFewTimesWithAPause) {
    // Two failures, then it arrives: the run goes on without a new login.
    scriptHappyWindows();
    configResults = {false, false, true};
    EXPECT_TRUE(ctrl.DoWork(epaper));
    EXPECT_EQ(std::count(events.begin(), events.end(), "configsrv"), 3);
    // A pause lies between two attempts, so three attempts make two pauses and none follows the
    // success.
    EXPECT_THAT(pauses, ElementsAre(qx::kConfigSrvPauseMs, qx::kConfigSrvPauseMs));
    EXPECT_THAT(kinds(), ElementsAre("stunocollect", "login", "loginconfirm", "waitexam"));

    // It never arrives: after the last attempt the examinee is signed out and the start ends.
    events.clear();
    pauses.clear();
    windows.calls.clear();
    scriptHappyWindows();
    // The list must be at least as long as the number of attempts, because an empty script answers
    // true and the start would then succeed.
    configResults = std::deque<bool>(10, false);
    reply(106, {{"logout", "1"}});
    EXPECT_FALSE(ctrl.DoWork(epaper));
    EXPECT_EQ(std::count(events.begin(), events.end(), "configsrv"), qx::kConfigSrvAttempts);
    EXPECT_EQ(pauses.size(), static_cast<size_t>(qx::kConfigSrvAttempts - 1));
    // The question bank is not requested without the server configuration.
    EXPECT_FALSE(has("download 1"));
    // The sign-out was accepted, so its own failure text does not appear before this one.
    EXPECT_EQ(shown(), std::vector<std::string>{"更新服务配置文件失败！"});
    EXPECT_EQ(protocol.sent.back(), "506:");
}

TEST_F(RoomSteps, ModuleChoiceByTacticThree) {
    // "stuselect": the module window; cancelled → signed out and back to the login.
    session.g_LocalParam.StuPaperTactic().Tactic = 3;
    // Written in mixed case on purpose of the check: the value is matched without regard to case.
    std::ofstream(dir / "config/Config.ini") << "[comm]\nRandomMode=StuSelect\n";
    windows.results["stunocollect"] = {1};
    windows.results["login"] = {1, 1};
    windows.results["loginconfirm"] = {1, 1};
    // The first choice is cancelled with 0, which leads through the sign-out back to the login;
    // the second is accepted and goes on to the waiting window. Login and confirmation therefore
    // need two results each.
    windows.results["selectmodule"] = {0, 1};
    windows.results["waitexam"] = {1};
    reply(106, {{"logout", "1"}});
    EXPECT_TRUE(ctrl.DoWork(epaper));
    EXPECT_THAT(kinds(), ElementsAre("stunocollect", "login", "loginconfirm", "selectmodule", "login",
                                     "loginconfirm", "selectmodule", "waitexam"));
    EXPECT_THAT(protocol.sent, ::testing::Contains("506:"));

    // "auto": the examinee's module becomes the tactic's module, no window.
    windows.calls.clear();
    scriptHappyWindows();
    // Replaces the file between two runs of the same controller, so the mode has to be read again
    // on each start.
    std::ofstream(dir / "config/Config.ini", std::ios::trunc) << "[comm]\nRandomMode=auto\n";
    session.g_StuExamInfo->ModuleID = "050";
    EXPECT_TRUE(ctrl.DoWork(epaper));
    EXPECT_THAT(kinds(), ElementsAre("stunocollect", "login", "loginconfirm", "waitexam"));
    EXPECT_EQ(session.g_LocalParam.StuPaperTactic().ModuleID, "050");
}

TEST(LocalIp, ComparesAddressPartsNotText) {
    struct Case {
        std::string server;
        std::vector<std::string> locals;
        std::string expected;
    } cases[] = {
        {"10.1.2.3", {"192.168.0.5", "10.1.2.40"}, "10.1.2.40"},
        {"10.1.2.3", {"10.1.2.40", "10.1.2.41"}, "10.1.2.41"},  // the later one wins
        {"10.1.2.3", {"110.1.2.5"}, "192.168.0.5"},             // text containment is no match
        {"10.1.2.3", {"10.1.20.5", "10.1.2"}, "192.168.0.5"},
        {" 10.1.2.3 ", {"10.1.2.7"}, "10.1.2.7"},
        {"server", {"10.1.2.7"}, "192.168.0.5"},  // no dots: no prefix, the primary stays
        {"", {"10.1.2.7"}, "192.168.0.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::QX_SelectLocalIp(c.server, "192.168.0.5", c.locals), c.expected) << c.server;
}

TEST_F(RoomSteps, LocalIpUsesTheLoadedServerAddress) {
    scriptHappyWindows();
    // Asserted, because the address below is meaningful only after a start that has loaded the
    // configuration.
    ASSERT_TRUE(ctrl.DoWork(epaper));
    EXPECT_EQ(ctrl.GetLocalIp(), "10.1.2.40");
}

// ---------------- next subject ----------------

class NextSubject : public RoomSteps {
protected:
    // Continues from a finished first subject: an examinee is known, time is left and the paper is
    // marked as handed in. The base set-up runs first, since it settles the session and fills the
    // environment extended here.
    void SetUp() override {
        RoomSteps::SetUp();
        qx::TStuExamInfo& stu = *session.g_StuExamInfo;
        stu.PermitCardID = stu.StundentNo = "K2026001";
        stu.CertificateNo = "110101199001011234";
        stu.OrderID = 1;
        stu.Set_LeftTime(1200);
        session.qx_bHandPapered = true;
        // Records the exam mode at the moment of the check. The tests expect 7 although the login
        // reply carries ksmode 0, so the mode must be set between the two. An empty reason means
        // the next subject is allowed.
        ctrl.Env().judgeNextSubject = [this](std::string& reason) {
            events.push_back("judge KSMode " + std::to_string(session.g_StuExamInfo->KSMode));
            reason = judgeReason;
            return judgeReason.empty();
        };
        ctrl.Env().handInWindowInitialised = [this] { events.push_back("hand-in window initialised"); };
        ctrl.Env().hourglass = [this](bool busy) { events.push_back(busy ? "busy" : "idle"); };
    }
    static qx::TTextDict loginValues(const std::string& value) {
        return {{"login", value},     {"ksmode", "0"}, {"ExamFlag", "0"}, {"EPaperID", "E2"},
                {"ExamLength", "60"}, {"tactic", "1"}, {"moduleid", "P2"}};
    }
    void loginReply(const std::string& value) { reply(104, loginValues(value)); }
    // The outcome when it came before DoWork2 returned (the login's stand-in answers at once).
    std::optional<bool> doWork2() {
        std::optional<bool> outcome;
        ctrl.DoWork2([&outcome](bool ok) { outcome = ok; });
        return outcome;
    }
    std::string judgeReason;
};

TEST_F(NextSubject, LogsInAgainDownloadsAndShowsTheNextPaper) {
    loginReply("1");
    EXPECT_EQ(doWork2(), true);
    EXPECT_EQ(ctrl.sLastErrMsg, "");
    EXPECT_THAT(protocol.sent, ElementsAre(::testing::StartsWith("504:K2026001:")));
    // The request ends with 1, the OrderID of the examinee from the set-up.
    EXPECT_TRUE(protocol.sent[0].size() > 2 && protocol.sent[0].substr(protocol.sent[0].size() - 2) == ":1");
    EXPECT_EQ(login.Results().qx_sLoginInfo, "下一科目");
    EXPECT_THAT(events, ElementsAre("busy", "download 1", "download 2", "judge KSMode 7",
                                    "hand-in window initialised", "idle"));
    EXPECT_THAT(main.calls, ElementsAre("Init2", "ShowSpecQuestion2"));
    // The remaining time from the set-up survives the new login, while the handed-in mark is
    // cleared for the next paper.
    EXPECT_EQ(session.g_StuExamInfo->LeftTime1(), 1200);
    EXPECT_FALSE(session.qx_bHandPapered);
    EXPECT_THAT(steps, ElementsAre(60));
}

// Without the login's stand-in the step returns at once and its login reply moves it on: a second
// request meanwhile sends no second login and hears the same outcome; once the reply's bound has
// passed the step fails with the time-out text and a late reply starts nothing.
TEST_F(NextSubject, MovesOnItsLoginReplyOrItsBoundAndNotTwice) {
    loginEnv.wait = {};
    login.SetEnv(loginEnv);
    std::vector<bool> outcomes;
    auto record = [&outcomes](bool ok) { outcomes.push_back(ok); };
    ctrl.DoWork2(record);
    ctrl.DoWork2(record);  // the examinee clicks again while the login is pending
    EXPECT_EQ(protocol.sent.size(), 1u) << "one login";
    EXPECT_TRUE(outcomes.empty()) << "returned before the reply";
    EXPECT_THAT(events, ElementsAre("busy"));
    replies.Reply(104, loginValues("1"));
    // Both callers hear the one outcome, although a single login was sent and the steps below ran
    // once.
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
    EXPECT_THAT(events, ElementsAre("busy", "download 1", "download 2", "judge KSMode 7",
                                    "hand-in window initialised", "idle"));
    EXPECT_THAT(main.calls, ElementsAre("Init2", "ShowSpecQuestion2"));

    outcomes.clear();
    events.clear();
    main.calls.clear();
    presenter.calls.clear();
    ctrl.DoWork2(record);
    // Moved after the request, so that the waiting time counted from it has run out. The fake
    // clock does this without a real wait.
    clock.Advance(qx::kReplyWaitMs);
    QElapsedTimer real;
    real.start();
    // The event loop has to run for the step to notice the passed bound. The limit of 60 s in real
    // time merely keeps a broken step from hanging the test.
    while (outcomes.empty() && real.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(outcomes, (std::vector<bool>{false}));
    EXPECT_EQ(ctrl.sLastErrMsg, "请求登录超时！");
    EXPECT_THAT(shown(), ElementsAre("请求登录超时！"));
    // The step has already reported its failure, so this reply must neither call back again nor
    // start a download.
    replies.Reply(104, loginValues("1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes.size(), 1u) << "a reply after the bound answers no one";
    EXPECT_THAT(events, ElementsAre("busy", "idle")) << "nothing downloaded";
    EXPECT_TRUE(main.calls.empty());
}

// The rows follow the order of the steps: login, download 1, download 2, then the check. An empty
// script means that step succeeds, so each row reaches exactly the step it is about. The check's
// own reason is appended to a fixed beginning.
TEST_F(NextSubject, EachFailureHasItsText) {
    struct Case {
        std::string login;
        std::deque<bool> download1, download2;
        std::string judgeReason, text;
    } cases[] = {
        {"6", {}, {}, "", "超出登录许可时间"},
        {"1", {false}, {}, "", "下载试卷失败"},
        {"1", {}, {false}, "", "试卷校验失败"},
        {"1", {}, {}, "本考生已交卷", "抽卷失败：本考生已交卷"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        presenter.calls.clear();
        main.calls.clear();
        loginReply(c.login);
        // Both scripts are replaced for each row, so no result is carried over from the one
        // before.
        downloads[1] = c.download1;
        downloads[2] = c.download2;
        judgeReason = c.judgeReason;
        EXPECT_EQ(doWork2(), false);
        EXPECT_EQ(ctrl.sLastErrMsg, c.text);
        ASSERT_EQ(presenter.calls.size(), 1u);
        EXPECT_EQ(presenter.calls[0].text, c.text);
        EXPECT_EQ(presenter.calls[0].delay, 6);
        EXPECT_TRUE(main.calls.empty());
    }
    // These failures are reported and leave the program running, unlike the exception in the next
    // test.
    EXPECT_FALSE(has("quit"));
}

TEST_F(NextSubject, AnExceptionEndsTheRunThroughTheQuitSequence) {
    loginReply("1");
    // An exception is not treated as a refusal: the examinee sees a fixed text without the cause,
    // and the program quits.
    ctrl.Env().judgeNextSubject = [](std::string&) -> bool { throw std::runtime_error("broken bank"); };
    EXPECT_EQ(doWork2(), false);
    EXPECT_EQ(ctrl.sLastErrMsg, "进入下一科目出错，请重新启动考生端。");
    EXPECT_TRUE(has("quit"));
}

// Takes the next subject from an offline pack instead of a server login. The pack holds parallel
// comma-separated lists, and one index picks the entry in each, so all lists need an entry for
// each subject.
class PackNextSubject : public NextSubject {
protected:
    qx::TEPAPER packSettings;  // the run's command-line settings
    void SetUp() override {
        NextSubject::SetUp();
        ResettleSession(qx::TRunWay::OfflinePack, true);
        // The way was settled again after the base had filled both environments, so the controller
        // and the login are given the new one.
        ctrl.Env().way = session.Run();
        ctrl.Env().settings = &packSettings;
        loginEnv.way = session.Run();
        login.SetEnv(loginEnv);
        qx::TExamPackSubjects& p = packSubjects;
        p.PermitCardID = "K2026001";
        // Points at the first subject, the one just finished; the step moves on to index 1.
        p.index = 0;
        p.OrderIDs = "1,2";
        p.TKFileNames = "paper1.qx,paper2.qx";
        p.ModuleIDs = "M1,M2";
        p.ModuleNames = "实务,法规";
        // Ends with a slash because file names are appended to it directly.
        p.path = (dir / "pack").string() + "/";
        fs::create_directories(dir / "pack");
        // The second paper is the one the step opens, so the first does not need to exist.
        std::ofstream(dir / "pack/paper2.qx") << "paper";
        ctrl.Env().getStuOrderIDInfo = [this] { events.push_back("order info"); };
        // Records the save before giving the scripted result, so an attempt that fails is visible
        // as well.
        ctrl.Env().examPackSave = [this](const std::string& id, const std::string& section,
                                         const std::string& item, const std::string& value) {
            events.push_back("save " + id + " " + section + " " + item + "=" + value);
            return saveOk;
        };
    }
    bool saveOk = true;
};

// Index 0 becomes 1, which selects the second entry of each list: order 2, module M2 and
// paper2.qx. The paper comes from the pack folder, so there is no download 1, while download 2 and
// the check still run.
TEST_F(PackNextSubject, TakesTheNextEntryOfThePackLists) {
    EXPECT_EQ(doWork2(), true);
    const qx::TStuExamInfo& stu = *session.g_StuExamInfo;
    EXPECT_EQ(packSubjects.index, 1);
    EXPECT_EQ(stu.OrderID, 2);
    EXPECT_EQ(stu.ModuleID, "M2");
    EXPECT_EQ(stu.ModuleName, "法规");
    EXPECT_EQ(stu.EPaperID, "paper2.qx");
    EXPECT_EQ(packSettings.strTKFileName, (dir / "pack/paper2.qx").string());
    // The save follows the check and precedes the hand-in window. Its value 1 matches the new
    // index in the lists, not the examinee's OrderID, which is now 2.
    EXPECT_THAT(events,
                ElementsAre("busy", "order info", "download 2", "judge KSMode 7",
                            "save K2026001 ExamPack OrderID=1", "hand-in window initialised", "idle"));
    EXPECT_TRUE(protocol.sent.empty()) << "no login with the room server";
    EXPECT_THAT(main.calls, ElementsAre("Init2", "ShowSpecQuestion2"));
}

TEST_F(PackNextSubject, FailuresOfThePackForm) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string text;
    } cases[] = {
        {"paper file missing", [this] { fs::remove(packSubjects.path + "paper2.qx"); },
         "离线考试包的电子试卷文件不存在：paper2.qx"},
        {"paper name leaves the pack", [this] { packSubjects.TKFileNames = "paper1.qx,../paper2.qx"; },
         "离线考试包的电子试卷文件不存在：../paper2.qx"},
        {"record not saved", [this] { saveOk = false; }, "保存单机作答信息失败"},
        {"check", [this] { downloads[2] = {false}; }, "试卷校验失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the lists, the index and the paper file that an earlier row changed or removed,
        // so it has to run before the row's own change.
        SetUp();
        presenter.calls.clear();
        c.arrange();
        EXPECT_EQ(doWork2(), false);
        EXPECT_EQ(ctrl.sLastErrMsg, c.text);
        // Asserted, since taking the last element of an empty list is undefined.
        ASSERT_FALSE(presenter.calls.empty());
        EXPECT_EQ(presenter.calls.back().delay, 6);
    }
}

TEST_F(PackNextSubject, ShortListsFailThroughTheExceptionPath) {
    // Moving to index 1 asks for a second name that is not there. The error names the list
    // concerned and, unlike the exception in the room form, does not quit the program.
    packSubjects.ModuleNames = "实务";  // one entry for two subjects
    EXPECT_EQ(doWork2(), false);
    EXPECT_THAT(ctrl.sLastErrMsg, ::testing::StartsWith("进入下一科目出错："));
    EXPECT_THAT(ctrl.sLastErrMsg, ::testing::HasSubstr("ModuleName"));
    EXPECT_FALSE(has("quit"));
}

}  // namespace

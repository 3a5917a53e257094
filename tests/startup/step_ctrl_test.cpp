// The start-up step controller's paths with scripted windows: which window follows which result,
// the examinee of the preview path, the start of the exam, and a start with no config folder.
#include "startup/steps/step_ctrl.h"
#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/config_svr_info.h"
#include "model/config/qx_config.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "platform/storage/file_system.h"
#include "startup/epaper.h"
#include "startup/login/login_ctrl.h"
#include "startup/steps/default_package.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/window_factory.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes into a log owned by the fixture, so backdrop calls and the test's other events share one
// sequence. The destructor logs too, which lets a test see when the controller gives the backdrop
// up; the log must therefore outlive the backdrop.
class TRecordingBackdrop : public qx::IStartupBackdrop {
public:
    explicit TRecordingBackdrop(std::vector<std::string>* log) : log_(log) {}
    ~TRecordingBackdrop() override { log_->push_back("backdrop freed"); }
    void SetMachineNo(const std::string& t) override { log_->push_back("machine:" + t); }
    void SetTitle(const std::string& t) override { log_->push_back("title:" + t); }
    void SetInfo(const std::string&) override {}
    void ShowAndPaint() override { log_->push_back("backdrop shown"); }
    void HideBackdrop() override {}

private:
    std::vector<std::string>* log_;
};

class StepCtrl : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        epaper.bEpaperMode = true;
        epaper.bEpaperMode2 = true;
        ctrl.trace.clear();
        qx::TStepEnv env;
        env.session = &session;
        env.way = session.Run();
        env.windows = &windows;
        env.appPath = appPath();
        env.clock = &clock;
        env.presenter = &presenter;
        qx::TLoginEnv le;
        le.session = &session;
        le.way = session.Run();
        le.clock = &clock;
        le.presenter = &presenter;
        login.SetEnv(le);
        loginEnv = le;
        env.login = &login;
        env.encrypt = &encrypt;
        env.sessionCode = &sessionCode;
        env.config = &config;
        // Handed over as a callback, so the data module is fetched when the controller asks for it
        // and not while the fixture is set up.
        env.createDataModule = [this] { return dm(); };
        env.createBackdrop = [this] { return std::make_unique<TRecordingBackdrop>(&events); };
        env.sessionMain = [this]() -> qx::ISessionMain* { return &main; };
        // Returns at once, so DoWork comes back to the test instead of staying in a loop; the
        // entry marks the point where the exam would run.
        env.runMessageLoop = [this] {
            events.push_back("message loop");
            return 0;
        };
        env.showTrayWnd = [this](bool s) { events.push_back(s ? "task bar shown" : "task bar hidden"); };
        // The flag is dropped, so each logged step number is recorded whatever its value.
        env.logStep = [this](int n, bool) { steps.push_back(n); };
        ctrl.SetEnv(env);
    }
    qx::TStepEnv& env() { return ctrl.Env(); }
    std::string sessionCode;  // the run's, made by the controller
    // Another way than the set-up's: the controller and the login are handed the new one.
    void resettleStepCtrl(qx::TRunWay way, bool byLauncher) {
        // The session has to be settled first, because both ways are read from session.Run()
        // afterwards. The controller's environment is changed in place through the reference,
        // while the login is given its whole environment again.
        ResettleSession(way, byLauncher);
        env().way = session.Run();
        loginEnv.way = session.Run();
        login.SetEnv(loginEnv);
    }
    // Converts the window kinds to std::string, in opening order, so they compare directly with
    // plain literals.
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const QString& k : windows.calls) out.push_back(k.toStdString());
        return out;
    }

    qx::TEPAPER epaper;
    qx::TScriptedWindowFactory windows;
    qx::TEncryptFactory encrypt;
    // Its program folder is never read: the files it loads are named whole.
    qx::TQXConfig config{nullptr, "/nonexistent/app/", qx::platform::FileSystem(), qx::Clock()};
    qx::TRecordingSessionMain main;
    std::vector<std::string> events;
    std::vector<int> steps;
    qx::TLoginCtrl login;
    qx::TLoginEnv loginEnv;  // as set, for a test that settles another way
    qx::TGStepCtrl ctrl;  // last: its backdrop reports into events when it goes
};

TEST_F(StepCtrl, LauncherPathLoopsBackToTheLoginWindow) {
    // Confirmation cancelled → login again; waiting cancelled → login again; login cancelled → end.
    windows.results["stunocollect"] = {1};
    // Each opening of a kind takes the next result of its list. Login gives 1, confirmation 8,
    // login 1, confirmation 1, waiting 2, and the third login gives 0, which ends the start with
    // false.
    windows.results["login"] = {1, 1, 0};
    windows.results["loginconfirm"] = {8, 1};
    windows.results["waitexam"] = {2};
    EXPECT_FALSE(ctrl.DoWork(epaper));
    EXPECT_THAT(kinds(), ElementsAre("stunocollect", "login", "loginconfirm", "login", "loginconfirm",
                                     "waitexam", "login"));
    EXPECT_TRUE(main.calls.empty());
    EXPECT_THAT(events, ::testing::Not(::testing::Contains("message loop")));
    // The start ended without an exam: its backdrop is gone with it, not left to the exit.
    EXPECT_EQ(events.back(), "backdrop freed");
}

TEST_F(StepCtrl, LauncherPathOpensTheExamOnceTheWaitingWindowSaysSo) {
    windows.results["stunocollect"] = {1};
    windows.results["login"] = {1};
    windows.results["loginconfirm"] = {1};
    windows.results["waitexam"] = {1};
    EXPECT_TRUE(ctrl.DoWork(epaper));
    EXPECT_THAT(kinds(), ElementsAre("stunocollect", "login", "loginconfirm", "waitexam"));
    EXPECT_THAT(main.calls, ElementsAre("ShowSpecQuestion2"));
    // The backdrop goes before the exam starts; the task bar comes back after the message loop.
    EXPECT_THAT(events,
                ::testing::IsSupersetOf({"machine:111", "backdrop freed", "message loop", "task bar shown"}));
    // Gives the index of the first match, or the size of the list when there is none. A missing
    // later event would thus still satisfy the comparisons below, which is why the superset check
    // comes first.
    const auto at = [&](const char* e) {
        return std::find(events.begin(), events.end(), e) - events.begin();
    };
    EXPECT_LT(at("backdrop freed"), at("message loop"));
    EXPECT_LT(at("message loop"), at("task bar shown"));
    // One pass through the windows logs 30 and 50 once each; the preview test shows them repeating
    // with each waiting window.
    EXPECT_THAT(steps, ElementsAre(10, 20, 30, 50, 60));
    EXPECT_EQ(ctrl.trace.back(), "waitexam=1");
    // The controller writes the code through the pointer set in the environment; 32 is the length
    // of an MD5 digest in hexadecimal.
    EXPECT_EQ(sessionCode.size(), 32u);
}

TEST_F(StepCtrl, SeatScreenOrLoginCancelledEndsTheStartWithoutAnExam) {
    struct Case {
        std::vector<int> seat, login;
        std::vector<std::string> expected;
    } cases[] = {
        {{0}, {1}, {"stunocollect"}},
        {{1}, {2}, {"stunocollect", "login"}},
    };
    // The same controller runs both rows, so the recorded windows are cleared and both scripts
    // replaced each time. Seat result 0 stops before the login window opens; login result 2 stops
    // after it, just as 0 does in the loop-back test.
    for (const auto& c : cases) {
        windows.calls.clear();
        windows.results["stunocollect"] = {c.seat.begin(), c.seat.end()};
        windows.results["login"] = {c.login.begin(), c.login.end()};
        EXPECT_FALSE(ctrl.DoWork(epaper));
        EXPECT_THAT(kinds(), ElementsAreArray(c.expected));
    }
    EXPECT_TRUE(main.calls.empty());
}

TEST_F(StepCtrl, PreviewPathShowsOnlyTheWaitingWindowWithTheFixedExaminee) {
    epaper.bEpaperMode2 = false;
    resettleStepCtrl(qx::TRunWay::Practice, false);
    // Results 0 and 3 open the waiting window again and 1 starts the exam, hence three openings.
    // On this path there is no login window to go back to.
    windows.results["waitexam"] = {0, 3, 1};
    EXPECT_TRUE(ctrl.DoWork(epaper));
    EXPECT_THAT(kinds(), ElementsAre("waitexam", "waitexam", "waitexam"));
    EXPECT_EQ(session.g_StuExamInfo->PermitCardID, "604927318552");
    EXPECT_EQ(session.g_StuExamInfo->CertificateNo, "573");
    EXPECT_EQ(session.g_LocalParam.StuPaperTactic().Tactic, 1);
    // The pair 30, 50 appears once for each of the three openings, and 20 is absent on this path,
    // which has no seat screen.
    EXPECT_THAT(steps, ElementsAre(10, 30, 50, 30, 50, 30, 50, 60));
    EXPECT_THAT(main.calls, ElementsAre("ShowSpecQuestion2"));
}

TEST_F(StepCtrl, NoWaitingWindowInTheProgramEndsTheStartInsteadOfLooping) {
    epaper.bEpaperMode2 = false;
    resettleStepCtrl(qx::TRunWay::Practice, false);
    // Applies to kinds without a script of their own. The controller has to tell -1 from the
    // results that reopen the window, such as 0, or this start would go round without end; the
    // single recorded call proves that it does.
    windows.defaultResult = -1;  // the factory knows no window of that kind
    EXPECT_FALSE(ctrl.DoWork(epaper));
    EXPECT_EQ(windows.calls.size(), 1);
}

TEST_F(StepCtrl, StartWithNoConfigFolderHasItsPackageEntry) {
    // The precondition of the test: with a config folder in place the package entry could come
    // from a file.
    ASSERT_FALSE(std::filesystem::exists(dir / "config"));
    const std::string paper = SamplePaper();
    ASSERT_TRUE(std::filesystem::exists(paper)) << "the build makes " << paper;
    // Turns a message from the parameter check into a test failure that carries its text, so a
    // rejected argument explains itself.
    epaper.showMessage = [](const std::string& text, const std::string&) { ADD_FAILURE() << text; };
    ASSERT_TRUE(epaper.checkparam(
        {"CallByExamStudent2", paper, "1", "1", "5", "2", "050", "经济法基础（初级）", "2026年度考试"}));
    windows.results["stunocollect"] = {1};
    windows.results["login"] = {1};
    windows.results["loginconfirm"] = {1};
    windows.results["waitexam"] = {1};
    EXPECT_TRUE(ctrl.DoWork(epaper));
    // The package number doubles as the key of the lookup below, so the number and the entry have
    // to agree.
    const int n = session.g_LocalParam.SvrTKNum();
    EXPECT_EQ(n, 1);
    const qx::TTKData* pkg = qx::QX_FindPackage(session.g_LocalParam, n);
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(pkg->TKName, qx::CN_TkDataDefaultName);
    EXPECT_EQ(dm()->sMachineNo, "111");
    EXPECT_EQ(dm()->sPubMachineNo, "111");
}

// The first call creates entry 1 and sets the package number to it. The second finds that entry
// and must leave it alone: the changed name stays and no entry 2 appears.
TEST(DefaultPackage, MadeWhenTheConfigurationHasNoneAndKeptWhenItHas) {
    qx::TLocalParam param;
    qx::TSessionState session;
    qx::QX_EnsureDefaultPackage(param, session.Run());
    EXPECT_EQ(param.SvrTKNum(), 1);
    ASSERT_NE(qx::QX_FindPackage(param, 1), nullptr);
    param.ConfigSvrInfo()->m_TkList[1].TKName = "mine.zip";
    qx::QX_EnsureDefaultPackage(param, session.Run());
    EXPECT_EQ(qx::QX_FindPackage(param, 1)->TKName, "mine.zip");
    EXPECT_EQ(qx::QX_FindPackage(param, 2), nullptr);
}

TEST(SessionCode, IsTheUpperCaseMd5OfTheStampedText) {
    qx::TEncryptFactory enc;
    // A date-time counts in days, so 123 ms is added as 123 / 86400000 of a day.
    const qx::TDateTime t = qx::EncodeDateTime(2026, 12, 14, 9, 30, 5) + 123.0 / 86400000.0;
    int32_t err = 0;
    // The digested text is the prefix, the date 20261214, the time 093005, the milliseconds 123
    // and then 42 + 10000 = 10042. The same encryptor makes both codes, so the comparison pins
    // down this text and not the digest itself.
    const std::string expected =
        enc.GetValidateCode(2, "QXexam20261214093005123" + std::to_string(42 + 10000), err);
    EXPECT_EQ(qx::QX_MakeSessionCode(t, 42, enc), expected);
    EXPECT_EQ(expected.size(), 32u);
}

// Used time is the length in seconds less the time left and the deduction, and 15 s more are taken
// off. In the third row 3600 - 3000 - 100 - 15 = 485 of 1000 s, and the half percent is dropped to
// give 48. A negative result becomes 0, and one past the end gives 100 with nothing played.
TEST(AudioStart, PositionFollowsTheUsedTimeLessFifteenSeconds) {
    struct Case {
        int lengthMin, left, del;
        double total;
        int percent;
        bool play;
    } cases[] = {
        {60, 3590, 0, 600, 0, true},      // 10 s used: starts at 0 %
        {60, 3000, 0, 1000, 58, true},    // 600 - 15 = 585 of 1000 s
        {60, 3000, 100, 1000, 48, true},  // the deduction is taken off the used time
        {60, 600, 0, 1000, 100, false},   // beyond the audio: nothing plays
    };
    for (const auto& c : cases) {
        qx::TStuExamInfo stu;
        stu.ExamLength2 = c.lengthMin;
        // Both remaining times get the same value, so the result does not depend on which of them
        // is read.
        stu.Set_LeftTime(c.left);
        stu.Set_LeftTime2(c.left);
        stu.Set_DelTime(c.del);
        const qx::TAudioStart a = qx::QX_AudioStartPosition(stu, true, c.total);
        EXPECT_EQ(a.percent, static_cast<uint32_t>(c.percent)) << c.left;
        EXPECT_EQ(a.play, c.play) << c.left;
    }
}

// A folder that does not exist counts as zero fonts added and is not an error.
TEST(Fonts, MissingFontsFolderAddsNothing) {
    qx::test::App();
    EXPECT_EQ(qx::QX_InstallFonts("/nonexistent/program/"), 0);
}

}  // namespace

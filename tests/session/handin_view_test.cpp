// The hand-in view's rules without its window: states and pictures, the watchdog, the score
// panel, the countdown to the next subject and giving up the next subjects.
#include "session/handin/hand_paper_view_ctrl.h"
#include "session/support/handin_support.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace qx {
namespace {

using test::TFakeHandPaperViewHost;

class HandPaperView : public ::testing::Test {
protected:
    void SetUp() override {
        test::HandinApp();
        ctrl.stateDelayMs = 0;
    }
    bool Shown(const std::string& text) const {
        for (const auto& c : host.messages.calls)
            if (c.text == text) return true;
        return false;
    }
    TFakeHandPaperViewHost host;
    THandPaperViewCtrl ctrl{host};
};

TEST_F(HandPaperView, WatchdogFailsOnlyAHandInNobodyCarriesOn) {
    ctrl.StartHandPaper();
    EXPECT_EQ(ctrl.Picture(), THandPaperPicture::imgdoing);
    EXPECT_FALSE(ctrl.retryVisible);
    host.clock.Advance(179000);
    ctrl.TickHandOut();
    EXPECT_EQ(ctrl.FHandResult(), -1);
    EXPECT_TRUE(ctrl.handOutRunning());
    // Past 180 s but the worker still waits within its own limits: no "failed".
    host.doing = true;
    host.clock.Advance(400000);
    ctrl.TickHandOut();
    EXPECT_EQ(ctrl.FHandResult(), -1);
    EXPECT_TRUE(ctrl.handOutRunning());
    host.doing = false;
    ctrl.TickHandOut();
    EXPECT_EQ(ctrl.FHandResult(), 1);
    EXPECT_EQ(ctrl.Picture(), THandPaperPicture::imgFail);
    EXPECT_TRUE(ctrl.retryVisible);
    EXPECT_TRUE(ctrl.ahandVisible);
    EXPECT_FALSE(ctrl.handOutRunning());
    // A result that arrives later still shows: the retry succeeded.
    ctrl.HandPaperOk();
    EXPECT_EQ(ctrl.FHandResult(), 0);
}

TEST_F(HandPaperView, PicturesByHandInType) {
    struct Case {
        int type;
        THandPaperPicture ok, fail;
    } cases[] = {
        {2, THandPaperPicture::imgok, THandPaperPicture::imgFail},
        {3, THandPaperPicture::imgok, THandPaperPicture::imgFail},
        {4, THandPaperPicture::img_FocHandOk, THandPaperPicture::img_FocHandFail},
        {5, THandPaperPicture::img_TeacherHandPaper_OK, THandPaperPicture::img_TeacherHandPaper_Fail}};
    for (const auto& c : cases) {
        TFakeHandPaperViewHost h;
        THandPaperViewCtrl v(h);
        v.stateDelayMs = 0;
        h.session.g_LocalParam.SetHandPaperType(c.type);
        v.StartHandPaper();
        v.HandPaperFail("x");
        EXPECT_EQ(v.Picture(), c.fail) << c.type;
        v.HandPaperFail("again");  // nothing changes
        EXPECT_EQ(v.Picture(), c.fail);
        v.HandPaperOk();
        EXPECT_EQ(v.Picture(), c.ok) << c.type;
        // Collection of type 4 never counts down to a next subject.
        EXPECT_EQ(v.countdownRunning(), c.type != 4) << c.type;
    }
}

TEST_F(HandPaperView, HandedInStateByMode) {
    struct Case {
        const char* name;
        bool mode2, mode3, last;
        bool countdown, exitPractice, ahand;
    } cases[] = {{"exam room, more subjects", false, false, false, true, false, false},
                 {"exam room, last subject", false, false, true, false, false, false},
                 {"practice from the launcher", true, false, true, false, true, false},
                 {"offline pack, more subjects", true, true, false, true, false, false},
                 {"offline pack, last subject", true, true, true, false, false, true}};
    for (const auto& c : cases) {
        TFakeHandPaperViewHost h;
        THandPaperViewCtrl v(h);
        v.stateDelayMs = 0;
        h.session.SettleRun(c.mode3   ? qx::TRunWay::OfflinePack
                            : c.mode2 ? qx::TRunWay::Practice
                                      : qx::TRunWay::ExamRoom,
                            c.mode2);
        h.lastSubject = c.last;
        v.StartHandPaper();
        v.HandPaperOk();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v.countdownRunning(), c.countdown);
        EXPECT_EQ(v.qx_iCountdown(), 30);
        EXPECT_EQ(v.exitPracticeVisible, c.exitPractice);
        EXPECT_EQ(v.adVisible, c.exitPractice);
        EXPECT_EQ(v.ahandVisible, c.ahand);
        EXPECT_FALSE(v.retryVisible);
        EXPECT_EQ(h.CountOf("LogStep(60)"), c.countdown ? 1 : 0);
        EXPECT_EQ(h.CountOf("OnHandedIn"), 1);
        EXPECT_TRUE(h.session.qx_bHandPapered);
        EXPECT_EQ(v.lblCurrent, "综合能力");
        EXPECT_TRUE(v.currentVisible);
    }
}

TEST_F(HandPaperView, RetryRestartsOrHandsInAgain) {
    ctrl.StartHandPaper();
    ctrl.HandPaperFail("");
    ctrl.RetryClick();
    EXPECT_EQ(host.CountOf("HandPaperAgain"), 1);
    host.doing = true;
    ctrl.RetryClick();
    EXPECT_EQ(ctrl.FHandResult(), -1);
    EXPECT_EQ(ctrl.Picture(), THandPaperPicture::imgdoing);
    ctrl.AhandClick();
    EXPECT_EQ(host.CountOf("CallAloneHand(pw,P1)"), 1);
}

TEST_F(HandPaperView, CountdownToTheNextSubject) {
    host.session.iStatusInterval = 5000;
    ctrl.StartHandPaper();
    ctrl.HandPaperOk();
    std::vector<std::string> texts;
    int ticks = 0;
    while (ctrl.countdownRunning() && ticks < 40) {
        host.clock.Advance(1000);
        ctrl.TickCountdown();
        texts.push_back(ctrl.lblNext);
        ++ticks;
    }
    ASSERT_EQ(ticks, 31);
    EXPECT_EQ(texts.front(), "30秒后进入下一科目考试");
    EXPECT_EQ(texts[29], "1秒后进入下一科目考试");
    EXPECT_EQ(texts.back(), "自动进入下一科目考试");
    EXPECT_EQ(host.CountOf("DoWork2(0)"), 1);
    EXPECT_EQ(host.CountOf("SendState"), 7);  // the first tick, then every 5 s
    EXPECT_TRUE(ctrl.continueVisible);
    EXPECT_FALSE(ctrl.currentVisible);
}

TEST_F(HandPaperView, CountdownWaitsWhileAGiveUpQuestionIsOpen) {
    ctrl.StartHandPaper();
    ctrl.HandPaperOk();
    ctrl.TickCountdown();
    EXPECT_EQ(ctrl.qx_iCountdown(), 29);
    ctrl.QuitExamClick();
    EXPECT_FALSE(ctrl.continueEnabled);
    for (int i = 0; i < 40; ++i) ctrl.TickCountdown();
    EXPECT_EQ(ctrl.qx_iCountdown(), 29);
    EXPECT_EQ(host.CountOf("DoWork2(0)"), 0);
    ctrl.YesFirstClick();
    EXPECT_TRUE(ctrl.secHintVisible);
    ctrl.TickCountdown();
    EXPECT_EQ(ctrl.qx_iCountdown(), 29);
    ctrl.NoClick();
    EXPECT_TRUE(ctrl.continueEnabled && ctrl.quitEnabled);
    ctrl.TickCountdown();
    EXPECT_EQ(ctrl.qx_iCountdown(), 28);
}

// "继续考试" during the countdown starts the next subject once: the countdown stops with it.
TEST_F(HandPaperView, NextSubjectStartedByHandStopsTheCountdown) {
    ctrl.StartHandPaper();
    ctrl.HandPaperOk();
    ctrl.TickCountdown();
    ASSERT_TRUE(ctrl.countdownRunning());
    ctrl.NextClick();
    EXPECT_EQ(host.CountOf("DoWork2(0)"), 1);
    EXPECT_FALSE(ctrl.countdownRunning());
}

TEST_F(HandPaperView, NextSubjectFailureQuits) {
    host.work2Ok = false;
    host.work2Error = "下载题库失败";
    ctrl.NextClick();
    EXPECT_EQ(ctrl.lblNext, "下载题库失败");
    EXPECT_TRUE(Shown("下载题库失败\r\n请重新启动考生端。"));
    EXPECT_EQ(host.CountOf("Quit"), 1);
    EXPECT_TRUE(ctrl.viewEnabled);
    EXPECT_TRUE(host.log->Has("进入下一考试科目失败下载题库失败"));
}

// The next subject's outcome comes later: the view waits disabled, a second click or the countdown
// asks nothing more, and once it is answered a second answer (a reply after the bound) changes
// nothing; an answer to a view that is gone reaches no one.
TEST_F(HandPaperView, NextSubjectOutcomeComesOnceAndLater) {
    struct Case {
        const char* name;
        bool firstOk;
        int quits;
    } cases[] = {{"started", true, 0}, {"failed", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeHandPaperViewHost host;
        host.work2Later = true;
        host.work2Error = "请求登录超时！";
        THandPaperViewCtrl view(host);
        view.stateDelayMs = 0;
        int changes = 0;
        view.onChanged = [&changes] { ++changes; };
        view.StartHandPaper();
        view.HandPaperOk();
        view.TickCountdown();
        view.NextClick();
        view.NextClick();
        for (int i = 0; i < 40; ++i) view.TickCountdown();
        EXPECT_EQ(host.CountOf("DoWork2(0)"), 1);
        EXPECT_TRUE(view.NextPending());
        EXPECT_FALSE(view.viewEnabled);
        EXPECT_FALSE(view.countdownRunning());
        ASSERT_EQ(host.work2Done.size(), 1u);
        auto answer = host.work2Done[0];
        answer(c.firstOk, c.firstOk ? std::string() : host.work2Error);
        EXPECT_FALSE(view.NextPending());
        EXPECT_TRUE(view.viewEnabled);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(host.CountOf("Quit"), c.quits);
        const auto shown = host.messages.calls.size();
        answer(!c.firstOk, "请求登录超时！");
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(host.CountOf("Quit"), c.quits);
        EXPECT_EQ(host.messages.calls.size(), shown);
        EXPECT_FALSE(view.countdownRunning());
    }
    auto view = std::make_unique<THandPaperViewCtrl>(host);
    host.work2Later = true;
    int changes = 0;
    view->onChanged = [&changes] { ++changes; };
    view->NextClick();
    ASSERT_EQ(host.work2Done.size(), 1u);
    view.reset();
    host.work2Done[0](false, "请求登录超时！");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(host.CountOf("Quit"), 0);
}

// The give-up's reply reaches the waiting view as an event: taken when it comes while the view
// waits (at once or after a while), refused with its reason, waited out when it never comes; a
// reply that came before the request, or after its wait ended, answers no give-up.
TEST_F(HandPaperView, GivingUp) {
    struct Case {
        const char* name;
        bool epaper;
        int sendResult;
        std::deque<std::string> replies;  // to each listening waiter in turn ("": without a state)
        int turns;                        // turns of the event loop before each reply comes
        bool quits;
        std::string message;
        const char* before = nullptr;  // a reply that comes before the give-up is asked
    } cases[] = {
        {"practice quits at once", true, 0, {}, 0, true, ""},
        {"accepted at once", false, 0, {"1"}, 0, true, ""},
        {"accepted late", false, 0, {"1"}, 8, true, ""},
        {"refused", false, 0, {"监考员不同意"}, 3, false, "监考员不同意"},
        {"a reply without a state, then the grant", false, 0, {"", "1"}, 3, true, ""},
        {"no reply", false, 0, {}, 0, false, "考生S1弃考失败：超时"},
        {"a grant before the request, none after", false, 0, {}, 0, false, "考生S1弃考失败：超时", "1"},
        {"cannot send", false, 1, {}, 0, false, "考生S1弃考失败：发送消息失败"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeHandPaperViewHost h;
        h.clock.m_step = 1000;
        THandPaperViewCtrl v(h);
        v.stateDelayMs = 0;
        h.session.SettleRun(c.epaper ? qx::TRunWay::Practice : qx::TRunWay::ExamRoom, false);
        h.client.sendResults[525] = {c.sendResult};
        h.giveupReplies = c.replies;
        h.giveupTurns = c.turns;
        if (c.before) h.DeliverGiveup(c.before);
        v.QuitExamClick();
        v.YesFirstClick();
        v.YesSecClick();
        EXPECT_EQ(h.CountOf("Quit"), c.quits ? 1 : 0);
        EXPECT_EQ(h.client.calls.size(), c.epaper ? 0u : 1u);
        if (!c.epaper) {
            EXPECT_EQ(h.client.calls[0], "525(S1,1)");
        }
        EXPECT_TRUE(h.giveupReplies.empty()) << "every reply reached a waiter";
        if (!c.message.empty()) {
            ASSERT_FALSE(h.messages.calls.empty());
            EXPECT_EQ(h.messages.calls.back().text, c.message);
            EXPECT_FALSE(v.firstHintVisible || v.secHintVisible);
            EXPECT_TRUE(v.continueEnabled && v.quitEnabled);
        }
    }
}

// A grant that comes after the give-up's wait ended (the invigilator answered late) is not
// taken for the next give-up, which waits for its own reply.
TEST_F(HandPaperView, AGrantAfterTheWaitAnswersNoLaterGiveUp) {
    host.clock.m_step = 1000;
    host.session.SettleRun(qx::TRunWay::ExamRoom, false);
    ctrl.YesSecClick();
    EXPECT_TRUE(Shown("考生S1弃考失败：超时"));
    host.DeliverGiveup("1");
    QApplication::processEvents();
    EXPECT_EQ(host.CountOf("Quit"), 0);
    host.messages.calls.clear();
    ctrl.YesSecClick();
    EXPECT_EQ(host.CountOf("Quit"), 0);
    EXPECT_TRUE(Shown("考生S1弃考失败：超时"));
    host.giveupReplies = {"1"};
    ctrl.YesSecClick();
    EXPECT_EQ(host.CountOf("Quit"), 1);
}

TEST_F(HandPaperView, ScorePanelAsksForTheAdmissionNumber) {
    host.session.G_EPfType = "1";
    host.session.G_iEPfType = 1;
    host.session.G_TotalScore = 855000;
    ctrl.StartHandPaper();
    ctrl.HandPaperOk();
    EXPECT_EQ(ctrl.lblTotalScore, "成绩：85.5分");
    EXPECT_TRUE(ctrl.scoreVisible);
    EXPECT_FALSE(ctrl.ScoreLineClick());  // the score is showing: nothing to ask
    for (int i = 0; i < 10; ++i) ctrl.TickScore();
    EXPECT_EQ(ctrl.lblTotalScore, "成绩：85.5分");
    ctrl.TickScore();
    EXPECT_EQ(ctrl.lblTotalScore, kShowScoreAgain);
    EXPECT_FALSE(ctrl.scoreRunning());
    EXPECT_TRUE(ctrl.ScoreLineClick());
    EXPECT_TRUE(ctrl.authVisible);
    EXPECT_FALSE(ctrl.AuthOkClick("  "));
    EXPECT_TRUE(Shown("请输入准考证号"));
    EXPECT_FALSE(ctrl.AuthOkClick("S1"));  // the student number is not what the panel asks for
    EXPECT_TRUE(Shown("准考证号不正确，请重新输入准考证号"));
    EXPECT_TRUE(ctrl.AuthOkClick(" P1 "));
    EXPECT_FALSE(ctrl.authVisible);
    EXPECT_EQ(ctrl.lblTotalScore, "成绩：85.5分");
    EXPECT_TRUE(ctrl.scoreRunning());
}

TEST_F(HandPaperView, ScoreLineHiddenUnlessScoringTypeOne) {
    host.session.G_EPfType = "1";
    host.session.G_iEPfType = 0;
    ctrl.HandPaperOk();
    EXPECT_FALSE(ctrl.scoreVisible);
    TFakeHandPaperViewHost h2;
    THandPaperViewCtrl v2(h2);
    v2.stateDelayMs = 0;
    v2.HandPaperOk();
    EXPECT_FALSE(v2.scoreRunning());
}

}  // namespace
}  // namespace qx

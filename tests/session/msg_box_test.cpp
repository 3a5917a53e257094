#include "base/clock.h"
#include "session/msgbox/msg_box_model.h"
#include "session/msgbox/qt_message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"
#include "theme/theme.h"
#include "views/frame/screenshot.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <iostream>
#include <optional>
#include <stdexcept>

namespace {

using qx::TMsgBoxClose;
using qx::TMsgBoxKind;
using qx::TMsgBoxModel;

QApplication& app() {
    static int argc = 1;
    static char name[] = "msg_box_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down after main has returned crashes in its font caches.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Notice windows standing at once.
int NoticesStanding() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += dynamic_cast<qx::TfrmQVTMShowMsg*>(w) && w->isVisible();
    return n;
}

TEST(MsgBoxModel, ButtonSetsAndCaptionsByShowType) {
    struct Case {
        TMsgBoxKind kind;
        int type;
        bool ret, ok, cancel;
        const char *retCaption, *okCaption, *cancelCaption;
    } cases[] = {
        {TMsgBoxKind::First, 1, false, true, true, "", "确定", "取消"},
        {TMsgBoxKind::First, 2, false, true, true, "", "是", "否"},
        {TMsgBoxKind::First, 3, true, false, false, "确认退出", "", ""},
        {TMsgBoxKind::First, 4, false, true, true, "", "是，进入考试", "否，重新试音"},
        {TMsgBoxKind::First, 15, false, false, false, "", "", ""},
        {TMsgBoxKind::Second, 2, false, true, true, "", "是", "否"},
        {TMsgBoxKind::Second, 4, false, false, false, "", "", ""},  // the second box stops at 3
    };
    for (const auto& c : cases) {
        TMsgBoxModel m(c.kind);
        m.ShowType = c.type;
        EXPECT_EQ(m.Show(), TMsgBoxClose::None);
        SCOPED_TRACE(c.type);
        EXPECT_EQ(m.retVisible(), c.ret);
        EXPECT_EQ(m.okVisible(), c.ok);
        EXPECT_EQ(m.cancelVisible(), c.cancel);
        if (c.ret) {
            EXPECT_EQ(m.retCaption(), c.retCaption);
        }
        if (c.ok) {
            EXPECT_EQ(m.okCaption(), c.okCaption);
        }
        if (c.cancel) {
            EXPECT_EQ(m.cancelCaption(), c.cancelCaption);
        }
    }
}

TEST(MsgBoxModel, CountdownStepsOnceAtShowAndClosesWithCancel) {
    TMsgBoxModel m;
    m.m_nLeftCnt = 6;
    EXPECT_EQ(m.Show(), TMsgBoxClose::None);
    EXPECT_EQ(m.retCaption(), "确定(5 秒)");
    for (int i = 4; i >= 1; --i) {
        EXPECT_EQ(m.Tick(), TMsgBoxClose::None);
        EXPECT_EQ(m.retCaption(), "确定(" + std::to_string(i) + " 秒)");
    }
    EXPECT_EQ(m.Tick(), TMsgBoxClose::Cancel);  // five ticks after showing
    EXPECT_FALSE(m.countdownRunning());

    TMsgBoxModel still;
    still.m_nLeftCnt = 0;
    still.Show();
    EXPECT_EQ(still.retCaption(), "确定");
    EXPECT_FALSE(still.countdownRunning());
    EXPECT_EQ(still.Tick(), TMsgBoxClose::None);
}

// Ticks that come late (a busy machine) do not make the box stand longer: the count follows the
// seconds since it showed, however many ticks came, and a tick early or twice changes nothing.
TEST(MsgBoxModel, TheCountFollowsTheSecondsSinceShowingNotTheTicks) {
    TMsgBoxModel m;
    m.m_nLeftCnt = 60;
    m.Show();
    const struct {
        long long seconds;
        std::string caption;
        TMsgBoxClose close;
    } steps[] = {{0, "确定(59 秒)", TMsgBoxClose::None},  {0, "确定(59 秒)", TMsgBoxClose::None},
                 {1, "确定(58 秒)", TMsgBoxClose::None},  {30, "确定(29 秒)", TMsgBoxClose::None},
                 {30, "确定(29 秒)", TMsgBoxClose::None}, {29, "确定(29 秒)", TMsgBoxClose::None},
                 {58, "确定(1 秒)", TMsgBoxClose::None},  {200, "确定(0 秒)", TMsgBoxClose::Cancel}};
    for (const auto& s : steps) {
        EXPECT_EQ(m.TickTo(s.seconds), s.close) << s.seconds;
        EXPECT_EQ(m.retCaption(), s.caption) << s.seconds;
    }
    EXPECT_FALSE(m.countdownRunning());
    EXPECT_EQ(m.TickTo(300), TMsgBoxClose::None) << "closed once";
}

TEST(MsgBoxModel, VerificationDigitAcceptsOnlyTheDigit) {
    TMsgBoxModel m;
    m.ShowType = 2;
    m.cVerify = '7';
    m.Show();
    EXPECT_TRUE(m.verifyVisible());
    EXPECT_EQ(m.verifyPictureIndex(), 7);
    EXPECT_EQ(m.OkClick(""), TMsgBoxClose::None);
    EXPECT_EQ(m.verifyError(), "请输入验证码");
    EXPECT_EQ(m.OkClick("1"), TMsgBoxClose::None);
    EXPECT_EQ(m.verifyError(), "验证码不正确");
    EXPECT_EQ(m.OkClick("7"), TMsgBoxClose::Ok);

    TMsgBoxModel letter;
    letter.cVerify = 'x';
    EXPECT_EQ(letter.verifyPictureIndex(), 0);
}

TEST(MsgBoxModel, EnterAndEscapeCloseEveryTypeButZero) {
    for (int type : {0, 1, 3, 15}) {
        TMsgBoxModel m;
        m.ShowType = type;
        for (int key : {13, 27}) {
            TMsgBoxClose how = TMsgBoxClose::None;
            EXPECT_EQ(m.ShortCut(key, how), type != 0) << type << "/" << key;
            if (type != 0) {
                EXPECT_EQ(how, TMsgBoxClose::Cancel);
            }
        }
        TMsgBoxClose how = TMsgBoxClose::None;
        EXPECT_FALSE(m.ShortCut(32, how));
    }
}

TEST(MsgBoxModel, TwoButtonBoxesComeToTheFrontEveryTenthTick) {
    TMsgBoxModel two, one;
    two.ShowType = 1;
    two.Show();
    one.ShowType = 0;
    one.m_nLeftCnt = 0;
    one.Show();
    int raises = 0;
    for (int i = 0; i < 20; ++i) raises += two.RefreshTick() ? 1 : 0;
    EXPECT_EQ(raises, 2);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(one.RefreshTick());
}

TEST(MsgBoxModel, SecondBoxButtonsAreCentred) {
    const auto b = TMsgBoxModel::SecondBoxButtons(800, 208, 145, 145);
    EXPECT_EQ(b.ret, 296);
    EXPECT_EQ(b.ok, 220);
    EXPECT_EQ(b.cancel, 435);
}

// ---- the windows ----

class MsgBoxWindow : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    // The notices' arrival: moved only by the tests that measure how long notices hold the window.
    qx::FakeClock clock;
    // Runs f on the modal box once it is open.
    static void whenOpen(std::function<void(qx::TfrmQVTMShowMsg*)> f) {
        QTimer::singleShot(50, [f] {
            auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            f(box);
        });
    }
};

// A box that asks for no digit draws no digit picture (it would open a font of its own); the
// question box shows the question picture.
TEST_F(MsgBoxWindow, ABoxWithoutVerificationDrawsNoDigit) {
    whenOpen([&](qx::TfrmQVTMShowMsg* box) {
        EXPECT_FALSE(box->pnlVerify->isVisible());
        EXPECT_TRUE(box->imgVerifyCode->pixmap().isNull());
        EXPECT_EQ(box->Image1->pixmap().toImage(),
                  qx::QX_Picture(qx::TPicture::Question, QSize(81, 73)).toImage());
        box->RzBtnOk->click();
    });
    EXPECT_TRUE(qx::QVTMShowMsg("输入法是否可以正常使用？", 1, '\0'));
}

TEST_F(MsgBoxWindow, VerifyDigitSevenRefusesOneAndAcceptsSeven) {
    QString errorAfterOne;
    whenOpen([&](qx::TfrmQVTMShowMsg* box) {
        EXPECT_TRUE(box->pnlVerify->isVisible());
        EXPECT_EQ(box->imgVerifyCode->pixmap().toImage(), qx::QX_SpeckledDigit(7).toImage());
        box->edtVerify->setText("1");
        box->RzBtnOk->click();
        errorAfterOne = box->lblMsg->text();
        EXPECT_TRUE(box->isVisible());
        box->edtVerify->setText("7");
        box->RzBtnOk->click();
    });
    EXPECT_TRUE(qx::QVTMShowMsg("确定要交卷吗？", 1, '7'));
    EXPECT_EQ(errorAfterOne, "验证码不正确");
}

TEST_F(MsgBoxWindow, EscapeClosesTypeOneAndEnterClosesAButtonlessBoxWithFalse) {
    for (int type : {1, 15}) {
        whenOpen([type](qx::TfrmQVTMShowMsg* box) {
            QTest::keyClick(box, type == 1 ? Qt::Key_Escape : Qt::Key_Return);
        });
        EXPECT_FALSE(qx::QVTMShowMsg("提示", type, '\0')) << type;
    }
}

TEST_F(MsgBoxWindow, DelayMessageCountsDownOnItsButtonAndClosesItself) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    QString caption;
    whenOpen([&](qx::TfrmQVTMShowMsg* box) {
        caption = box->btnRet->text();
        clock.Advance(1000);
    });
    presenter.ShowDelayMsg("本场考试即将开始", 2, true);  // closes one second after showing
    EXPECT_EQ(caption, "确定(1 秒)");

    presenter.ShowDelayMsg("保存成功", 0, false);
    ASSERT_NE(presenter.openBox(), nullptr);
    EXPECT_EQ(presenter.openBox()->btnRet->text(), "确定");
    presenter.ShowDelayMsg("第二条", 0, false);  // replaces the first
    QApplication::processEvents();
    EXPECT_EQ(presenter.openBox()->msgCaption(), "第二条");
    presenter.CloseMsgWindow();
    QApplication::processEvents();
    EXPECT_EQ(presenter.openBox(), nullptr);
}

// A notice's countdown reads the clock: when the box's ticks come late (a busy machine), it still
// closes once its seconds have passed on the clock, not after as many ticks.
TEST_F(MsgBoxWindow, ANoticeClosesWhenItsSecondsHavePassedHoweverLateItsTicksCome) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    ASSERT_TRUE(presenter.QueueNotice("您已补时60秒。", 60));
    QApplication::processEvents();
    QPointer<qx::TfrmQVTMShowMsg> box = presenter.notice();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->btnRet->text(), "确定(59 秒)");
    clock.Advance(30000);  // half a minute with no tick
    EXPECT_TRUE(QTest::qWaitFor([&] { return box && box->btnRet->text() == "确定(29 秒)"; }, 5000))
        << (box ? box->btnRet->text().toStdString() : "closed");
    clock.Advance(29000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box; }, 5000)) << "59 s on the clock have passed";
    EXPECT_EQ(presenter.notice(), nullptr);
}

// Queued notices open one at a time in the order queued, none inside another, and the caller goes
// on at once. Each counts its own seconds down. While held (a lock screen shows) none shows: the
// one showing goes back to the head of the queue with the seconds it has left. Past the bound a
// notice is refused rather than kept.
TEST_F(MsgBoxWindow, QueuedNoticesShowOneAtATimeInOrderAndWaitWhileHeld) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    EXPECT_TRUE(presenter.QueueNotice("第一条", 60));
    EXPECT_TRUE(presenter.QueueNotice("第二条", 30));
    EXPECT_TRUE(presenter.QueueNotice("第三条", 2));
    QApplication::processEvents();
    ASSERT_NE(presenter.notice(), nullptr);
    EXPECT_EQ(presenter.notice()->msgCaption(), "第一条");
    EXPECT_TRUE(presenter.notice()->isModal());
    EXPECT_EQ(presenter.notice()->btnRet->text(), "确定(59 秒)");
    EXPECT_EQ(presenter.noticesWaiting(), 2u);
    EXPECT_EQ(NoticesStanding(), 1);

    // A lock screen: the first goes back with its seconds left, nothing shows until released.
    presenter.HoldNotices("lock screen", true);
    presenter.HoldNotices("lock screen", true);  // a second lock request while one shows
    QApplication::processEvents();
    EXPECT_EQ(presenter.notice(), nullptr);
    EXPECT_EQ(NoticesStanding(), 0);
    EXPECT_EQ(presenter.noticesWaiting(), 3u);
    presenter.HoldNotices("lock screen", false);
    EXPECT_EQ(presenter.notice(), nullptr);
    presenter.HoldNotices("lock screen", false);
    QApplication::processEvents();
    ASSERT_NE(presenter.notice(), nullptr);
    EXPECT_EQ(presenter.notice()->msgCaption(), "第一条");
    EXPECT_EQ(presenter.notice()->btnRet->text(), "确定(59 秒)") << "the seconds it had left";

    // Closed by the examinee: the next opens, not inside it.
    presenter.notice()->btnRet->click();
    QApplication::processEvents();
    ASSERT_NE(presenter.notice(), nullptr);
    EXPECT_EQ(presenter.notice()->msgCaption(), "第二条");
    EXPECT_EQ(presenter.notice()->btnRet->text(), "确定(29 秒)");
    EXPECT_EQ(NoticesStanding(), 1);
    presenter.notice()->btnRet->click();
    QApplication::processEvents();
    // The last closes by its own countdown.
    ASSERT_NE(presenter.notice(), nullptr);
    EXPECT_EQ(presenter.notice()->msgCaption(), "第三条");
    EXPECT_EQ(presenter.notice()->btnRet->text(), "确定(3 秒)") << "its seconds ran out; shown to be read";
    clock.Advance(3000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.notice() == nullptr; }, 5000));
    EXPECT_EQ(presenter.noticesWaiting(), 0u);

    // The bound.
    presenter.HoldNotices("lock screen", true);
    for (size_t i = 0; i < qx::TQtMessagePresenter::kMaxNotices; ++i)
        EXPECT_TRUE(presenter.QueueNotice("提示", 3));
    EXPECT_FALSE(presenter.QueueNotice("多余", 3));
    EXPECT_EQ(presenter.noticesWaiting(), qx::TQtMessagePresenter::kMaxNotices);
}

// Nobody clicks: each notice standing has its countdown run at once (as if its seconds had
// passed on the clock), and what showed is recorded with the count it showed with.
struct TNobodyClicking {
    qx::TQtMessagePresenter& presenter;
    qx::FakeClock& clock;
    struct TShown {
        std::string text;
        int count = 0;  // the box's count as it showed (it shows one second less)
    };
    std::vector<TShown> shown;
    int most = 0;  // notice windows standing at once
    QTimer watch;
    QPointer<qx::TfrmQVTMShowMsg> last;
    TNobodyClicking(qx::TQtMessagePresenter& p, qx::FakeClock& c) : presenter(p), clock(c) {
        QObject::connect(&watch, &QTimer::timeout, [this] { look(); });
        watch.start(2);
    }
    void look() {
        most = std::max(most, NoticesStanding());
        auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last) return;
        last = box;
        // Its first step was taken as it showed: the count it showed with is one more.
        const int count = box->model.m_nLeftCnt + 1;
        shown.push_back({box->msgCaption().toStdString(), count});
        // It stands for count - 1 seconds on the clock, then its own countdown closes it.
        clock.Advance(static_cast<uint64_t>(count - 1) * 1000);
        box->AutoTimer->setInterval(1);
    }
    // Seconds the notices held the window, by the clock.
    int heldSeconds() const {
        int s = 0;
        for (const TShown& t : shown) s += t.count - 1;
        return s;
    }
};

// Nobody clicking, the notices of a burst of pushes (six added times, a violation and its
// cancelling): one window at a time, in arrival order, none skipped; each counts down from its
// arrival, so the window is free within the longest countdown and kLeastSeconds for each notice
// after the first, not after the sum of their countdowns.
TEST_F(MsgBoxWindow, QueuedNoticesCountDownFromTheirArrivalWithNobodyClicking) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    std::vector<std::pair<std::string, int>> pushed;
    for (int i = 1; i <= 6; ++i) pushed.emplace_back("您已补时" + std::to_string(i * 10) + "秒。", 60);
    pushed.emplace_back("您已被违纪登记。", 30);
    pushed.emplace_back("您的违纪登记已经被取消。", 30);
    TNobodyClicking nobody(presenter, clock);
    const uint64_t start = clock.MonotonicMs();
    for (const auto& [text, seconds] : pushed) ASSERT_TRUE(presenter.QueueNotice(text, seconds));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !presenter.notice() && presenter.noticesWaiting() == 0; }, 20000));
    nobody.look();
    ASSERT_EQ(nobody.shown.size(), pushed.size()) << "none skipped";
    for (size_t i = 0; i < pushed.size(); ++i) EXPECT_EQ(nobody.shown[i].text, pushed[i].first) << i;
    EXPECT_EQ(nobody.most, 1) << "notice windows standing at once";
    EXPECT_EQ(nobody.shown[0].count, 60) << "the first shows its whole countdown";
    for (size_t i = 1; i < pushed.size(); ++i)
        EXPECT_EQ(nobody.shown[i].count, qx::TQtMessagePresenter::kLeastSeconds + 1)
            << pushed[i].first << ": its seconds ran out while it waited; it still shows to be read";
    // Seconds on the test's own clock, which only the boxes' countdowns (run by the test) move: no
    // load changes them. The first stands its 59 s, each after it kLeastSeconds.
    const int heldOnTheTestsClock = static_cast<int>((clock.MonotonicMs() - start) / 1000);
    const int longestAndLeast =
        59 + qx::TQtMessagePresenter::kLeastSeconds * static_cast<int>(pushed.size() - 1);
    std::cout << pushed.size() << " notices, nobody clicking: the exam window held " << heldOnTheTestsClock
              << " s of the test's clock (the sum of their countdowns is 420 s)\n";
    EXPECT_EQ(heldOnTheTestsClock, nobody.heldSeconds());
    EXPECT_EQ(heldOnTheTestsClock, longestAndLeast)
        << "the longest countdown and kLeastSeconds for each notice after it, not the sum";

    // One that waits behind a shorter one shows for what is left of its own countdown.
    ASSERT_TRUE(presenter.QueueNotice("自动作答", 10));
    ASSERT_TRUE(presenter.QueueNotice("您已补时70秒。", 60));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !presenter.notice() && presenter.noticesWaiting() == 0; }, 20000));
    nobody.look();
    ASSERT_EQ(nobody.shown.size(), pushed.size() + 2);
    EXPECT_EQ(nobody.shown.back().text, "您已补时70秒。");
    EXPECT_EQ(nobody.shown.back().count, 60 - 9) << "60 s from its arrival, 9 of them spent waiting";
}

// A lock screen holds the queue: the notice showing goes back to its head, and after the lift
// shows for what is left of its countdown from its arrival (at least kLeastSeconds); the hold is
// named, and released by its own object also when the lock screen's code throws.
TEST_F(MsgBoxWindow, ALockScreensHoldIsNamedAndReleasedWhateverHappens) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    ASSERT_TRUE(presenter.QueueNotice("您已补时60秒。", 60));
    QApplication::processEvents();
    ASSERT_NE(presenter.notice(), nullptr);
    try {
        qx::TNoticesHeld held(presenter, "lock screen");
        EXPECT_EQ(presenter.heldBy(), std::vector<std::string>{"lock screen"});
        EXPECT_EQ(presenter.notice(), nullptr);
        clock.Advance(50000);  // the lock screen stands 50 s
        throw std::runtime_error("the lock screen failed");
    } catch (const std::runtime_error&) {}
    EXPECT_TRUE(presenter.heldBy().empty());
    QApplication::processEvents();
    ASSERT_NE(presenter.notice(), nullptr) << "shown again after the lift";
    EXPECT_EQ(presenter.notice()->btnRet->text(), "确定(9 秒)") << "ten seconds of its sixty were left";
    clock.Advance(60000);
    { qx::TNoticesHeld again(presenter, "lock screen"); }
    QApplication::processEvents();
    EXPECT_EQ(presenter.notice()->btnRet->text(),
              "确定(" + QString::number(qx::TQtMessagePresenter::kLeastSeconds) + " 秒)")
        << "spent while held: still shown to be read";
    presenter.notice()->btnRet->click();
}

// A named wait keeps a place in the queue: the notices queued after it wait behind it, and those
// queued while it is filled take its place, in front of them; the wait goes even when the filler
// throws.
TEST_F(MsgBoxWindow, ANamedWaitKeepsAPlaceForTheNoticesThatFillIt) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    TNobodyClicking nobody(presenter, clock);
    ASSERT_TRUE(presenter.QueueNotice("您已补时10秒。", 60));
    const uint64_t wait = presenter.OpenNoticeWait("added times waiting for the exam clock");
    ASSERT_NE(wait, 0u);
    ASSERT_TRUE(presenter.QueueNotice("您已被违纪登记。", 30));
    EXPECT_EQ(presenter.heldBy(), std::vector<std::string>{"added times waiting for the exam clock"});
    EXPECT_THROW(presenter.CloseNoticeWait(wait,
                                           [&] {
                                               ASSERT_TRUE(presenter.QueueNotice("您已补时20秒。", 60));
                                               ASSERT_TRUE(presenter.QueueNotice("您已补时30秒。", 60));
                                               throw std::runtime_error("a grant failed");
                                           }),
                 std::runtime_error);
    EXPECT_TRUE(presenter.heldBy().empty());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !presenter.notice() && presenter.noticesWaiting() == 0; }, 20000));
    nobody.look();
    std::vector<std::string> order;
    for (const auto& t : nobody.shown) order.push_back(t.text);
    EXPECT_EQ(order, (std::vector<std::string>{"您已补时10秒。", "您已补时20秒。", "您已补时30秒。",
                                               "您已被违纪登记。"}));
}

// The notice before the client ends never waits: with notices queued and one showing, nobody
// clicking, it shows at once in front of them with its own countdown, alone; the ones not yet
// shown are handed over for the log, and none shows after it. The same with a lock screen
// holding the queue and with the queue full.
TEST_F(MsgBoxWindow, TheEndingNoticeShowsAtOnceAndTheQueuedOnesGoToTheLog) {
    struct Case {
        const char* name;
        bool held;
        size_t queued;
    } cases[] = {
        {"eight queued", false, 8},
        {"held by a lock screen", true, 8},
        {"the queue full", false, qx::TQtMessagePresenter::kMaxNotices + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
        std::vector<std::string> queued;
        for (size_t i = 0; i < c.queued; ++i) {
            queued.push_back("提示 " + std::to_string(i));
            ASSERT_TRUE(presenter.QueueNotice(queued.back(), 60));
        }
        QApplication::processEvents();
        std::optional<qx::TNoticesHeld> lock;
        if (c.held) lock.emplace(presenter, "lock screen");
        TNobodyClicking nobody(presenter, clock);
        nobody.last = presenter.notice();  // already showing: not counted as shown by the end
        std::vector<std::string> unread;
        QElapsedTimer took;
        took.start();
        const uint64_t start = clock.MonotonicMs();
        presenter.ShowLastNotice("在线重置，考生端即将退出", 3,
                                 [&](const std::string& text) { unread.push_back(text); });
        const int held = static_cast<int>((clock.MonotonicMs() - start) / 1000);
        std::cout << c.name << ": the ending notice closed " << held << " s after it came (" << took.elapsed()
                  << " ms here)\n";
        ASSERT_EQ(nobody.shown.size(), 1u) << "only the ending notice shows";
        EXPECT_EQ(nobody.shown[0].text, "在线重置，考生端即将退出");
        EXPECT_EQ(nobody.shown[0].count, 3);
        EXPECT_LE(held, 3);
        EXPECT_EQ(nobody.most, 1) << "notice windows standing at once";
        // The one showing (none behind a lock screen) and those not yet shown, in order.
        EXPECT_EQ(unread, queued) << "the notices not read to their end go to the log, in order";
        EXPECT_FALSE(presenter.QueueNotice("您已补时10秒。", 60)) << "the client ends: nothing more shows";
        lock.reset();
        QApplication::processEvents();
        EXPECT_EQ(presenter.notice(), nullptr);
        EXPECT_EQ(presenter.noticesWaiting(), 0u);
        // A second ending while the client ends is only logged.
        std::vector<std::string> second;
        presenter.ShowLastNotice("该考生已经在别的电脑上登录，系统即将退出！", 30,
                                 [&](const std::string& text) { second.push_back(text); });
        EXPECT_EQ(second, std::vector<std::string>{"该考生已经在别的电脑上登录，系统即将退出！"});
    }
}

TEST_F(MsgBoxWindow, RepeatMessageReportsTheCheckBox) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    whenOpen([](qx::TfrmQVTMShowMsg* box) {
        EXPECT_TRUE(box->chkNtRepeat->isVisible());
        box->chkNtRepeat->setChecked(true);
        box->btnRet->click();
    });
    EXPECT_TRUE(presenter.ShowRepeatMsg("网络已断开，答案保存在本机", 0));
}

TEST_F(MsgBoxWindow, DraggedByTheTopStripOnly) {
    qx::TfrmQVTMShowMsg box;
    box.model.ShowType = 1;
    box.move(100, 100);
    box.show();
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(200, 90));  // below the strip
    QTest::mouseMove(&box, QPoint(260, 120));
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(260, 120));
    EXPECT_EQ(box.pos(), QPoint(100, 100));
    box.close();
}

// The first box keeps its size: every message, the data-folder line naming three folders
// included, fits its cell whole (no line cut at the cell's top or bottom), and a short one keeps
// the designed type.
TEST_F(MsgBoxWindow, EveryMessageFitsTheFirstBoxsCellWhole) {
    const QString own = "/home/kaosheng/.local/share/QVTMPractice/StudentData/";
    const struct Case {
        QString text;
        bool designedType;
    } cases[] = {
        {"答案已保存。", true},
        {"系统检测不到播放设备，考试计时已停止", true},
        {"数据目录 /mnt/examdata/ 不能使用（磁盘已满），改用 " + own, true},
        {"考生作答数据：使用数据目录 " + own + "，最新作答在 " + own +
             "UpPath/K2026001/，已从 /mnt/examdata/ 转移4个文件到 " + own + "（已校验）",
         false},
    };
    for (const Case& c : cases) {
        qx::TfrmQVTMShowMsg box;
        box.model.m_nLeftCnt = 10;
        box.SetMsgCaption(c.text);
        box.show();
        QLabel* cell = box.MsgPan;
        const int m = cell->margin();
        const QRect room = cell->contentsRect().adjusted(m, m, -m, -m);
        const QRect need = cell->fontMetrics().boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                            Qt::AlignCenter | Qt::TextWordWrap, cell->text());
        EXPECT_LE(need.height(), room.height()) << c.text.toStdString();
        EXPECT_LE(need.width(), room.width()) << c.text.toStdString();
        EXPECT_EQ(cell->font().pixelSize() == qx::TfrmQVTMShowMsg::kMsgPanPixels, c.designedType)
            << c.text.toStdString() << " at " << cell->font().pixelSize() << " px";
        EXPECT_GE(cell->font().pixelSize(), qx::TfrmQVTMShowMsg::kMsgPanMinPixels);
        box.close();
    }
}

TEST_F(MsgBoxWindow, Screenshots) {
    qx::TfrmQVTMShowMsg first;
    first.model.ShowType = 2;
    first.model.cVerify = '7';
    first.SetMsgCaption("您还有 3 道题未作答，确定要交卷吗？交卷后将不能再修改答案。");
    first.show();
    first.edtVerify->setText("1");
    first.RzBtnOk->click();
    qx::TfrmQVTMShowMsg count;
    count.model.m_nLeftCnt = 6;
    count.SetMsgCaption("答案已保存。");
    count.show();
    qx::TfrmQVTMShowMsg2 second;
    second.model.ShowType = 1;
    QString longText;
    for (int i = 1; i <= 12; ++i)
        longText += QString("%1. 考试过程中请勿关闭计算机，如遇异常请举手示意监考员。\n").arg(i);
    second.SetMsgCaption(longText);
    second.show();
    qx::TfrmQVTMShowMsg folder;
    folder.model.m_nLeftCnt = 10;
    folder.SetMsgCaption(
        "考生作答数据：使用数据目录 /home/kaosheng/.local/share/QVTMPractice/StudentData/，最新作答在 "
        "/home/kaosheng/.local/share/QVTMPractice/StudentData/UpPath/K2026001/，已从 /mnt/examdata/ "
        "转移4个文件到 /home/kaosheng/.local/share/QVTMPractice/StudentData/（已校验）");
    folder.show();
    const QString dir = QX_BINARY_DIR "/screenshots";
    auto one = [&](QWidget* w, const QString& name) {
        EXPECT_EQ(qx::QX_SaveScreenshots(dir, name,
                                         [w](QSize s) {
                                             w->move(qx::QX_CentreOn(s, w->size()));
                                             return QList<QWidget*>{w};
                                         })
                      .size(),
                  2);
    };
    one(&first, "msgbox_verify");
    one(&count, "msgbox_countdown");
    one(&second, "msgbox2_long");
    one(&folder, "msgbox_data_folder");
}

// ---- the notice queue at its bound ----

size_t HeapInUse() { return mallinfo2().uordblks; }

// As many notices as a sender's pushes can ask for: past the bound each is refused and nothing is
// built for it.
TEST_F(MsgBoxWindow, NoticesPastTheBoundAreRefusedAndKeepNothing) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    presenter.HoldNotices("lock screen", true);
    for (size_t i = 0; i < qx::TQtMessagePresenter::kMaxNotices; ++i)
        ASSERT_TRUE(presenter.QueueNotice("提示", 3));
    const size_t before = HeapInUse();
    size_t refused = 0;
    for (int i = 0; i < 1000000; ++i) refused += !presenter.QueueNotice(std::string(200, 'x'), 3);
    EXPECT_EQ(refused, 1000000u);
    EXPECT_LT(HeapInUse(), before + (64u << 10));
    EXPECT_EQ(presenter.noticesWaiting(), qx::TQtMessagePresenter::kMaxNotices);
    presenter.HoldNotices("lock screen", false);
}

// A box that waits for its own close (the data-folder notice at start-up, a hand-in's failure, a
// question) while a queued notice shows, and a notice pushed while it shows: the queue waits for
// it, so only one notice window stands at a time; the one put back shows again after it.
TEST_F(MsgBoxWindow, ABoxThatWaitsHoldsTheQueuedNotices) {
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, clock);
    ASSERT_TRUE(presenter.QueueNotice("补时成功", 60));
    QApplication::processEvents();
    ASSERT_NE(presenter.notice(), nullptr);
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    const std::vector<Case> cases{
        {"a notice with a wait", [&] { presenter.ShowDelayMsg("数据目录不能使用，改用程序目录", 60, true); }},
        {"the second notice with a wait", [&] { presenter.ShowDelayMsg2("交卷失败", 60, true); }},
        {"a repeated notice", [&] { presenter.ShowRepeatMsg("当前离线时间已超过5分钟", 60); }},
        {"a question", [&] { presenter.ShowBooleanMsg("确定要交卷吗？", 1, '\0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int most = 0;
        bool pushed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            most = std::max(most, NoticesStanding());
            auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            if (!pushed) {  // a push comes while it shows
                pushed = true;
                EXPECT_TRUE(presenter.QueueNotice("您已被违纪登记", 30));
                return;
            }
            box->btnRet->click();
        });
        watch.start(20);
        c.show();
        watch.stop();
        EXPECT_TRUE(pushed);
        EXPECT_EQ(most, 1) << "notice windows standing at once";
        QApplication::processEvents();
        ASSERT_NE(presenter.notice(), nullptr) << "the one put back shows again";
        EXPECT_EQ(presenter.notice()->msgCaption(), "补时成功");
        EXPECT_EQ(presenter.noticesWaiting(), 1u) << "the pushed one waits behind it";
        // Back to one queued notice showing for the next case.
        presenter.notice()->btnRet->click();
        QApplication::processEvents();
        ASSERT_NE(presenter.notice(), nullptr);
        presenter.notice()->btnRet->click();
        QApplication::processEvents();
        ASSERT_TRUE(presenter.QueueNotice("补时成功", 60));
        QApplication::processEvents();
    }
}

}  // namespace

// The connection-state display on the fake clock: texts, colours and pictures per state, the
// offline time, the reminder once per period crossed (however the ticks fall), no reminder with
// a period of 0, the e-paper path, and the panel's double click and posted reminder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "appcore/window_messages.h"
#include "base/clock.h"
#include "views/base/picture_button.h"
#include "views/connstate/conn_state.h"
#include "views/connstate/conn_state_display.h"
#include "views/support/view_fixture.h"

namespace {

using namespace qx;
using ::testing::ElementsAre;

// Drives the offline state machine and then the panel built on it, with time that moves only when
// a test advances the fake clock. A test changes the state, advances the clock and calls the tick
// handler itself, so each elapsed time and reminder is exact. A tick refreshes the text and blink
// and may hand back a reminder's minutes. The machine and the test share one reminder flag through
// a pointer: going offline sets it, and clearing it silences the reminders of that offline period.
class ConnState : public ::testing::Test {
protected:
    FakeClock clock;
    bool reminders = false;
    TRunRules roomRules;
    // Members are built in declaration order, so the clock and the rules must stay above the
    // machine that takes them. The 5 is the reminder period in minutes.
    TConnStateMachine m{clock, roomRules, 5};
    void SetUp() override { m.SetReminderFlag(&reminders); }
    // Ticks every stepMs for totalMs; the reminders' minutes.
    std::vector<int> Run(uint64_t totalMs, uint64_t stepMs) {
        std::vector<int> out;
        // The last tick may land past totalMs: 620000 ms in steps of 1300 makes 477 ticks and ends
        // at 620100.
        for (uint64_t t = 0; t < totalMs; t += stepMs) {
            clock.Advance(stepMs);
            if (auto r = m.Tick()) out.push_back(*r);
        }
        return out;
    }
};

TEST(ConnStateTime, ElapsedTextOnWrappingTicks) {
    struct Case {
        uint32_t start, now;
        const char* text;
    };
    // Part seconds are dropped: 62999 - 1000 = 61999 ms gives 00:01:01. In the last case the
    // 32-bit counter has wrapped, and unsigned subtraction still works: 4096 ms up to the wrap
    // plus 3000 after it is 7096 ms, so 7 seconds.
    const Case cases[] = {{0, 0, "00:00:00"},
                          {1000, 62999, "00:01:01"},
                          {0, 3600000u * 100, "100:00:00"},
                          {0xFFFFF000u, 0x00000BB8u, "00:00:07"}};
    for (const Case& c : cases) EXPECT_EQ(CalcTimeStr(c.start, c.now), c.text) << c.start << " " << c.now;
}

TEST_F(ConnState, ConnectedAndOfflineLook) {
    EXPECT_EQ(m.Text(), "连接正常");
    m.Change(1);
    EXPECT_TRUE(m.TimerRunning());
    EXPECT_EQ(m.Text(), "连接异常,请联系监考员\r离线时间 00:00:00");
    EXPECT_EQ(m.Colour(), kConnRed);
    EXPECT_EQ(m.Picture(), TConnPicture::Offline);
    EXPECT_EQ(m.SaveErr(), "not");
    EXPECT_EQ(m.LabelTop(), 6);
    EXPECT_TRUE(reminders);
    clock.Advance(65000);
    m.Tick();
    EXPECT_EQ(m.Text(), "连接异常,请联系监考员\r离线时间 00:01:05");
    EXPECT_EQ(m.Colour(), kConnGrey);
    EXPECT_EQ(m.Picture(), TConnPicture::OfflineBlink);
    // The clock stands still here, so the colour and picture swap on each tick and not by elapsed
    // time.
    m.Tick();
    EXPECT_EQ(m.Colour(), kConnRed);
    EXPECT_EQ(m.Picture(), TConnPicture::Offline);
    m.Change(0);
    EXPECT_FALSE(m.TimerRunning());
    EXPECT_EQ(m.Text(), "连接正常");
    EXPECT_EQ(m.Colour(), kConnGreen);
    EXPECT_EQ(m.SaveErr(), "");
    EXPECT_FALSE(m.Tick());
}

TEST_F(ConnState, ARepeatedOfflineStateKeepsCountingFromTheFirst) {
    m.Change(1);
    const uint32_t start = m.OffStartTime();
    clock.Advance(10000);
    m.Change(2);
    EXPECT_EQ(m.OffStartTime(), start);
    // Changing the state again leaves the shown time at zero although ten seconds have passed; the
    // next tick rebuilds the text from the kept start, giving 11 seconds.
    EXPECT_EQ(m.Text(), "连接异常,请联系监考员\r离线时间 00:00:00");  // the full text stays
    EXPECT_EQ(m.ConnectState(), 2);
    clock.Advance(1000);
    m.Tick();
    EXPECT_EQ(m.Text(), "连接异常,请联系监考员\r离线时间 00:00:11");
}

TEST_F(ConnState, StateTwoFirstShowsTheShortText) {
    m.Change(2);
    EXPECT_EQ(m.Text(), "连接异常\r离线时间 00:00:00");
    clock.Advance(1000);
    m.Tick();
    EXPECT_EQ(m.Text(), "连接异常,请联系监考员\r离线时间 00:00:01");
}

TEST_F(ConnState, OtherStatesOnlyStoreTheState) {
    m.Change(7);
    EXPECT_EQ(m.ConnectState(), 7);
    EXPECT_FALSE(m.TimerRunning());
    EXPECT_EQ(m.Text(), "连接正常");
}

TEST_F(ConnState, RemindersOncePerPeriodCrossed) {
    struct Case {
        const char* name;
        int delay;
        uint64_t total, step;
        std::vector<int> minutes;
    };
    // With 7000 ms steps no tick falls on 300000 ms; the one at 301000 is the first past it and
    // must still return 5, and the one at 602000 returns 10.
    const std::vector<Case> cases = {
        {"ticks on every second", 5, 620000, 1000, {5, 10}},
        {"ticks that miss the exact second", 5, 620000, 1300, {5, 10}},
        {"a late tick still reminds", 5, 700000, 7000, {5, 10}},
        {"one minute", 1, 185000, 1000, {1, 2, 3}},
        {"period 0: never", 0, 700000, 1000, {}},
        {"negative period: never", -3, 700000, 1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one machine, so each must connect first; otherwise the offline start of
        // the case before would be kept and the minutes would be wrong.
        m.Change(0);
        m.SetOffLineDelay(c.delay);
        m.Change(1);
        EXPECT_EQ(Run(c.total, c.step), c.minutes);
    }
}

TEST_F(ConnState, NoReminderOnceTheMainWindowDeclinedMore) {
    m.Change(1);
    // Stands for the user's refusal; the run then passes both the 5 and the 10 minute marks
    // without a reminder.
    reminders = false;
    EXPECT_TRUE(Run(700000, 1000).empty());
    // A new offline period asks again.
    m.Change(0);
    m.Change(1);
    EXPECT_TRUE(reminders);
    EXPECT_EQ(Run(310000, 1000), std::vector<int>{5});
}

TEST_F(ConnState, EpaperPathIsAlwaysConnected) {
    TRunRules practice;
    practice.Settle(TRunWay::Practice, false);
    TConnStateMachine p{clock, practice, 5};
    p.Change(1);
    EXPECT_EQ(p.ConnectState(), 0);
    EXPECT_FALSE(p.TimerRunning());
    EXPECT_EQ(p.Text(), "连接正常");
    EXPECT_FALSE(p.AloneHandAllowed());
}

// A window that keeps the messages it receives.
class Receiver : public QWidget {
public:
    std::vector<std::pair<int, int64_t>> got;
    bool event(QEvent* e) override {
        // Other events give null here and go on to QWidget, so the window still shows and paints
        // normally.
        if (const TQxMessageEvent* m = asQxMessage(e)) {
            got.emplace_back(m->msg(), m->wParam());
            return true;
        }
        return QWidget::event(e);
    }
};

TEST(ConnStateDisplay, DrawsBlinksRemindsAndAsksForTheStandAloneHandIn) {
    qxtest::App();
    FakeClock clock;
    bool reminders = false;
    Receiver win;
    auto* d = new TConnStateDisplay(&win, clock, TRunRules());
    d->Machine().SetReminderFlag(&reminders);
    d->Machine().SetOffLineDelay(1);
    // The display is never handed this button; it reaches it through the slot holder, the button's
    // parent, and swaps its picture with the state.
    auto* conn = new TPictureButton(d->SlotHolder());
    conn->SetPicture(TViewPicture::img10);
    int aloneHand = 0;
    QObject::connect(d, &TConnStateDisplay::aloneHandRequested, [&] { ++aloneHand; });
    win.show();

    auto dblClick = [&] {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(d->Label(), &e);
    };
    dblClick();
    EXPECT_EQ(aloneHand, 0);  // connected: nothing

    d->ChangeConnState(1);
    EXPECT_TRUE(d->FlashTimer().isActive());
    // The machine separates the two lines with \r, while the label must hold \n.
    EXPECT_EQ(d->Label()->text(), "连接异常,请联系监考员\n离线时间 00:00:00");
    EXPECT_EQ(conn->Picture(), TViewPicture::img11);
    for (int i = 0; i < 60; ++i) {
        clock.Advance(1000);
        d->tmrFlashTimer();
    }
    // The reminder is posted, not sent, so it reaches the window only once the event loop runs.
    QApplication::processEvents();
    EXPECT_THAT(win.got, ElementsAre(std::pair<int, int64_t>(WM_OFFLINE_MINUTES, 1)));
    dblClick();
    EXPECT_EQ(aloneHand, 1);

    d->ChangeConnState(0);
    EXPECT_FALSE(d->FlashTimer().isActive());
    EXPECT_EQ(d->Label()->text(), "连接正常");
    EXPECT_EQ(conn->Picture(), TViewPicture::img10);
}

}  // namespace

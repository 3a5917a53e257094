#include "appcore/wait_until.h"
#include "appcore/window_messages.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <vector>

namespace {

QCoreApplication& waitUntilApp() {
    static int argc = 1;
    static char name[] = "wait_until_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override { waitUntilApp(); }
};

TEST_F(Frame, WaitUntilReturnsWhenThePredicateHoldsWhileEventsRun) {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    qx::FakeClock clock;
    EXPECT_TRUE(qx::waitUntil([&] { return fired; }, 1000, clock, 1));
}

TEST_F(Frame, WaitUntilTimesOutOnTheInjectedClock) {
    qx::FakeClock clock;
    int polls = 0;
    // The fake clock moves 100 ms per poll: 1000 ms pass after ten polls whatever the real time.
    const bool ok = qx::waitUntil(
        [&] {
            ++polls;
            clock.Advance(100);
            return false;
        },
        1000, clock, 1);
    EXPECT_FALSE(ok);
    EXPECT_GE(polls, 10);
    EXPECT_LE(polls, 12);
}

TEST_F(Frame, HandlersThatWaitAgainStopAtTheDepthLimit) {
    qx::FakeClock clock;
    bool done = false;
    int deepest = 0;
    // Each handler queues the next one and then waits, as a re-entered handler would.
    std::function<void()> handler = [&] {
        deepest = std::max(deepest, qx::waitDepth());
        if (done) return;
        QTimer::singleShot(0, handler);
        if (!qx::waitUntil([&] { return done; }, 60000, clock, 1) && qx::waitDepth() == qx::kMaxWaitDepth)
            done = true;  // refused at the limit without waiting
    };
    QTimer::singleShot(0, handler);
    EXPECT_TRUE(qx::waitUntil([&] { return done; }, 60000, clock, 1));
    EXPECT_EQ(deepest, qx::kMaxWaitDepth);
    EXPECT_EQ(qx::waitDepth(), 0);
}

class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (auto m = qx::asQxMessage(e)) {
            got.push_back({m->msg(), m->wParam(), m->lParam()});
            return true;
        }
        return QObject::event(e);
    }
    std::vector<std::array<int64_t, 3>> got;
};

TEST_F(Frame, PostedMessagesArriveInOrderWithTheirParameters) {
    Receiver r;
    EXPECT_TRUE(qx::QX_PostMessage(&r, qx::WM_QX_AddTime, 1, 1));
    EXPECT_TRUE(qx::QX_PostMessage(&r, qx::WM_HandPaper_QZ));
    EXPECT_TRUE(r.got.empty());  // posting never delivers at once
    QCoreApplication::processEvents();
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[0], (std::array<int64_t, 3>{1127, 1, 1}));
    EXPECT_EQ(r.got[1], (std::array<int64_t, 3>{1129, 0, 0}));
    EXPECT_FALSE(qx::QX_PostMessage(nullptr, qx::WM_COMM, 1));
}

}  // namespace

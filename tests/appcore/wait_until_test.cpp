#include "appcore/wait_until.h"
#include "appcore/main_queue.h"
#include "appcore/window_messages.h"
#include "common/stepping_clock.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// A wait on a wake-up checks the state only at its start and when woken: the change may come
// before the wait starts or while it runs, a wake-up may come without the change, a change
// without a wake-up is never seen (nothing polls), and a wake-up that goes ends its wait.
TEST_F(Frame, AWaitOnAWakeUpChecksTheStateOnlyWhenWoken) {
    enum Step { Change, Wake, ChangeAndWake, Drop };
    struct Case {
        const char* name;
        bool changedBefore;
        std::vector<Step> steps;  // one per turn of the event loop while the wait runs
        int timeoutMs;
        bool ends;
        int checks;  // times the state was read
    } cases[] = {
        {"changed before the wait", true, {}, 1000, true, 1},
        {"changed and woken while waiting", false, {ChangeAndWake}, 1000, true, 2},
        {"woken, then changed and woken", false, {Wake, ChangeAndWake}, 1000, true, 3},
        {"changed, woken a turn later", false, {Change, Wake}, 1000, true, 2},
        {"changed, never woken: the deadline", false, {Change}, 1000, false, 1},
        {"no limit, ended by the change", false, {Wake, Wake, ChangeAndWake}, -1, true, 4},
        {"the wake-up goes while waiting", false, {Drop}, -1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::SteppingClock clock;
        auto wake = std::make_unique<qx::TWakeup>();
        bool changed = c.changedBefore;
        int checks = 0;
        size_t next = 0;
        std::function<void()> turn = [&] {
            if (next >= c.steps.size()) return;
            switch (c.steps[next++]) {
            case Change: changed = true; break;
            case Wake: wake->Wake(); break;
            case ChangeAndWake:
                changed = true;
                wake->Wake();
                break;
            case Drop: wake.reset(); break;
            }
            if (next < c.steps.size()) QTimer::singleShot(0, turn);
        };
        if (!c.steps.empty()) QTimer::singleShot(0, turn);
        const bool ended = qx::waitUntil(
            [&] {
                ++checks;
                return changed;
            },
            *wake, c.timeoutMs, clock, 1);
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(qx::waitDepth(), 0);
        while (next < c.steps.size()) QCoreApplication::processEvents();
    }
}

// A worker's change reaches the waiting thread as an event through the main-thread queue, which
// wakes the wait; waits nested on one wake-up each end as their own state says.
TEST_F(Frame, AWorkersChangeWakesTheWaitThroughTheQueue) {
    qx::TMainQueue queue;
    qx::TWakeup wake;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        done = true;
        queue.post([&] { wake.Wake(); });
    });
    EXPECT_TRUE(qx::waitUntil([&] { return done.load(); }, wake, -1, qx::RealClock()));
    worker.join();

    bool inner = false, outer = false;
    std::optional<bool> innerEnded;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            outer = true;  // the outer wait's state: it ends only once the inner one has
            inner = true;
            wake.Wake();
        });
        innerEnded = qx::waitUntil([&] { return inner; }, wake, -1, qx::RealClock());
    });
    EXPECT_TRUE(qx::waitUntil([&] { return outer; }, wake, -1, qx::RealClock()));
    ASSERT_TRUE(innerEnded.has_value());
    EXPECT_TRUE(*innerEnded);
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

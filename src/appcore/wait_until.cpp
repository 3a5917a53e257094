/*
 * Both waits test the predicate, refuse to nest past a per-thread depth, then run a local event
 * loop until something quits it. One form retests on a timer. The other puts its check on a list
 * shared with the TWakeup, which Wake and the destructor run; its timer watches only the deadline,
 * so a change made without Wake goes unseen.
 */
#include "appcore/wait_until.h"

#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace qx {

namespace {
thread_local int g_waitDepth = 0;

struct DepthGuard {
    DepthGuard() { ++g_waitDepth; }
    ~DepthGuard() { --g_waitDepth; }
};
}  // namespace

int waitDepth() { return g_waitDepth; }

IClock& RealClock() {
    static SystemClock clock;
    return clock;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs, IClock& clock, int pollMs) {
    if (pred()) return true;
    if (g_waitDepth >= kMaxWaitDepth) {
        platform::log(lt_Warn, "waitUntil", "wait nested too deeply; not waiting");
        return false;
    }
    DepthGuard guard;
    const uint64_t start = clock.MonotonicMs();
    // A negative timeout counts as zero here: the wait gives up at the first later check that
    // fails.
    const uint64_t limit = static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    if (!QCoreApplication::instance()) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs < 1 ? 1 : pollMs));
            if (pred()) return true;
            if (clock.MonotonicMs() - start >= limit) return false;
        }
    }
    bool ok = false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs < 1 ? 1 : pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The predicate is tested before the clock, so a condition met by a late tick still gives
        // true.
        if (pred()) {
            ok = true;
            loop.quit();
        } else if (clock.MonotonicMs() - start >= limit) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return ok;
}

struct TWakeup::TState {
    // The check of each wait now running on the object, innermost last.
    std::vector<std::function<void()>*> checks;
    bool gone = false;
    void wakeAll() {
        // Walks a copy, since a predicate may start a nested wait that grows the list.
        const std::vector<std::function<void()>*> now = checks;  // a check may end its wait
        for (auto* check : now)
            if (std::find(checks.begin(), checks.end(), check) != checks.end()) (*check)();
    }
};

TWakeup::TWakeup() : m_state(std::make_shared<TState>()) {}

TWakeup::~TWakeup() {
    // Set before waking, so that each check quits without calling its predicate.
    m_state->gone = true;
    m_state->wakeAll();
}

void TWakeup::Wake() { m_state->wakeAll(); }

bool waitUntil(const std::function<bool()>& pred, TWakeup& wake, int timeoutMs, IClock& clock,
               int clockTickMs) {
    if (pred()) return true;
    if (!QCoreApplication::instance()) {
        // No event loop delivers a wake-up here: the time-bounded form checks on its own.
        return waitUntil(pred, timeoutMs < 0 ? std::numeric_limits<int>::max() : timeoutMs, clock);
    }
    if (g_waitDepth >= kMaxWaitDepth) {
        platform::log(lt_Warn, "waitUntil", "wait nested too deeply; not waiting");
        return false;
    }
    DepthGuard guard;
    const std::shared_ptr<TWakeup::TState> state = wake.m_state;  // the object may go inside the wait
    const uint64_t start = clock.MonotonicMs();
    bool ok = false;
    QEventLoop loop;
    std::function<void()> check = [&] {
        if (state->gone) {
            loop.quit();  // what pred reads may be going with the object
        } else if (pred()) {
            ok = true;
            loop.quit();
        }
    };
    state->checks.push_back(&check);
    QTimer deadline;
    if (timeoutMs >= 0) {
        // With a tick of 100, a timeout of 30 gives 30 and 0 gives 1; a timeout of 250 ends at
        // about 300.
        deadline.setInterval(std::max(1, std::min(clockTickMs, timeoutMs)));
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            if (clock.MonotonicMs() - start >= static_cast<uint64_t>(timeoutMs)) loop.quit();
        });
        deadline.start();
    }
    loop.exec();
    // The entry points at a local of this call, so it must leave the list before the return.
    state->checks.erase(std::find(state->checks.begin(), state->checks.end(), &check));
    return ok;
}

}  // namespace qx

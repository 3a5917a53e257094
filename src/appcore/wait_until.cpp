#include "appcore/wait_until.h"

#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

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

}  // namespace qx

#include "appcore/wait_until.h"

#include "platform/platform_log.h"

#include <QEventLoop>
#include <QTimer>

namespace qx {

namespace {
thread_local int g_waitDepth = 0;

struct DepthGuard {
    DepthGuard() { ++g_waitDepth; }
    ~DepthGuard() { --g_waitDepth; }
};
}  // namespace

int waitDepth() { return g_waitDepth; }

bool waitUntil(const std::function<bool()>& pred, int timeoutMs, IClock& clock, int pollMs) {
    if (pred()) return true;
    if (g_waitDepth >= kMaxWaitDepth) {
        platform::log(platform::LogLevel::Warn, "waitUntil", "wait nested too deeply; not waiting");
        return false;
    }
    DepthGuard guard;
    const uint64_t start = clock.MonotonicMs();
    bool ok = false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs < 1 ? 1 : pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) {
            ok = true;
            loop.quit();
        } else if (clock.MonotonicMs() - start >= static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs)) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return ok;
}

}  // namespace qx

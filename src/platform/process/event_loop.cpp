#include "platform/process/event_loop.h"

#include <atomic>
#include <cstdlib>

namespace qx::platform {

namespace {
std::atomic<bool> g_setHere{false};
}

void UseQtsOwnEventLoop() {
    // Qt reads the variable when it makes each thread's event dispatcher.
    if (std::getenv("QT_NO_GLIB")) return;
    setenv("QT_NO_GLIB", "1", 1);
    g_setHere.store(true);
}

bool EventLoopSetHere() { return g_setHere.load(); }

}  // namespace qx::platform

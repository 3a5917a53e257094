#include "platform/system/event_loop.h"

#include <cstdlib>

namespace qx::platform {

void UseQtsOwnEventLoop() {
    // Qt reads the variable when it makes each thread's event dispatcher.
    setenv("QT_NO_GLIB", "1", 0);
}

}  // namespace qx::platform

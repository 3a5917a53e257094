#include "platform/pipe_read.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace qx::platform {

bool ReadPipeUntil(int fd, std::string& out, std::optional<std::chrono::steady_clock::time_point> deadline) {
    char buf[4096];
    for (;;) {
        int waitMs = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            waitMs = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) continue;  // interrupted, or the deadline is looked at again
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;  // every writer has closed: the program (and what it started) is done
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace qx::platform

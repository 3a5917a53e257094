/*
 * Carries messages between processes of one user over Unix stream sockets. The listening side
 * binds a path, restricts the file and then hands out connections through AcceptOwnUser; their
 * descriptors are non-blocking and belong to the caller, who reads them with ReadAvailable and
 * ends them with CloseDescriptor. SendToLocalSocket is the other side: one connection per call,
 * with a single deadline over connecting and writing. The listener keeps the device and inode of
 * its socket file, so that Close removes that file and not a successor's at the same path.
 */
#include "platform/network/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qx::platform {

namespace {
bool toSockaddr(const std::string& path, sockaddr_un& a) {
    a = sockaddr_un{};
    a.sun_family = AF_UNIX;
    // sun_path has 108 bytes on Linux, so a path may have at most 107: the zeroed structure then
    // still ends it with a NUL. With a NUL inside, the kernel would stop there and use a shorter
    // path than the caller named.
    if (path.empty() || path.size() >= sizeof a.sun_path || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(a.sun_path, path.data(), path.size());
    return true;
}

std::string listenErrorText(int err) {
    switch (err) {
    case EADDRINUSE: return "listen: Address in use";
    case EACCES:
    case EPERM: return "listen: Permission denied";
    default: return std::string("listen: ") + std::strerror(err);
    }
}

// Waits for events on fd until the deadline; false when it passed first.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Worked out anew each round, so that a poll cut short by a signal goes on with the time
        // that remains. The cast rounds down: 0.6 ms left gives 0 and counts as passed.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}
}  // namespace

LocalStreamListener::~LocalStreamListener() { Close(); }

bool LocalStreamListener::Listen(const std::string& path, std::string* error) {
    Close();
    sockaddr_un a{};
    if (!toSockaddr(path, a)) {
        if (error) *error = "listen: Name error";
        return false;
    }
    // A socket file of ours left by a run that crashed; nothing else is removed.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at the path is no socket here and stays.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(path.c_str());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = listenErrorText(errno);
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (error) *error = listenErrorText(errno);
        ::close(fd);
        return false;
    }
    // The file comes up with the process's umask; owner-only before listen, so that nobody can
    // connect while it is wider (connecting to a socket that does not listen yet is refused).
    // The folder is private as well, and each peer's user is checked on accept.
    int err = 0;
    // st is read again because the lstat above saw the old file, if any; Close needs the numbers
    // of the file that bind made.
    if (::chmod(path.c_str(), S_IRWXU) != 0 || ::lstat(path.c_str(), &st) != 0) err = errno;
    else if (!S_ISSOCK(st.st_mode)) err = EINVAL;  // the path was replaced under us
    else if (::listen(fd, 50) != 0) err = errno;
    // bind has already created the file by now, and closing a descriptor does not delete it, so a
    // failure has to undo both.
    if (err != 0) {
        if (error) *error = listenErrorText(err);
        ::close(fd);
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && S_ISSOCK(now.st_mode)) ::unlink(path.c_str());
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_dev = static_cast<unsigned long>(st.st_dev);
    m_ino = static_cast<unsigned long>(st.st_ino);
    return true;
}

void LocalStreamListener::Close() {
    // Makes a second Close, or one before the first Listen, do nothing.
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        static_cast<unsigned long>(st.st_dev) == m_dev && static_cast<unsigned long>(st.st_ino) == m_ino)
        ::unlink(m_path.c_str());
    m_path.clear();
}

int LocalStreamListener::AcceptOwnUser() {
    while (m_fd >= 0) {
        const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            // ECONNABORTED means that this peer gave up while it was queued; the next one may be
            // fine.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;
        }
        if (PeerIsOurUser(c)) return c;
        ::close(c);
    }
    return -1;
}

bool PeerIsOurUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

long ReadAvailable(int fd, char* buf, std::size_t cap) {
    for (;;) {
        // cap must be above 0: a read of zero bytes returns 0, which the caller would take for a
        // closed peer.
        const ssize_t n = ::read(fd, buf, cap);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
    }
}

void CloseDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

bool SendToLocalSocket(const std::string& path, const std::string& bytes, int timeoutMs) {
    sockaddr_un a{};
    if (!toSockaddr(path, a)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A negative timeout counts as 0: a full backlog is then not waited for, and the bytes go out
    // only as far as the socket takes them at once.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool ok = false;
    for (;;) {
        // A non-blocking connect on a Unix stream socket either succeeds at once or fails; there
        // is no connection in progress to poll for, hence the retry every 5 ms.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            ok = true;
            break;
        }
        if (errno == EINTR) continue;
        // A full backlog: the listener has not taken its earlier connections yet.
        if (errno != EAGAIN) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        ::usleep(5000);
    }
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        // May take only part: of 10 bytes with 6 taken, done is 6 and the next call sends the last
        // 4. MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that would end
        // the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            ok = waitFor(fd, POLLOUT, deadline);
        } else {
            ok = false;
        }
    }
    ::close(fd);
    // True means that the kernel has taken the bytes, not that the listener has read them. With
    // empty bytes it means that the connection was made.
    return ok;
}

}  // namespace qx::platform

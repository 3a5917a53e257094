/*
 * Wraps one IPv4 datagram socket for non-blocking use. Open comes first, then Bind where a local
 * port is wanted; after that WaitReadable and ReceiveFrom take datagrams and SendTo sends them,
 * which also works unbound. Addresses and ports are in host order at the interface and are swapped
 * next to the system calls. m_bound records an explicit Bind alone, so LocalPort gives 0 for a
 * socket that got its port from the kernel by sending.
 */
#include "platform/network/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace qx::platform {

namespace {
sockaddr_in toSockaddr(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

// The texts a bind failure was told with so far, which logs and callers show.
std::string bindErrorText(int err) {
    switch (err) {
    case EADDRINUSE: return "The bound address is already in use";
    case EADDRNOTAVAIL: return "The address is not available";
    case EACCES: return "The address is protected";
    default: return std::strerror(err);
    }
}
}  // namespace

bool ParseIPv4(const std::string& text, uint32_t& address) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

std::string FormatIPv4(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char buf[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &a, buf, sizeof buf) ? std::string(buf) : std::string();
}

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Open(std::string* error) {
    // Also resets m_bound, so the new socket starts unbound. Options set on the old one, such as
    // the receive buffer, do not carry over.
    Close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // A configured address may be a subnet's broadcast address, which the socket may send to.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return true;
}

void UdpSocket::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bound = false;
}

bool UdpSocket::Bind(uint32_t address, uint16_t port, std::string* error) {
    if (m_fd < 0) {
        if (error) *error = "socket not open";
        return false;
    }
    const sockaddr_in a = toSockaddr(address, port);
    // After a failure the socket stays open and unbound, so the caller can try another port
    // without a new Open.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (error) *error = bindErrorText(errno);
        return false;
    }
    m_bound = true;
    return true;
}

uint16_t UdpSocket::LocalPort() const {
    if (!m_bound) return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

bool UdpSocket::SetReceiveBuffer(int bytes) {
    // Success does not show that the size was granted: Linux caps a larger request without an
    // error.
    return m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool UdpSocket::SendTo(const void* data, std::size_t size, uint32_t address, uint16_t port,
                       std::string* error) {
    if (m_fd < 0) {
        if (error) *error = "socket not open";
        return false;
    }
    const sockaddr_in to = toSockaddr(address, port);
    ssize_t n;
    do {
        n = ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    // A full send buffer (EAGAIN) ends here too: the datagram is not kept for later, and sending
    // it again is up to the caller.
    if (n < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    if (static_cast<std::size_t>(n) != size) {
        if (error) *error = "datagram sent in part";
        return false;
    }
    return true;
}

long UdpSocket::ReceiveFrom(void* buf, std::size_t cap, uint32_t& fromAddress, uint16_t& fromPort) {
    if (m_fd < 0) return -1;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n;
    do {
        // MSG_TRUNC: the result is the datagram's real length even when it did not fit.
        n = ::recvfrom(m_fd, buf, cap, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
    } while (n < 0 && errno == EINTR);
    // Zero is no error and no end of stream but an empty datagram. With cap 1000, a datagram of
    // 1500 bytes returns 1500 while buf holds the first 1000, so the result must be compared with
    // cap before it is used as a length. On -1 the sender's address and port are not written.
    if (n < 0) return -1;
    fromAddress = ntohl(from.sin_addr.s_addr);
    fromPort = ntohs(from.sin_port);
    return static_cast<long>(n);
}

bool UdpSocket::WaitReadable(int timeoutMs) const {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (r < 0 && errno == EINTR);
    // poll also returns for POLLERR or POLLNVAL, which nobody asked for; such an event alone is no
    // waiting datagram.
    return r > 0 && (p.revents & POLLIN);
}

}  // namespace qx::platform

#pragma once
// An IPv4 UDP socket for a reader driven by an event loop: non-blocking, closed on exec, never
// sharing its port. Addresses are in host byte order.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::platform {

// Dotted IPv4 text ("10.0.0.5") to an address; false for anything else.
bool ParseIPv4(const std::string& text, uint32_t& address);
std::string FormatIPv4(uint32_t address);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // A new, unbound socket (closing the previous one); false with the reason.
    bool Open(std::string* error);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }

    // Binds address:port (port 0: one the system chooses). No SO_REUSEADDR: a port another
    // socket holds is refused. False with the reason.
    bool Bind(uint32_t address, uint16_t port, std::string* error);
    bool Bound() const { return m_bound; }
    // The bound port; 0 when unbound.
    uint16_t LocalPort() const;
    // Room for datagrams waiting to be read (the system may cap it).
    bool SetReceiveBuffer(int bytes);

    // Sends one datagram; false with the reason.
    bool SendTo(const void* data, std::size_t size, uint32_t address, uint16_t port, std::string* error);
    // Takes the next waiting datagram into buf (cap bytes). Returns the datagram's whole length,
    // which exceeds cap when it did not fit (the rest is gone); -1 when none is waiting or the
    // read failed.
    long ReceiveFrom(void* buf, std::size_t cap, uint32_t& fromAddress, uint16_t& fromPort);
    // Waits until a datagram is waiting; timeoutMs < 0 waits without limit. False on a timeout
    // or an error.
    bool WaitReadable(int timeoutMs) const;

private:
    int m_fd = -1;
    bool m_bound = false;
};

}  // namespace qx::platform

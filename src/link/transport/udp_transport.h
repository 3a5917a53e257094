#pragma once
// The exam-room UDP transports on IPv4 UDP sockets. Everything runs on the thread that owns the
// transport (the GUI thread): datagrams are read in the Qt event loop and handed to the
// observers one at a time, in order of arrival. Each datagram is one frame text (zlib stream of
// UTF-16LE, or raw UTF-16LE with compression off); what does not decode, is empty, exceeds the
// receive limit or would inflate beyond CN_Datagram_MaxInflated is dropped. Decoding stays on
// this thread: a frame is at most 16 KiB inflated and costs a fraction of a millisecond, and the
// reader returns to the event loop every 10 ms. Log and monitor lines never show a password or key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/clock.h"
#include "model/contracts/communicate_intf.h"

namespace qx {

// A local port that cannot be bound (held by another socket or program, or not allowed).
class ESocketBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t CN_Udp_ClientReceiveLimit = 8192;
inline constexpr std::size_t CN_Udp_ServerReceiveLimit = 819200;

class TUdpEndpoint;

// The examinee side: one socket bound to the local port on every IPv4 address.
class TCommunicateClient : public TCommunicateClientBase {
public:
    // clock: what a received datagram is stamped with (not owned; outlives the transport).
    explicit TCommunicateClient(IClock& clock);
    ~TCommunicateClient() override;

    void NotifyObserver() override {}
    std::string ReadMessage() override { return {}; }
    // No log, no monitor, compression on, no observers, a new unbound socket.
    void init_data() override;
    bool Get_needCompress() override;
    void Set_NeedCompress(bool value) override;
    ILogServicePtr Get_LogService() override;
    void Set_LogService(ILogServicePtr value) override;
    void AddObserver(IQXObserverPtr observer) override;
    void DelObserver(const IQXObserverPtr& observer) override;
    bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) override;
    // To the address and port of the last ConnectServer.
    bool PostMessage(const std::string& msg) override;
    // Binds aLocalPort (rebinding when bound) and keeps the server as default peer; waits up to
    // 3 s for the socket. From then on only datagrams sent from aServerAddress (an IPv4 address;
    // anything else trusts no one) are read: the kernel drops the others where it can, and those
    // that reach the socket are counted, summarised in the log at most every 10 s and dropped
    // before they are inflated. Throws ESocketBindError when the port cannot be bound (the socket is
    // then unbound). aUser and aPassword are not used.
    [[nodiscard]] bool ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort,
                                     const std::string& aUser, const std::string& aPassword) override;
    bool Quit() override;
    void SetMonitor(ICommunicateMonitorPtr monitor) override;

    bool Listening() const;
    // The bound local port, 0 when unbound.
    int LocalPort() const;
    // Datagrams from other senders that reached the socket and were dropped so far (the kernel
    // drops most of them before: see SetKernelFilter).
    uint64_t ForeignDropped() const;
    // Whether the next ConnectServer also asks the kernel to drop other senders' datagrams (on
    // by default); off, the transport's own check is the only one.
    void SetKernelFilter(bool on);

private:
    std::shared_ptr<TUdpEndpoint> m_core;
    std::string FServerAddress;
    int FServerPort = 0;
};

// The invigilator side: one socket listening on a port, answering to each peer.
class TCommunicateServer : public TCommunicateServerBase {
public:
    explicit TCommunicateServer(IClock& clock);
    ~TCommunicateServer() override;

    void NotifyObserver() override {}
    bool GetStarted() override;
    // Binds (True) or unbinds (False) the port of the last StartServer; may throw ESocketBindError.
    void SetStarted(bool value) override;
    void init_data() override;
    int Get_Port() override { return m_port; }
    bool Get_needCompress() override;
    void Set_NeedCompress(bool value) override;
    ILogServicePtr Get_LogService() override;
    void Set_LogService(ILogServicePtr value) override;
    void AddObserver(IQXObserverPtr observer) override;
    void DelObserver(const IQXObserverPtr& observer) override;
    bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) override;
    // No default peer: sends nothing, False.
    bool PostMessage(const std::string& msg) override;
    // Waits for one datagram and returns its bytes as Latin-1 text, not inflated.
    std::string ReadMessage() override;
    // Throws ESocketBindError when the port cannot be bound.
    [[nodiscard]] bool StartServer(int aPort) override;
    // The address the next StartServer binds (every IPv4 address until set); False for a text
    // that is no IPv4 address.
    [[nodiscard]] bool SetListenAddress(const std::string& ip);
    // The bound port (the one chosen when StartServer was given 0); 0 when not bound.
    int LocalPort() const;
    bool StopServer() override;
    void SetMonitor(ICommunicateMonitorPtr monitor) override;

private:
    std::shared_ptr<TUdpEndpoint> m_core;
    int m_port = 0;
};

}  // namespace qx

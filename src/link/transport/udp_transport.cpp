#include "link/transport/udp_transport.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>

#include <algorithm>
#include <vector>

#include "base/exception_text.h"
#include "link/core/datagram_codec.h"
#include "platform/network/socket_filter.h"
#include "platform/network/udp_socket.h"

namespace qx {

namespace {
// A reader returns to the event loop after this many datagrams or this much time, whichever
// comes first, and goes on from there: a flood never holds the GUI thread.
constexpr int kReadBatch = 256;
constexpr qint64 kReadBatchMs = 10;
// Datagrams from anyone but the peer are counted and told in one line at most this often.
constexpr qint64 kForeignReportMs = 10000;
// Room in the socket for the peer's datagrams while others flood it (the system may cap it).
constexpr int kReceiveBufferBytes = 4 << 20;
// How many datagram hand-outs are on the stack: a notifier must not be deleted inside its own
// signal, which is where an observer may drop its transport.
int g_readDepth = 0;
}  // namespace

// The state both transports share. Shared so that an observer may drop its transport while a
// datagram is being handed out.
class TUdpEndpoint : public std::enable_shared_from_this<TUdpEndpoint> {
public:
    TUdpEndpoint(std::string className, std::size_t receiveLimit, IClock& clock)
        : m_className(std::move(className)), m_receiveLimit(receiveLimit), m_clock(clock) {}
    ~TUdpEndpoint() { DropSocket(); }

    void Reset() {
        DropSocket();
        m_Log.reset();
        m_monitor.reset();
        m_NeedCompress = true;
        m_observers.clear();
        m_trustedSet = false;
        m_trustedValid = false;
        m_trusted = 0;
    }

    void Bind(int port) {
        Unbind();
        if (port < 0 || port > 65535)
            throw ESocketBindError("Could not bind socket: invalid port " + std::to_string(port));
        auto socket = std::make_unique<platform::UdpSocket>();
        std::string why;
        if (!socket->Open(&why))
            throw ESocketBindError("Could not bind socket to port " + std::to_string(port) + ": " + why);
        // The kernel drops other senders' datagrams before they reach the buffer, from the first
        // moment of the binding; where it will not, the reader below checks each sender itself.
        if (m_trustedSet && m_kernelFilter && m_trustedValid)
            platform::AcceptOnlyFrom(socket->Descriptor(), platform::FormatIPv4(m_trusted));
        // Not shared: no other socket may take the port while we hold it, nor we one it holds.
        if (!socket->Bind(m_listenAddress, static_cast<uint16_t>(port), &why))
            throw ESocketBindError("Could not bind socket to port " + std::to_string(port) + ": " + why);
        socket->SetReceiveBuffer(kReceiveBufferBytes);
        m_socket = std::move(socket);
        ++m_generation;
        m_notifier = new QSocketNotifier(static_cast<qintptr>(m_socket->Descriptor()), QSocketNotifier::Read);
        std::weak_ptr<TUdpEndpoint> weak = weak_from_this();
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [weak] {
            ++g_readDepth;
            if (auto self = weak.lock()) self->ReadPending();
            --g_readDepth;
        });
    }

    // Closes the socket: nothing queued on it arrives after Quit, and the next Bind starts afresh.
    void Unbind() { DropSocket(); }

    // The owner is gone: nothing more is delivered, even to a hand-out under way.
    void Shutdown() {
        DropSocket();
        m_observers.clear();
    }

    bool Bound() const { return m_socket && m_socket->Bound(); }
    int LocalPort() const { return Bound() ? m_socket->LocalPort() : 0; }

    bool Send(const std::string& toIP, int toPort, const std::string& msg) {
        std::string info;
        try {
            uint32_t to = 0;
            if (!platform::ParseIPv4(toIP, to)) throw std::runtime_error("invalid address");
            if (toPort <= 0 || toPort > 65535) throw std::runtime_error("invalid port");
            if (!Bound()) throw std::runtime_error("socket not bound");
            const std::string bytes = EncodeDatagram(msg, m_NeedCompress);
            if (m_Log || m_monitor) info = DatagramLogInfo(msg, m_NeedCompress, bytes);
            std::string why;
            if (!m_socket->SendTo(bytes.data(), bytes.size(), to, static_cast<uint16_t>(toPort), &why))
                throw std::runtime_error(why);
            if (m_Log) {
                info = sendLine(toIP, toPort, info);
                m_Log->Debug(m_className + ".PostMessage", info);
            }
            if (m_monitor) m_monitor->Notify(0, info);
            return true;
        } catch (const std::exception& e) {
            if (m_Log) {
                if (m_className == "TCommunicateServer")
                    WriteLog(m_Log, lt_Debug, m_className + ".PostMessage ",
                             sendLine(toIP, toPort, info) + "异常：" + e.what());
                else WriteLog(m_Log, lt_Debug, m_className + ".PostMessage", sendLine(toIP, toPort, info));
            }
            return false;
        }
    }

    // Waits for one datagram and returns its bytes read as Latin-1.
    std::string ReadOne() {
        std::vector<char> buf(65536);
        while (Bound()) {
            if (!m_socket->WaitReadable(-1)) return {};
            uint32_t from = 0;
            uint16_t fromPort = 0;
            const long n = m_socket->ReceiveFrom(buf.data(), buf.size(), from, fromPort);
            if (n < 0) continue;
            const auto len = std::min(static_cast<std::size_t>(n), buf.size());
            return QString::fromLatin1(buf.data(), static_cast<qsizetype>(len)).toStdString();
        }
        return {};
    }

    void AddObserver(IQXObserverPtr o) {
        if (o) m_observers.push_back(std::move(o));
    }
    void DelObserver(const IQXObserverPtr& o) {
        auto it = std::find(m_observers.begin(), m_observers.end(), o);
        if (it != m_observers.end()) m_observers.erase(it);
    }

    // Only datagrams from this address are read any further (inflated, logged, decoded, handed
    // out); a text that is no IPv4 address takes no sender.
    void SetTrustedPeer(const std::string& address) {
        m_trustedSet = true;
        m_trusted = 0;
        m_trustedValid = platform::ParseIPv4(address, m_trusted);
    }
    uint64_t ForeignDropped() const { return m_foreignTotal; }
    bool m_kernelFilter = true;

    bool m_NeedCompress = true;
    uint32_t m_listenAddress = 0;  // every IPv4 address
    ILogServicePtr m_Log;
    ICommunicateMonitorPtr m_monitor;

private:
    static std::string sendLine(const std::string& ip, int port, const std::string& info) {
        return "toIP:" + ip + ",toPort:" + std::to_string(port) + ",info:" + info;
    }
    static std::string receiveLine(const std::string& ip, int port, const std::string& info) {
        return "FromIP:" + ip + ",FromPort:" + std::to_string(port) + ",info:" + info;
    }

    void DropSocket() {
        if (m_notifier) {
            m_notifier->setEnabled(false);
            m_notifier->disconnect();
            // Never delete a notifier inside its own signal.
            if (g_readDepth > 0) m_notifier->deleteLater();
            else delete m_notifier;
            m_notifier = nullptr;
        }
        if (m_socket) ++m_generation;
        m_socket.reset();
    }

    // Hands waiting datagrams to the observers, one at a time, a bounded batch per call; the
    // notifier calls again from the event loop for the rest. Datagrams from anyone but the
    // trusted peer cost one read: they are neither inflated nor logged one by one. An observer
    // that runs a nested event loop does not start a second round: the notifier is off meanwhile
    // and this loop reads what came.
    void ReadPending() {
        if (m_delivering) {  // an observer's nested event loop (on a socket bound meanwhile)
            if (m_notifier) m_notifier->setEnabled(false);
            return;
        }
        auto keep = shared_from_this();
        m_delivering = true;
        if (m_notifier) m_notifier->setEnabled(false);
        const uint64_t generation = m_generation;
        if (m_buffer.size() < m_receiveLimit) m_buffer.resize(m_receiveLimit);
        QElapsedTimer batch;
        batch.start();
        int n = 0;
        while (m_socket && generation == m_generation && n < kReadBatch && batch.elapsed() < kReadBatchMs) {
            uint32_t from = 0;
            uint16_t fromPort = 0;
            const long size = m_socket->ReceiveFrom(m_buffer.data(), m_buffer.size(), from, fromPort);
            if (size < 0) break;  // nothing more waiting
            ++n;
            if (!Trusted(from)) {
                Foreign(from, fromPort);
                continue;
            }
            // Empty, or longer than the receive limit: dropped.
            if (size == 0 || static_cast<std::size_t>(size) > m_receiveLimit) continue;
            Deliver(std::string(m_buffer.data(), static_cast<std::size_t>(size)), from, fromPort);
        }
        m_delivering = false;
        // Whatever is still waiting (left by the batch bound, or come on a socket bound during
        // delivery) makes the notifier call again.
        if (m_notifier) m_notifier->setEnabled(true);
    }

    bool Trusted(uint32_t from) const {
        if (!m_trustedSet) return true;
        return m_trustedValid && from == m_trusted;
    }

    void Foreign(uint32_t from, uint16_t port) {
        ++m_foreignTotal;
        ++m_foreignSinceReport;
        m_lastForeign = platform::FormatIPv4(from) + ":" + std::to_string(port);
        if (m_foreignClock.isValid() && m_foreignClock.elapsed() < kForeignReportMs) return;
        WriteLog(m_Log, lt_Warn, m_className + ".IdUDPServerUDPRead",
                 std::to_string(m_foreignSinceReport) +
                     " datagram(s) from other hosts dropped, the last from " + m_lastForeign + " (only " +
                     (m_trustedValid ? platform::FormatIPv4(m_trusted) : std::string("none")) + " is read)");
        m_foreignSinceReport = 0;
        m_foreignClock.start();
    }

    void Deliver(const std::string& bytes, uint32_t from, uint16_t fromPort) {
        try {
            std::string text;
            if (!DecodeDatagram(bytes, m_NeedCompress, text)) return;  // dropped without a line
            const std::string ip = platform::FormatIPv4(from);
            std::string info;
            if (m_Log || m_monitor) info = DatagramLogInfo(text, m_NeedCompress, bytes);
            if (m_Log) {
                info = receiveLine(ip, fromPort, info);
                m_Log->Debug(m_className + ".IdUDPServerUDPRead", info);
            }
            if (m_monitor) m_monitor->Notify(1, info);
            TCommDataPacketObject packet(m_clock.Now());
            packet.Set_DataString(text);
            packet.Set_IP(ip);
            packet.Set_Port(fromPort);
            // The observers as they stood when the datagram arrived.
            const std::vector<IQXObserverPtr> observers = m_observers;
            for (const auto& o : observers) o->Update(&packet);
        } catch (const std::exception&) {
            // An observer's failure drops this datagram; the next one is handled normally.
            WriteLog(m_Log, lt_Error, m_className + ".IdUDPServerUDPRead",
                     "datagram dropped: " + CurrentExceptionText());
        }
    }

    std::string m_className;
    std::size_t m_receiveLimit;
    std::unique_ptr<platform::UdpSocket> m_socket;
    QSocketNotifier* m_notifier = nullptr;
    // Counts the sockets: a reader stops when the one it started on is gone.
    uint64_t m_generation = 0;
    std::vector<char> m_buffer;
    bool m_delivering = false;
    std::vector<IQXObserverPtr> m_observers;
    bool m_trustedSet = false;
    bool m_trustedValid = false;
    uint32_t m_trusted = 0;
    uint64_t m_foreignTotal = 0, m_foreignSinceReport = 0;
    std::string m_lastForeign;
    QElapsedTimer m_foreignClock;
    IClock& m_clock;
};

// ---- TCommunicateClient ----

TCommunicateClient::TCommunicateClient(IClock& clock)
    : m_core(std::make_shared<TUdpEndpoint>("TCommunicateClient", CN_Udp_ClientReceiveLimit, clock)) {}

TCommunicateClient::~TCommunicateClient() { m_core->Shutdown(); }

void TCommunicateClient::init_data() { m_core->Reset(); }
bool TCommunicateClient::Get_needCompress() { return m_core->m_NeedCompress; }
void TCommunicateClient::Set_NeedCompress(bool value) { m_core->m_NeedCompress = value; }
ILogServicePtr TCommunicateClient::Get_LogService() { return m_core->m_Log; }
void TCommunicateClient::Set_LogService(ILogServicePtr value) { m_core->m_Log = std::move(value); }
void TCommunicateClient::AddObserver(IQXObserverPtr observer) { m_core->AddObserver(std::move(observer)); }
void TCommunicateClient::DelObserver(const IQXObserverPtr& observer) { m_core->DelObserver(observer); }
void TCommunicateClient::SetMonitor(ICommunicateMonitorPtr monitor) {
    m_core->m_monitor = std::move(monitor);
}
bool TCommunicateClient::Listening() const { return m_core->Bound(); }
int TCommunicateClient::LocalPort() const { return m_core->LocalPort(); }
uint64_t TCommunicateClient::ForeignDropped() const { return m_core->ForeignDropped(); }
void TCommunicateClient::SetKernelFilter(bool on) { m_core->m_kernelFilter = on; }

bool TCommunicateClient::PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) {
    return m_core->Send(aServerIP, aServerPort, aMsg);
}

bool TCommunicateClient::PostMessage(const std::string& msg) {
    return m_core->Send(FServerAddress, FServerPort, msg);
}

bool TCommunicateClient::ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort,
                                       const std::string&, const std::string&) {
    // Only the invigilator's datagrams are read; anything else is dropped unread.
    m_core->SetTrustedPeer(aServerAddress);
    m_core->Bind(aLocalPort);
    FServerAddress = aServerAddress;
    FServerPort = aServerPort;
    // Bind is synchronous: it has bound the socket or thrown by now.
    return m_core->Bound();
}

bool TCommunicateClient::Quit() {
    m_core->Unbind();
    return true;
}

// ---- TCommunicateServer ----

TCommunicateServer::TCommunicateServer(IClock& clock)
    : m_core(std::make_shared<TUdpEndpoint>("TCommunicateServer", CN_Udp_ServerReceiveLimit, clock)) {}

TCommunicateServer::~TCommunicateServer() { m_core->Shutdown(); }

bool TCommunicateServer::GetStarted() { return m_core->Bound(); }

void TCommunicateServer::SetStarted(bool value) {
    if (value) m_core->Bind(m_port);
    else m_core->Unbind();
}

void TCommunicateServer::init_data() { m_core->Reset(); }
bool TCommunicateServer::Get_needCompress() { return m_core->m_NeedCompress; }
void TCommunicateServer::Set_NeedCompress(bool value) { m_core->m_NeedCompress = value; }
ILogServicePtr TCommunicateServer::Get_LogService() { return m_core->m_Log; }
void TCommunicateServer::Set_LogService(ILogServicePtr value) { m_core->m_Log = std::move(value); }
void TCommunicateServer::AddObserver(IQXObserverPtr observer) { m_core->AddObserver(std::move(observer)); }
void TCommunicateServer::DelObserver(const IQXObserverPtr& observer) { m_core->DelObserver(observer); }
void TCommunicateServer::SetMonitor(ICommunicateMonitorPtr monitor) {
    m_core->m_monitor = std::move(monitor);
}

bool TCommunicateServer::PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) {
    return m_core->Send(aServerIP, aServerPort, aMsg);
}

bool TCommunicateServer::PostMessage(const std::string&) { return false; }

std::string TCommunicateServer::ReadMessage() { return m_core->ReadOne(); }

bool TCommunicateServer::StartServer(int aPort) {
    m_core->Unbind();
    m_port = aPort;
    m_core->Bind(aPort);
    return m_core->Bound();
}

bool TCommunicateServer::SetListenAddress(const std::string& ip) {
    uint32_t a = 0;
    if (!platform::ParseIPv4(ip, a)) return false;
    m_core->m_listenAddress = a;
    return true;
}

int TCommunicateServer::LocalPort() const { return m_core->LocalPort(); }

bool TCommunicateServer::StopServer() {
    m_core->Unbind();
    return true;
}

}  // namespace qx

#include "link/transport/udp_transport.h"

#include "appcore/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTimer>
#include <QVariant>
#include <QUdpSocket>

#include <algorithm>
#include <vector>

#include "base/exception_text.h"
#include "link/core/datagram_codec.h"
#include "platform/network/socket_filter.h"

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
// How many datagram hand-outs are on the stack: a socket must not be deleted inside its own
// signal, which is where an observer may drop its transport.
int g_readDepth = 0;
}  // namespace

// The state both transports share. Shared so that an observer may drop its transport while a
// datagram is being handed out.
class TUdpEndpoint : public std::enable_shared_from_this<TUdpEndpoint> {
public:
    TUdpEndpoint(std::string className, std::size_t receiveLimit)
        : m_className(std::move(className)), m_receiveLimit(receiveLimit) {}
    ~TUdpEndpoint() { DropSocket(); }

    void Reset() {
        DropSocket();
        m_Log.reset();
        m_monitor.reset();
        m_NeedCompress = true;
        m_observers.clear();
        m_trustedSet = false;
        m_trusted = QHostAddress();
        NewSocket();
    }

    void Bind(int port) {
        Unbind();
        if (!m_socket) NewSocket();
        if (port < 0 || port > 65535)
            throw ESocketBindError("Could not bind socket: invalid port " + std::to_string(port));
        // Not shared: no other socket may take the port while we hold it, nor we one it holds.
        if (!m_socket->bind(m_listenAddress, static_cast<quint16>(port), QAbstractSocket::DontShareAddress)) {
            const std::string why = m_socket->errorString().toStdString();
            Unbind();
            throw ESocketBindError("Could not bind socket to port " + std::to_string(port) + ": " + why);
        }
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(kReceiveBufferBytes));
        // The kernel drops other senders' datagrams before they reach the buffer; where it will
        // not, the reader below checks each sender itself.
        if (m_trustedSet && m_kernelFilter && !m_trusted.isNull())
            platform::AcceptOnlyFrom(static_cast<int>(m_socket->socketDescriptor()), m_trusted.toString().toStdString());
    }

    void Unbind() {
        if (!m_socket) return;
        // The socket is recreated rather than reused, so that nothing queued on the old one
        // arrives after Quit.
        DropSocket();
        NewSocket();
    }

    // The owner is gone: nothing more is delivered, even to a hand-out under way.
    void Shutdown() {
        DropSocket();
        m_observers.clear();
    }

    bool Bound() const { return m_socket && m_socket->state() == QAbstractSocket::BoundState; }
    int LocalPort() const { return Bound() ? m_socket->localPort() : 0; }

    bool Send(const std::string& toIP, int toPort, const std::string& msg) {
        std::string info;
        try {
            const QHostAddress to(QString::fromStdString(toIP));
            if (to.isNull()) throw std::runtime_error("invalid address");
            if (toPort <= 0 || toPort > 65535) throw std::runtime_error("invalid port");
            if (!Bound()) throw std::runtime_error("socket not bound");
            const std::string bytes = EncodeDatagram(msg, m_NeedCompress);
            if (m_Log || m_monitor) info = DatagramLogInfo(msg, m_NeedCompress, bytes);
            const qint64 n = m_socket->writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), to,
                                                     static_cast<quint16>(toPort));
            if (n != static_cast<qint64>(bytes.size())) throw std::runtime_error(m_socket->errorString().toStdString());
            if (m_Log) {
                info = sendLine(toIP, toPort, info);
                m_Log->Debug(m_className + ".PostMessage", info);
            }
            if (m_monitor) m_monitor->Notify(0, info);
            return true;
        } catch (const std::exception& e) {
            if (m_Log) {
                if (m_className == "TCommunicateServer")
                    WriteLog(m_Log, lt_Debug, m_className + ".PostMessage ", sendLine(toIP, toPort, info) + "异常：" + e.what());
                else
                    WriteLog(m_Log, lt_Debug, m_className + ".PostMessage", sendLine(toIP, toPort, info));
            }
            return false;
        }
    }

    std::string ReadOne() {
        if (!Bound()) return {};
        while (!m_socket->hasPendingDatagrams())
            if (!m_socket->waitForReadyRead(-1)) return {};
        std::string buf(static_cast<std::size_t>(std::max<qint64>(m_socket->pendingDatagramSize(), 0)), '\0');
        const qint64 n = m_socket->readDatagram(buf.data(), static_cast<qint64>(buf.size()));
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return QString::fromLatin1(buf.data(), static_cast<int>(buf.size())).toStdString();
    }

    void AddObserver(IQXObserverPtr o) {
        if (o) m_observers.push_back(std::move(o));
    }
    void DelObserver(const IQXObserverPtr& o) {
        auto it = std::find(m_observers.begin(), m_observers.end(), o);
        if (it != m_observers.end()) m_observers.erase(it);
    }

    // Only datagrams from this address are read any further (inflated, logged, decoded, handed
    // out); a null address takes every sender.
    void SetTrustedPeer(const std::string& address) {
        m_trustedSet = true;
        m_trusted = QHostAddress(QString::fromStdString(address));
    }
    uint64_t ForeignDropped() const { return m_foreignTotal; }
    bool m_kernelFilter = true;

    bool m_NeedCompress = true;
    QHostAddress m_listenAddress{QHostAddress::AnyIPv4};
    ILogServicePtr m_Log;
    ICommunicateMonitorPtr m_monitor;

private:
    static std::string sendLine(const std::string& ip, int port, const std::string& info) {
        return "toIP:" + ip + ",toPort:" + std::to_string(port) + ",info:" + info;
    }
    static std::string receiveLine(const std::string& ip, int port, const std::string& info) {
        return "FromIP:" + ip + ",FromPort:" + std::to_string(port) + ",info:" + info;
    }

    void NewSocket() {
        m_socket = new QUdpSocket();
        m_continuePending = false;
        std::weak_ptr<TUdpEndpoint> weak = weak_from_this();
        QObject::connect(m_socket, &QUdpSocket::readyRead, m_socket, [weak] {
            ++g_readDepth;
            if (auto self = weak.lock()) self->ReadPending();
            --g_readDepth;
        });
    }

    void DropSocket() {
        if (!m_socket) return;
        m_socket->disconnect();
        m_socket->close();
        // Never delete a socket inside its own signal.
        if (g_readDepth > 0)
            m_socket->deleteLater();
        else
            delete m_socket;
        m_socket = nullptr;
    }

    // Hands pending datagrams to the observers, one at a time, a bounded batch per call; the rest
    // follow from the event loop. Datagrams from anyone but the trusted peer cost one read: they
    // are neither inflated nor logged one by one. An observer that runs a nested event loop does
    // not start a second round: this loop reads what came meanwhile.
    void ReadPending() {
        if (m_delivering) return;  // an observer's nested event loop: the outer round reads on
        auto keep = shared_from_this();
        m_delivering = true;
        QUdpSocket* s = m_socket;
        QElapsedTimer batch;
        batch.start();
        int n = 0;
        while (s && s == m_socket && s->hasPendingDatagrams()) {
            if (n >= kReadBatch || batch.elapsed() >= kReadBatchMs) {
                ContinueLater();
                break;
            }
            ++n;
            const qint64 size = s->pendingDatagramSize();
            QHostAddress from;
            quint16 fromPort = 0;
            if (size <= 0 || static_cast<std::size_t>(size) > m_receiveLimit) {
                char dummy;
                // Empty, or too long for the receive buffer: dropped.
                if (s->readDatagram(&dummy, 1, &from, &fromPort) < 0 && size < 0) break;
                if (!Trusted(from)) Foreign(from, fromPort);
                continue;
            }
            std::string bytes(static_cast<std::size_t>(size), '\0');
            const qint64 got = s->readDatagram(bytes.data(), size, &from, &fromPort);
            if (got <= 0) continue;
            if (!Trusted(from)) {
                Foreign(from, fromPort);
                continue;
            }
            bytes.resize(static_cast<std::size_t>(got));
            Deliver(bytes, from, fromPort);
        }
        m_delivering = false;
        // Whatever is still pending (left by the batch bound, or on a socket replaced during
        // delivery) is read from the event loop: the socket may not signal it again.
        if (m_socket && Bound() && m_socket->hasPendingDatagrams()) ContinueLater();
    }

    void ContinueLater() {
        if (m_continuePending || !m_socket) return;
        m_continuePending = true;
        std::weak_ptr<TUdpEndpoint> weak = weak_from_this();
        QTimer::singleShot(0, m_socket, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->m_continuePending = false;
            ++g_readDepth;
            self->ReadPending();
            --g_readDepth;
        });
    }

    bool Trusted(const QHostAddress& from) const {
        if (!m_trustedSet) return true;
        if (m_trusted.isNull()) return false;
        bool mapped = false;
        const quint32 v4 = from.toIPv4Address(&mapped);
        return mapped ? QHostAddress(v4) == m_trusted : from == m_trusted;
    }

    void Foreign(const QHostAddress& from, quint16 port) {
        ++m_foreignTotal;
        ++m_foreignSinceReport;
        m_lastForeign = from.toString().toStdString() + ":" + std::to_string(port);
        if (m_foreignClock.isValid() && m_foreignClock.elapsed() < kForeignReportMs) return;
        WriteLog(m_Log, lt_Warn, m_className + ".IdUDPServerUDPRead",
                 std::to_string(m_foreignSinceReport) + " datagram(s) from other hosts dropped, the last from " +
                     m_lastForeign + " (only " +
                     (m_trusted.isNull() ? std::string("none") : m_trusted.toString().toStdString()) + " is read)");
        m_foreignSinceReport = 0;
        m_foreignClock.start();
    }

    void Deliver(const std::string& bytes, QHostAddress from, quint16 fromPort) {
        try {
            std::string text;
            if (!DecodeDatagram(bytes, m_NeedCompress, text)) return;  // dropped without a line
            bool mapped = false;
            const quint32 v4 = from.toIPv4Address(&mapped);
            const std::string ip = mapped ? QHostAddress(v4).toString().toStdString() : from.toString().toStdString();
            std::string info;
            if (m_Log || m_monitor) info = DatagramLogInfo(text, m_NeedCompress, bytes);
            if (m_Log) {
                info = receiveLine(ip, fromPort, info);
                m_Log->Debug(m_className + ".IdUDPServerUDPRead", info);
            }
            if (m_monitor) m_monitor->Notify(1, info);
            TCommDataPacketObject packet;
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
    QUdpSocket* m_socket = nullptr;
    bool m_delivering = false;
    bool m_continuePending = false;
    std::vector<IQXObserverPtr> m_observers;
    bool m_trustedSet = false;
    QHostAddress m_trusted;
    uint64_t m_foreignTotal = 0, m_foreignSinceReport = 0;
    std::string m_lastForeign;
    QElapsedTimer m_foreignClock;
};

// ---- TCommunicateClient ----

TCommunicateClient::TCommunicateClient()
    : m_core(std::make_shared<TUdpEndpoint>("TCommunicateClient", CN_Udp_ClientReceiveLimit)) {}

TCommunicateClient::~TCommunicateClient() { m_core->Shutdown(); }

void TCommunicateClient::init_data() { m_core->Reset(); }
bool TCommunicateClient::Get_needCompress() { return m_core->m_NeedCompress; }
void TCommunicateClient::Set_NeedCompress(bool value) { m_core->m_NeedCompress = value; }
ILogServicePtr TCommunicateClient::Get_LogService() { return m_core->m_Log; }
void TCommunicateClient::Set_LogService(ILogServicePtr value) { m_core->m_Log = std::move(value); }
void TCommunicateClient::AddObserver(IQXObserverPtr observer) { m_core->AddObserver(std::move(observer)); }
void TCommunicateClient::DelObserver(const IQXObserverPtr& observer) { m_core->DelObserver(observer); }
void TCommunicateClient::SetMonitor(ICommunicateMonitorPtr monitor) { m_core->m_monitor = std::move(monitor); }
bool TCommunicateClient::Listening() const { return m_core->Bound(); }
int TCommunicateClient::LocalPort() const { return m_core->LocalPort(); }
uint64_t TCommunicateClient::ForeignDropped() const { return m_core->ForeignDropped(); }
void TCommunicateClient::SetKernelFilter(bool on) { m_core->m_kernelFilter = on; }

bool TCommunicateClient::PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) {
    return m_core->Send(aServerIP, aServerPort, aMsg);
}

bool TCommunicateClient::PostMessage(const std::string& msg) { return m_core->Send(FServerAddress, FServerPort, msg); }

bool TCommunicateClient::ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort,
                                       const std::string&, const std::string&) {
    // Only the invigilator's datagrams are read; anything else is dropped unread.
    m_core->SetTrustedPeer(aServerAddress);
    m_core->Bind(aLocalPort);
    FServerAddress = aServerAddress;
    FServerPort = aServerPort;
    waitUntil([this] { return m_core->Bound(); }, 2999, RealClock(), 5);
    return m_core->Bound();
}

bool TCommunicateClient::Quit() {
    m_core->Unbind();
    return true;
}

// ---- TCommunicateServer ----

TCommunicateServer::TCommunicateServer()
    : m_core(std::make_shared<TUdpEndpoint>("TCommunicateServer", CN_Udp_ServerReceiveLimit)) {}

TCommunicateServer::~TCommunicateServer() { m_core->Shutdown(); }

bool TCommunicateServer::GetStarted() { return m_core->Bound(); }

void TCommunicateServer::SetStarted(bool value) {
    if (value)
        m_core->Bind(m_port);
    else
        m_core->Unbind();
}

void TCommunicateServer::init_data() { m_core->Reset(); }
bool TCommunicateServer::Get_needCompress() { return m_core->m_NeedCompress; }
void TCommunicateServer::Set_NeedCompress(bool value) { m_core->m_NeedCompress = value; }
ILogServicePtr TCommunicateServer::Get_LogService() { return m_core->m_Log; }
void TCommunicateServer::Set_LogService(ILogServicePtr value) { m_core->m_Log = std::move(value); }
void TCommunicateServer::AddObserver(IQXObserverPtr observer) { m_core->AddObserver(std::move(observer)); }
void TCommunicateServer::DelObserver(const IQXObserverPtr& observer) { m_core->DelObserver(observer); }
void TCommunicateServer::SetMonitor(ICommunicateMonitorPtr monitor) { m_core->m_monitor = std::move(monitor); }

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
    const QHostAddress a(QString::fromStdString(ip));
    if (a.isNull() || a.protocol() != QAbstractSocket::IPv4Protocol) return false;
    m_core->m_listenAddress = a;
    return true;
}

int TCommunicateServer::LocalPort() const { return m_core->LocalPort(); }

bool TCommunicateServer::StopServer() {
    m_core->Unbind();
    return true;
}

}  // namespace qx

/*
 * Carries text datagrams between client and server transports inside one process. A transport
 * forwards its calls to an endpoint, which binds an address and port in the shared network and
 * queues outgoing text there. Nothing arrives until ProcessMessages takes it off the queue and
 * calls Receive on the endpoint bound at that moment, which then tells its listeners. The
 * network's mutex guards the queue and the bindings; an endpoint's own fields have no lock. A
 * transport has to be bound, through ConnectServer, StartServer or SetStarted, before it can send.
 */
#include "model/loopback_transport.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/platform_log.h"

namespace qx {

// ---- TLoopbackNetwork ----

void TLoopbackNetwork::Send(const std::string& fromIP, int fromPort, const std::string& toIP, int toPort,
                            const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Arrival is immediate: with nothing listening there now, the datagram is lost now, even if
    // something binds the port before the loop runs.
    auto it = m_bound.find({toIP, toPort});
    // The map holds weak references, so an entry can outlast its endpoint; an expired one counts
    // as nobody listening.
    if (it == m_bound.end() || it->second.expired()) return;
    m_queue.push_back({fromIP, fromPort, toIP, toPort, text});
}

// maxCount limits the datagrams taken off the queue, while the result counts those handed to a
// live endpoint. With three queued, maxCount 2 and nobody left at the first one's port, the result
// is 1 and one datagram stays pending. A datagram whose listener throws still counts.
int TLoopbackNetwork::ProcessMessages(std::size_t maxCount) {
    int delivered = 0;
    for (std::size_t n = 0; n < maxCount; ++n) {
        Datagram d;
        // Declared outside the locked block: if this becomes the last reference, the endpoint's
        // destructor calls Unbind, which takes m_mutex again, and that mutex is not recursive.
        std::shared_ptr<TLoopbackEndpoint> target;
        {
            // The lock ends before Receive, so a listener can send, bind or unbind inside Update
            // without blocking on itself.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty()) break;
            d = std::move(m_queue.front());
            m_queue.pop_front();
            auto it = m_bound.find({d.toIP, d.toPort});
            if (it != m_bound.end()) target = it->second.lock();
        }
        if (!target) continue;  // nobody listens there: lost
        ++delivered;
        try {
            target->Receive(d.fromIP, d.fromPort, d.text);
        } catch (const std::exception& e) {
            // The main loop reports a failing listener and goes on with the next datagram.
            platform::log(platform::LogLevel::Warn, "TLoopbackNetwork.ProcessMessages", e.what());
        }
    }
    return delivered;
}

std::size_t TLoopbackNetwork::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

bool TLoopbackNetwork::Bind(const std::string& ip, int port, const std::shared_ptr<TLoopbackEndpoint>& endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new key gets an empty entry here, so a free port, an expired holder and a rebind by the
    // same endpoint all reach the assignment below; another live holder keeps the port.
    auto& slot = m_bound[{ip, port}];
    auto holder = slot.lock();
    if (holder && holder != endpoint) return false;
    slot = endpoint;
    return true;
}

void TLoopbackNetwork::Unbind(const std::string& ip, int port, const TLoopbackEndpoint* endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_bound.find({ip, port});
    if (it == m_bound.end()) return;
    // Inside the endpoint's destructor its weak reference has already expired, so lock() gives
    // null and the entry goes. A live holder other than the caller has taken the port over and
    // keeps it.
    auto holder = it->second.lock();
    if (!holder || holder.get() == endpoint) m_bound.erase(it);
}

// ---- TLoopbackEndpoint ----

TLoopbackEndpoint::TLoopbackEndpoint(TLoopbackNetworkPtr network, std::string address, std::string className)
    : m_network(std::move(network)), m_address(std::move(address)), m_className(std::move(className)) {}

TLoopbackEndpoint::~TLoopbackEndpoint() {
    if (m_boundPort >= 0) m_network->Unbind(m_address, m_boundPort, this);
}

void TLoopbackEndpoint::Reset() {
    Unbind();
    m_Log.reset();
    m_monitor.reset();
    // A newly built endpoint starts with this off; turning it on also makes Send queue an empty
    // text instead of skipping it.
    m_NeedCompress = true;
    m_observers.clear();
}

bool TLoopbackEndpoint::BindTo(int port) {
    // The old port is given up first, so a failed call leaves the endpoint unbound rather than on
    // its former port. Port 0 is an ordinary key here; no free port is picked for it.
    Unbind();
    if (port < 0 || port > 65535) return false;
    if (!m_network->Bind(m_address, port, shared_from_this())) return false;
    m_boundPort = port;
    return true;
}

// Datagrams already queued for the port are not removed: they go to whoever is bound there at
// handover, or are lost.
void TLoopbackEndpoint::Unbind() {
    if (m_boundPort < 0) return;
    m_network->Unbind(m_address, m_boundPort, this);
    m_boundPort = -1;
}

namespace {
// The log and monitor lines of the exam-room transports.
std::string sendLine(const std::string& ip, int port, const std::string& info) {
    return "toIP:" + ip + ",toPort:" + std::to_string(port) + ",info:" + info;
}
std::string receiveLine(const std::string& ip, int port, const std::string& info) {
    return "FromIP:" + ip + ",FromPort:" + std::to_string(port) + ",info:" + info;
}
}  // namespace

// True means the text was accepted for sending, not that it arrives, as the network drops it
// silently when nobody is bound at the destination. A missing binding or a bad destination is
// thrown so that it ends in the same log line and False as other failures.
bool TLoopbackEndpoint::Send(const std::string& toIP, int toPort, const std::string& msg) {
    std::string info = msg;
    try {
        if (m_boundPort < 0) throw std::runtime_error("socket not bound");
        if (toIP.empty() || toPort < 0 || toPort > 65535) throw std::runtime_error("no destination");
        // A text of no bytes makes no datagram unless compression turns it into a stream.
        if (!msg.empty() || m_NeedCompress) m_network->Send(m_address, m_boundPort, toIP, toPort, msg);
        if (m_Log) {
            // Rewritten only when there is a log, so the monitor gets the formatted line with a
            // log and the bare text without one.
            info = sendLine(toIP, toPort, info);
            m_Log->Debug(m_className + ".PostMessage", info);
        }
        if (m_monitor) m_monitor->Notify(0, info);
        return true;
    } catch (const std::exception& e) {
        if (m_Log) {
            try {
                m_Log->Debug(m_className + ".PostMessage ",
                             sendLine(toIP, toPort, msg) + "异常：" + e.what());
            } catch (...) {
            }
        }
        return false;
    }
}

void TLoopbackEndpoint::Receive(const std::string& fromIP, int fromPort, const std::string& text) {
    // Keeps this endpoint alive even when a listener drops its transport inside Update.
    auto self = shared_from_this();
    std::string info = text;
    if (m_Log) {
        info = receiveLine(fromIP, fromPort, info);
        // A log that throws must not cost the listeners the datagram.
        try {
            m_Log->Debug(m_className + ".IdUDPServerUDPRead", info);
        } catch (...) {
        }
    }
    if (m_monitor) m_monitor->Notify(1, info);
    // Lives only for this call, so a listener must not keep the pointer it is given.
    TCommDataPacketObject packet;
    packet.Set_DataString(text);
    packet.Set_IP(fromIP);
    packet.Set_Port(fromPort);
    // The listeners as they stood when the datagram arrived; one that detaches or attaches
    // another during Update changes the next datagram's round, not this one.
    std::vector<IQXObserverPtr> listeners = m_observers;
    // An exception leaves the loop, so listeners after the failing one miss this datagram;
    // ProcessMessages logs it.
    for (const IQXObserverPtr& o : listeners) o->Update(&packet);
}

void TLoopbackEndpoint::AddObserver(IQXObserverPtr observer) {
    // Duplicates are kept: a listener attached twice is told twice, and DelObserver takes away one
    // attachment per call.
    if (observer) m_observers.push_back(std::move(observer));
}

void TLoopbackEndpoint::DelObserver(const IQXObserverPtr& observer) {
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it != m_observers.end()) m_observers.erase(it);
}

// ---- TLoopbackCommunicateClient ----

TLoopbackCommunicateClient::TLoopbackCommunicateClient(TLoopbackNetworkPtr network, std::string address)
    : m_core(std::make_shared<TLoopbackEndpoint>(std::move(network), std::move(address),
                                                 "TLoopbackCommunicateClient")) {}

// A delivery in progress may keep the core alive after the transport is gone, so the port is
// released here and not left to the core's destructor.
TLoopbackCommunicateClient::~TLoopbackCommunicateClient() { m_core->Unbind(); }

void TLoopbackCommunicateClient::init_data() { m_core->Reset(); }

bool TLoopbackCommunicateClient::PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) {
    return m_core->Send(aServerIP, aServerPort, aMsg);
}

bool TLoopbackCommunicateClient::PostMessage(const std::string& msg) {
    // Uses the peer stored by ConnectServer. Quit leaves that peer in place but unbinds, so a
    // later call returns False.
    return m_core->Send(FServerAddress, FServerPort, msg);
}

bool TLoopbackCommunicateClient::ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort,
                                               const std::string&, const std::string&) {
    // The result of BindTo can be ignored because Bound() tells the same below. No handshake takes
    // place: True says that the local port was obtained, not that a server is there, and the peer
    // is stored even when binding fails.
    m_core->BindTo(aLocalPort);
    FServerAddress = aServerAddress;
    FServerPort = aServerPort;
    return m_core->Bound();
}

bool TLoopbackCommunicateClient::Quit() {
    m_core->Unbind();
    return true;
}

// ---- TLoopbackCommunicateServer ----

TLoopbackCommunicateServer::TLoopbackCommunicateServer(TLoopbackNetworkPtr network, std::string address)
    : m_core(std::make_shared<TLoopbackEndpoint>(std::move(network), std::move(address),
                                                 "TLoopbackCommunicateServer")) {}

TLoopbackCommunicateServer::~TLoopbackCommunicateServer() { m_core->Unbind(); }

void TLoopbackCommunicateServer::init_data() { m_core->Reset(); }

void TLoopbackCommunicateServer::SetStarted(bool value) {
    // Starts on the port last given to StartServer, or 0 if there was none.
    if (value)
        m_core->BindTo(m_port);
    else
        m_core->Unbind();
}

bool TLoopbackCommunicateServer::PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) {
    return m_core->Send(aServerIP, aServerPort, aMsg);
}

bool TLoopbackCommunicateServer::PostMessage(const std::string&) { return false; }

bool TLoopbackCommunicateServer::StartServer(int aPort) {
    // Stored before binding, so after a failure SetStarted(true) tries the same port again.
    m_port = aPort;
    return m_core->BindTo(aPort);
}

bool TLoopbackCommunicateServer::StopServer() {
    m_core->Unbind();
    return true;
}

}  // namespace qx

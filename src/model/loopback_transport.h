#pragma once
// An in-memory network for the exam-room transports, so that the protocol layer and the session
// can be run and tested without sockets. It keeps the transport contract: listeners attach and
// detach, each delivered datagram goes to every listener in attachment order, logs and monitors
// see each send and receipt, and the client and server states follow ConnectServer/Quit and
// StartServer/StopServer/SetStarted.
//
// Datagrams are queued by PostMessage and handed over by ProcessMessages, as the socket's
// listening thread hands them to the main loop; a datagram to an address and port where nothing
// listens, when sent or when handed over, is lost, as UDP would lose it. Messages travel as text: compression is a flag that is
// reported but changes nothing on the way.
#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "model/contracts/communicate_intf.h"

namespace qx {

class TLoopbackEndpoint;

class TLoopbackNetwork {
public:
    // Queues a datagram from one address and port to another; lost when nothing listens there.
    void Send(const std::string& fromIP, int fromPort, const std::string& toIP, int toPort, const std::string& text);
    // Delivers queued datagrams in sending order, also those queued while delivering, at most
    // maxCount; returns how many reached a listening transport.
    int ProcessMessages(std::size_t maxCount = std::numeric_limits<std::size_t>::max());
    std::size_t Pending() const;

    // Used by the transports: False when the address and port are taken.
    bool Bind(const std::string& ip, int port, const std::shared_ptr<TLoopbackEndpoint>& endpoint);
    void Unbind(const std::string& ip, int port, const TLoopbackEndpoint* endpoint);

private:
    struct Datagram {
        std::string fromIP;
        int fromPort = 0;
        std::string toIP;
        int toPort = 0;
        std::string text;
    };

    mutable std::mutex m_mutex;
    std::deque<Datagram> m_queue;
    std::map<std::pair<std::string, int>, std::weak_ptr<TLoopbackEndpoint>> m_bound;
};

using TLoopbackNetworkPtr = std::shared_ptr<TLoopbackNetwork>;

// The state both loopback transports share; kept alive while a datagram is being delivered, so a
// listener may drop its transport inside Update.
class TLoopbackEndpoint : public std::enable_shared_from_this<TLoopbackEndpoint> {
public:
    TLoopbackEndpoint(TLoopbackNetworkPtr network, std::string address, std::string className);
    ~TLoopbackEndpoint();

    void Reset();  // init_data: no log, no monitor, compression on, no listeners, unbound
    bool BindTo(int port);
    void Unbind();
    bool Bound() const { return m_boundPort >= 0; }
    const std::string& Address() const { return m_address; }

    bool Send(const std::string& toIP, int toPort, const std::string& msg);
    void Receive(const std::string& fromIP, int fromPort, const std::string& text);

    void AddObserver(IQXObserverPtr observer);
    void DelObserver(const IQXObserverPtr& observer);

    bool m_NeedCompress = false;
    ILogServicePtr m_Log;
    ICommunicateMonitorPtr m_monitor;

private:
    TLoopbackNetworkPtr m_network;
    std::string m_address;
    std::string m_className;
    int m_boundPort = -1;
    std::vector<IQXObserverPtr> m_observers;
};

class TLoopbackCommunicateClient : public TCommunicateClientBase {
public:
    explicit TLoopbackCommunicateClient(TLoopbackNetworkPtr network, std::string address = "127.0.0.1");
    ~TLoopbackCommunicateClient() override;

    void NotifyObserver() override {}
    std::string ReadMessage() override { return {}; }
    void init_data() override;
    bool Get_needCompress() override { return m_core->m_NeedCompress; }
    void Set_NeedCompress(bool value) override { m_core->m_NeedCompress = value; }
    ILogServicePtr Get_LogService() override { return m_core->m_Log; }
    void Set_LogService(ILogServicePtr value) override { m_core->m_Log = std::move(value); }
    void AddObserver(IQXObserverPtr observer) override { m_core->AddObserver(std::move(observer)); }
    void DelObserver(const IQXObserverPtr& observer) override { m_core->DelObserver(observer); }
    bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) override;
    bool PostMessage(const std::string& msg) override;
    bool ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort, const std::string& aUser,
                       const std::string& aPassword) override;
    bool Quit() override;
    void SetMonitor(ICommunicateMonitorPtr monitor) override { m_core->m_monitor = std::move(monitor); }

    bool Listening() const { return m_core->Bound(); }

private:
    std::shared_ptr<TLoopbackEndpoint> m_core;
    std::string FServerAddress;
    int FServerPort = 0;
};

class TLoopbackCommunicateServer : public TCommunicateServerBase {
public:
    explicit TLoopbackCommunicateServer(TLoopbackNetworkPtr network, std::string address = "127.0.0.1");
    ~TLoopbackCommunicateServer() override;

    void NotifyObserver() override {}
    bool GetStarted() override { return m_core->Bound(); }
    void SetStarted(bool value) override;
    void init_data() override;
    int Get_Port() override { return m_port; }
    bool Get_needCompress() override { return m_core->m_NeedCompress; }
    void Set_NeedCompress(bool value) override { m_core->m_NeedCompress = value; }
    ILogServicePtr Get_LogService() override { return m_core->m_Log; }
    void Set_LogService(ILogServicePtr value) override { m_core->m_Log = std::move(value); }
    void AddObserver(IQXObserverPtr observer) override { m_core->AddObserver(std::move(observer)); }
    void DelObserver(const IQXObserverPtr& observer) override { m_core->DelObserver(observer); }
    bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) override;
    // The server has no default peer: sends nothing, False.
    bool PostMessage(const std::string& msg) override;
    std::string ReadMessage() override { return {}; }
    bool StartServer(int aPort) override;
    bool StopServer() override;
    void SetMonitor(ICommunicateMonitorPtr monitor) override { m_core->m_monitor = std::move(monitor); }

private:
    std::shared_ptr<TLoopbackEndpoint> m_core;
    int m_port = 0;
};

}  // namespace qx

#pragma once
// What lies between the exam-room link's datagram transport and its protocol layer: the observer
// pair through which received data reaches its listeners, the received-datagram object, the
// transport interfaces of the examinee side (client) and the exam-room side (server), an optional
// monitor of the raw traffic, the abstract bases of the transports and the hexadecimal rendering
// of datagrams for logs and monitors.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "model/contracts/save_interfaces.h"
#include "model/services/log_service.h"

namespace qx {

// What a subject hands to its observers' Update; listeners cast it to the kind they expect
// (a transport hands an ICommDataPacketObject, the protocol client a decoded frame).
class TQXObject {
public:
    virtual ~TQXObject() = default;
};

inline constexpr const char* IID_IQXObserver = "{28EB5916-D81F-4E7A-B7AB-1033A2083391}";
inline constexpr const char* IID_IQXSubject = "{E669B39A-0C7A-4B10-95FC-09187C7288BC}";
inline constexpr const char* IID_ICommunicateMonitor = "{23E639F7-B9B1-41A3-9A42-8F3E33CA7FEE}";
inline constexpr const char* IID_ICommunicate = "{A10E03A0-5BE0-42FC-8037-582D88827DD7}";
inline constexpr const char* IID_ICommunicateServer = "{79E29485-8370-41A4-9B71-58C205ED4792}";
inline constexpr const char* IID_ICommunicateClient = "{FEBE894E-B0F9-4082-A81F-09456DC139FB}";

// A listener. The object lives for the duration of the call only.
class IQXObserver {
public:
    virtual ~IQXObserver() = default;
    virtual void Update(TQXObject* obj) = 0;
};

using IQXObserverPtr = std::shared_ptr<IQXObserver>;

// Something listeners attach to.
class IQXSubject {
public:
    virtual ~IQXSubject() = default;
    // A second attachment of the same listener is a second entry.
    virtual void AddObserver(IQXObserverPtr observer) = 0;
    // Removes the first entry of that listener.
    virtual void DelObserver(const IQXObserverPtr& observer) = 0;
    virtual void NotifyObserver() = 0;
};

// Observer of the raw traffic: direction 0 after a send, 1 after a receipt.
class ICommunicateMonitor {
public:
    virtual ~ICommunicateMonitor() = default;
    virtual void Notify(uint8_t direction, const std::string& text) = 0;
};

using ICommunicateMonitorPtr = std::shared_ptr<ICommunicateMonitor>;

// One received datagram (plain accessors).
class ICommDataPacketObject {
public:
    virtual ~ICommDataPacketObject() = default;
    virtual std::string Get_IP() const = 0;
    virtual int Get_Port() const = 0;
    virtual TDateTime Get_ReceiveTime() const = 0;
    virtual std::string Get_DataString() const = 0;
    virtual void Set_IP(const std::string& value) = 0;
    virtual void Set_Port(int value) = 0;
    virtual void Set_ReceiveTime(TDateTime value) = 0;
    virtual void Set_DataString(const std::string& value) = 0;
};

class TCommDataPacketObject : public TQXObject, public ICommDataPacketObject {
public:
    // Empty texts, port 0, received at receiveTime.
    explicit TCommDataPacketObject(TDateTime receiveTime);
    std::string Get_IP() const override { return m_IP; }
    int Get_Port() const override { return m_Port; }
    TDateTime Get_ReceiveTime() const override { return m_ReceiveTime; }
    std::string Get_DataString() const override { return m_DataString; }
    void Set_IP(const std::string& value) override { m_IP = value; }
    void Set_Port(int value) override { m_Port = value; }
    void Set_ReceiveTime(TDateTime value) override { m_ReceiveTime = value; }
    void Set_DataString(const std::string& value) override { m_DataString = value; }

private:
    std::string m_DataString;
    std::string m_IP;
    int m_Port = 0;
    TDateTime m_ReceiveTime = 0;
};

// A datagram transport. Every received datagram goes, in attachment order, to each listener's
// Update (on the main thread); NotifyObserver triggers nothing by itself.
class ICommunicate : public IQXSubject {
public:
    virtual bool Get_needCompress() = 0;
    virtual void Set_NeedCompress(bool value) = 0;
    virtual ILogServicePtr Get_LogService() = 0;
    virtual void Set_LogService(ILogServicePtr value) = 0;
    // Called once after construction: no log, no monitor, compression on, no listeners.
    virtual void init_data() = 0;
    // True when the message was handed to the network, False when sending failed.
    virtual bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) = 0;
    // To the default peer.
    virtual bool PostMessage(const std::string& msg) = 0;
    // Empty: receiving is by listeners only.
    virtual std::string ReadMessage() = 0;
    virtual void SetMonitor(ICommunicateMonitorPtr monitor) = 0;

    // Properties.
    bool NeedCompress() { return Get_needCompress(); }
    ILogServicePtr LogService() { return Get_LogService(); }
};

// The exam-room side.
class ICommunicateServer : public ICommunicate {
public:
    [[nodiscard]] virtual bool StartServer(int aPort) = 0;
    virtual bool StopServer() = 0;  // callers ignore the result
    virtual bool GetStarted() = 0;
    virtual int Get_Port() = 0;  // the port last passed to StartServer
    virtual void SetStarted(bool value) = 0;
};

// The examinee side.
class ICommunicateClient : public ICommunicate {
public:
    // Binds aLocalPort and keeps the server as default peer; True when listening. aUser and
    // aPassword are carried for other transports and not used.
    [[nodiscard]] virtual bool ConnectServer(const std::string& aServerAddress, int aServerPort,
                                             int aLocalPort, const std::string& aUser,
                                             const std::string& aPassword) = 0;
    virtual bool Quit() = 0;  // stops listening; callers ignore the result
};

using ICommunicateServerPtr = std::shared_ptr<ICommunicateServer>;
using ICommunicateClientPtr = std::shared_ptr<ICommunicateClient>;

// Abstract bases: every operation raises EAbstractError until a derived transport overrides it.
class TCommunicateServerBase : public ICommunicateServer {
public:
    void NotifyObserver() override;
    bool GetStarted() override;
    void SetStarted(bool value) override;
    void init_data() override;
    int Get_Port() override;
    bool Get_needCompress() override;
    void Set_NeedCompress(bool value) override;
    ILogServicePtr Get_LogService() override;
    void Set_LogService(ILogServicePtr value) override;
    void AddObserver(IQXObserverPtr observer) override;
    void DelObserver(const IQXObserverPtr& observer) override;
    bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) override;
    bool PostMessage(const std::string& msg) override;
    std::string ReadMessage() override;
    [[nodiscard]] bool StartServer(int aPort) override;
    bool StopServer() override;
    void SetMonitor(ICommunicateMonitorPtr monitor) override;
};

class TCommunicateClientBase : public ICommunicateClient {
public:
    void NotifyObserver() override;
    std::string ReadMessage() override;
    void init_data() override;
    bool Get_needCompress() override;
    void Set_NeedCompress(bool value) override;
    ILogServicePtr Get_LogService() override;
    void Set_LogService(ILogServicePtr value) override;
    void AddObserver(IQXObserverPtr observer) override;
    void DelObserver(const IQXObserverPtr& observer) override;
    bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) override;
    bool PostMessage(const std::string& msg) override;
    [[nodiscard]] bool ConnectServer(const std::string& aServerAddress, int aServerPort, int aLocalPort,
                                     const std::string& aUser, const std::string& aPassword) override;
    bool Quit() override;
    void SetMonitor(ICommunicateMonitorPtr monitor) override;
};

// Class references: how a transport class is made.
using TCommunicateServerClass = std::function<std::shared_ptr<TCommunicateServerBase>()>;
using TCommunicateClientClass = std::function<std::shared_ptr<TCommunicateClientBase>()>;

// Each byte as two upper-case hexadecimal digits followed by one blank; empty for no bytes.
std::string TBytesToHexStr(std::string_view buffer);
std::string TBytesToHexStr(const std::vector<uint8_t>& buffer);

}  // namespace qx

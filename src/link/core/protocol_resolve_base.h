#pragma once
// What the examinee-side and invigilator-side resolvers share: the transport they send through
// and observe, their own observers, the one reusable frame, and the send path that logs every
// item that would not come back unchanged.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/core/comm_frame.h"
#include "link/core/frame_secrets.h"
#include "model/contracts/protocol_intf.h"
#include "model/locator/qx_publib.h"

namespace qx {

// Forwards a transport's datagrams to a resolver without the transport owning the resolver.
class TResolverForwarder : public IQXObserver {
public:
    explicit TResolverForwarder(IQXObserver* owner) : m_owner(owner) {}
    void Update(TQXObject* obj) override {
        if (m_owner) m_owner->Update(obj);
    }
    void Detach() { m_owner = nullptr; }

private:
    IQXObserver* m_owner;
};

template <class Intf>
class TProtocolResolveBase : public Intf {
public:
    // clock: the time each sent frame carries.
    explicit TProtocolResolveBase(IClock& clock)
        : m_clock(clock), m_forwarder(std::make_shared<TResolverForwarder>(this)) {}
    ~TProtocolResolveBase() override {
        m_forwarder->Detach();
        if (m_Observed) m_Observed->DelObserver(m_forwarder);
    }
    TProtocolResolveBase(const TProtocolResolveBase&) = delete;
    TProtocolResolveBase& operator=(const TProtocolResolveBase&) = delete;

    std::shared_ptr<ICommunicate> GetInstance() override { return m_Communicate; }

    void AddObserver(IQXObserverPtr observer) override {
        if (observer &&
            std::find(m_ObserverList.begin(), m_ObserverList.end(), observer) == m_ObserverList.end())
            m_ObserverList.push_back(std::move(observer));
    }
    void DelObserver(const IQXObserverPtr& observer) override {
        auto it = std::find(m_ObserverList.begin(), m_ObserverList.end(), observer);
        if (it != m_ObserverList.end()) m_ObserverList.erase(it);
    }

    bool SendFrame(const ICommFramePtr& aFrame, int& /*err*/) override {
        if (!m_Communicate || !aFrame || !aFrame->Get_IsValidFrame()) return false;
        return m_Communicate->PostMessage(aFrame->Get_SourceAddress(), aFrame->Get_SourcePort(),
                                          aFrame->Get_Data());
    }

    void Set_LogService(ILogServicePtr value) override { m_Log = std::move(value); }

    // Base part of Init: no sending transport, no observers. The transport observed stays
    // until the next SetInstance.
    void Init() override {
        m_Communicate.reset();
        m_ObserverList.clear();
    }

    bool PostMessage(const std::string& msg) {
        return m_Communicate ? m_Communicate->PostMessage(msg) : false;
    }
    bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) {
        return m_Communicate ? m_Communicate->PostMessage(aServerIP, aServerPort, aMsg) : false;
    }
    std::string ReadMessage() { return {}; }
    std::shared_ptr<ICommunicate> CommunicateInstance() const { return m_Communicate; }

protected:
    // Sends through the transport and observes it, registered once however often it is given
    // (and again after the transport's init_data emptied its list).
    void AttachTransport(const std::shared_ptr<ICommunicate>& transport) {
        m_Communicate = transport;
        if (m_Observed) m_Observed->DelObserver(m_forwarder);
        m_Observed = transport;
        if (m_Observed) m_Observed->AddObserver(m_forwarder);
    }

    // Encodes into aFrame and sends it when valid; the encoding result (0, 1 without a frame).
    int SendFrame(const std::shared_ptr<TCommFrame>& aFrame, int cmd, int oldCmd, int seq,
                  const TFrameDictionary* info, const char* source) {
        if (info) WarnUnsendable(cmd, *info, source);
        const int r = TCommFrameHelper::EncodeFrame(aFrame.get(), cmd, oldCmd, seq, m_clock.Now(), info);
        if (aFrame && aFrame->Get_IsValidFrame()) {
            int err = 0;
            SendFrame(std::static_pointer_cast<ICommFrame>(aFrame), err);
        }
        return r;
    }

    // Decodes a received datagram; none when it is not a valid frame.
    static TCommFramePtr DecodePacket(TQXObject* obj, ICommDataPacketObject*& packet) {
        packet = dynamic_cast<ICommDataPacketObject*>(obj);
        if (!packet) return nullptr;
        int err = 0;
        auto frame = TCommFrameHelper::DecodeFrame(packet->Get_DataString(), err);
        if (!frame) return nullptr;
        frame->Set_SourceAddress(packet->Get_IP());
        frame->Set_SourcePort(packet->Get_Port());
        return frame;
    }

    // Hands a frame to every observer, as the list stood before the first call.
    void NotifyFrame(TCommFrame* frame) {
        const std::vector<IQXObserverPtr> observers = m_ObserverList;
        for (const auto& o : observers) o->Update(frame);
    }

    std::shared_ptr<ICommunicate> m_Communicate;
    std::vector<IQXObserverPtr> m_ObserverList;
    ILogServicePtr m_Log;

private:
    void WarnUnsendable(int cmd, const TFrameDictionary& info, const char* source) {
        for (const auto& [k, v] : info) {
            const std::string why = FrameItemRoundTripProblem(k, v);
            if (why.empty()) continue;
            WriteLog(m_Log, lt_Warn, source,
                     "frame " + std::to_string(cmd) + " item \"" + k + "\" will not arrive unchanged (" +
                         why + "): " + (IsSecretFrameKey(k) ? std::string(CN_Masked_Secret) : v));
        }
    }

    IClock& m_clock;
    std::shared_ptr<TResolverForwarder> m_forwarder;
    std::shared_ptr<ICommunicate> m_Observed;
};

// Same address, IPv4 texts compared by value ("127.0.0.1" and "127.000.000.001" are one); other
// texts compared ignoring case.
bool SameHostAddress(const std::string& a, const std::string& b);

}  // namespace qx

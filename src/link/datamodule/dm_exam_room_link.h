#pragma once
// The data module's link to the invigilator machine on the exam-room path: connection (501/101),
// heartbeat, the two time checks (509/109, 520/120) and the state report (511). Requests go
// through the protocol client; replies come back through the data module's dispatch into its
// reply store. Every request sends and returns: its reply (or its bound, checked on a timer) moves
// the caller on.
#include "base/clock.h"
#include "link/datamodule/dm_halves.h"
#include "model/services/log_service.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class ICommunicateClient;
class IProtocolResolveClient;
class IEncryptFactory;
class IQXObserver;
class TQXConfig;
class TSessionState;

// Every part marked required is checked when the link is made (std::logic_error names it).
struct TDmLinkDeps {
    // Required: the session and the clock (tick of the waits and the time checks).
    TSessionState* session = nullptr;
    IClock* clock = nullptr;
    // Required: the transport and the protocol client, made on first use.
    std::function<std::shared_ptr<ICommunicateClient>()> makeTransport;
    std::function<std::shared_ptr<IProtocolResolveClient>()> makeProtocol;
    // Invigilator port and our own port; below 0: the configuration's ServerPort / ClientPort.
    int serverPort = -1, clientPort = -1;
    TQXConfig* config = nullptr;         // required when a port above is not given
    IEncryptFactory* encrypt = nullptr;  // required: deciphers the invigilator password
    // Key of the invigilator password in reply 101; empty: the data module's setting.
    std::string invigilatorPasswordKey;
    ILogServicePtr log;
    bool testMode = false;       // automatic test run: a failed link quits the client
    std::function<void()> quit;  // the quit sequence
    // An information box (text, caption); default: the data module's message box.
    std::function<void(const std::string&, const std::string&)> showInfo;
    std::function<std::string()> answerLogFileName;  // the answer log's file name ("-1": none)
    std::function<std::string()> randomCode;         // 6 decimal digits; default: clock-seeded
};

class TDmExamRoomLink : public IDmExamRoomLink {
public:
    explicit TDmExamRoomLink(TDmLinkDeps deps);
    ~TDmExamRoomLink() override;
    TDmExamRoomLink(const TDmExamRoomLink&) = delete;
    TDmExamRoomLink& operator=(const TDmExamRoomLink&) = delete;

    void Attach(TdmMain& dm) override;
    void ConnectToServer(std::function<void(bool ok, const std::string& errorMsg)> done) override;
    bool QX_HeartBeat2(int type, std::string& ePaperKey, std::string& errorMsg,
                       std::function<void()> settled) override;
    void VerifyTime(std::function<void()> done) override;
    void VerifyTime2() override;
    bool SendState(bool withAnswerLog) override;
    bool JudgeTimeReply(const TStringDict& reply) override;

    // Time-check state.
    std::string qx_sTimeVerifyCode, qx_sTimeVerifyCode2;
    uint32_t qx_iTimeVerifyTime = 0, qx_iTimeVerifyTime2 = 0;
    int64_t qx_iTimeVerifyUsedTime = 0, qx_iTimeVerifyUsedTime2 = 0;
    TDateTime qx_dtServerTime = 0;
    bool QX_bTimeVerifyOK = false;
    bool timeCheckSent = false;  // a 520 has been sent (the 10-s spacing starts from it)

    std::shared_ptr<IProtocolResolveClient> protocol() const { return m_protocol; }
    std::shared_ptr<ICommunicateClient> transport() const { return m_transport; }

    static constexpr int kConnectWaitMs = 20000, kHeartbeatWaitMs = 10000, kTimeWaitMs = 20000;
    static constexpr uint32_t kTimeCheckSpacingMs = 10000;
    static constexpr int kBoundCheckMs = 100;  // how often a pending request's bound is checked

private:
    class FrameForwarder;
    void bind();
    bool open();
    bool judgeHeartbeat(int type, const TStringDict& reply, std::string& ePaperKey);
    // A request waiting for its reply: who moves on, since when, and the timer that checks the bound.
    struct TPending {
        std::function<void()> settle;  // empty: nothing pending
        uint32_t sentAt = 0;
        uint64_t generation = 0;  // a reply watcher of an earlier request finds another number
        QTimer bound;
    };
    void await(TPending& p, int cmd, int boundMs, std::function<void()> settle);
    void settleConnect(std::function<void(bool, const std::string&)> done);
    void settleTime(std::function<void()> done);

    TDmLinkDeps m_d;
    TSessionState& m_s;
    IClock& m_clock;
    IEncryptFactory& m_encrypt;
    TdmMain* m_dm = nullptr;
    std::shared_ptr<ICommunicateClient> m_transport;
    std::shared_ptr<IProtocolResolveClient> m_protocol;
    std::shared_ptr<FrameForwarder> m_forwarder;
    // The heartbeat in flight: when its 501 went out and whom its 101 moves on.
    bool m_heartSent = false, m_heartWatching = false;
    uint32_t m_heartSentAt = 0;
    std::function<void()> m_heartSettled;
    TPending m_connect, m_time;
    // Callers of the connection and of the time check under way; each hears the one outcome.
    std::vector<std::function<void(bool, const std::string&)>> m_connectWaiters;
    std::vector<std::function<void()>> m_timeWaiters;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // continuations outlive no link
};

}  // namespace qx

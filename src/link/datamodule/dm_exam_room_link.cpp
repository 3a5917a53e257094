/*
 * Carries the client's side of the talk with the invigilator: connecting, heartbeat, time checks
 * and state reports. Requests leave through the protocol client; received frames pass through
 * FrameForwarder to the data module, whose packs and reply watchers the methods here use.
 * ConnectToServer and VerifyTime wait through await() and finish by callback, whereas
 * QX_HeartBeat2 is called repeatedly and judges a reply on a later call. Attach has to come first,
 * because the packs, the internal clock and the connection flag belong to the data module. bind()
 * builds transport and protocol client on first use for all requests.
 */
#include "link/datamodule/dm_exam_room_link.h"

#include "base/convert.h"
#include "base/date_range.h"
#include "base/datetime.h"
#include "base/required.h"
#include "base/strings.h"
#include "link/datamodule/dm_main.h"
#include "model/config/qx_config.h"
#include "model/contracts/communicate_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "platform/platform_log.h"

#include <exception>
#include <utility>

namespace qx {

// Hands each received frame to the data module's dispatch without owning the link.
class TDmExamRoomLink::FrameForwarder : public IQXObserver {
public:
    explicit FrameForwarder(TDmExamRoomLink* owner) : m_owner(owner) {}
    // Objects that are not frames, and frames that come before Attach or after Detach, are
    // dropped. The frame is copied into a TPushFrame, so the data module does not depend on the
    // protocol's object.
    void Update(TQXObject* obj) override {
        auto* f = dynamic_cast<ICommFrame*>(obj);
        if (!f || !m_owner || !m_owner->m_dm) return;
        TPushFrame frame;
        frame.cmd = f->Get_Cmd();
        frame.seq = f->Get_SEQ();
        for (const auto& [k, v] : f->Get_DataValues()) frame.values[k] = v;
        m_owner->m_dm->Update(frame);
    }
    // The forwarder is shared and may outlive the link; clearing the pointer turns later updates
    // into no-ops.
    void Detach() { m_owner = nullptr; }

private:
    TDmExamRoomLink* m_owner;
};

namespace {
// A value of a reply by its key, whatever the letter case the peer wrote it in.
std::optional<std::string> valueOf(const TStringDict& d, const std::string& key) {
    // The exact spelling is tried first, as a direct lookup; only a miss costs the walk over all
    // entries. An exact match therefore wins over one that differs in case.
    auto it = d.find(key);
    if (it != d.end()) return it->second;
    for (const auto& [k, v] : d)
        if (SameText(k, key)) return v;
    return std::nullopt;
}

// A missing key, blank text and non-numeric text all give 0, so a caller cannot tell them from a
// real 0.
int intOf(const TStringDict& d, const std::string& key) {
    return StrToIntDef(Trim(valueOf(d, key).value_or("")), 0);
}
// A missing key and an empty value both give an empty string; where the difference matters,
// valueOf is used directly.
std::string textOf(const TStringDict& d, const std::string& key) {
    return Trim(valueOf(d, key).value_or(""));
}
}  // namespace

namespace {
TDmLinkDeps checkedLink(TDmLinkDeps d) {
    Required(d.makeTransport, "TDmLinkDeps.makeTransport");
    Required(d.makeProtocol, "TDmLinkDeps.makeProtocol");
    // A negative port means "take it from the configuration", so config is needed only then.
    if (d.serverPort < 0 || d.clientPort < 0) Required(d.config, "TDmLinkDeps.config");
    return d;
}
}  // namespace

// The forwarder gets this before the object is complete, but only stores it; no frame can come in
// until bind() registers it.
TDmExamRoomLink::TDmExamRoomLink(TDmLinkDeps deps)
    : m_d(checkedLink(std::move(deps))),
      m_s(Required(m_d.session, "TDmLinkDeps.session")),
      m_clock(Required(m_d.clock, "TDmLinkDeps.clock")),
      m_encrypt(Required(m_d.encrypt, "TDmLinkDeps.encrypt")),
      m_forwarder(std::make_shared<FrameForwarder>(this)) {}

// Detach comes first, so that a frame arriving while the observer is being removed no longer
// reaches a link under destruction.
TDmExamRoomLink::~TDmExamRoomLink() {
    m_forwarder->Detach();
    if (m_protocol) m_protocol->DelObserver(m_forwarder);
}

void TDmExamRoomLink::Attach(TdmMain& dm) { m_dm = &dm; }

// Each part is made only if it is still missing, so every request can call this at its start. A
// factory that returns null raises, which the calling request turns into its own failure result.
void TDmExamRoomLink::bind() {
    if (!m_transport) {
        m_transport = m_d.makeTransport();
        if (!m_transport) throw std::runtime_error("no UDP transport");
        m_transport->Set_LogService(m_d.log);
        m_transport->init_data();
    }
    if (!m_protocol) {
        m_protocol = m_d.makeProtocol();
        if (!m_protocol) throw std::runtime_error("no protocol client");
        m_protocol->Init();
        m_protocol->Set_LogService(m_d.log);
        // The observer is in place before open() connects, so even the first frame received is
        // forwarded.
        m_protocol->AddObserver(m_forwarder);
        m_protocol->SetInstance(m_transport);
    }
}

// Opens the transport towards the configured invigilator; that address is also the only one
// the protocol client takes frames from.
bool TDmExamRoomLink::open() {
    // Port 0 counts as given; only a negative value goes to the configuration.
    const int serverPort = m_d.serverPort >= 0 ? m_d.serverPort : m_d.config->ServerPort();
    const int clientPort = m_d.clientPort >= 0 ? m_d.clientPort : m_d.config->ClientPort();
    return m_protocol->ConnectServer(m_s.g_LocalParam.ServerAddr(), serverPort, clientPort, "", "");
}

// Runs settle once: when the frame cmd has come (the data module's watcher) or boundMs have passed
// on the link's clock. The bound is checked on a timer, so a clock of the caller's moves it on too.
void TDmExamRoomLink::await(TPending& p, int cmd, int boundMs, std::function<void()> settle) {
    // A filled settle marks the wait as under way; ConnectToServer and VerifyTime test it to join
    // a running request instead of starting another.
    p.settle = std::move(settle);
    p.sentAt = m_clock.TickCount();
    // Each wait gets its own number. A watcher left over from an earlier wait carries an old
    // number and does nothing, even if its frame arrives during the present one.
    const uint64_t generation = ++p.generation;
    // The watcher is held by the data module and could run after the link is gone; the weak
    // pointer to m_alive is tested first, before p, which is part of the link, is touched.
    auto fire = [this, &p, generation, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.expired() || generation != p.generation || !p.settle) return;
        p.bound.stop();
        // settle is emptied before it is called. This makes frame and timer exclusive, as the
        // second finds nothing to run, and lets the callback start a new wait on the same
        // TPending.
        std::exchange(p.settle, {})();
    };
    m_dm->OnReply(cmd, [fire](const TTextDict&) { fire(); });
    // The timer is reused, so the connection of the previous wait has to go; otherwise each
    // timeout would run the old handlers too.
    QObject::disconnect(&p.bound, nullptr, nullptr, nullptr);
    QObject::connect(&p.bound, &QTimer::timeout, &p.bound, [this, &p, cmd, boundMs, fire] {
        // The stored pack is looked for as well, so a reply that came before the watcher was
        // registered still ends the wait at the next tick. Time is measured as a difference of
        // tick counts, not by counting ticks.
        if (m_dm->GetPack(cmd) || m_clock.TickCount() - p.sentAt >= static_cast<uint32_t>(boundMs)) fire();
    });
    p.bound.start(kBoundCheckMs);
}

// done is called once with the outcome, at once on an immediate failure and otherwise when reply
// 101 or the time bound settles the wait. It may therefore run before this method returns.
void TDmExamRoomLink::ConnectToServer(std::function<void(bool ok, const std::string& errorMsg)> done) {
    if (!done) done = [](bool, const std::string&) {};
    if (!m_dm) return done(false, kLinkFailedText);
    // One connection at a time: a caller while it is under way hears its outcome.
    m_connectWaiters.push_back(std::move(done));
    if (m_connect.settle) return;
    auto tellAll = [this](bool ok, const std::string& errorMsg) {
        // The list is emptied before the calls, so a waiter that connects again from its callback
        // joins a new list instead of the one being walked.
        for (auto& d : std::exchange(m_connectWaiters, {})) d(ok, errorMsg);
    };
    try {
        bind();
        if (!open()) {
            m_dm->bConnectServerOK = false;
            return tellAll(false, kLinkFailedText);
        }
        m_dm->bConnectServerOK = true;
        // An old 101 would settle the new wait at the first timer check, so it is removed before
        // waiting starts.
        m_dm->DeletePack(101);
        // Waiting is set up before the request is sent, so that a quick reply finds its watcher.
        await(m_connect, 101, kConnectWaitMs, [this, tellAll] { settleConnect(tellAll); });
        m_protocol->Send_CMD_501();
    } catch (const std::exception& e) {
        // Undoes a wait that may already have started: the new number disarms the watcher, the
        // empty settle allows another attempt, and the timer stops. Only then are the waiters
        // told.
        ++m_connect.generation;
        m_connect.settle = {};
        m_connect.bound.stop();
        const std::string errorMsg = std::string("异常：") + e.what();
        WriteLog(m_d.log, lt_Error, "TdmMain", errorMsg);
        tellAll(false, errorMsg);
    }
}

// The seat number and the room's codes of reply 101 into the session; false when none came.
void TDmExamRoomLink::settleConnect(std::function<void(bool, const std::string&)> done) {
    std::string errorMsg;
    try {
        const TStringDict* reply = m_dm->GetPack(101);
        if (!reply) {
            // The bound passed without an answer, so the protocol client is told to give up
            // request 501.
            if (m_protocol) m_protocol->AbandonRequest(501);
            return done(false, kLinkFailedText);
        }
        const TStringDict r = *reply;
        const std::string kdid = textOf(r, "kdid"), kchid = textOf(r, "kchid");
        const int chcid = intOf(r, "chcid"), state = intOf(r, "state"), chctype = intOf(r, "chctype"),
                  tknum = intOf(r, "tknum");
        m_dm->sMachineNo = textOf(r, "MachineSeatNo");
        m_dm->sCHCName = textOf(r, "ChcName");
        if (auto cipher = valueOf(r, "jkypwd")) {
            // Starts as an error, so a decryption that does not set the code is not taken for a
            // success.
            int32_t err = -1;
            // A key given with the dependencies takes precedence over the one in the local
            // settings.
            const std::string& key = m_d.invigilatorPasswordKey.empty()
                                         ? m_dm->m_localIni.InvigilatorPasswordKey
                                         : m_d.invigilatorPasswordKey;
            std::string plain = m_encrypt.Decrypt(CN_Encrypt_AES, Trim(*cipher), key, err);
            // Kept in memory only; never logged.
            if (err == 0 && m_s.g_StuExamInfo) m_s.g_StuExamInfo->jkypwd = plain;
            else if (err != 0)
                WriteLog(m_d.log, lt_Error, "TdmMain",
                         "invigilator password from reply 101 could not be deciphered (code " +
                             std::to_string(err) + ")");
        }
        if (auto t = valueOf(r, "servertime")) {
            // Text that is no date gives 0, and the clock is then left alone.
            const double day = tryStrToDateTimeValue(*t).value_or(0);
            if (day > 0) m_dm->internalClock().SetSystemtime(false, day);
        }
        m_s.g_LocalParam.SetSvrKsInfo(kdid, kchid, tknum, chctype, state, chcid);
        // With chctype 2 this is a mock exam and iExamMode becomes 1; any other type, also a
        // missing one read as 0, gives mode 0.
        m_dm->g.bMockExam = chctype == 2;
        m_dm->g.iExamMode = m_dm->g.bMockExam ? 1 : 0;
        if (m_s.g_StuExamInfo) {
            m_s.g_StuExamInfo->KDID = kdid;
            m_s.g_StuExamInfo->KCHID = kchid;
            m_s.g_StuExamInfo->KcID = chcid;
        }
        WriteLog(m_d.log, lt_Debug, "TdmMain",
                 "kdid:" + kdid + ",kchid:" + kchid + ",chcid:" + std::to_string(chcid));
        // Removed once its values are taken over, so that a later heartbeat does not judge this
        // reply as its own.
        m_dm->DeletePack(101);
    } catch (const std::exception& e) {
        errorMsg = std::string("异常：") + e.what();
        WriteLog(m_d.log, lt_Error, "TdmMain", errorMsg);
        return done(false, errorMsg);
    }
    done(true, errorMsg);
}

// Meant to be called again and again. One call sends 501 and returns false; when reply 101 comes,
// settled is run, and the next call finds the pack and judges it. False with an empty errorMsg
// thus means "not yet" or "not fulfilled", not a failure. A key already present ends it at once
// with true.
bool TDmExamRoomLink::QX_HeartBeat2(int type, std::string& ePaperKey, std::string& errorMsg,
                                    std::function<void()> settled) {
    if (!ePaperKey.empty()) return true;
    if (!m_dm) {
        errorMsg = kLinkFailedText;
        return false;
    }
    try {
        bind();
        if (!m_dm->bConnectServerOK) {
            if (!open()) {
                errorMsg = kLinkFailedText;
                WriteLog(m_d.log, lt_Error, "TdmMain", errorMsg);
                if (m_d.testMode && m_d.quit) m_d.quit();
                return false;
            }
            // Bound once: later heartbeats reuse the socket.
            m_dm->bConnectServerOK = true;
        }
        if (m_heartSent) {
            if (const TStringDict* reply = m_dm->GetPack(101)) {
                // Copied before DeletePack, because the pointer refers to the stored pack.
                const TStringDict r = *reply;
                m_dm->DeletePack(101);
                // Cleared before judging: if the answer is not good enough, the next call sends a
                // new request.
                m_heartSent = false;
                m_heartSettled = {};
                return judgeHeartbeat(type, r, ePaperKey);
            }
            if (m_clock.TickCount() - m_heartSentAt < static_cast<uint32_t>(kHeartbeatWaitMs)) {
                // Still waiting, so nothing is sent; the newest caller's callback replaces the
                // earlier one.
                m_heartSettled = std::move(settled);
                return false;
            }
            // No reply within the bound: this call asks again.
        }
        m_dm->DeletePack(101);
        m_heartSent = true;
        m_heartSentAt = m_clock.TickCount();
        m_heartSettled = std::move(settled);
        // One watcher at a time, however often an unanswered beat is repeated.
        if (!m_heartWatching) {
            // The flag falls when the watcher runs, so the next beat registers a new one. The
            // watcher runs whatever m_heartSettled holds at that moment, not the callback of the
            // beat that registered it.
            m_heartWatching = true;
            m_dm->OnReply(101, [this, alive = std::weak_ptr<int>(m_alive)](const TTextDict&) {
                if (alive.expired()) return;
                m_heartWatching = false;
                if (auto moveOn = std::exchange(m_heartSettled, {})) moveOn();
            });
        }
        m_protocol->Send_CMD_501();
        return false;
    } catch (const std::exception& e) {
        m_heartSent = false;
        m_heartSettled = {};
        errorMsg = std::string("异常：") + e.what();
        WriteLog(m_d.log, lt_Error, "TdmMain", errorMsg);
        if (m_d.testMode && m_d.quit) m_d.quit();
        return false;
    }
}

// Type 1 asks whether the room's state is 1 or 2; type 2 hands out the paper key and succeeds only
// if it is not empty. Any other type is never fulfilled.
bool TDmExamRoomLink::judgeHeartbeat(int type, const TStringDict& r, std::string& ePaperKey) {
    if (type == 1) {
        const std::string state = textOf(r, "state");
        return state == "1" || state == "2";
    }
    if (type == 2) {
        ePaperKey = textOf(r, "EPaperKey");
        return !ePaperKey.empty();
    }
    return false;
}

// done tells only that the check is over, not that the clock was set: it is also called after a
// failed send, a timeout or an exception.
void TDmExamRoomLink::VerifyTime(std::function<void()> done) {
    if (!done) done = [] {};
    if (!m_dm) return done();
    // One check at a time: a caller while it is under way moves on when it has settled.
    m_timeWaiters.push_back(std::move(done));
    if (m_time.settle) return;
    auto tellAll = [this] {
        for (auto& d : std::exchange(m_timeWaiters, {})) d();
    };
    try {
        bind();
        m_dm->DeletePack(109);
        if (m_protocol->Send_CMD_509() != 0) {
            WriteLog(m_d.log, lt_Error, "TdmMain", "校时，通讯失败！");
            // In test mode the program quits instead of showing a message that would wait for
            // someone to close it.
            if (m_d.testMode) {
                if (m_d.quit) m_d.quit();
                return tellAll();
            }
            if (m_d.showInfo) m_d.showInfo("校时，通讯失败！", "提示");
            else m_dm->msgbox("校时，通讯失败！", "提示", 0, 1);
            return tellAll();
        }
        // Started only after a successful send; a reply that has already come is found by the
        // timer check in await().
        await(m_time, 109, kTimeWaitMs, [this, tellAll] { settleTime(tellAll); });
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("VerifyTime: ") + e.what());
        tellAll();
    }
}

void TDmExamRoomLink::settleTime(std::function<void()> done) {
    try {
        // The invigilator writes the key "serverTime"; its case is not relied on.
        if (!m_dm->GetPack(109) && m_protocol) m_protocol->AbandonRequest(509);
        if (const TStringDict* reply = m_dm->GetPack(109))
            if (auto t = valueOf(*reply, "servertime")) {
                const double day = tryStrToDateTimeValue(*t).value_or(0);
                if (day > 0) m_dm->internalClock().SetSystemtime(false, day);
            }
        m_dm->DeletePack(109);
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("VerifyTime: ") + e.what());
    }
    // Outside the try, so the waiters are released even when the reply could not be used.
    done();
}

// Sends a time check and returns without waiting; the answer is judged by JudgeTimeReply. Once a
// check has been quick enough, further calls do nothing.
void TDmExamRoomLink::VerifyTime2() {
    if (QX_bTimeVerifyOK) return;
    try {
        const uint32_t now = m_clock.TickCount();
        // timeCheckSent lets the first check through whatever the tick count is; after that,
        // checks keep their spacing.
        if (timeCheckSent && now - qx_iTimeVerifyTime < kTimeCheckSpacingMs) return;
        bind();
        // Taken before sending, since JudgeTimeReply measures the round trip from this moment.
        qx_iTimeVerifyTime = now;
        timeCheckSent = true;
        // Each check has a new code, so a late answer to an earlier check no longer matches and
        // cannot be measured against the wrong start.
        qx_sTimeVerifyCode = m_d.randomCode ? m_d.randomCode() : QX_RandomString(6, ClockSeededRandom());
        m_protocol->Send_CMD_520(qx_sTimeVerifyCode);
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("VerifyTime2: ") + e.what());
    }
}

// Accepts a server time only if its round trip is no longer than the best so far, as a shorter
// trip leaves less error in the time. Say the trips take 1500, 1800 and 400 ms: the first sets the
// clock but is too slow to finish, the second is refused, the third sets the clock again and ends
// the checks.
bool TDmExamRoomLink::JudgeTimeReply(const TStringDict& reply) {
    qx_iTimeVerifyTime2 = m_clock.TickCount();
    qx_sTimeVerifyCode2 = textOf(reply, "VerifyCode");
    // No check pending (none sent, or already answered): nothing may move the clock.
    if (qx_sTimeVerifyCode.empty() || qx_sTimeVerifyCode2 != qx_sTimeVerifyCode) {
        WriteLog(m_d.log, lt_Debug, "TdmMain", "校时随机码不一致");
        return false;
    }
    qx_dtServerTime = tryStrToDateTimeValue(textOf(reply, "ServerTime")).value_or(0);
    qx_iTimeVerifyUsedTime2 = static_cast<uint32_t>(qx_iTimeVerifyTime2 - qx_iTimeVerifyTime);
    // Zero means that no trip has been measured yet; the first is then compared with itself and
    // accepted.
    if (qx_iTimeVerifyUsedTime == 0) qx_iTimeVerifyUsedTime = qx_iTimeVerifyUsedTime2;
    if (qx_iTimeVerifyUsedTime >= qx_iTimeVerifyUsedTime2) {
        const int64_t last = qx_iTimeVerifyUsedTime;
        qx_iTimeVerifyUsedTime = qx_iTimeVerifyUsedTime2;
        // Used up, so a repeated copy of the same reply is refused by the test above.
        qx_sTimeVerifyCode.clear();
        if (m_dm) m_dm->internalClock().SetSystemtime(true, qx_dtServerTime);
        // Up to 1000 ms is good enough to stop VerifyTime2; a slower accepted reply leaves it
        // asking for a better one.
        QX_bTimeVerifyOK = qx_iTimeVerifyUsedTime2 < 1001;
        WriteLog(m_d.log, lt_Debug, "TdmMain", "校时成功");
        WriteLog(m_d.log, lt_Debug, "TdmMain",
                 "校时耗时" + std::to_string(qx_iTimeVerifyUsedTime2) + "毫秒，上次耗时" +
                     std::to_string(last) + "毫秒。");
        WriteLog(m_d.log, lt_Debug, "TdmMain",
                 "服务器时间" + FormatDateTime("yyyy-mm-dd hh:nn:ss", qx_dtServerTime) + "，本地时间" +
                     FormatDateTime("yyyy-mm-dd hh:nn:ss", SystemClock().Now()) + "，内部时间" +
                     FormatDateTime("yyyy-mm-dd hh:nn:ss", m_s.QX_Now) + "。");
        return true;
    }
    WriteLog(m_d.log, lt_Debug, "TdmMain",
             "校时耗时" + std::to_string(qx_iTimeVerifyUsedTime2) + "毫秒，比上次耗时" +
                 std::to_string(qx_iTimeVerifyUsedTime) + "毫秒长");
    return false;
}

// True means that the send was reported as successful, not that the other side has answered. An
// earlier 111 is removed first, so a pack found later belongs to this report or a newer one.
bool TDmExamRoomLink::SendState(bool withAnswerLog) {
    if (!m_dm) return false;
    try {
        bind();
        m_dm->DeletePack(111);
        std::string name;
        if (withAnswerLog && m_d.answerLogFileName) {
            name = m_d.answerLogFileName();
            // "-1" is the callback's sign for no file and must not go out as a name.
            if (name == "-1") name.clear();
        }
        const auto& stu = m_s.g_StuExamInfo;
        // Without an examinee record the report still goes out, with an empty number and zeros.
        const int r = m_protocol->Send_CMD_511(stu ? stu->StundentNo : "", m_dm->sMachineNo, 3,
                                               stu ? stu->LeftTime() : 0, stu ? stu->Progress : 0,
                                               stu ? stu->OrderID : 0, name);
        WriteLog(m_d.log, lt_Debug, "TdmMain",
                 r == 0 ? " 发送 511 成功！ LF=" + name : " 发送 511 失败！ LF=" + name);
        return r == 0;
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("SendState: ") + e.what());
        return false;
    }
}

}  // namespace qx

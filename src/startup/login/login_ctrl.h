#pragma once
// The examinee's identity checks and the login dialogue with the invigilator machine: whether
// logging in is open (502), the server check of the numbers (503), the login (504), the sign-out
// (506), and the check against the exam-affairs database. Each request removes a stale reply,
// sends and returns; its reply (or its bound, checked on a timer) runs the caller's continuation.
#include "base/clock.h"
#include "base/datetime.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"

#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx {

class TSessionState;
class IDataModule;
class IProtocolResolveClient;
class IMessagePresenter;
class IEncryptFactory;
class IBAL;
struct TDmGlobals;

// The practice examinee of the preview path and the numbers the practice login asks for (the
// practice's own, shown on the login window).
inline constexpr const char* kPreviewPermitCardID = "604927318552";
inline constexpr const char* kPreviewCertificateNo = "573";
inline constexpr const char* kPracticePermitCardID = "73920485162738";
inline constexpr const char* kPracticeCertificateNo = "592038471625930847";
// The key of the invigilator password in the login reply (a setting; this is its default).
inline constexpr const char* kDefaultInvigilatorPasswordKey = "Kq7vRt2mZx9";
inline constexpr const char* kKsdVersion = "2.2";
inline constexpr int kReplyWaitMs = 20000;
inline constexpr int kBoundCheckMs = 100;  // how often a pending request's bound is checked

// Login results kept for the rest of the run: the run's login controller holds them and is
// their writer (the offline pack's login sets the mock flag through it).
struct TLoginGlobals {
    std::string qx_sLoginInfo;  // remark of the login event
    bool qx_bMockExam = false;
    uint32_t qx_iLoginReqTime = 0;  // tick of the first login request; never reset
};

// The data module as the login sees it beyond its reply store: the internal clock it moves to the
// server's time, the exam-affairs database, the examinee's subjects and system settings it reads
// after a login, and where the device id is kept.
class ILoginLink {
public:
    virtual ~ILoginLink() = default;
    // Moves the internal clock to the server's time (the system clock is never set).
    virtual void SetInternalClock(TDateTime serverTime) = 0;
    virtual std::shared_ptr<IBAL> KwBal() = 0;  // nullptr: no exam-affairs database
    virtual void GetStuOrderIDInfo() = 0;
    virtual bool GetSysSet() = 0;
    virtual void SaveDeviceID(const std::string& deviceId) = 0;
};

struct TLoginEnv {
    // Required: session, clock and presenter (the run binds them; a missing one is a fault).
    TSessionState* session = nullptr;
    TRunRules way;  // required: the way the run settled
    IDataModule* dm = nullptr;
    TDmGlobals* dmGlobals = nullptr;  // bMockExam and iExamMode of the data module
    IProtocolResolveClient* protocol = nullptr;
    IClock* clock = nullptr;
    IMessagePresenter* presenter = nullptr;
    IEncryptFactory* encrypt = nullptr;  // deciphers the invigilator password; none: not kept
    ILogServicePtr log;
    // A test's stand-in for the event loop: called once a request is sent, with whether its reply
    // has come; the outcome follows at once. None: the reply or the bound moves the request on.
    std::function<bool(const std::function<bool()>& done, int timeoutMs)> wait;
    std::string invigilatorPasswordKey = kDefaultInvigilatorPasswordKey;
    // The exam-room neighbours. None: the internal clock is moved on the session, and nothing is
    // read or kept beside.
    ILoginLink* link = nullptr;
    // A wrong client version: desktop given back and the exam-room client ended.
    std::function<void()> endForWrongVersion;
};

class TLoginCtrl {
public:
    explicit TLoginCtrl(TLoginEnv env = {});
    void SetEnv(TLoginEnv env) { m_env = std::move(env); }
    // The login results of this run.
    TLoginGlobals& Results() { return m_results; }
    const TLoginGlobals& Results() const { return m_results; }

    // Each request sends and returns; done runs once with the outcome (false with m_errMessage)
    // when the reply has come or kReplyWaitMs have passed. The same question while it is pending
    // is not sent again: its caller gets the pending one's outcome. Another question of the same
    // kind (other numbers, another login type) is sent once the pending one has settled.
    void CanLogin(int iLoginType, std::function<void(bool ok)> done);
    // CanLogin for a timer, without waiting: the first call asks and returns none; settled runs
    // from the event loop when the answer has come, and the call after it returns CanLogin's
    // answer (false with the time-out text once the reply is 20 s overdue).
    std::optional<bool> CanLoginPolled(int iLoginType, std::function<void()> settled);
    void ServerVerifyStudentNo(const std::string& strStudentNo, const std::string& strCertNo,
                               std::function<void(bool ok)> done);
    void Login(const std::string& strStudentNo, const std::string& strPwd, int iLoginType,
               std::function<void(bool ok)> done);
    void Logout(std::function<void(bool ok)> done);
    bool Pending() const { return !m_pending.empty(); }
    // 0 found, 1 certificate number wrong, 2 not found, 3 database not available.
    int LocalVerifyStudentNo(const std::string& strStudentNo, const std::string& strCertNo, int iPhotoCheck);

    std::string m_errMessage;

private:
    TSessionState& s() const;
    const TRunRules& way() const;
    IClock& clock() const;
    IMessagePresenter& presenter() const;
    // Sends (send removes a stale reply first; false: nothing went out, done hears false at once) and
    // runs judge on the reply, nullptr after the bound; judge's result goes to done.
    // key tells questions of one kind apart (the numbers asked about, the login type).
    void request(int cmd, const std::string& key, const std::function<bool()>& send,
                 std::function<bool(const std::map<std::string, std::string>* reply)> judge,
                 std::function<void(bool ok)> done);
    void watch(int cmd);
    void abandon(int replyCmd);
    void settle(int cmd, uint64_t generation);
    void checkBounds();
    bool judgeVerify(const std::string& strStudentNo, const std::string& strCertNo,
                     const std::map<std::string, std::string>* reply);
    bool judgeLogin(const std::string& strStudentNo, int iLoginType,
                    const std::map<std::string, std::string>& reply);
    void loginFailed(const std::exception& e);
    void sendCanLogin(int iLoginType);
    bool judgeCanLogin(int iLoginType, const std::map<std::string, std::string>& reply);
    void debug(const std::string& text);
    void error(const std::string& text);
    void show(const std::string& text, int seconds);

    TLoginEnv m_env;
    TLoginGlobals m_results;
    // The polled question: asked and not yet answered, its answer not yet taken, whom it moves on.
    bool m_canLoginAsked = false;
    std::optional<bool> m_canLoginOutcome;
    std::function<void()> m_canLoginSettled;
    // Requests waiting for their replies, by reply number.
    struct TPendingReply {
        std::string key;
        std::function<bool(const std::map<std::string, std::string>*)> judge;
        std::vector<std::function<void(bool)>> done;
        std::vector<std::function<void()>> after;  // other questions of this kind, sent once it settles
        uint32_t sentAt = 0;
        uint64_t generation = 0;
    };
    std::map<int, TPendingReply> m_pending;
    std::set<int> m_watching;  // reply numbers with a watcher in the data module
    uint64_t m_generation = 0;
    QTimer m_bound;                                           // checks the pending requests' bounds
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // continuations outlive no controller
};

// The mock exam's examinee for automatic login: the invigilator's mock admission number when
// there is one, else the examinee of this seat and session in the exam-affairs database. False
// with the log text in error.
bool QX_FindAutoLoginExaminee(IBAL* bal, const std::string& mockStuNo, const std::string& machineNo, int kcId,
                              std::string& permitCardId, std::string& certificateNo, std::string& error);

}  // namespace qx

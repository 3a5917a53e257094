#pragma once
// The examinee's identity checks and the login dialogue with the invigilator machine: whether
// logging in is open (502), the server check of the numbers (503), the login (504), the sign-out
// (506), and the check against the exam-affairs database. Each request removes a stale reply,
// sends, and polls the data module's reply store while the message loop runs.
#include "base/clock.h"
#include "base/datetime.h"
#include "model/services/log_service.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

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

// Login results kept for the rest of the run.
struct TLoginGlobals {
    std::string qx_sLoginInfo;  // remark of the login event
    bool qx_bMockExam = false;
    uint32_t qx_iLoginReqTime = 0;  // tick of the first login request; never reset
};
TLoginGlobals& LoginGlobals();

struct TLoginEnv {
    // Required: session, clock and presenter (the run binds them; a missing one is a fault).
    TSessionState* session = nullptr;
    IDataModule* dm = nullptr;
    TDmGlobals* dmGlobals = nullptr;  // bMockExam and iExamMode of the data module
    IProtocolResolveClient* protocol = nullptr;
    IClock* clock = nullptr;
    IMessagePresenter* presenter = nullptr;
    IEncryptFactory* encrypt = nullptr;  // deciphers the invigilator password; none: not kept
    ILogServicePtr log;
    // Waits while the message loop runs; default waitUntil on the clock.
    std::function<bool(const std::function<bool()>& done, int timeoutMs)> wait;
    std::string invigilatorPasswordKey = kDefaultInvigilatorPasswordKey;
    // Moves the internal clock to the server's time (the system clock is never set).
    std::function<void(TDateTime serverTime)> setInternalClock;
    // Exam-room neighbours; each may be empty here.
    std::function<std::shared_ptr<IBAL>()> kwBal;
    std::function<void()> getStuOrderIDInfo;
    std::function<bool()> getSysSet;
    std::function<void(const std::string& deviceId)> saveDeviceID;
    // A wrong client version: desktop given back and the exam-room client ended.
    std::function<void()> endForWrongVersion;
};

class TLoginCtrl {
public:
    explicit TLoginCtrl(TLoginEnv env = {});
    void SetEnv(TLoginEnv env) { m_env = std::move(env); }

    bool CanLogin(int iLoginType);
    // CanLogin for a timer, without waiting: the first call sends 502 and returns none; settled
    // runs from the event loop when the reply has come, and the call after it returns CanLogin's
    // answer (false with the time-out text once the reply is 20 s overdue).
    std::optional<bool> CanLoginPolled(int iLoginType, std::function<void()> settled);
    bool ServerVerifyStudentNo(const std::string& strStudentNo, const std::string& strCertNo);
    bool Login(const std::string& strStudentNo, const std::string& strPwd, int iLoginType);
    bool Logout();
    // 0 found, 1 certificate number wrong, 2 not found, 3 database not available.
    int LocalVerifyStudentNo(const std::string& strStudentNo, const std::string& strCertNo, int iPhotoCheck);

    std::string m_errMessage;

private:
    TSessionState& s() const;
    IClock& clock() const;
    IMessagePresenter& presenter() const;
    // Polls the reply store for cmd; nullptr after the limit.
    const std::map<std::string, std::string>* waitReply(int cmd);
    void sendCanLogin(int iLoginType);
    bool judgeCanLogin(int iLoginType, const std::map<std::string, std::string>& reply);
    void debug(const std::string& text);
    void error(const std::string& text);
    void show(const std::string& text, int seconds);

    TLoginEnv m_env;
    // The polled 502 in flight: when it went out and whom its reply moves on.
    std::optional<uint32_t> m_canLoginSentAt;
    bool m_canLoginWatching = false;
    std::function<void()> m_canLoginSettled;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // continuations outlive no controller
};

// The mock exam's examinee for automatic login: the invigilator's mock admission number when
// there is one, else the examinee of this seat and session in the exam-affairs database. False
// with the log text in error.
bool QX_FindAutoLoginExaminee(IBAL* bal, const std::string& mockStuNo, const std::string& machineNo, int kcId,
                              std::string& permitCardId, std::string& certificateNo, std::string& error);

}  // namespace qx

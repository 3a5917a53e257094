/*
 * Runs the login dialogue with the invigilator machine and turns the answers into the examinee's
 * record, the session and m_errMessage. CanLogin, ServerVerifyStudentNo, Login and Logout pass
 * request() a sender and a judge; settle() later hands the stored reply, or null, to the judge and
 * its verdict to the callers. Requests are told apart by reply number, so the send step deletes
 * the old reply of that number before sending. LocalVerifyStudentNo checks against the
 * exam-affairs database and falls back on what an earlier server check left in the record.
 * QX_FindAutoLoginExaminee stands apart and uses no controller state.
 */
#include "startup/login/login_ctrl.h"

#include "base/convert.h"
#include "base/date_range.h"
#include "base/datetime.h"
#include "base/required.h"
#include "base/strings.h"
#include "link/datamodule/dm_main.h"
#include "link/datamodule/internal_clock.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace qx {

namespace {
constexpr const char* kSource = "TLoginCtrl";

// A missing key and an empty value look the same to callers; where the difference matters, they
// test reply.count first.
std::string value(const TStringDict& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? std::string() : it->second;
}
// Blanks around the number are dropped, and a missing or non-numeric field gives def: " 3 " gives
// 3, "" gives def. The judges pass -1 for their status field, so an unreadable reply lands in the
// default branch of their switch.
int intValue(const TStringDict& d, const std::string& key, int def) {
    return StrToIntDef(Trim(value(d, key)), def);
}

// Replaces just the first %s, and the inserted text is not searched again; a pattern without %s
// comes back unchanged.
std::string fmt(const char* pattern, const std::string& a) {
    std::string out = pattern;
    const auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, a);
    return out;
}
}  // namespace

TLoginCtrl::TLoginCtrl(TLoginEnv env) : m_env(std::move(env)) {
    // The timer is its own context object, so the connection ends with it and the captured this is
    // not used after the member is gone.
    QObject::connect(&m_bound, &QTimer::timeout, &m_bound, [this] { checkBounds(); });
}

TSessionState& TLoginCtrl::s() const { return Required(m_env.session, "TLoginEnv.session"); }
// Throws when the way has not been settled, so an unbound environment stops the check instead of
// running it under default rules.
const TRunRules& TLoginCtrl::way() const {
    if (!m_env.way.Settled()) throw std::logic_error("TLoginEnv.way is not bound");
    return m_env.way;
}
IClock& TLoginCtrl::clock() const { return Required(m_env.clock, "TLoginEnv.clock"); }
IMessagePresenter& TLoginCtrl::presenter() const { return Required(m_env.presenter, "TLoginEnv.presenter"); }

void TLoginCtrl::debug(const std::string& text) {
    if (m_env.log) m_env.log->Debug(kSource, text);
}
void TLoginCtrl::error(const std::string& text) {
    if (m_env.log) m_env.log->Error(kSource, text);
}
void TLoginCtrl::show(const std::string& text, int seconds) { presenter().ShowDelayMsg(text, seconds, true); }

// Takes one of four paths: join the pending request with the same key, queue behind one with
// another key, answer at once (failed send, no data module, or the wait hook), or store a pending
// entry and return. On the paths that answer at once, done runs before request() returns, so
// callers must be ready for that.
void TLoginCtrl::request(int cmd, const std::string& key, const std::function<bool()>& send,
                         std::function<bool(const TStringDict* reply)> judge,
                         std::function<void(bool ok)> done) {
    // Callers may pass no continuation; an empty one would throw when called.
    if (!done) done = [](bool) {};
    if (auto it = m_pending.find(cmd); it != m_pending.end()) {
        if (it->second.key == key) {
            it->second.done.push_back(std::move(done));  // sent once; every caller hears its outcome
            return;
        }
        // Replies carry only their number: a different question of the same kind sent now could
        // take the pending one's answer. It goes out once that one has settled.
        it->second.after.push_back([this, cmd, key, send, judge = std::move(judge), done = std::move(done)] {
            request(cmd, key, send, judge, done);
        });
        return;
    }
    if (!send()) return done(false);
    // Without a data module no reply can be stored, so the judge hears null at once and gives its
    // time-out answer.
    if (!m_env.dm) return done(judge(nullptr));
    if (m_env.wait) {
        m_env.wait([this, cmd] { return m_env.dm->GetPack(cmd) != nullptr; }, kReplyWaitMs);
        // The store is read again instead of trusting the hook's result: whatever is there when
        // the wait ends decides the outcome.
        const TStringDict* reply = m_env.dm->GetPack(cmd);
        if (!reply) abandon(cmd);
        return done(judge(reply));
    }
    TPendingReply& p = m_pending[cmd];
    p.key = key;
    p.judge = std::move(judge);
    p.done.push_back(std::move(done));
    p.sentAt = clock().TickCount();
    // The number is unique across all reply numbers, so a settle() meant for an older request
    // cannot hit a newer one stored under the same cmd.
    p.generation = ++m_generation;
    watch(cmd);
    // The timer runs just while something is pending; settle() stops it when the map empties.
    if (!m_bound.isActive()) m_bound.start(kBoundCheckMs);
}

// One watcher per reply number, whatever the number of requests that timed out before the reply
// came: the reply goes to the request pending when it is stored, or to no one.
void TLoginCtrl::watch(int cmd) {
    if (!m_watching.insert(cmd).second) return;
    m_env.dm->OnReply(cmd, [this, cmd, alive = std::weak_ptr<int>(m_alive)](const TTextDict&) {
        // The data module holds this callback and may run it after the controller is gone, so the
        // token is tested before any member is touched.
        if (alive.expired()) return;
        // The mark is cleared first, because watch() below returns without registering when the
        // number is still in the set.
        m_watching.erase(cmd);
        auto it = m_pending.find(cmd);
        if (it == m_pending.end()) return;
        // Woken by the reply to an earlier request, settled and removed before this one was sent:
        // the pending request goes on waiting for its own reply (or its bound).
        if (!m_env.dm->GetPack(cmd)) return watch(cmd);
        settle(cmd, it->second.generation);
    });
}

// Ends one request, by reply or by bound. The generation guards against late calls: if request 5
// was settled and request 6 now waits under the same number, a call for 5 does nothing.
void TLoginCtrl::settle(int cmd, uint64_t generation) {
    auto it = m_pending.find(cmd);
    if (it == m_pending.end() || it->second.generation != generation) return;
    // The entry is moved out and erased before any callback runs, so a continuation may ask the
    // same question again and have it sent instead of joining a finished request.
    TPendingReply p = std::move(it->second);
    m_pending.erase(it);
    if (m_pending.empty()) m_bound.stop();
    const TStringDict* reply = m_env.dm ? m_env.dm->GetPack(cmd) : nullptr;
    // An empty store here means the bound has passed; the protocol is told before the judge runs,
    // so the request is already given up when callers hear of it.
    if (!reply) abandon(cmd);
    const bool ok = p.judge(reply);
    // A local copy of the token is needed, as m_alive itself goes with the controller. The loop
    // below walks the local p, so the remaining callers are still told in that case.
    const std::weak_ptr<int> alive = m_alive;
    for (auto& d : p.done) d(ok);
    // A caller told of the outcome may have ended this controller; the questions held back go with it.
    if (alive.expired()) return;
    // Each held question goes through request() again. With B and C held, B is sent and C finds B
    // pending: it joins B if the keys match, else it is held once more behind B.
    for (auto& next : p.after) next();
}

// A request given up: its reply, should it come after all, answers nothing (the examinee may be
// asking again with other values by then).
void TLoginCtrl::abandon(int replyCmd) {
    // Request and reply numbers differ by 400: reply 102 belongs to request 502, reply 104 to 504.
    if (m_env.protocol) m_env.protocol->AbandonRequest(replyCmd + 400);
    debug("no reply " + std::to_string(replyCmd) + " in time: request " + std::to_string(replyCmd + 400) +
          " given up");
}

// Settles requests whose reply is stored or whose time is up, so a stored reply is picked up here
// even if its watcher has not run.
void TLoginCtrl::checkBounds() {
    // Due requests are collected first because settle() erases from m_pending and its callbacks
    // may add to it, which would upset a loop over the map itself.
    std::vector<std::pair<int, uint64_t>> due;
    for (const auto& [cmd, p] : m_pending)
        if ((m_env.dm && m_env.dm->GetPack(cmd)) ||
            clock().TickCount() - p.sentAt >= static_cast<uint32_t>(kReplyWaitMs))
            due.emplace_back(cmd, p.generation);
    for (const auto& [cmd, generation] : due) settle(cmd, generation);
}

void TLoginCtrl::sendCanLogin(int iLoginType) {
    // A reply left from an earlier question would otherwise be taken for the answer to this one as
    // soon as the store is looked at.
    if (m_env.dm) m_env.dm->DeletePack(102);
    // A missing protocol and a non-zero send result are told the same way, by a message box.
    if (!m_env.protocol || m_env.protocol->Send_CMD_502(iLoginType) != 0)
        presenter().ShowMessageBox("通讯失败！", "提示", TMsgIcon::Information);
}

void TLoginCtrl::CanLogin(int iLoginType, std::function<void(bool ok)> done) {
    request(
        102, std::to_string(iLoginType),
        [this, iLoginType] {
            sendCanLogin(iLoginType);
            return true;  // a failed send has been told; the bound answers
        },
        [this, iLoginType](const TStringDict* r) {
            if (!r) {
                m_errMessage = "查询是否允许登录超时！";
                return false;
            }
            // The judge gets a copy, so its values hold even if the store changes while it shows
            // messages or moves the clock.
            return judgeCanLogin(iLoginType, TStringDict(*r));
        },
        std::move(done));
}

std::optional<bool> TLoginCtrl::CanLoginPolled(int iLoginType, std::function<void()> settled) {
    // The clock may have passed the bound since the last check; the caller is asking now, so
    // no one needs calling back.
    if (!m_env.wait && !m_pending.empty()) {
        // Dropped before checkBounds(), so an answer settled in there is stored without running
        // the callback; this call returns it directly.
        m_canLoginSettled = {};
        checkBounds();
    }
    // The answer is handed out once and then cleared; the call after that asks anew.
    if (m_canLoginOutcome) return std::exchange(m_canLoginOutcome, std::nullopt);
    m_canLoginSettled = std::move(settled);
    // While a question is open, later calls just replace the callback; the login type of the first
    // call stands until it is answered.
    if (m_canLoginAsked) return std::nullopt;
    m_canLoginAsked = true;
    // The question is an ordinary 502 request, so a CanLogin asked meanwhile waits for its answer
    // instead of taking it.
    CanLogin(iLoginType, [this, alive = std::weak_ptr<int>(m_alive)](bool ok) {
        if (alive.expired()) return;
        m_canLoginAsked = false;
        // The outcome is stored and the asked mark cleared before the callback runs, so a
        // CanLoginPolled call made from inside it gets the answer. The callback is taken out of
        // the member first, leaving room for a new one.
        m_canLoginOutcome = ok;
        if (auto moveOn = std::exchange(m_canLoginSettled, {})) moveOn();
    });
    if (m_canLoginOutcome) {  // answered at once (no reply store)
        m_canLoginSettled = {};
        return std::exchange(m_canLoginOutcome, std::nullopt);
    }
    return std::nullopt;
}

// Room and session are checked first, and a mismatch returns before the clock or the mock flags
// are touched. Without an examinee record both checks are skipped.
bool TLoginCtrl::judgeCanLogin(int iLoginType, const TStringDict& reply) {
    const int state = intValue(reply, "state", -1);
    const std::string kchid = value(reply, "kchid");
    const int chcid = intValue(reply, "chcid", 0);
    // Zero stands for a missing or unreadable time and switches off the clock correction below.
    const TDateTime serverTime = tryStrToDateTimeValue(value(reply, "ServerTime")).value_or(0);
    TStuExamInfo* stu = s().g_StuExamInfo.get();
    if (stu && kchid != stu->KCHID) {
        m_errMessage = "监考端考场代码已改变，请重新启动考生端";
        error(m_errMessage);
        show(m_errMessage, 6);
        return false;
    }
    if (stu && chcid != stu->KcID) {
        m_errMessage = "监考端场次已改变，请重新启动考生端";
        error(m_errMessage);
        show(m_errMessage, 6);
        return false;
    }
    // The session's own time is preferred once it is set; the clock serves until then.
    const TDateTime now = s().QX_Now > 0 ? s().QX_Now : clock().Now();
    // A reply without a time says nothing about our clock. Only the internal clock moves.
    if (serverTime > 0 && std::fabs(now - serverTime) * 86400.0 > 30.0) {
        debug("考生端时间：" + FormatDateTime("yyyy-mm-dd hh:nn:ss", now) + "，监考端时间：" +
              FormatDateTime("yyyy-mm-dd hh:nn:ss", serverTime) + "，考生端时间校正为监考端时间");
        if (m_env.link) m_env.link->SetInternalClock(serverTime);
        else TInternalClock(s(), clock()).SetSystemtime(true, serverTime);
    }
    // For login type 1 the state also chooses the mode: 1 gives mock and true, 2 gives not mock
    // and false, and any other value gives mock and false. The mode is written to the data
    // module's globals and to m_results, which must agree.
    if (iLoginType == 1) {
        const bool mock = state != 2;
        if (m_env.dmGlobals) {
            m_env.dmGlobals->bMockExam = mock;
            m_env.dmGlobals->iExamMode = mock ? 1 : 0;
        }
        m_results.qx_bMockExam = mock;
        s().qx_mock_stuno = value(reply, "StuNo");
        s().qx_mock_certno = value(reply, "CertNo");
        return state == 1;
    }
    switch (state) {
    case 0: m_errMessage = "未开启登录"; return false;
    case 1:
    case 2: return true;
    case 3: m_errMessage = "超过许可的登录时间（迟到）"; return false;
    case 4: m_errMessage = "考试结束"; return false;
    default: m_errMessage = "通讯协议解析失败！"; return false;
    }
}

void TLoginCtrl::ServerVerifyStudentNo(const std::string& strStudentNo, const std::string& strCertNo,
                                       std::function<void(bool ok)> done) {
    debug("TLoginCtrl.ServerVerifyStudentNo in  ");
    // Returns true even without a protocol: nothing goes out then, and the request ends through
    // its bound like an unanswered one.
    auto send = [this, strStudentNo, strCertNo] {
        if (m_env.dm) m_env.dm->DeletePack(103);
        if (m_env.protocol) m_env.protocol->Send_CMD_503(strStudentNo, strCertNo, kKsdVersion);
        return true;
    };
    // The line break keeps the two numbers apart in the key: "12" with "3" and "1" with "23" would
    // both read "123" without it and be taken for the same question.
    request(
        103, strStudentNo + '\n' + strCertNo, send,
        [this, strStudentNo, strCertNo](const TStringDict* r) {
            return judgeVerify(strStudentNo, strCertNo, r);
        },
        std::move(done));
}

// Mark 1 is the one success, and the record is written in that branch alone; the other marks just
// set the reason. Without a record mark 1 still succeeds, with nothing kept.
bool TLoginCtrl::judgeVerify(const std::string& strStudentNo, const std::string& strCertNo,
                             const TStringDict* r) {
    if (!r) {
        m_errMessage = "请求监考端查询考生信息超时！";
        return false;
    }
    const TStringDict reply = *r;
    bool ok = false;
    TStuExamInfo* stu = s().g_StuExamInfo.get();
    switch (intValue(reply, "mark", -1)) {
    case 0: m_errMessage = fmt("当前场次没有准考证号为%s的考生", strStudentNo); break;
    case 1:
        if (stu) {
            stu->StundentNo = strStudentNo;
            // The certificate number goes into Pwd, from where LocalVerifyStudentNo takes it when
            // the database has no row for the examinee.
            stu->Pwd = strCertNo;
            stu->StuName = value(reply, "stuname");
            stu->Sex = value(reply, "stusex");
            stu->ModuleID = value(reply, "subject");
            stu->ModuleName = value(reply, "subject");
            stu->SchoolName.clear();
            stu->ExamType = StrToIntDef(value(reply, "ExamType"), 0);
            stu->SpecialtySubjectCode = value(reply, "Code");
            // Overwritten on each success, also with an empty text, so the transfer data of a
            // previous examinee cannot let the next one through the local check.
            stu->ChangeKCHInfo = reply.count("ChgKCH") ? value(reply, "ChgKCH") : std::string();
            s().qx_examtype = stu->ExamType;
        }
        ok = true;
        break;
    case 2: m_errMessage = "证件号码错误"; break;
    case 3: m_errMessage = fmt("请在机位号为%s的电脑上登录!", value(reply, "MachineNo")); break;
    case 4:
        m_errMessage = "考生端版本不正确。";
        error(m_errMessage);
        show(m_errMessage, 30);
        // Runs after the message has been shown and logged; the judge still returns false
        // afterwards, so the caller's continuation is told too.
        if (m_env.endForWrongVersion) m_env.endForWrongVersion();
        break;
    case 5: m_errMessage = "考生未取号不能登录"; break;
    default: m_errMessage = "通讯协议解析失败！"; break;
    }
    debug("TLoginCtrl.ServerVerifyStudentNo out  ");
    return ok;
}

void TLoginCtrl::Login(const std::string& strStudentNo, const std::string& /*strPwd*/, int iLoginType,
                       std::function<void(bool ok)> done) {
    TLoginGlobals& g = m_results;
    // Zero means not yet set. Later attempts send the tick of the first one, so repeated logins in
    // this run carry the same request time.
    if (g.qx_iLoginReqTime == 0) g.qx_iLoginReqTime = clock().TickCount();
    auto send = [this, strStudentNo, iLoginType] {
        try {
            if (m_env.dm) m_env.dm->DeletePack(104);
            if (m_env.protocol)
                m_env.protocol->Send_CMD_504(strStudentNo, m_results.qx_iLoginReqTime, iLoginType);
            // An exception while sending is shown by loginFailed and turned into false, so
            // request() answers at once and stores no pending entry.
            return true;
        } catch (const std::exception& e) {
            loginFailed(e);
            return false;
        }
    };
    request(
        104, strStudentNo + '\n' + std::to_string(iLoginType), send,
        [this, strStudentNo, iLoginType](const TStringDict* r) {
            if (!r) {
                m_errMessage = "请求登录超时！";
                return false;
            }
            // Exceptions are stopped here because the judge runs inside settle(): one escaping
            // would skip the waiting continuations and the held questions.
            try {
                return judgeLogin(strStudentNo, iLoginType, TStringDict(*r));
            } catch (const std::exception& e) {
                loginFailed(e);
                return false;
            }
        },
        std::move(done));
}

void TLoginCtrl::loginFailed(const std::exception& e) {
    const std::string text = std::string("请求登录异常：") + e.what();
    presenter().ShowMessageBox(text, "提示", TMsgIcon::Information);
    error(text);
}

// Codes 1 and 12 are successes, 12 being a local restore, and fill the record, the session and the
// login remark. The other codes become a reason text. A success code without an examinee record
// falls through to the switch and ends as a protocol error.
bool TLoginCtrl::judgeLogin(const std::string& strStudentNo, int iLoginType, const TStringDict& reply) {
    TLoginGlobals& g = m_results;
    TSessionState& ss = s();
    const int nLogin = intValue(reply, "login", -1);
    TStuExamInfo* stu = ss.g_StuExamInfo.get();
    if ((nLogin == 1 || nLogin == 12) && stu) {
        stu->KSMode = stu->KSMode0 = StrToIntDef(value(reply, "ksmode"), 0);
        ss.G_bResumeExam = stu->KSMode == 1 || stu->KSMode == 2;
        ss.G_bLastGroupIdOnBreak = ss.G_bResumeExam;
        // Anything but "0" counts as examined, an absent field included.
        ss.qx_bExamed = value(reply, "ExamFlag") != "0";
        // For login type 0 the same field also carries the time left, which must be stored before
        // LeftTime1() is tested below.
        if (iLoginType == 0) stu->Set_LeftTime1(StrToIntDef(value(reply, "ExamFlag"), 0));
        stu->DeviceID = value(reply, "device");
        stu->ReExamPwd = value(reply, "reexampass");
        stu->EPaperID = value(reply, "EPaperID");
        stu->ExamLength = StrToIntDef(value(reply, "ExamLength"), 0);
        // Mode 7 keeps the time left even when it is zero; otherwise a value of at least 1 is
        // needed. Failing that the full length applies, multiplied by 60: an ExamLength of 90
        // gives 5400.
        if (stu->KSMode0 == 7 || stu->LeftTime1() >= 1) stu->Set_LeftTime(stu->LeftTime1());
        else stu->Set_LeftTime(stu->ExamLength * 60);
        ss.G_LocalIP = value(reply, "ExamIP");
        // The error log is used here, and for the success line further down, as a plain record;
        // neither means that something failed.
        error("ResetDelTime：" + value(reply, "ResetDelTime"));
        ss.G_ResetDelTime = static_cast<int>(StrToInt64Def(value(reply, "ResetDelTime"), 0));
        // Without the field the session keeps its earlier login time; with an unreadable one it is
        // set to 0.
        if (reply.count("LoginTime")) {
            // A number no date can be is refused, not turned into late seconds.
            const auto loginTime = tryStrToDateTimeValue(value(reply, "LoginTime"));
            if (!loginTime) error("LoginTime 无法识别或超出范围：" + value(reply, "LoginTime"));
            ss.G_LoginTime = loginTime.value_or(0);
        }
        const int tactic = StrToIntDef(value(reply, "tactic"), 0);
        std::string moduleId = value(reply, "moduleid");
        // A blank module id is replaced before it reaches the paper-building settings and the log
        // line.
        if (Trim(moduleId).empty()) moduleId = "0";
        const std::string moduleName = value(reply, "ModuleName");
        // The invigilator password arrives enciphered; it is kept in the record and never logged.
        int32_t err = 0;
        IEncryptFactory* enc = m_env.encrypt;
        stu->jkypwd =
            enc ? enc->Decrypt(2, value(reply, "jkypwd"), m_env.invigilatorPasswordKey, err) : std::string();
        // Takes the module from this reply together with the pair already in the record, which
        // judgeVerify filled from the subject.
        ss.g_LocalParam.SetBuildPaperTactic(tactic, moduleId, moduleName, {stu->ModuleID, stu->ModuleName});
        if (m_env.link) {
            // Must come before the OrderID test below, since this call is where the examinee's
            // subject order is read.
            m_env.link->GetStuOrderIDInfo();
            m_env.link->GetSysSet();
        }
        // From the second subject on, the value taken from the reply is dropped.
        if (stu->OrderID >= 2) ss.G_ResetDelTime = 0;
        char buf[64];
        std::snprintf(buf, sizeof buf, "LTP%d MID", iLoginType);
        debug(std::string(buf) + stu->ModuleID + " OID" + std::to_string(stu->OrderID) + " " + moduleId +
              "=" + moduleName);
        if (m_env.link) m_env.link->SaveDeviceID(stu->DeviceID);
        // Set before the remark is chosen, because the remark depends on it.
        stu->bLocalRestore = nLogin == 12;
        // Login type 1 takes precedence over a resumed exam. Modes 0 and 3 count as a fresh start
        // unless this is a local restore: mode 0 with code 1 clears the remark, mode 0 with code
        // 12 marks a resumption.
        if (iLoginType == 1) g.qx_sLoginInfo = "下一科目";
        else if ((stu->KSMode != 0 && stu->KSMode != 3) || stu->bLocalRestore) g.qx_sLoginInfo = "断点续考";
        else g.qx_sLoginInfo.clear();
        error((nLogin == 1 ? "登录成功: " : "登录成功(本地恢复）: ") + strStudentNo);
        return true;
    }
    switch (nLogin) {
    case 0: m_errMessage = "非本场次考生"; break;
    case 2: m_errMessage = "未开启登录"; break;
    case 3:
        // G_LocalIP is the address a successful login stored from ExamIP; it decides whether the
        // earlier login is reported as made here or on another machine.
        if (value(reply, "loginip") == ss.G_LocalIP)
            m_errMessage = "不能重复登录。\r\n考生之前已在本机登录，请联系监考人员处理。";
        else m_errMessage = "不能重复登录,该考生已在别的机器登录，IP为：" + value(reply, "loginip");
        break;
    case 4: m_errMessage = "登录人数超限"; break;
    case 5: m_errMessage = "帐户已被锁定"; break;
    case 6: m_errMessage = "超出登录许可时间"; break;
    case 7: m_errMessage = "已交卷，不能重复考试"; break;
    case 8: m_errMessage = fmt("请在机位号为%s的电脑上登录!", value(reply, "MachineNo")); break;
    case 9: m_errMessage = "请先签到"; break;
    case 10: m_errMessage = "您已被登记为缺考，不能登录，请联系监考老师处理。"; break;
    case 11: m_errMessage = "请求登录失败，请重试。"; break;
    case 13: m_errMessage = "单机作答，不能登录。"; break;
    default: m_errMessage = "通讯协议解析失败！"; break;
    }
    error(m_errMessage);
    error("登录失败：strStudentNo:" + strStudentNo + " DeviceID:" + value(reply, "device") +
          " nLogin:" + std::to_string(nLogin));
    return false;
}

void TLoginCtrl::Logout(std::function<void(bool ok)> done) {
    // A failure reason of an earlier call must not reach the caller of this one.
    m_errMessage.clear();
    auto send = [this] {
        // A stale reply of an earlier sign-out must not answer this one.
        if (m_env.dm) m_env.dm->DeletePack(106);
        TStuExamInfo* stu = s().g_StuExamInfo.get();
        if (m_env.protocol && stu) m_env.protocol->Send_CMD_506(stu->StundentNo, stu->DeviceID);
        return true;
    };
    // The empty key makes all sign-outs the same question, so a second one asked while the first
    // is pending joins it.
    request(
        106, std::string(), send,
        [this](const TStringDict* r) {
            if (!r) {
                m_errMessage = "请求注销超时！";
                return false;
            }
            // Just 1 counts as signed out. A missing or unknown code is a failure for which no
            // reason text is set.
            switch (intValue(*r, "logout", -1)) {
            case 1: return true;
            case 0: m_errMessage = "非本场次考生"; return false;
            default: return false;
            }
        },
        std::move(done));
}

// Makes sure a record exists, then takes one of three sources: fixed values without a room link,
// the database row, or the transfer data of the server check. The record's fields are filled just
// on the paths that return 0.
int TLoginCtrl::LocalVerifyStudentNo(const std::string& strStudentNo, const std::string& strCertNo,
                                     int iPhotoCheck) {
    TSessionState& ss = s();
    if (!ss.g_StuExamInfo) ss.g_StuExamInfo = std::make_shared<TStuExamInfo>();
    TStuExamInfo& stu = *ss.g_StuExamInfo;
    // Without a room link there is nothing to check against: any numbers are accepted and the
    // record gets placeholder details.
    if (!way().RoomLink()) {
        stu.PermitCardID = stu.StundentNo = strStudentNo;
        stu.Sex = "X";
        stu.StuName = "XXX";
        stu.SchoolName.clear();
        stu.Grade.clear();
        stu.ClassName.clear();
        stu.TeacherName.clear();
        stu.TKHashCode.clear();
        stu.Pwd = "573";
        stu.ModuleName = "XX专业知识与实务（初级）";
        stu.Seat = "111";
        stu.CertificateName = "身份证";
        stu.CertificateNo = strCertNo;
        stu.TKNo = 0;
        return 0;
    }
    std::shared_ptr<IBAL> bal = m_env.link ? m_env.link->KwBal() : nullptr;
    IBAL::DataSet ds;
    try {
        if (bal) ds = bal->KW_GetStudentInfo(strStudentNo, "*");
    } catch (const std::exception& e) {
        error(std::string("KW_GetStudentInfo: ") + e.what());
    }
    // No link, no database, a failed query and an exception all arrive here as an empty data set
    // and give 3, as distinct from a query that found no row.
    if (!ds) {
        presenter().ShowMessageBox("打开业务接口失败！", "提示", TMsgIcon::Information);
        return 3;
    }
    if (ds->RecordCount() > 0) {
        ds->First();
        auto f = [&](const char* name) { return ds->FieldByName(name).AsString(); };
        // Compared without regard to case, and before any field is copied, so a refused examinee
        // leaves the record as it was.
        if (UpperCase(f("PermitCardID")) != UpperCase(strStudentNo)) return 2;
        // The automatic test mode enters real numbers: it is checked like everyone else.
        if (iPhotoCheck == 0 && UpperCase(f("CertificateNo")) != UpperCase(strCertNo)) return 1;
        stu.PermitCardID = f("PermitCardID");
        stu.StundentNo = f("StudentNo");
        stu.Sex = f("Sex");
        stu.StuName = f("StuName");
        stu.SchoolName = f("SchoolName");
        stu.Grade = f("Grade");
        stu.ClassName = f("ClassName");
        stu.Pwd = f("pwd");
        stu.ModuleID = f("ModuleID");
        stu.ModuleName = f("ModuleName");
        stu.Seat = f("seat");
        stu.TeacherName = f("TeacherName");
        stu.CertificateName = f("CertificateName");
        stu.CertificateNo = f("CertificateNo");
        stu.TKNo = StrToIntDef(f("TKNo"), 0);
        stu.TKHashCode = f("TKHashCode");
        return 0;
    }
    // Reached when the database has no row. An examinee moved from another room is accepted on the
    // data judgeVerify stored, so the server check must have come first.
    if (!stu.ChangeKCHInfo.empty()) {
        stu.ExtractChangeKCHInfo();
        stu.CertificateNo = stu.Pwd;
        stu.TKNo = 0;
        stu.TKHashCode.clear();
        stu.PermitCardID = stu.StundentNo = strStudentNo;
        return 0;
    }
    return 2;
}

bool QX_FindAutoLoginExaminee(IBAL* bal, const std::string& mockStuNo, const std::string& machineNo, int kcId,
                              std::string& permitCardId, std::string& certificateNo, std::string& error) {
    error.clear();
    if (!bal) {
        error = "自动登录出错：访问考务数据库失败";
        return false;
    }
    // Database exceptions become a false result with text, so the automatic login gets them the
    // same way as a missing record.
    try {
        IBAL::DataSet ds;
        if (!mockStuNo.empty()) {
            // One quoted item; a quote inside is doubled so the number stays one value.
            std::string quoted = "'";
            // For example a'b becomes 'a''b' once the closing quote is added in the call below.
            for (char c : mockStuNo) quoted += c == '\'' ? std::string("''") : std::string(1, c);
            ds = bal->KW_GetStuInfo(quoted + "'");
        } else {
            ds = bal->KW_GetStudentInfoKCBySeatNo(machineNo, std::to_string(kcId));
        }
        if (!ds) {
            error = "自动登录出错：访问考务数据库失败2";
            return false;
        }
        if (ds->RecordCount() == 0) {
            error = "自动登录出错：找不到考生记录：场次=" + std::to_string(kcId) + " 座位号=" + machineNo;
            return false;
        }
        // The numbers are written after a row has been found; on the earlier returns the caller's
        // strings stay untouched.
        ds->First();
        permitCardId = ds->FieldByName("PermitCardID").AsString();
        certificateNo = ds->FieldByName("certificateNo").AsString();
        return true;
    } catch (const std::exception& e) {
        error = std::string("自动登录出错：") + e.what();
        return false;
    }
}

}  // namespace qx

/*
 * Turns a request for extra seconds into a capped grant and later adds that grant to the running
 * clocks. OnPush and OnStandAloneRequest check the request, store it in state, have ActualAddTime
 * limit it and set iQX_AddTimeFlag to 1. ApplyPending then hands it to ApplyGrant, which caps it
 * again, moves the clocks and sets the flag to 2. ApplyUnlockGrant skips the flag test, so its
 * caller must fill the request, code and seconds in state first. Only the push path sends a
 * report.
 */
#include "session/commands/add_time.h"

#include <algorithm>
#include <cstdio>

#include "base/strings.h"
#include "model/exam/stu_exam_info.h"

namespace qx {

// Draws below 100000 are shifted up rather than padded, so the text has six digits without a
// leading zero: 42 becomes "100042".
std::string MakeVerifyCode(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 999999);
    int n = pick(rng);
    if (n < 100000) n += 100000;
    return std::to_string(n);
}

// Null when there is no part clock, parts have no limits of their own, or no part is current. A
// non-null result therefore proves m_parts is set, and callers dereference it on that ground.
TPartTimes* TAddTimeCommands::LimitedPart() const {
    return m_parts && m_parts->partsTimeLimited ? m_parts->current : nullptr;
}

void TAddTimeCommands::Report() {
    state.sQX_VerifyCode = MakeVerifyCode(m_rng);
    m_host.Send521(state.sQX_VerifyCode, state.sQX_AddTimeCode, state.iQX_AddTime2, m_info.LeftTime());
    // Copied after the send, so the previous report's code stays here until Send521 returns.
    state.sQX_VerifyCode1 = state.sQX_VerifyCode;
}

void TAddTimeCommands::OnPush(const std::string& stuNo, int seconds, const std::string& code) {
    const char* no = m_info.StundentNo.c_str();
    if (!SameText(Trim(stuNo), Trim(m_info.StundentNo))) {
        m_host.Log(lt_Error, Format("补时失败：非当前考生 %s ", stuNo.c_str()));
        return;
    }
    if (!m_host.Answering()) {
        m_host.Log(lt_Debug, "考生不在考试中，不能补时 out ");
        return;
    }
    if (seconds <= 0) {
        m_host.Log(lt_Error, "补时失败：补时参数不正确 ");
        return;
    }
    auto& s = state;
    // Only an applied grant gives way to a new code. After "A" is applied, "B" resets the flag and
    // is granted below, while a second "A" keeps flag 2 and is just reported.
    if (s.bAddTimeMulti && s.iQX_AddTimeFlag == 2 && code != s.sQX_AddTimeCode1) {
        m_host.Log(lt_Debug, Format("考生 %s 再次补时 %d 秒 开始", no, seconds));
        s.iQX_AddTimeFlag = 0;
        s.sQX_AddTimeCode1.clear();
        s.iQX_AddTime1 = 0;
        s.iQX_AddTime2 = 0;
    }
    if (s.iQX_AddTimeFlag > 0) {
        // A grant is waiting or applied: its code is reported again, anything else waits its turn.
        // The waiting grant's request and code stay as they are.
        if (code == s.sQX_AddTimeCode1) {
            m_host.Log(lt_Debug, Format("考生 %s 之前已补时 %d 秒", no, s.iQX_AddTime2));
            Report();
        }
        return;
    }
    // The order matters: ActualAddTime reads iQX_AddTime, and Report sends the code and
    // iQX_AddTime2. The flag is set even when the caps leave 0 seconds, so that request is
    // answered too.
    s.iQX_AddTime = seconds;
    s.sQX_AddTimeCode = code;
    s.iQX_AddTime2 = ActualAddTime();
    s.iQX_AddTimeFlag = 1;
    Report();
    m_host.ShowMsg(Format("您已补时%d秒。", s.iQX_AddTime2), 60);
}

// Only logs the outcome; a mismatch neither resends the report nor withdraws the grant.
void TAddTimeCommands::OnAck(bool matched, const std::string& received, const std::string& sent) {
    const char* no = m_info.StundentNo.c_str();
    if (matched) m_host.Log(lt_Debug, Format("考生 %s 补时确认成功。", no));
    else m_host.Log(lt_Debug, Format("考生 %s 补时确认失败。（%s<>%s）", no, sent.c_str(), received.c_str()));
}

void TAddTimeCommands::OnStandAlone(std::optional<int> seconds) {
    OnStandAloneRequest([seconds] { return seconds; });
}

void TAddTimeCommands::OnStandAloneRequest(const std::function<std::optional<int>()>& dialog) {
    const char* no = m_info.PermitCardID.c_str();
    if (!m_host.Answering()) {
        m_host.Log(lt_Debug, "考生不在考试中，不能补时 out ");
        return;
    }
    m_host.Log(lt_Debug, Format("考生 %s 单机考试请求补时。", no));
    // An empty function counts as a cancelled dialog.
    const std::optional<int> seconds = dialog ? dialog() : std::nullopt;
    if (!seconds) {
        m_host.Log(lt_Debug, Format("考生 %s 单机考试取消请求补时。", no));
        return;
    }
    auto& s = state;
    // Every stand-alone request carries the same code, so the record of the last applied one is
    // cleared. Seconds are not checked for sign here; a negative entry ends as a grant of 0.
    s.sQX_AddTimeCode1.clear();
    s.iQX_AddTime1 = 0;
    s.sQX_AddTimeCode = kStandAloneCode;
    s.iQX_AddTime = *seconds;
    m_host.Log(lt_Debug, Format("考生 %s 单机考试开始补时%d秒。", no, *seconds));
    s.iQX_AddTime2 = ActualAddTime();
    s.iQX_AddTimeFlag = 1;
}

// Takes the smallest of the request and the room left under each limit, changing no state. With a
// 120-minute exam (7200 s) and 6900 s left, 600 asked becomes 300; a limited 60-minute part with
// 3400 s left lowers it to 200.
int TAddTimeCommands::ActualAddTime() {
    const char* no = m_info.StundentNo.c_str();
    const int asked = state.iQX_AddTime;
    int a = asked;
    const int examTotal = m_info.ExamLength * 60;
    const int examRoom = examTotal - m_info.LeftTime();
    a = std::min(a, examRoom);
    m_host.Log(lt_Debug,
               Format("\r\n考生 %s 请求补时 %d 秒 考试总时长 %d 秒 剩余作答时间 %d 秒 可最多补时 %d 秒", no,
                      asked, examTotal, m_info.LeftTime(), examRoom));
    if (TPartTimes* part = LimitedPart()) {
        const int partTotal = part->ExamTimeMax * 60;
        // The current part's remaining seconds are kept in the part clock, not in the part's own
        // Examlefttime.
        const int partRoom = partTotal - m_parts->gpCurrentLeftTime;
        a = std::min(a, partRoom);
        m_host.Log(lt_Debug, Format("\r\n考生 %s 请求补时 %d 秒 分组 %s 分组总时长 %d 秒 分组剩余作答时间 %d "
                                    "秒 分组可最多补时 %d 秒",
                                    no, asked, Trim(part->title).c_str(), partTotal,
                                    m_parts->gpCurrentLeftTime, partRoom));
    }
    if (multiModule) {
        const int subjectTotal = m_info.ExamLength2 * 60;
        const int subjectRoom = subjectTotal - m_info.LeftTime2();
        a = std::min(a, subjectRoom);
        m_host.Log(lt_Debug,
                   Format("\r\n考生 %s 请求补时 %d 秒 当前科目 %d 当前科目总时长 %d 秒 当前科目剩余作答时间 "
                          "%d 秒 当前科目可最多补时 %d 秒",
                          no, asked, m_info.OrderID, subjectTotal, m_info.LeftTime2(), subjectRoom));
    }
    // Must follow the caps, since a remaining time above its total makes the room negative.
    a = std::max(a, 0);  // added time never takes time away
    m_host.Log(lt_Debug, Format("\r\n考生 %s 请求补时 %d 秒 实际补时 %d 秒", no, asked, a));
    return a;
}

void TAddTimeCommands::ApplyPending(bool reportState) {
    // ApplyGrant sets the flag to 2, so later ticks do not add the same grant again.
    if (state.iQX_AddTimeFlag == 1) ApplyGrant(nullptr, {}, reportState);
}

void TAddTimeCommands::ApplyUnlockGrant(TPartTimes* unlocked, const std::string& name) {
    // Without part limits the unlocked part is dropped and only the exam gains time.
    ApplyGrant(m_parts && m_parts->partsTimeLimited ? unlocked : nullptr, name);
}

void TAddTimeCommands::ApplyGrant(TPartTimes* unlocked, const std::string& unlockedName, bool reportState) {
    auto& s = state;
    const char* no = m_info.StundentNo.c_str();
    // Remembering the applied code lets OnPush recognise a repeat of it.
    s.iQX_AddTime1 = s.iQX_AddTime;
    s.sQX_AddTimeCode1 = s.sQX_AddTimeCode;

    int add = s.iQX_AddTime2;
    const int examTotal = m_info.ExamLength * 60;
    // Capped again because the time left may have changed since the grant was computed: 300
    // granted shrinks to 100 if 7100 of 7200 s are left by now.
    add = std::min(add, examTotal - m_info.LeftTime());
    // The part cap comes first, so the exam and the part gain the same seconds. An unlock grant
    // goes to the unlocked part, any other to the current part.
    TPartTimes* part = unlocked ? unlocked : LimitedPart();
    const int partBefore = unlocked ? unlocked->Examlefttime : (part ? m_parts->gpCurrentLeftTime : 0);
    if (part) add = std::min(add, part->ExamTimeMax * 60 - partBefore);
    add = std::max(add, 0);
    // Written back so that later reports, and callers reading state, see the seconds really added.
    s.iQX_AddTime2 = add;

    const int before = m_info.LeftTime();
    m_info.Set_LeftTime0(before + add);
    // Accumulates over grants: 300 and then 120 give 420.
    m_info.Set_AddTime(m_info.AddTime() + add);
    const int after = m_info.LeftTime();
    s.iQX_AddTimeFlag = 2;
    if (reportState) m_host.SendStuState();
    m_host.AddEventRecord(67, Format("请求补时%d秒实际补时%d秒", s.iQX_AddTime, add), m_clock.Now());
    m_host.Log(lt_Debug, Format("考生 %s 请求补时%d秒。补时前剩余时间%d，补时后剩余时间%d，实际补时%d秒", no,
                                s.iQX_AddTime, before, after, add));
    m_host.GrantApplied(s.iQX_AddTime, before, after, add);
    if (unlocked) {
        unlocked->Examlefttime = partBefore + add;
        // Keeps used plus left equal to the part's total: 1800 s with 600 left and 300 added gives
        // 900 left, 900 used.
        unlocked->examUseTime = unlocked->ExamTimeMax * 60 - unlocked->Examlefttime;
        m_host.AddEventRecord(67, Format("分组“%s”实际补时%d秒", unlockedName.c_str(), add), m_clock.Now());
        m_host.Log(
            lt_Debug,
            Format(
                "考生 %s 分组%s 请求补时%d秒。补时前分组剩余时间%d，补时后分组剩余时间%d，分组实际补时%d秒",
                no, unlockedName.c_str(), s.iQX_AddTime, partBefore, unlocked->Examlefttime, add));
    } else if (part) {
        // Here only the running part clock moves; the part's stored times are not touched.
        m_parts->gpCurrentLeftTime += add;
        const std::string name = Trim(part->title);
        m_host.AddEventRecord(67, Format("分组“%s”实际补时%d秒", name.c_str(), add), m_clock.Now());
        m_host.Log(
            lt_Debug,
            Format(
                "考生 %s 分组%s 请求补时%d秒。补时前分组剩余时间%d，补时后分组剩余时间%d，分组实际补时%d秒",
                no, m_parts->QuotedTitle().c_str(), s.iQX_AddTime, partBefore, m_parts->gpCurrentLeftTime,
                add));
    }
}

}  // namespace qx

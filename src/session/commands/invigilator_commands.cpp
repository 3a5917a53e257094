#include "session/commands/invigilator_commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "base/convert.h"
#include "base/strings.h"
#include "model/exam/stu_exam_info.h"

namespace qx {

// The rollback's reply 521 with a new check code; the code entered is kept for the record.
void TInvigilatorCommands::sendRollbackReply(const std::string& code, int added) {
    auto& s = m_addTime.state;
    const std::string v = NewVerifyCode();
    s.sQX_AddTimeCode = code;
    m_ctx.Send521(v, code, added, m_ctx.Info().LeftTime());
    s.sQX_VerifyCode1 = v;
}

std::string TInvigilatorCommands::NewVerifyCode() {
    m_addTime.state.sQX_VerifyCode = MakeVerifyCode(m_rng);
    return m_addTime.state.sQX_VerifyCode;
}

void TInvigilatorCommands::OnHandPaperCommand(THandPaperCommand msg, bool pushed304) {
    if (m_ctx.HandedIn()) {
        // The paper went in with an end before this one: the hand-in says so and keeps its type.
        m_ctx.HandPaper();
        return;
    }
    if (msg == kEndOfExam) {
        m_ctx.SetHandPaperType(5);
        m_ctx.HandPaper();
        return;
    }
    if (!pushed304) return;
    if (!m_ctx.WaitForSave(kSaveWaitMs)) {
        const bool qz = msg == kCollectQZ;
        m_ctx.ShowInfoBox("提示", qz ? "上次保存操作未完成，无法执行监考端收卷命令，请与监考老师联系！"
                                     : "上次保存操作未完成，无法执行统一收卷命令，请与监考老师联系！");
        m_ctx.Log(lt_Error, qz ? "上次保存操作未完成，无法执行监考端收卷命令！"
                               : "上次保存操作未完成，无法执行统一收卷命令！");
        return;
    }
    if (m_ctx.DoingHandPaper()) {
        m_ctx.Log(lt_Error, "正在执行收卷操作，放弃统一收卷命令！");
        return;
    }
    if (msg == kCollectTY) {
        if (!m_ctx.StartedAnswering()) {
            m_ctx.Log(lt_Error, "未进入作答界面，放弃统一收卷命令！");
            return;
        }
        m_ctx.Log(lt_Debug, "统一收卷");
    }
    m_ctx.SetHandPaperType(msg == kCollectTY ? 3 : msg == kCollectWB ? 4 : 5);
    m_ctx.HandPaper();
}

int TInvigilatorCommands::GroupUnlockActualAddTime(const TUnlock& u) {
    TStuExamInfo& info = m_ctx.Info();
    const char* no = info.StundentNo.c_str();
    const int asked = u.seconds;
    try {
        int a = asked;
        const int examTotal = info.ExamLength * 60;
        const int examRoom = examTotal - info.LeftTime();
        a = std::min(a, examRoom);
        m_ctx.Log(
            lt_Debug,
            Format("\r\n考生 %s 部分解锁请求补时 %d 秒 考试总时长 %d 秒 剩余作答时间 %d 秒 可最多补时 %d 秒",
                   no, asked, examTotal, info.LeftTime(), examRoom));
        if (TPartTimes* part = m_ctx.Part(u.groupId); part && part->ExamTimeMax > 0) {
            const int partTotal = part->ExamTimeMax * 60;
            const int partRoom = partTotal - part->Examlefttime;
            a = std::min(a, partRoom);
            m_ctx.Log(lt_Debug,
                      Format("\r\n考生 %s 部分解锁请求补时 %d 秒 分组 %d 分组总时长 %d 秒 分组剩余作答时间 "
                             "%d 秒 分组可最多补时 %d 秒",
                             no, asked, u.groupId, partTotal, part->Examlefttime, partRoom));
        }
        a = std::max(a, 0);
        m_ctx.Log(lt_Debug, Format("\r\n考生 %s 部分解锁请求补时 %d 秒 实际补时 %d 秒", no, asked, a));
        return a;
    } catch (const std::exception& e) {
        m_ctx.Log(lt_Error, Format("\r\n考生 %s 部分解锁请求补时 %d 秒 出错：%s", no, asked, e.what()));
        return -1;
    }
}

void TInvigilatorCommands::OnGroupUnlockAck(bool matched, const std::string& received,
                                            const std::string& sent) {
    const char* no = m_ctx.Info().StundentNo.c_str();
    if (matched) m_ctx.Log(lt_Debug, Format("考生 %s 部分解锁确认成功。", no));
    else
        m_ctx.Log(lt_Debug,
                  Format("考生 %s 部分解锁确认失败。（%s<>%s）", no, sent.c_str(), received.c_str()));
}

// ---- commands in arrival order ----

bool TInvigilatorCommands::Enqueue(TQueued q) {
    const size_t bound = kMaxWaitingCommands + (q.kind == TQueued::kAlone ? kMaxWaitingAlone : 0);
    if (m_queue.size() < bound) {
        if (m_refused > 0)
            m_ctx.Log(lt_Error, Format("监考命令队列有空位了：此前忽略 %llu 条命令",
                                       static_cast<unsigned long long>(std::exchange(m_refused, 0))));
        m_queue.push_back(std::move(q));
        return true;
    }
    // One line for the first and then one for every thousand: a flood does not flood the log.
    if (++m_refused == 1 || m_refused % 1000 == 0)
        m_ctx.Log(lt_Error, Format("监考命令忽略：已有 %zu 条命令等待执行（已忽略 %llu 条）", m_queue.size(),
                                   static_cast<unsigned long long>(m_refused)));
    return false;
}

void TInvigilatorCommands::Submit(std::function<void()> command, bool showsLockScreen) {
    TQueued q;
    q.run = std::move(command);
    q.lockScreen = showsLockScreen;
    if (Enqueue(std::move(q))) Drain();
}

void TInvigilatorCommands::SubmitAlone(std::function<void()> command) {
    TQueued q;
    q.kind = TQueued::kAlone;
    q.run = std::move(command);
    if (Enqueue(std::move(q))) Drain();
}

void TInvigilatorCommands::SubmitAddTime(const std::string& stuNo, int seconds, const std::string& code) {
    if (WaitingAddTimes() >= kMaxWaitingAddTimes) {
        m_ctx.Log(lt_Error, Format("补时 %d 秒（补时验证码 %s）忽略：已有 %zu 个补时等待生效", seconds,
                                   code.c_str(), WaitingAddTimes()));
        return;
    }
    TQueued q;
    q.kind = TQueued::kAddTime;
    q.stuNo = stuNo;
    q.unlock.seconds = seconds;
    q.unlock.code = code;
    if (!Enqueue(std::move(q))) return;
    ++m_heldAddTimes;
    Drain();
}

void TInvigilatorCommands::OnGroupUnlock(int groupId, const std::string& groupName, int seconds,
                                         const std::string& code) {
    TQueued q;
    q.kind = TQueued::kUnlock;
    q.unlock = {groupId, groupName, seconds, code};
    if (Enqueue(std::move(q))) Drain();
}

void TInvigilatorCommands::SubmitLift(const std::string& stuNo) {
    auto lift = [this, stuNo] { OnRefresh(6, std::string(), stuNo); };
    // The client ends: a lock screen showing still goes, nothing else is obeyed.
    if (m_clientEnds) {
        if (NamesThisExaminee(stuNo) && m_ctx.CloseLockScreen())
            m_ctx.Log(lt_Debug, Format("当前考生 %s 考生端取消锁屏。", m_ctx.Info().StundentNo.c_str()));
        return;
    }
    // Obeyed at once, whatever is in hand (a hand-in, an unlock waiting for the clock): nothing
    // keeps the examinee behind a lock screen the invigilator lifted.
    const bool held = !m_queue.empty() || m_unlock || m_alone || m_clientEnds;
    const bool lockWaits =
        std::any_of(m_queue.begin(), m_queue.end(), [](const TQueued& q) { return q.lockScreen; });
    if (!held || !lockWaits || !NamesThisExaminee(stuNo)) {
        lift();
        return;
    }
    // A lock screen a command still waiting will show is lifted in its turn; one showing now, at once.
    if (m_ctx.CloseLockScreen())
        m_ctx.Log(lt_Debug, Format("当前考生 %s 考生端取消锁屏。", m_ctx.Info().StundentNo.c_str()));
    Submit(std::move(lift));
}

// Runs the commands from the front while none waits for the exam clock. A command that opens a
// modal window (the lock screen) lets the commands arriving meanwhile run from inside it, so the
// invigilator can still lift the lock screen it opened. Commands arriving while one submitted
// alone runs wait for it: the loop that ran it carries on with them once it is over. An added
// time while a grant waits for the clock goes apart to wait for the tick, holding nothing up.
// While the client ends (its notice shows for a few seconds) only what answers the invigilator
// is obeyed, also from inside the command that ends it: nothing sent before the end goes
// unanswered, and nothing else covers the ending notice.
bool TInvigilatorCommands::AnswersOnly(const TQueued& q) const {
    // A refresh other than a state report is refused by OnRefresh itself while the client ends.
    return q.kind == TQueued::kAddTime || q.kind == TQueued::kOther;
}

void TInvigilatorCommands::Drain() {
    while (!m_queue.empty() && !m_unlock && (!m_alone || m_clientEnds)) {
        TQueued q = std::move(m_queue.front());
        m_queue.pop_front();
        if (q.kind == TQueued::kAddTime) --m_heldAddTimes;
        if (m_clientEnds && !AnswersOnly(q)) {
            m_ctx.Log(lt_Debug, "考生端即将退出，监考命令不再执行");
            continue;
        }
        if (q.kind == TQueued::kAddTime && (m_addTime.state.iQX_AddTimeFlag == 1 || !m_addTimes.empty())) {
            m_ctx.Log(lt_Debug, Format("补时 %d 秒（补时验证码 %s）等待上一次补时生效", q.unlock.seconds,
                                       q.unlock.code.c_str()));
            // One bound for all of them: the tick that applies them outdates it. The notices of
            // the commands after them wait behind a place kept for theirs, so the examinee reads
            // them in arrival order.
            if (m_addTimes.empty()) {
                ArmWaitBound();
                m_noticeWait = m_ctx.OpenNoticeWait("added times waiting for the exam clock");
            }
            m_addTimes.push_back(std::move(q));
            continue;
        }
        try {
            switch (q.kind) {
            case TQueued::kOther: q.run(); break;
            case TQueued::kAlone: {
                ApplyWaitingGrants();
                m_alone = true;
                struct TOver {
                    bool& alone;
                    ~TOver() { alone = false; }
                } over{m_alone};
                q.run();
                break;
            }
            case TQueued::kAddTime:
                m_ctx.BeforeGrant();
                m_addTime.OnPush(q.stuNo, q.unlock.seconds, q.unlock.code);
                break;
            case TQueued::kUnlock: BeginUnlock(std::move(q.unlock)); break;
            }
        } catch (const std::exception& e) {
            // One command failing leaves the ones behind it to be obeyed.
            m_ctx.Log(lt_Error, std::string("监考命令执行出错：") + e.what());
        }
    }
}

void TInvigilatorCommands::ApplyGrants() {
    if (m_addTimes.empty()) {
        m_addTime.ApplyPending();
        return;
    }
    // Each grant is reported with its own 521; the examinee's state, which each report writes to
    // disk, is reported once after all of them. Their notices take the place kept for them, in
    // front of the notices of the commands obeyed while they waited.
    m_ctx.CloseNoticeWait(std::exchange(m_noticeWait, 0), [this] {
        m_addTime.ApplyPending(false);
        while (!m_addTimes.empty()) {
            const TQueued q = std::move(m_addTimes.front());
            m_addTimes.pop_front();
            try {
                // Granted and reported, then applied at once: this is the clock's turn for it.
                m_addTime.OnPush(q.stuNo, q.unlock.seconds, q.unlock.code);
                m_addTime.ApplyPending(false);
            } catch (const std::exception& e) {
                m_ctx.Log(lt_Error, std::string("监考命令执行出错：") + e.what());
            }
        }
        m_ctx.SendStuState();
    });
}

void TInvigilatorCommands::Notify(const std::string& text, int countdown) { m_ctx.ShowMsg(text, countdown); }

void TInvigilatorCommands::ApplyWaitingGrants() {
    if (m_addTime.state.iQX_AddTimeFlag != 1 && m_addTimes.empty()) return;
    // The added times came before the command: they are answered and count before it runs.
    m_ctx.BeforeGrant();
    ApplyGrants();
}

void TInvigilatorCommands::ArmWaitBound() {
    const uint64_t generation = ++m_waitGeneration;
    m_ctx.After(kUnlockWaitMs, [this, generation] { WaitTimedOut(generation); });
}

void TInvigilatorCommands::WaitTimedOut(uint64_t generation) {
    if (generation != m_waitGeneration) return;
    ++m_waitGeneration;
    if (m_unlock) {
        const TUnlock u = *m_unlock;
        m_unlock.reset();
        iQX_GrpUnlockFlag = 0;
        m_ctx.Log(lt_Error, Format("部分解锁超时：考试时钟 %d 毫秒内未执行解锁", kUnlockWaitMs));
        FinishUnlock(u, 0, 0);
    }
    // The grants were reported: they are applied now rather than held for a clock standing still.
    ApplyWaitingGrants();
    Drain();
}

void TInvigilatorCommands::OnClockTick() {
    // The grants that wait came before anything held in the queue.
    ApplyGrants();
    if (m_unlock) CarryOutUnlock();
    ++m_waitGeneration;
    // The commands held behind run from the event loop: some open modal windows, which must not
    // hold the exam clock.
    if (!m_queue.empty()) m_ctx.Post([this] { Drain(); });
}

void TInvigilatorCommands::BeginUnlock(TUnlock u) {
    const char* no = m_ctx.Info().StundentNo.c_str();
    m_ctx.Log(lt_Debug, Format("考生 %s 部分解锁“%s”（补时验证码 %s）等待考试时钟执行", no, u.name.c_str(),
                               u.code.c_str()));
    if (m_ctx.HandedIn()) {
        // No tick will come: the unlock is answered as not carried out, with its own values.
        m_ctx.Log(lt_Error, Format("部分解锁失败：考生 %s 已交卷", no));
        FinishUnlock(u, 0, 0);
        return;
    }
    iQX_GrpUnlockFlag = 1;
    m_unlock = std::move(u);
    ArmWaitBound();
}

void TInvigilatorCommands::CarryOutUnlock() {
    const TUnlock u = *m_unlock;
    m_unlock.reset();
    m_ctx.Log(lt_Debug, "部分解锁开始");
    int added = GroupUnlockActualAddTime(u);
    try {
        if (!m_ctx.PartLocked(u.groupId)) {
            iQX_GrpUnlockFlag = 3;
            m_ctx.Log(lt_Error, Format("部分解锁结束失败：“%s”部分未锁定", u.name.c_str()));
        } else {
            m_ctx.UnlockPart(u.groupId);
            m_ctx.AddEventRecord(68, u.name, m_clock.Now());
            if (u.seconds != 0) {
                // The grant goes through the add-time state in one step: nothing else runs meanwhile.
                auto& s = m_addTime.state;
                s.iQX_AddTime = u.seconds;
                s.sQX_AddTimeCode = u.code;
                s.iQX_AddTime2 = added;
                m_addTime.ApplyUnlockGrant(m_ctx.Part(u.groupId), u.name);
                added = s.iQX_AddTime2;
            }
            iQX_GrpUnlockFlag = 2;
            m_ctx.Log(lt_Debug, "部分解锁结束");
        }
    } catch (const std::exception& e) {
        iQX_GrpUnlockFlag = 4;
        m_ctx.Log(lt_Error, std::string("部分解锁结束出错：") + e.what());
    }
    const int r = iQX_GrpUnlockFlag == 2 ? 1 : iQX_GrpUnlockFlag == 3 ? -2 : iQX_GrpUnlockFlag == 4 ? -3 : 0;
    FinishUnlock(u, r, added);
}

// The unlock's 523 with its own code and seconds, and what the examinee is told.
void TInvigilatorCommands::FinishUnlock(const TUnlock& u, int r, int added) {
    auto& s = m_addTime.state;
    const std::string verify = NewVerifyCode();
    m_ctx.Send523(verify, u.code, added, r, added, m_ctx.Info().LeftTime());
    s.sQX_VerifyCode1 = verify;
    if (r == 1) {
        m_ctx.SendStuState();
        const std::string text =
            u.seconds != 0 ? Format("您的“%s”已解锁，同时补时%d秒，可以进入作答。", u.name.c_str(), added)
                           : Format("您的“%s”已解锁，可以进入作答。", u.name.c_str());
        m_ctx.Log(lt_Debug, text);
        Notify(text, 60);
    } else {
        const char* reason = r == -3 ? "处理出错" : r == -2 ? "分组ID未锁定" : "处理失败";
        m_ctx.Log(lt_Error, Format("您的“%s”部分解锁失败：%s", u.name.c_str(), reason));
    }
}

bool TInvigilatorCommands::NamesThisExaminee(const std::string& stuNo) const {
    const std::string who = Trim(stuNo);
    if (who.empty() || who == "*" || SameText(who, "all")) return true;
    TStuExamInfo& info = m_ctx.Info();
    return SameText(who, Trim(info.StundentNo)) || SameText(who, Trim(info.PermitCardID));
}

void TInvigilatorCommands::OnRefresh(int type, const std::string& hint, const std::string& stuNo) {
    const char* no = m_ctx.Info().StundentNo.c_str();
    if (!NamesThisExaminee(stuNo)) {
        m_ctx.Log(lt_Debug, Format("状态刷新：命令发给考生 %s，不是当前考生 %s，忽略", stuNo.c_str(), no));
        return;
    }
    if (m_ctx.HandedIn() && type != 6) {
        // A refresh that came after an end of exam finds the paper handed in, as one arriving
        // after the hand-in is: dropped. A lift is not: a lock screen shown before the hand-in
        // must not keep the examinee behind it.
        m_ctx.Log(lt_Debug, Format("状态刷新失败：当前考生 %s 已交卷（刷新类型 %d）", no, type));
        return;
    }
    if (m_clientEnds && type != 0 && type != 6) {
        m_ctx.Log(lt_Debug, Format("考生端即将退出，忽略刷新类型 %d", type));
        return;
    }
    switch (type) {
    case 0:
        // Each refresh gets its own report; the outcome is logged when its reply is in.
        m_ctx.SendState(false, [this, who = std::string(no)](bool replied) {
            m_ctx.Log(lt_Debug, Format(replied ? "当前考生 %s 状态刷新成功。" : "当前考生 %s 状态刷新失败。",
                                       who.c_str()));
        });
        break;
    case 1: Notify("您已被违纪登记。\r\n违纪类型：" + hint, 30); break;
    case 2: Notify("您的违纪登记已经被取消。", 30); break;
    case 3:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 开始自动作答。", no));
        Notify("自动作答", 3);
        refresh.iAutoExamInterval = StrToIntDecimalDef(hint, 5);
        refresh.bAutoExam = true;
        break;
    case 4:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 取消自动作答。", no));
        Notify("取消自动作答", 3);
        refresh.bAutoExam = false;
        break;
    case 5:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 考生端锁屏。", no));
        if (!m_ctx.MainWindowVisible()) {
            m_ctx.Log(lt_Debug, Format("当前考生 %s 不在作答界面，不能锁屏。", no));
            return;
        }
        m_ctx.ShowLockScreen(hint);
        break;
    case 6:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 考生端取消锁屏。", no));
        if (!m_ctx.CloseLockScreen()) m_ctx.Log(lt_Debug, Format("当前考生 %s 考生端没有锁屏。", no));
        break;
    case 7:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 启用现场评分。", no));
        Notify("现场评分", 3);
        refresh.G_iEPfType = 1;
        break;
    case 8:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 取消现场评分。", no));
        Notify("取消现场评分", 3);
        refresh.G_iEPfType = 0;
        break;
    case 9:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 在线重置。", no));
        if (!refresh.qx_bOnlineReset) {
            refresh.qx_bOnlineReset = true;
            m_clientEnds = true;
            m_ctx.ShowEndingMsg("在线重置，考生端即将退出", 3);
            m_ctx.OnlineReset();
            // The examinee was told the client ends and the desktop is free again: it ends through
            // the quit sequence, so the answers waiting to be written reach the disk first.
            m_ctx.Quit();
        }
        break;
    case 11:
        if (!Rollback(hint)) return;
        break;
    default: m_ctx.Log(lt_Error, Format("无效的刷新类型 %d", type)); return;
    }
    refresh.qx_bAutoExam = refresh.qx_bAutoExam2 = refresh.bAutoExam;
    m_ctx.Log(lt_Debug, " out ");
}

bool TInvigilatorCommands::Rollback(const std::string& hint) {
    TStuExamInfo& info = m_ctx.Info();
    const char* no = info.StundentNo.c_str();
    m_ctx.Log(lt_Debug, Format("当前考生 %s 在线回滚。", no));
    if (refresh.qx_bOnlineReset) return true;
    refresh.qx_bOnlineReset = true;
    auto fail = [&](const char* reason) {
        const std::string text = Format("当前考生 %s 在线回滚失败：%s", no, reason);
        m_ctx.Log(lt_Error, text);
        Notify(text, 5);
        refresh.qx_bOnlineReset = false;
        return false;
    };
    const std::vector<std::string> items = SplitStrict(hint, ',');
    if (items.size() != 5) return fail("回滚参数不正确");
    // A rollback is for the examinee its hint names; one meant for another examinee is ignored.
    if (Trim(items[0]) != Trim(info.PermitCardID)) {
        m_ctx.Log(lt_Error, Format("当前考生 %s 在线回滚：回滚命令的准考证号 %s 不是本考生，忽略", no,
                                   items[0].c_str()));
        refresh.qx_bOnlineReset = false;
        return false;
    }
    std::string id = items[1], qtype = items[2], code = items[3];
    int seconds = StrToIntDecimalDef(items[4], 0);
    const std::string subject = Trim(info.SpecialtySubjectCode);
    if (subject == "1") {
        std::string label, reason;
        if (m_ctx.Rules().FromExamPack()) {
            id = "all";
            qtype = "1";
            code = "0000";
            if (!m_ctx.SingleExamRollback(seconds, reason)) {
                refresh.qx_bOnlineReset = false;
                return false;
            }
        }
        if (!QX_ExamStudent_Rollback2(id, qtype, code, seconds)) return fail("执行回滚失败");
        const int added = m_addTime.state.iQX_AddTime2;
        if (m_ctx.Rules().FromExamPack()) m_ctx.ExamPackRollBackLog(reason, label, seconds, added, 5);
        const std::string text = Format("回滚成功：回滚补时%d秒，回滚实际补时%d秒。", seconds, added);
        m_ctx.Log(lt_Debug, text);
        Notify(text, 5);
    } else if (subject == "2") {
        if (!QX_ExamStudent_Rollback(id, qtype, code, seconds)) return fail("执行回滚失败");
        const std::string label = m_ctx.RollbackQuestLabel();
        if (m_ctx.Rules().FromExamPack()) m_ctx.ExamPackRollBackLog(std::string(), label, 0, 0, 4);
        const std::string text = Format("回滚到“%s”成功。\r\n考生端即将退出。", label.c_str());
        m_ctx.Log(lt_Debug, text);
        m_clientEnds = true;
        m_ctx.ShowEndingMsg(text, 5);
        m_ctx.Quit();
    }
    refresh.qx_bOnlineReset = false;
    return true;
}

bool TInvigilatorCommands::rollbackFrame(const std::string& code, bool restoreOnFailure,
                                         const std::function<bool(int before)>& rollBack) {
    TStuExamInfo& info = m_ctx.Info();
    try {
        // A grant reported before the rollback and waiting for the exam clock is applied first:
        // the rollback starts from the time left with it, and must not drop it unapplied.
        m_ctx.BeforeGrant();
        m_addTime.ApplyPending();
        m_ctx.SetExamPause(true);
        const int before = info.LeftTime();
        if (rollBack(before)) return true;
        sendRollbackReply(code, -4);
        if (restoreOnFailure) info.Set_LeftTime0(before);
        m_ctx.SetExamPause(false);
        return false;
    } catch (const std::exception& e) {
        m_ctx.Log(lt_Error, Format("考生 %s 回滚出错：%s", info.StundentNo.c_str(), e.what()));
        return false;
    }
}

bool TInvigilatorCommands::QX_ExamStudent_Rollback(const std::string& id, const std::string& type,
                                                   const std::string& code, int seconds) {
    TStuExamInfo& info = m_ctx.Info();
    const char* no = info.StundentNo.c_str();
    auto& s = m_addTime.state;
    m_ctx.Log(lt_Debug, Format("当前考生 %s 在线回滚到%s题(%s)，回滚剩余作答时间%d秒", no, id.c_str(),
                               type.c_str(), seconds));
    return rollbackFrame(code, true, [&](int before) {
        seconds = std::min(seconds, info.ExamLength * 60);
        s.iQX_AddTime2 = 0;
        if (!m_ctx.ExamRollback(id, type, seconds, 0)) return false;
        s.iQX_AddTimeFlag = 2;
        s.iQX_AddTime2 = info.LeftTime() - before;
        m_ctx.Log(lt_Debug, Format("考生 %s 回滚补时前剩余时间%d，补时后剩余时间%d，实际补时%d秒", no, before,
                                   info.LeftTime(), s.iQX_AddTime2));
        if (!m_ctx.Rules().FromExamPack()) sendRollbackReply(code, info.LeftTime());
        return true;
    });
}

bool TInvigilatorCommands::QX_ExamStudent_Rollback2(const std::string& id, const std::string& type,
                                                    const std::string& code, int seconds) {
    TStuExamInfo& info = m_ctx.Info();
    const char* no = info.StundentNo.c_str();
    auto& s = m_addTime.state;
    m_ctx.Log(lt_Debug, Format("当前考生 %s 在线回滚，回滚%d秒", no, seconds));
    return rollbackFrame(code, true, [&](int before) {
        const int examTotal = info.ExamLength * 60;
        seconds = std::min(seconds, examTotal);
        s.iQX_AddTime2 = 0;
        const int target = std::min(before + seconds, examTotal);
        if (!m_ctx.ExamRollback(id, type, seconds, 0)) return false;
        info.Set_LeftTime0(target);
        m_ctx.SetExamPause(false);
        s.iQX_AddTimeFlag = 2;
        s.iQX_AddTime2 = info.LeftTime() - before;
        m_ctx.Log(lt_Debug, Format("考生 %s 回滚补时前剩余时间%d，补时后剩余时间%d，实际补时%d秒", no, before,
                                   info.LeftTime(), s.iQX_AddTime2));
        if (!m_ctx.Rules().FromExamPack()) sendRollbackReply(code, s.iQX_AddTime2);
        return true;
    });
}

bool TInvigilatorCommands::QX_ExamStudent_Rollback0(const std::string& id, const std::string& type,
                                                    const std::string& code, int seconds) {
    TStuExamInfo& info = m_ctx.Info();
    const char* no = info.StundentNo.c_str();
    auto& s = m_addTime.state;
    m_ctx.Log(lt_Debug,
              Format("当前考生 %s 在线回滚到%s题(%s)回滚%d秒", no, id.c_str(), type.c_str(), seconds));
    return rollbackFrame(code, false, [&](int before) {
        s.iQX_AddTime2 = std::max(0, std::min(seconds, info.ExamLength * 60 - before));
        if (!m_ctx.ExamRollback(id, type, seconds, s.iQX_AddTime2)) return false;
        info.Set_LeftTime0(info.LeftTime() + s.iQX_AddTime2);
        s.iQX_AddTimeFlag = 2;
        m_ctx.Log(lt_Debug, Format("考生 %s 回滚补时%d秒。补时前剩余时间%d，补时后剩余时间%d，实际补时%d秒",
                                   no, seconds, before, info.LeftTime(), s.iQX_AddTime2));
        sendRollbackReply(code, s.iQX_AddTime2);
        return true;
    });
}

}  // namespace qx

#include "session/commands/invigilator_commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "base/convert.h"
#include "base/strings.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/exam_pack_record.h"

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
    if (msg == kEndOfExam) {
        m_ctx.SetHandPaperType(5);
        m_ctx.HandPaper();
        return;
    }
    if (!pushed304) return;
    const uint32_t start = m_clock.TickCount();
    while (!m_ctx.SaveButtonEnabled()) {
        if (static_cast<uint32_t>(m_clock.TickCount() - start) >= static_cast<uint32_t>(kSaveWaitMs)) {
            const bool qz = msg == kCollectQZ;
            m_ctx.ShowInfoBox("提示", qz ? "上次保存操作未完成，无法执行监考端收卷命令，请与监考老师联系！"
                                         : "上次保存操作未完成，无法执行统一收卷命令，请与监考老师联系！");
            m_ctx.Log(lt_Error, qz ? "上次保存操作未完成，无法执行监考端收卷命令！"
                                   : "上次保存操作未完成，无法执行统一收卷命令！");
            return;
        }
        m_ctx.Wait(10);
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

int TInvigilatorCommands::GroupUnlockActualAddTime() {
    TStuExamInfo& info = m_ctx.Info();
    const char* no = info.StundentNo.c_str();
    const int asked = m_addTime.state.iQX_AddTime;
    try {
        int a = asked;
        const int examTotal = info.ExamLength * 60;
        const int examRoom = examTotal - info.LeftTime();
        a = std::min(a, examRoom);
        m_ctx.Log(
            lt_Debug,
            Format("\r\n考生 %s 部分解锁请求补时 %d 秒 考试总时长 %d 秒 剩余作答时间 %d 秒 可最多补时 %d 秒",
                   no, asked, examTotal, info.LeftTime(), examRoom));
        if (TPartTimes* part = m_ctx.Part(iQX_UnlockGroupID); part && part->ExamTimeMax > 0) {
            const int partTotal = part->ExamTimeMax * 60;
            const int partRoom = partTotal - part->Examlefttime;
            a = std::min(a, partRoom);
            m_ctx.Log(lt_Debug,
                      Format("\r\n考生 %s 部分解锁请求补时 %d 秒 分组 %d 分组总时长 %d 秒 分组剩余作答时间 "
                             "%d 秒 分组可最多补时 %d 秒",
                             no, asked, iQX_UnlockGroupID, partTotal, part->Examlefttime, partRoom));
        }
        a = std::max(a, 0);
        m_ctx.Log(lt_Debug, Format("\r\n考生 %s 部分解锁请求补时 %d 秒 实际补时 %d 秒", no, asked, a));
        return a;
    } catch (const std::exception& e) {
        m_ctx.Log(lt_Error, Format("\r\n考生 %s 部分解锁请求补时 %d 秒 出错：%s", no, asked, e.what()));
        return -1;
    }
}

void TInvigilatorCommands::OnGroupUnlockAck(bool matched, const std::string& received) {
    const char* no = m_ctx.Info().StundentNo.c_str();
    if (matched) m_ctx.Log(lt_Debug, Format("考生 %s 部分解锁确认成功。", no));
    else
        m_ctx.Log(lt_Debug, Format("考生 %s 部分解锁确认失败。（%s<>%s）", no,
                                   m_addTime.state.sQX_VerifyCode1.c_str(), received.c_str()));
}

void TInvigilatorCommands::OnGroupUnlock(int groupId, const std::string& groupName, int seconds,
                                         const std::string& code) {
    m_ctx.Log(lt_Debug, " in ");
    if (iQX_GrpUnlockFlag == 1) {
        m_ctx.Log(lt_Error, "部分解锁正在处理，忽略新的解锁命令");
        return;
    }
    iQX_UnlockGroupID = groupId;
    sQX_UnlockGroupName = groupName;
    auto& s = m_addTime.state;
    // An added time granted a moment ago still waits for the exam clock; the unlock's grant
    // takes the same fields, so the waiting one is applied first rather than lost.
    if (s.iQX_AddTimeFlag == 1) m_addTime.ApplyPending();
    s.iQX_AddTime = seconds;
    s.sQX_AddTimeCode = code;
    s.iQX_AddTime2 = GroupUnlockActualAddTime();

    // The exam clock carries the unlock out on its next tick; a clock that stands still (paused
    // or stopped) must not leave the handler waiting for ever, nor unlock later unreported.
    iQX_GrpUnlockFlag = 1;
    const uint32_t start = m_clock.TickCount();
    while (iQX_GrpUnlockFlag == 1 &&
           static_cast<uint32_t>(m_clock.TickCount() - start) < static_cast<uint32_t>(kUnlockWaitMs))
        m_ctx.Wait(20);
    if (iQX_GrpUnlockFlag == 1) {
        iQX_GrpUnlockFlag = 0;
        m_ctx.Log(lt_Error, Format("部分解锁超时：考试时钟 %d 毫秒内未执行解锁", kUnlockWaitMs));
    }

    const std::string verify = NewVerifyCode();
    const int r = iQX_GrpUnlockFlag == 2 ? 1 : iQX_GrpUnlockFlag == 3 ? -2 : iQX_GrpUnlockFlag == 4 ? -3 : 0;
    m_ctx.Send523(verify, s.sQX_AddTimeCode, s.iQX_AddTime2, r, s.iQX_AddTime2, m_ctx.Info().LeftTime());
    s.sQX_VerifyCode1 = verify;
    const char* name = sQX_UnlockGroupName.c_str();
    if (r == 1) {
        m_ctx.SendStuState();
        const std::string text =
            s.iQX_AddTime != 0 ? Format("您的“%s”已解锁，同时补时%d秒，可以进入作答。", name, s.iQX_AddTime2)
                               : Format("您的“%s”已解锁，可以进入作答。", name);
        m_ctx.Log(lt_Debug, text);
        m_ctx.ShowMsg(text, 60);
    } else {
        const char* reason = r == -3 ? "处理出错" : r == -2 ? "分组ID未锁定" : "处理失败";
        m_ctx.Log(lt_Error, Format("您的“%s”部分解锁失败：%s", name, reason));
    }
}

void TInvigilatorCommands::ApplyPendingUnlock() {
    if (iQX_GrpUnlockFlag != 1) return;
    m_ctx.Log(lt_Debug, "部分解锁开始");
    try {
        if (!m_ctx.PartLocked(iQX_UnlockGroupID)) {
            iQX_GrpUnlockFlag = 3;
            m_ctx.Log(lt_Error, Format("部分解锁结束失败：“%s”部分未锁定", sQX_UnlockGroupName.c_str()));
            return;
        }
        m_ctx.UnlockPart(iQX_UnlockGroupID);
        m_ctx.AddEventRecord(68, sQX_UnlockGroupName, m_clock.Now());
        if (m_addTime.state.iQX_AddTime != 0)
            m_addTime.ApplyUnlockGrant(m_ctx.Part(iQX_UnlockGroupID), sQX_UnlockGroupName);
        iQX_GrpUnlockFlag = 2;
        m_ctx.Log(lt_Debug, "部分解锁结束");
    } catch (const std::exception& e) {
        iQX_GrpUnlockFlag = 4;
        m_ctx.Log(lt_Error, std::string("部分解锁结束出错：") + e.what());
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
    switch (type) {
    case 0:
        // Each refresh gets its own report; the outcome is logged when its reply is in.
        m_ctx.SendState(false, [this, who = std::string(no)](bool replied) {
            m_ctx.Log(lt_Debug, Format(replied ? "当前考生 %s 状态刷新成功。" : "当前考生 %s 状态刷新失败。",
                                       who.c_str()));
        });
        break;
    case 1: m_ctx.ShowMsg("您已被违纪登记。\r\n违纪类型：" + hint, 30); break;
    case 2: m_ctx.ShowMsg("您的违纪登记已经被取消。", 30); break;
    case 3:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 开始自动作答。", no));
        m_ctx.ShowMsg("自动作答", 3);
        refresh.iAutoExamInterval = StrToIntDecimalDef(hint, 5);
        refresh.bAutoExam = true;
        break;
    case 4:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 取消自动作答。", no));
        m_ctx.ShowMsg("取消自动作答", 3);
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
        m_ctx.ShowMsg("现场评分", 3);
        refresh.G_iEPfType = 1;
        break;
    case 8:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 取消现场评分。", no));
        m_ctx.ShowMsg("取消现场评分", 3);
        refresh.G_iEPfType = 0;
        break;
    case 9:
        m_ctx.Log(lt_Debug, Format("当前考生 %s 在线重置。", no));
        if (!refresh.qx_bOnlineReset) {
            refresh.qx_bOnlineReset = true;
            m_ctx.ShowMsg("在线重置，考生端即将退出", 3);
            m_ctx.OnlineReset();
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
        m_ctx.ShowMsg(text, 5);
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
    TExamPackRecord* pack = m_ctx.ExamPack();
    const std::string subject = Trim(info.SpecialtySubjectCode);
    if (subject == "1") {
        std::string label;
        if (m_ctx.EpaperMode3()) {
            id = "all";
            qtype = "1";
            code = "0000";
            std::string reason;
            if (!m_ctx.SingleExamRollback(seconds, reason)) {
                refresh.qx_bOnlineReset = false;
                return false;
            }
            if (pack) pack->RollbackReason = reason;
        }
        if (!QX_ExamStudent_Rollback2(id, qtype, code, seconds)) return fail("执行回滚失败");
        const int added = m_addTime.state.iQX_AddTime2;
        if (m_ctx.EpaperMode3())
            m_ctx.ExamPackRollBackLog(pack ? pack->RollbackReason : std::string(), label, seconds, added, 5);
        const std::string text = Format("回滚成功：回滚补时%d秒，回滚实际补时%d秒。", seconds, added);
        m_ctx.Log(lt_Debug, text);
        m_ctx.ShowMsg(text, 5);
    } else if (subject == "2") {
        if (!QX_ExamStudent_Rollback(id, qtype, code, seconds)) return fail("执行回滚失败");
        if (pack) pack->RollbackReason.clear();
        const std::string label = m_ctx.RollbackQuestLabel();
        if (m_ctx.EpaperMode3()) m_ctx.ExamPackRollBackLog(std::string(), label, 0, 0, 4);
        const std::string text = Format("回滚到“%s”成功。\r\n考生端即将退出。", label.c_str());
        m_ctx.Log(lt_Debug, text);
        m_ctx.ShowMsg(text, 5);
        m_ctx.Quit();
    }
    refresh.qx_bOnlineReset = false;
    return true;
}

bool TInvigilatorCommands::rollbackFrame(const std::string& code, bool restoreOnFailure,
                                         const std::function<bool(int before)>& rollBack) {
    TStuExamInfo& info = m_ctx.Info();
    try {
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
        if (!m_ctx.EpaperMode3()) sendRollbackReply(code, info.LeftTime());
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
        if (!m_ctx.EpaperMode3()) sendRollbackReply(code, s.iQX_AddTime2);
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

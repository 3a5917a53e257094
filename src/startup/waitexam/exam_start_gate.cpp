/*
 * Decides when the waiting window may open the exam. RefreshStTime fixes the launcher path's start
 * time and words the countdown, while PaperTimerTick runs the checks in order: paper and key
 * present, rules acknowledged, start request made, start time reached, no password dialog open.
 * Only then does it settle the deduction and open the main window. The gate touches no timer
 * itself but leaves its wish in paperTimerOn, which the window reads after a tick. Flags that must
 * outlast one window live in the shared run record.
 */
#include "startup/waitexam/exam_start_gate.h"

#include "base/datetime.h"
#include "base/required.h"
#include "model/exam/paper.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/view_helpers.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "startup/waitexam/wait_exam_ctrl.h"

#include <algorithm>

namespace qx {
namespace {
// Times are doubles counted in days, so 10 * kSecond is ten seconds.
constexpr double kSecond = 1.0 / 86400.0;
constexpr const char* kSrc = "TfrmWaitExam";  // the gate's lines are the waiting window's
std::string timeText(double t) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", t); }
}  // namespace

TWaitExamRun& TExamStartGate::WaitRun() const { return Required(m_env.waitRun, "TWaitExamEnv.waitRun"); }

TExamStartGate::TExamStartGate(const TWaitExamEnv& env, TWaitExamCtrl& ctrl) : m_env(env), m_ctrl(ctrl) {}

TStuExamInfo& TExamStartGate::Stu() const {
    auto& s = m_env.S();
    // The record is created on demand, so callers can use the reference without a null check.
    if (!s.g_StuExamInfo) s.g_StuExamInfo = std::make_shared<TStuExamInfo>();
    return *s.g_StuExamInfo;
}

bool TExamStartGate::LauncherPath() const {
    const TRunRules& run = m_env.way;
    return run.StartedByLauncher();
}
bool TExamStartGate::PreviewPath() const {
    const TRunRules& run = m_env.way;
    return run.HandPractice();
}
bool TExamStartGate::KeyKnown() const { return !m_env.Link().PaperKey().empty(); }

void TExamStartGate::Create(double startTime) {
    WriteLog(m_env.log, lt_Debug, kSrc, "开考时间：" + timeText(FTkStartTime));
    FTkStartTime = startTime;
    RefreshStTime();
    WriteLog(m_env.log, lt_Debug, kSrc, "开考时间：" + timeText(FTkStartTime));
}

std::string TExamStartGate::RefreshStTime() {
    TWaitExamRun& run = WaitRun();
    IClock& clock = m_env.C();
    if (LauncherPath() && run.bRefreshStTime) {
        // The flag sits in the run record, so a later waiting window does not push the start time
        // on again.
        run.bRefreshStTime = false;
        FTkStartTime = clock.Now() + (m_env.S().qx_bDebug_time ? 3 : 10) * kSecond;
        Stu().dtServerStartTime = FTkStartTime;
    }
    // A server start time of 0 means none is set yet, so there is no countdown even when the key
    // is known.
    if (!KeyKnown() || Stu().dtServerStartTime == 0) return "等待开考";
    const double t = clock.Now();
    if (t < FTkStartTime) {
        run.qx_bStartExamCounting = true;
        // The difference is a fraction of a day, which formats as a clock time: 90 seconds left
        // shows as 00:01:30.
        const double left = FTkStartTime - t;
        return "倒计时: " + FormatDateTime("hh:nn:ss", left);
    }
    run.qx_bStartExamCounting = false;
    return bLoadTkOk ? "已开考，试卷加载完成" : "已开考，试卷加载中";
}

bool TExamStartGate::qx_check_ExamAfterRead(int& d) {
    d = 0;
    auto& s = m_env.S();
    TStuExamInfo& stu = Stu();
    TWaitExamRun& run = WaitRun();
    IClock& clock = m_env.C();
    if (agreeEnabled) {
        const bool automatic = PreviewPath() ||
                               (m_env.way.FromExamPack() && (stu.bLocalRestore || stu.KSMode == 1)) ||
                               mockExam || ((stu.KSMode == 1 || stu.KSMode == 2) && s.qx_bExamed) ||
                               (stu.KSMode0 == 6 || stu.KSMode0 == 7 || stu.KSMode0 == 8);
        // The press clears agreeEnabled, so the next call skips this block. Made before a start
        // tick is recorded, it leaves the deduction at 0.
        if (automatic) bmpAgreeClick();
    }
    // Until DoStartKs is set this wait is passed over, so the start request goes out without
    // waiting for the examinee's press.
    if (qx_bExamAfterRead && agreeEnabled && run.DoStartKs) {
        const bool started = clock.Now() >= FTkStartTime;
        if (iDoStartKsTime == 0 && started) {
            iDoStartKsTime = clock.TickCount();
            if (iDoStartKsTime == 0) iDoStartKsTime = 1;  // 0 means "not yet"
            WriteLog(m_env.log, lt_Debug, kSrc,
                     "我已阅读开始时间:" + timeText(clock.Now()) + "（" + std::to_string(iDoStartKsTime) +
                         "） 考生端开考时间：" + timeText(FTkStartTime));
        }
        if (!run.bHinted && started) {
            m_env.Link().AddToLogRecList(42, "", clock.Now());
            WriteLog(m_env.log, lt_Debug, kSrc, stu.PermitCardID + "，我已阅读提醒");
            // Set before the message goes up, so a nested call cannot show the reminder twice.
            run.bHinted = true;
            m_env.P().ShowDelayMsg(kReadReminder, 0, true);
            WriteLog(m_env.log, lt_Debug, kSrc, stu.PermitCardID + "，我已阅读提醒确定");
            m_env.Link().AddToLogRecList(43, "", clock.Now());
        }
        paperTimerOn = true;
        return false;
    }
    if (!m_env.way.FromExamPack() && stu.KSMode0 != 6 && iDoStartKsTime != 0 && iDoStartKsTime2 != 0) {
        // 32-bit tick arithmetic: a press at or after the first tick, in whole seconds.
        const uint32_t span = iDoStartKsTime2 - iDoStartKsTime;
        // Unsigned subtraction survives a wrap of the counter: a first tick of 4294967040 and a
        // press at 1792 give 2048 ms, so 2 seconds. A press before the first tick gives a huge
        // span and d stays 0.
        if (span < 0x80000000u) d = static_cast<int>(span / 1000);
    }
    return true;
}

bool TExamStartGate::qx_check_syncstartexam() {
    IClock& clock = m_env.C();
    const bool ok = clock.Now() >= FTkStartTime;
    if (ok)
        WriteLog(m_env.log, lt_Debug, kSrc,
                 std::string(mockExam ? "模考同步开考时间:" : "同步开考时间:") + timeText(clock.Now()) +
                     " 考生端开考时间：" + timeText(FTkStartTime));
    // The timer is wanted again only while the start time has not come.
    paperTimerOn = !ok;
    return ok;
}

void TExamStartGate::bmpAgreeClick() {
    IClock& clock = m_env.C();
    // A press before the start was recorded leaves iDoStartKsTime2 untouched, so nothing is
    // deducted.
    if (iDoStartKsTime != 0) {
        iDoStartKsTime2 = clock.TickCount();
        WriteLog(m_env.log, lt_Debug, kSrc,
                 "我已阅读点击时间:" + timeText(clock.Now()) + "（" + std::to_string(iDoStartKsTime2) +
                     "） 考生端开考时间：" + timeText(FTkStartTime));
    }
    m_env.Link().AddToLogRecList(41, "", clock.Now());
    agreeEnabled = false;
}

TExamStartGate::TTick TExamStartGate::PaperTimerTick() {
    auto& s = m_env.S();
    TStuExamInfo& stu = Stu();
    TWaitExamRun& run = WaitRun();
    IClock& clock = m_env.C();
    if (!FProLoad || !KeyKnown() || !bLoadTkOk || (LauncherPath() && clock.Now() < FTkStartTime))
        return TTick::NotReady;
    paperTimerOn = false;
    int d = 0;
    if (!qx_check_ExamAfterRead(d)) return TTick::Waiting;
    if (!run.DoStartKs) {
        // A failed request is repeated at the next tick; after a success DoStartKs keeps it from
        // being sent again in this run.
        if (!m_ctrl.StartKs()) {
            paperTimerOn = true;
            return TTick::Waiting;
        }
        run.DoStartKs = true;
    }
    FTkStartTime = stu.dtServerStartTime;
    // The read check runs a second time because DoStartKs is now set, which makes it wait for the
    // press and work out d.
    if (!qx_check_ExamAfterRead(d) || !qx_check_syncstartexam()) return TTick::Waiting;
    if (m_env.Link().PasswordDialogOpen()) {
        paperTimerOn = true;
        return TTick::Waiting;
    }

    const std::string modeName = GetKsModeName(stu.KSMode, stu.bLocalRestore);
    if (s.IsTesting) {
        TPaper* paper = s.g_LocalParam.StuPaper() ? s.g_LocalParam.StuPaper()->Paper() : nullptr;
        // The paper's length is in minutes, the time left in seconds.
        if (paper) stu.Set_LeftTime(paper->Testtime() * 60);
    }
    // The deduction never exceeds the time left, for the record and the main window alike.
    const int capped = std::max(0, std::min(d, stu.LeftTime()));
    WriteLog(m_env.log, lt_Debug, kSrc,
             "考试信息  准考证号：" + stu.PermitCardID + "，考试类型：" + modeName + "，总剩余时间（秒)：" +
                 std::to_string(stu.LeftTime() - capped) + "（点击我已阅读扣除" + std::to_string(capped) +
                 "秒）");
    WriteLog(m_env.log, lt_Debug, kSrc,
             "开始进入作答时间:" + timeText(clock.Now()) + " 考生端开考时间：" + timeText(FTkStartTime));
    // The session, the examinee record, this gate and the main window all get the same capped
    // value: 90 seconds to deduct with 60 left becomes 60.
    s.G_AgreeDelTime = capped;
    stu.Set_AgreeDelTime(capped);
    agreedDeduction = capped;
    if (!m_env.Windows().OpenMainWindow(capped)) {
        WriteLog(m_env.log, lt_Debug, kSrc, "QXDEBUG: 打开作答窗口失败");
        return TTick::Failed;
    }
    WriteLog(m_env.log, lt_Debug, kSrc, "QXDEBUG: OUT");
    return TTick::Opened;
}

}  // namespace qx

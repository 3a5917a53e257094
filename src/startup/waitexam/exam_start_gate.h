#pragma once
// The rules by which the waiting window counts down and opens the exam: the launcher path's
// start ten seconds after the first waiting window, the checks of the paper timer, the start
// request once per run, the read-agreement ("我已阅读") with its reminder and its deduction, the
// synchronised-start check and the opening of the main window. No widgets: the window calls
// these from its timers and draws what they leave.
#include "base/clock.h"
#include "startup/waitexam/wait_exam_env.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

class TWaitExamCtrl;
class TStuExamInfo;

// What lasts for the whole run, across waiting windows: a record of the run's state, written by
// the start gate and the waiting window's heartbeat.
struct TWaitExamRun {
    bool DoStartKs = false;          // the start request has succeeded once
    bool bHinted = false;            // the read reminder has been shown
    bool bRefreshStTime = true;      // the launcher path's start time is still to be fixed
    bool qx_btmrHeartTimer = false;  // toggled on every heartbeat tick
    bool qx_bStartExamCounting = false;
};

inline constexpr const char* kReadReminder =
    "考试已经开始倒计时，请尽快阅读考场规则并点击“我已阅读”按钮，进入作答界面。";

class TExamStartGate {
public:
    enum class TTick {
        NotReady,  // a start condition is missing; the paper timer stays on
        Waiting,   // checked and not yet; the paper timer was switched on again
        Opened,    // the main window is open: close with result 1
        Failed,    // the main window could not be opened
    };

    TExamStartGate(const TWaitExamEnv& env, TWaitExamCtrl& ctrl);

    // Creation: the start time (launcher path: fixed by the first refresh of the run).
    void Create(double startTime);
    // The countdown label's text after refreshing the start time.
    std::string RefreshStTime();
    // One tick of the paper timer.
    TTick PaperTimerTick();
    // The read check; d receives the deduction in seconds. False: not yet (timer on again).
    bool qx_check_ExamAfterRead(int& d);
    bool qx_check_syncstartexam();
    // "我已阅读" pressed.
    void bmpAgreeClick();

    bool LauncherPath() const;
    bool PreviewPath() const;
    bool KeyKnown() const;
    // The run's record of what lasts across waiting windows (TWaitExamEnv::waitRun).
    TWaitExamRun& WaitRun() const;

    // ---- state the window shows and sets ----
    bool FProLoad = false;
    double FTkStartTime = 0;
    bool FTryStart = false;
    bool FTryLoad = false;
    bool b_DepressOK = false;
    bool bLoadTkOk = false;
    bool qx_bExamAfterRead = true;
    uint32_t iDoStartKsTime = 0;
    uint32_t iDoStartKsTime2 = 0;
    bool agreeEnabled = true;   // "我已阅读" can be pressed
    bool paperTimerOn = false;  // the paper timer's state
    int agreedDeduction = 0;    // the deduction handed to the main window
    bool mockExam = false;

private:
    TStuExamInfo& Stu() const;

    const TWaitExamEnv& m_env;
    TWaitExamCtrl& m_ctrl;
};

}  // namespace qx

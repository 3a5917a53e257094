#pragma once
// The GUI-thread side of an interpretation paper: the refresh tick's rules (failure check, pause,
// the automatic hand-in gate, the move from one question to the next with its left-time fix), the
// start position of a resumed paper, and the answer to the session's question whether an automatic
// hand-in may go ahead. Qt-free; the view supplies IKYFlowHost.
#include <string>

#include "interpretation/steps/ky_step_state.h"

namespace qx {

class TQuestion;

class IKYFlowHost {
public:
    virtual ~IKYFlowHost() = default;
    virtual bool ThreadExists() = 0;
    virtual void StartThread() = 0;
    // Stops and joins the step thread (the paper ended).
    virtual void StopThread() = 0;
    // The text the step thread stopped with; empty while it runs or after a normal end.
    virtual std::string ThreadStopText() = 0;
    virtual void ShowStem(int index) = 0;
    virtual void DoSaveAns() = 0;
    // Scheduled exam time left after the question; below 0 when the paper structure is unreadable.
    virtual int LeftTimeAfter(const std::string& questionId) = 0;
    virtual int ExamineeLeftTime() = 0;
    virtual void AddLeftTimeCredit(int seconds) = 0;
    virtual bool RC_IsRecording() = 0;
    virtual void RC_Stop() = 0;
    virtual bool AC_IsPlaying() = 0;
    virtual void AC_Stop() = 0;
    // The session's main step (70, 80, 90: the exam-room hand-in ended).
    virtual int StepCurrent() = 0;
    virtual void Quit(const std::string& text, int seconds) = 0;
    virtual void Log(const std::string& line, bool error) = 0;
    // The listening window's seconds left; ended once it has passed (the strips stop playing).
    virtual void ReplayCountdown(int leftSeconds, bool ended) {}
};

class TKYPaperFlow {
public:
    TKYPaperFlow(TKYStepState& state, IKYFlowHost& host);

    // Index of the first question not done (the count when all are done); resets the steps.
    void Start();
    // One refresh tick; false when the timer stays off.
    bool Tick();
    // 3: nothing pending, the paper may be handed in; 1 and 2: a replay check must still run or
    // is running; 0 a decision under way; -1 the decision failed.
    int CanAutoHandPaper();
    // The listening window's countdown, every tick before Tick (takes over from the step thread).
    void QX_Replay(uint64_t nowMs);

private:
    void LeftTimeFix(int index);

    TKYStepState& m_st;
    IKYFlowHost& m_host;
};

}  // namespace qx

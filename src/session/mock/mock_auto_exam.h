#pragma once
// The mock automatic exam: when the invigilator orders automatic answering, the session answers
// the paper by itself at random, one question every n-1..n seconds, through the views' answer
// controls (as clicks and typing would), and moves on. The step timer belongs to the window;
// QX_AutoExam arms it and Step is its event.
#include <random>
#include <string>
#include <vector>

#include "session/clock/exam_clocks.h"

namespace qx {

class TQuestion;
class IAnswerControls;
class IAnswerControlsProvider;
struct TRefreshState;

class IMockExamContext {
public:
    virtual ~IMockExamContext() = default;
    virtual void Log(TLogType, const std::string&) {}
    virtual std::string StudentNo() { return {}; }
    // The window's one-shot step timer.
    virtual void ArmTimer(int ms) = 0;
    virtual void DisarmTimer() {}
    virtual bool TimerArmed() { return false; }
    // A worked-example countdown is running.
    virtual bool SampleCountdownRunning() { return false; }
    virtual TQuestion* CurrentQuestion() = 0;
    virtual bool CanSwitchQuestion() { return true; }
    virtual IAnswerControlsProvider* Controls() = 0;
    // The package's "Whole" layout (all questions of a page at once).
    virtual bool WholeLayout() { return false; }
    virtual int QuestionGroupShowType() { return 0; }
    virtual void ShowClient(bool /*questionPage*/, int /*partIndex*/) {}
    virtual bool IsLastQuestion(TQuestion*) { return false; }
    virtual bool IsLastQuestionOfPart(TQuestion*) { return false; }
    virtual void CheckIfAllGroupLocked() {}
    // Index of the part to show next on the parts page; -1 when none.
    virtual int NextPartIndex() { return -1; }
    virtual void GoToNextQuestion() {}
    virtual void GoToPrioQuestion() {}
    // Lets pending messages run for about ms milliseconds.
    virtual void Pause(int /*ms*/) {}
};

class TMockAutoExam {
public:
    TMockAutoExam(IMockExamContext& ctx, TRefreshState& flags)
        : m_ctx(ctx), m_flags(flags), m_rng(std::random_device{}()) {}

    // Arms the step timer unless a step runs, answering is paused or the timer is armed already.
    void QX_AutoExam();
    // One step (the timer's event).
    void Step();
    // Seconds before the next step: n-1 or n; 0 when n <= 1.
    int QX_AutoExamDelay(int n);

    bool bAutoExaming = false;
    void SeedForTest(unsigned seed) { m_rng.seed(seed); }

private:
    bool QX_GotoNextQuestion(TQuestion* q);
    std::vector<IAnswerControls*> FindCtrls(TQuestion* q);
    void DoChoice(IAnswerControls& c);
    void DoFill(IAnswerControls& c);
    void DoSimAns(IAnswerControls& c);
    int Random(int below);

    IMockExamContext& m_ctx;
    TRefreshState& m_flags;
    std::mt19937 m_rng;
};

}  // namespace qx

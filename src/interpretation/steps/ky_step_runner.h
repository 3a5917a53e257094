#pragma once
// Runs an interpretation paper: the 200 ms refresh tick on the GUI thread and the step thread
// beside it. The thread reaches the view only through the main-thread queue; each call is
// awaited with a bound, and a stop closes the queue so that a waiting call gives up at once. The
// runner stops and joins the thread before it is destroyed, so the thread never outlives the view.
#include <QObject>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "appcore/main_queue.h"
#include "interpretation/steps/ky_exam_thread.h"
#include "interpretation/steps/ky_paper_flow.h"

namespace qx {

class IClock;

// The step host seen from the step thread: forwards every call to the GUI-thread host.
class TKYThreadProxy : public QObject, public IKYStepHost {
public:
    TKYThreadProxy(IKYStepHost& gui, IClock& clock, QObject* parent = nullptr);

    // Longest wait for one call to run on the GUI thread.
    int callTimeoutMs = 10000;
    // The step thread's way to the GUI thread; closed while the thread is being stopped.
    TMainQueue& Queue() { return m_queue; }
    // Calls that did not run within the bound.
    std::atomic<int> timeouts{0};

    bool PlayQuestionAudio(int index, std::string& error) override;
    bool PlayBeep() override;
    bool IsPlaying() override;
    uint32_t PlayedPercent() override;
    bool StopPlay() override;
    bool ArmSegmentSave(int index, std::string& error) override;
    bool IsRecording() override;
    void StopRecording() override;
    bool RecordIsEmpty() override;
    bool ReplayPrepare() override;
    void ReplayStop() override;
    void Post(int code, int lParam) override;
    void PostMain(int wParam, int lParam) override;
    void Ui(TKYUi what, const std::string& text) override;
    void DoSaveAns2(bool bAutoSaveAnswer) override;
    void SendStuState2(int type, int value) override;
    void StopExamClock(bool stop) override;
    void Sleep(int ms) override;
    uint64_t TickMs() override;
    void Log(const std::string& line, bool error) override;

private:
    template <class R>
    R Call(std::function<R()> f, R fallback);
    void Send(std::function<void()> f);

    IKYStepHost& m_gui;
    IClock& m_clock;
    TMainQueue m_queue;
};

class TKYStepRunner : public QObject, private IKYFlowHost {
public:
    // gui: the view's side of the steps (GUI thread); hooks: its saving, left time and quitting;
    // clock: the replay countdown's and the thread's tick.
    TKYStepRunner(IKYStepHost& gui, IKYFlowHost& hooks, IClock& clock, QObject* parent = nullptr);
    ~TKYStepRunner() override;

    TKYStepState& State() { return m_state; }
    TKYPaperFlow& Flow() { return m_flow; }
    TKYThreadProxy& Proxy() { return m_proxy; }
    // Positions the paper at its first unfinished question and starts the tick.
    void Start(int tickMs = 200);
    // Stops the tick and the thread (joined).
    void Stop();
    bool TickRunning() const { return m_timer.isActive(); }
    TKYExamThread* Thread() { return m_thread.get(); }
    int threadLoopPauseMs = 50;
    int handOverTimeoutMs = 30000;

private:
    bool ThreadExists() override { return m_thread != nullptr; }
    void StartThread() override;
    void StopThread() override;
    std::string ThreadStopText() override;
    void ShowStem(int index) override { m_hooks.ShowStem(index); }
    void DoSaveAns() override { m_hooks.DoSaveAns(); }
    int LeftTimeAfter(const std::string& id) override { return m_hooks.LeftTimeAfter(id); }
    int ExamineeLeftTime() override { return m_hooks.ExamineeLeftTime(); }
    void AddLeftTimeCredit(int s) override { m_hooks.AddLeftTimeCredit(s); }
    bool RC_IsRecording() override { return m_hooks.RC_IsRecording(); }
    void RC_Stop() override { m_hooks.RC_Stop(); }
    bool AC_IsPlaying() override { return m_hooks.AC_IsPlaying(); }
    void AC_Stop() override { m_hooks.AC_Stop(); }
    int StepCurrent() override { return m_hooks.StepCurrent(); }
    void Quit(const std::string& text, int seconds) override { m_hooks.Quit(text, seconds); }
    void Log(const std::string& line, bool error) override { m_hooks.Log(line, error); }
    void ReplayCountdown(int left, bool ended) override { m_hooks.ReplayCountdown(left, ended); }

    IKYFlowHost& m_hooks;
    IClock& m_clock;
    TKYStepState m_state;
    TKYPaperFlow m_flow;
    TKYThreadProxy m_proxy;
    QTimer m_timer;
    std::atomic<bool> m_threadStop{false};
    std::unique_ptr<TKYExamThread> m_thread;  // stopped and joined in the destructor
};

}  // namespace qx

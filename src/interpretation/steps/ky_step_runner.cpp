/*
 * Splits what the step thread asks of the view into two kinds: calls that need an answer wait on
 * the main-thread queue for a bounded time and fall back to a fixed value, while notifications are
 * posted and not awaited. On the GUI thread a timer drives the paper flow, which calls back into
 * the runner to create or end the step thread. Flow and thread work on the one state object that
 * the runner owns. Ending the thread has a fixed order: drain the queue, close it, join, reopen
 * it.
 */
#include "interpretation/steps/ky_step_runner.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <future>
#include <thread>

#include "base/clock.h"

namespace qx {

TKYThreadProxy::TKYThreadProxy(IKYStepHost& gui, IClock& clock, QObject* parent)
    : QObject(parent), m_gui(gui), m_clock(clock) {}

// Only a timeout is counted; a closed queue is the normal end of a waiting call during a stop.
// Callers pass arguments by value and get error texts back in the result, so the queued code never
// touches a string on the waiting thread's stack.
template <class R>
R TKYThreadProxy::Call(std::function<R()> f, R fallback) {
    try {
        return m_queue.call(f, callTimeoutMs);
    } catch (const TMainQueueTimeout&) {
        ++timeouts;
        return fallback;
    } catch (const TMainQueueClosed&) {
        return fallback;  // the thread is being stopped
    }
}

// Gives no result and, off the owner thread, returns before f has run, so a caller can't rely on
// the effect yet.
void TKYThreadProxy::Send(std::function<void()> f) {
    if (m_queue.onOwnerThread()) {
        f();
        return;
    }
    m_queue.post(std::move(f));
}

bool TKYThreadProxy::PlayQuestionAudio(int index, std::string& error) {
    auto r = Call<std::pair<bool, std::string>>(
        [this, index] {
            std::string e;
            const bool ok = m_gui.PlayQuestionAudio(index, e);
            return std::make_pair(ok, e);
        },
        {false, "播放音频超时"});
    error = r.second;
    return r.first;
}
bool TKYThreadProxy::PlayBeep() {
    return Call<bool>([this] { return m_gui.PlayBeep(); }, false);
}
bool TKYThreadProxy::IsPlaying() {
    return Call<bool>([this] { return m_gui.IsPlaying(); }, false);
}
uint32_t TKYThreadProxy::PlayedPercent() {
    // An unanswered query counts as fully played, not as audio that broke off early.
    return Call<uint32_t>([this] { return m_gui.PlayedPercent(); }, 100u);
}
bool TKYThreadProxy::StopPlay() {
    return Call<bool>([this] { return m_gui.StopPlay(); }, false);
}
bool TKYThreadProxy::ArmSegmentSave(int index, std::string& error) {
    auto r = Call<std::pair<bool, std::string>>(
        [this, index] {
            std::string e;
            const bool ok = m_gui.ArmSegmentSave(index, e);
            return std::make_pair(ok, e);
        },
        {false, "正在录音，不能保存"});
    error = r.second;
    return r.first;
}
bool TKYThreadProxy::IsRecording() {
    return Call<bool>([this] { return m_gui.IsRecording(); }, false);
}
void TKYThreadProxy::StopRecording() {
    // Awaited although there is nothing to return, so that the step thread goes on only once the
    // stop has run or the bound has passed; the true merely gives Call a result type.
    Call<bool>(
        [this] {
            m_gui.StopRecording();
            return true;
        },
        false);
}
bool TKYThreadProxy::RecordIsEmpty() {
    return Call<bool>([this] { return m_gui.RecordIsEmpty(); }, false);
}
bool TKYThreadProxy::ReplayPrepare() {
    return Call<bool>([this] { return m_gui.ReplayPrepare(); }, false);
}
void TKYThreadProxy::ReplayStop() {
    Send([this] { m_gui.ReplayStop(); });
}
void TKYThreadProxy::Post(int code, int lParam) {
    Send([this, code, lParam] { m_gui.Post(code, lParam); });
}
void TKYThreadProxy::PostMain(int w, int l) {
    Send([this, w, l] { m_gui.PostMain(w, l); });
}
void TKYThreadProxy::Ui(TKYUi what, const std::string& text) {
    Send([this, what, text] { m_gui.Ui(what, text); });
}
void TKYThreadProxy::DoSaveAns2(bool b) {
    Send([this, b] { m_gui.DoSaveAns2(b); });
}
void TKYThreadProxy::SendStuState2(int t, int v) {
    Send([this, t, v] { m_gui.SendStuState2(t, v); });
}
void TKYThreadProxy::StopExamClock(bool stop) {
    Send([this, stop] { m_gui.StopExamClock(stop); });
}
// Runs on the calling thread: forwarding it would block the GUI thread for the whole pause.
void TKYThreadProxy::Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
uint64_t TKYThreadProxy::TickMs() { return m_clock.MonotonicMs(); }
void TKYThreadProxy::Log(const std::string& line, bool error) {
    Send([this, line, error] { m_gui.Log(line, error); });
}

TKYStepRunner::TKYStepRunner(IKYStepHost& gui, IKYFlowHost& hooks, IClock& clock, QObject* parent)
    : QObject(parent), m_hooks(hooks), m_clock(clock), m_flow(m_state, *this), m_proxy(gui, clock, this) {
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Stopped for the length of the tick, so an event loop spun inside it can't start a second
        // one. A false from Tick leaves the timer off.
        m_timer.stop();
        m_flow.QX_Replay(m_clock.MonotonicMs());
        if (m_flow.Tick()) m_timer.start();
    });
}

TKYStepRunner::~TKYStepRunner() { Stop(); }

void TKYStepRunner::Start(int tickMs) {
    m_flow.Start();
    m_timer.setInterval(tickMs);
    m_timer.start();
}

void TKYStepRunner::Stop() {
    // The timer goes first, so that no further tick can start a new thread through the flow.
    m_timer.stop();
    StopThread();
}

void TKYStepRunner::StartThread() {
    if (m_thread) return;
    m_threadStop = false;
    m_thread = std::make_unique<TKYExamThread>(m_state, m_proxy, threadLoopPauseMs, handOverTimeoutMs);
}

void TKYStepRunner::StopThread() {
    if (!m_thread) return;
    m_threadStop = true;
    // What the thread asked for so far still happens; a call it makes from now on gives up
    // instead of waiting for this thread, which is about to join it.
    m_proxy.Queue().runPending();
    // Must come before the join: a thread waiting in Call would otherwise hold up this thread for
    // as long as callTimeoutMs, 10 s by default.
    m_proxy.Queue().close();
    m_thread->Stop();
    m_thread.reset();
    // Only after the join, so that the old thread can't use the queue again while the next one
    // finds it open.
    m_proxy.Queue().reopen();
}

std::string TKYStepRunner::ThreadStopText() { return m_thread ? m_thread->sLastErrMsg() : std::string(); }

}  // namespace qx

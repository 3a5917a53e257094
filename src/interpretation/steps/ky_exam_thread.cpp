/*
 * Drives the step machine on its own thread, one pass after each pause, until a pass reports the
 * paper's end, a stop or a failure. One stop flag is shared by the loop, the machine's
 * stopRequested hook and PauseMs, so raising it ends waits inside a step as well. On a failure the
 * text is stored before that flag goes up, so whoever sees the failed thread terminated can
 * already read why.
 */
#include "interpretation/steps/ky_exam_thread.h"
#include "base/strings.h"

#include <chrono>
#include <exception>

namespace qx {

TKYExamThread::TKYExamThread(TKYStepState& state, IKYStepHost& host, int loopPauseMs, int handOverTimeoutMs)
    : m_st(state), m_host(host), m_machine(state, host), m_loopPauseMs(loopPauseMs) {
    m_machine.handOverTimeoutMs = handOverTimeoutMs;
    m_machine.sleep = [this](int ms) { PauseMs(ms); };
    m_machine.stopRequested = [this] { return m_stop.load(); };
    m_thread = std::thread([this] { Execute(); });
}

TKYExamThread::~TKYExamThread() { Stop(); }

void TKYExamThread::Stop() {
    {
        // The flag changes under the mutex PauseMs waits with. Otherwise the notify could fall
        // between its check and its sleep, and the pause would run its full length.
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // A thread cannot join itself, so a call from the step thread just raises the flag.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

std::string TKYExamThread::sLastErrMsg() const {
    std::lock_guard<std::mutex> g(m_errMutex);
    return m_lastErr;
}

void TKYExamThread::PauseMs(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void TKYExamThread::Execute() {
    ++s_running;
    m_host.Log("TKYExamThread.Execute in", false);
    uint64_t lastBeat = m_host.TickMs();
    int beats = 0;
    try {
        for (;;) {
            if (m_host.TickMs() - lastBeat > 60000) {
                lastBeat = m_host.TickMs();
                m_host.Log(Format("Time %.5d", ++beats), false);
            }
            PauseMs(m_loopPauseMs);
            const TKYPass pass = m_machine.RunPass();
            if (pass == TKYPass::Continue) continue;
            if (pass == TKYPass::PaperEnd || pass == TKYPass::Stopped) {
                m_host.Log("out", false);
                break;
            }
            const std::string text = m_st.LastErr();
            {
                std::lock_guard<std::mutex> g(m_errMutex);
                // An empty text would read as "no failure" to the owner, so a general one takes
                // its place.
                m_lastErr = text.empty() ? std::string("口译考试作答线程出错") : text;
            }
            m_host.Log(" ERROR QXDEBUG: " + text, true);
            m_stop = true;
            break;
        }
    } catch (const std::exception& e) {
        const std::string text = Format("口译考试作答线程出错：%s", e.what());
        {
            std::lock_guard<std::mutex> g(m_errMutex);
            m_lastErr = text;
        }
        m_host.Log(" EXCEPT QXDEBUG: " + text, true);
        m_stop = true;
    }
    m_finished = true;
    --s_running;
}

}  // namespace qx

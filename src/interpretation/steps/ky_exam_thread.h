#pragma once
// The step thread of an interpretation paper: runs the step machine every 50 ms until the paper
// ends, a step fails (the text is kept for the view, which quits) or its owner stops it. The
// owner stops and joins it before it goes away; every pause of the steps wakes at once on a stop.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "interpretation/steps/ky_step_machine.h"

namespace qx {

class TKYExamThread {
public:
    // Starts running at once. state and host must outlive the thread (the destructor joins).
    TKYExamThread(TKYStepState& state, IKYStepHost& host, int loopPauseMs = 50,
                  int handOverTimeoutMs = 30000);
    ~TKYExamThread();
    TKYExamThread(const TKYExamThread&) = delete;
    TKYExamThread& operator=(const TKYExamThread&) = delete;

    // Marks the thread terminated, wakes its pauses and joins it. Safe to call twice.
    void Stop();
    bool Terminated() const { return m_stop.load(); }
    // The loop has ended (normally, on a failure or on a stop).
    bool Finished() const { return m_finished.load(); }
    // The text the thread stopped with after a failed step; empty otherwise.
    std::string sLastErrMsg() const;

    TKYStepMachine& Machine() { return m_machine; }
    // Step threads whose loop is running in this process.
    static int Running() { return s_running.load(); }

private:
    void Execute();
    void PauseMs(int ms);

    TKYStepState& m_st;
    IKYStepHost& m_host;
    TKYStepMachine m_machine;
    int m_loopPauseMs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    mutable std::mutex m_errMutex;
    std::string m_lastErr;
    static inline std::atomic<int> s_running{0};
    std::thread m_thread;  // last: started once everything above is ready
};

}  // namespace qx

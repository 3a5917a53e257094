#pragma once
// The worker that runs a slow paper build or restore off the GUI thread while the caller keeps
// the event loop going. The caller owns the worker: it never frees itself, its flags are atomic,
// the result (or the error the work raised) comes back through a future, progress is queued
// under a lock and handed to the caller's callback on the caller's thread by its wait, and a
// cancel asked for there is handed to the builder at its next progress report.
#include "base/clock.h"
#include "model/contracts/progress.h"

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qx {

class TPaper;
class TPaperAnswer;

struct TPaperWorkResult {
    std::unique_ptr<TPaper> paper;
    std::unique_ptr<TPaperAnswer> answer;  // restores only
};

class TPaperWorker {
public:
    // The work gets the progress function to hand to the builder.
    using TWork = std::function<TPaperWorkResult(const TProgressFunc& progress)>;

    // onProgress runs on the thread that waits (inside Wait); it may set its cancel argument,
    // which the builder then sees.
    explicit TPaperWorker(TProgressFunc onProgress = {});
    // Asks the work to stop and joins the thread.
    ~TPaperWorker();
    TPaperWorker(const TPaperWorker&) = delete;
    TPaperWorker& operator=(const TPaperWorker&) = delete;

    // Starts the work on its own thread; false when one was started already.
    bool Start(TWork work);
    // Waits, processing events, until the work has returned (or timeoutMs passed; negative: no
    // limit). True when it has returned.
    bool Wait(int timeoutMs = -1, IClock& clock = Clock());
    // The result; rethrows what the work raised. Once, after Wait returned True.
    TPaperWorkResult TakeResult();

    void Cancel() { m_cancel.store(true); }
    bool CancelRequested() const { return m_cancel.load(); }
    // The builder call has returned (set before WorkDone, also when it raised).
    bool ThreadDone() const { return m_threadDone.load(); }
    bool WorkDone() const { return m_workDone.load(); }

private:
    struct TReport {
        std::string info;
        int current = 0, count = 0;
    };
    void relayProgress(const std::string& info, int current, int count, bool& cancel);
    // Hands the queued reports to onProgress, in order (caller's thread).
    void deliverProgress();

    TProgressFunc m_onProgress;
    std::mutex m_lock;
    std::deque<TReport> m_reports;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_threadDone{false};
    std::atomic<bool> m_workDone{false};
    std::future<TPaperWorkResult> m_future;
    std::thread m_thread;
    bool m_started = false;
};

}  // namespace qx

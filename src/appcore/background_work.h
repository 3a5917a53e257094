#pragma once
// One slow job (building a paper, unpacking, a transfer) on a thread of its own while the caller
// keeps its event loop going. The caller owns the worker: it never frees itself, its flags are
// atomic, the result (or the error the job raised) comes back through a future, and progress
// reaches the caller's callback on the caller's thread through the main-thread queue. A cancel
// asked for there (or through Cancel) is handed to the job at its next progress report.
#include "appcore/main_queue.h"
#include "appcore/wait_until.h"
#include "base/clock.h"
#include "model/contracts/progress.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace qx {

template <class R>
class TBackgroundWork {
public:
    // The job gets the progress function to hand to whatever reports progress.
    using TWork = std::function<R(const TProgressFunc& progress)>;

    // onProgress runs on the thread that made the worker; it may set its cancel argument.
    // latestOnly: a report waiting to be shown is replaced by a newer one (for jobs that report
    // far more often than a window can show, such as transfers); otherwise every report arrives,
    // in order.
    explicit TBackgroundWork(TProgressFunc onProgress = {}, bool latestOnly = false)
        : m_onProgress(std::move(onProgress)), m_latestOnly(latestOnly) {}
    // Asks the job to stop and joins its thread.
    ~TBackgroundWork() {
        m_cancel.store(true);
        m_queue.close();  // reports not shown yet are dropped
        if (m_thread.joinable()) m_thread.join();
    }
    TBackgroundWork(const TBackgroundWork&) = delete;
    TBackgroundWork& operator=(const TBackgroundWork&) = delete;

    // Starts the job on its own thread; false when one was started already.
    bool Start(TWork work) {
        if (m_started || !work) return false;
        m_started = true;
        std::packaged_task<R()> task([this, w = std::move(work)]() {
            struct TDone {
                TBackgroundWork* self;
                ~TDone() { self->m_threadDone.store(true); }
            };
            TDone done{this};
            return w([this](const std::string& info, int current, int count, bool& cancel) {
                relayProgress(info, current, count, cancel);
            });
        });
        m_future = task.get_future();
        m_thread = std::thread([this, t = std::move(task)]() mutable {
            t();  // the result or the exception goes into the future
            m_workDone.store(true);
            // The end reaches the owner as its last event, after every report made before.
            m_queue.post([this] {
                m_endSeen = true;
                m_ended.Wake();
            });
        });
        return true;
    }

    // Waits, processing events, until the job has returned (or timeoutMs passed on the clock's
    // tick; negative: no limit). True when it has returned; every report made before has reached
    // onProgress then.
    bool Wait(int timeoutMs, IClock& clock) {
        if (!m_started) return false;
        // Set on this thread by the job's end event, which wakes the wait: the wait reads nothing
        // the job's thread writes.
        const auto ready = [this] { return m_endSeen; };
        if (QCoreApplication::instance() && waitDepth() < kMaxWaitDepth) {
            // The caller needs the job's result; its reports and the window run meanwhile.
            waitUntil(ready, m_ended, timeoutMs, clock, 50);
        } else {
            const uint64_t start = clock.MonotonicMs();
            while (!ready()) {
                m_queue.runPending();
                m_future.wait_for(std::chrono::milliseconds(1));
                if (timeoutMs >= 0 && clock.MonotonicMs() - start >= static_cast<uint64_t>(timeoutMs)) break;
            }
        }
        if (!ready()) {
            m_queue.runPending();
            return false;
        }
        m_future.wait();
        if (m_thread.joinable()) m_thread.join();
        m_queue.runPending();  // reports queued before the end, in order
        return true;
    }
    // Waits for the job without running events, for a short job whose result the caller cannot go
    // on without and whose caller must not see its own timers and messages run inside the wait.
    // Only for a job that reports no progress and never asks the owner's thread through Queue:
    // nothing serves those while this waits. True when a job was started.
    bool WaitBlocking() {
        if (!m_started) return false;
        m_future.wait();
        if (m_thread.joinable()) m_thread.join();
        m_queue.runPending();
        return true;
    }
    // The result; rethrows what the job raised. Once, after Wait or WaitBlocking returned true.
    R TakeResult() { return m_future.get(); }

    void Cancel() { m_cancel.store(true); }
    bool CancelRequested() const { return m_cancel.load(); }
    // The job has returned (set before WorkDone, also when it raised).
    bool ThreadDone() const { return m_threadDone.load(); }
    bool WorkDone() const { return m_workDone.load(); }
    // The hand-over to the owner's thread, for a job that must ask it more than progress.
    TMainQueue& Queue() { return m_queue; }

private:
    struct TReport {
        std::string info;
        int current = 0, count = 0;
    };

    // On the job's thread: the report goes to the owner, the owner's cancel to the job.
    void relayProgress(const std::string& info, int current, int count, bool& cancel) {
        if (m_onProgress) {
            if (!m_latestOnly) {
                m_queue.post([this, r = TReport{info, current, count}] { deliver(r); });
            } else {
                bool post = false;
                {
                    std::lock_guard<std::mutex> g(m_latestLock);
                    m_latest = {info, current, count};
                    post = !m_latestPosted;
                    m_latestPosted = true;
                }
                if (post)
                    m_queue.post([this] {
                        TReport r;
                        {
                            std::lock_guard<std::mutex> g(m_latestLock);
                            r = m_latest;
                            m_latestPosted = false;
                        }
                        deliver(r);
                    });
            }
        }
        cancel = cancel || m_cancel.load();
    }
    // On the owner's thread.
    void deliver(const TReport& r) {
        bool c = m_cancel.load();
        m_onProgress(r.info, r.current, r.count, c);
        if (c) m_cancel.store(true);
    }

    TProgressFunc m_onProgress;
    const bool m_latestOnly;
    TMainQueue m_queue;
    std::mutex m_latestLock;
    TReport m_latest;
    bool m_latestPosted = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_threadDone{false};
    std::atomic<bool> m_workDone{false};
    std::future<R> m_future;
    std::thread m_thread;
    bool m_started = false;
    bool m_endSeen = false;  // the owner's thread has the job's end event
    TWakeup m_ended;         // woken by that event
};

}  // namespace qx

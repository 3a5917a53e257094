#include "startup/waitexam/paper_worker.h"

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "appcore/wait_until.h"

#include <QCoreApplication>

#include <chrono>

namespace qx {

TPaperWorker::TPaperWorker(TProgressFunc onProgress) : m_onProgress(std::move(onProgress)) {}

TPaperWorker::~TPaperWorker() {
    m_cancel.store(true);
    if (m_thread.joinable()) m_thread.join();
}

void TPaperWorker::relayProgress(const std::string& info, int current, int count, bool& cancel) {
    // Runs on the worker: the report is queued for the caller, the caller's flag goes to the builder.
    if (m_onProgress) {
        std::lock_guard<std::mutex> g(m_lock);
        m_reports.push_back({info, current, count});
    }
    cancel = cancel || m_cancel.load();
}

void TPaperWorker::deliverProgress() {
    std::deque<TReport> reports;
    {
        std::lock_guard<std::mutex> g(m_lock);
        reports.swap(m_reports);
    }
    for (const TReport& r : reports) {
        bool c = m_cancel.load();
        m_onProgress(r.info, r.current, r.count, c);
        if (c) m_cancel.store(true);
    }
}

bool TPaperWorker::Start(TWork work) {
    if (m_started || !work) return false;
    m_started = true;
    std::packaged_task<TPaperWorkResult()> task([this, w = std::move(work)]() {
        struct TDone {
            TPaperWorker* self;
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
    });
    return true;
}

bool TPaperWorker::Wait(int timeoutMs, IClock& clock) {
    if (!m_started) return false;
    const auto ready = [this] {
        deliverProgress();
        return m_workDone.load() || m_threadDone.load();
    };
    const uint64_t start = clock.MonotonicMs();
    while (!ready()) {
        const bool nested = QCoreApplication::instance() && waitDepth() < kMaxWaitDepth;
        if (nested)
            waitUntil(ready, 50, clock, 1);
        else
            m_future.wait_for(std::chrono::milliseconds(1));
        if (timeoutMs >= 0 && clock.MonotonicMs() - start >= static_cast<uint64_t>(timeoutMs)) break;
    }
    if (!ready()) return false;
    // ThreadDone may come first: the future is ready right after.
    m_future.wait();
    if (m_thread.joinable()) m_thread.join();
    // Reports queued before the end still reach the caller, in order.
    deliverProgress();
    return true;
}

TPaperWorkResult TPaperWorker::TakeResult() { return m_future.get(); }

}  // namespace qx

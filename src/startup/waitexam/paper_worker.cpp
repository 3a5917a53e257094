#include "startup/waitexam/paper_worker.h"

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "views/frame/wait_until.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>

namespace qx {

TPaperWorker::TPaperWorker(TProgressFunc onProgress)
    : m_onProgress(std::move(onProgress)), m_relay(std::make_unique<QObject>()) {}

TPaperWorker::~TPaperWorker() {
    m_cancel.store(true);
    if (m_thread.joinable()) m_thread.join();
}

void TPaperWorker::relayProgress(const std::string& info, int current, int count, bool& cancel) {
    // Runs on the worker: the caller's flag goes to the builder, the report to the caller's thread.
    if (m_onProgress) {
        QPointer<QObject> relay = m_relay.get();
        QMetaObject::invokeMethod(
            m_relay.get(),
            [this, info, current, count] {
                bool c = m_cancel.load();
                m_onProgress(info, current, count, c);
                if (c) m_cancel.store(true);
            },
            Qt::QueuedConnection);
    }
    cancel = cancel || m_cancel.load();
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
    const auto ready = [this] { return m_workDone.load() || m_threadDone.load(); };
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
    if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(m_relay.get());
    return true;
}

TPaperWorkResult TPaperWorker::TakeResult() { return m_future.get(); }

}  // namespace qx

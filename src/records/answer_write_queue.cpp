/*
 * Runs answer writes one after another on a thread of its own and hands each outcome back to the
 * owner. Enqueue adds a job, Run writes it outside the lock and files the outcome, and
 * DeliverShared calls the completions, either through the posted call or on the thread that calls
 * Flush. One mutex guards the lists, the counter and the flags they share.
 */
#include "records/answer_write_queue.h"

#include <exception>
#include <utility>

namespace qx {

TAnswerWriteQueue::TAnswerWriteQueue(TPost toOwner)
    : m_shared(std::make_shared<TShared>()), m_toOwner(std::move(toOwner)) {
    m_thread = std::thread([shared = m_shared, post = m_toOwner] { Run(shared, post); });
}

TAnswerWriteQueue::~TAnswerWriteQueue() {
    // Comes before the stop flag, so that writes queued by completions are still run and
    // delivered.
    Flush();
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void TAnswerWriteQueue::Enqueue(TWrite write, TDone done) {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->jobs.push_back({std::move(write), std::move(done)});
    }
    m_shared->wake.notify_one();
}

void TAnswerWriteQueue::Run(const std::shared_ptr<TShared>& shared, const TPost& toOwner) {
    for (;;) {
        TJob job;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
            if (shared->jobs.empty()) return;  // stopping, and nothing left to write
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            // Counted under the lock that takes the job out, or Drain could see an empty list
            // while a write is still under way.
            ++shared->running;
        }
        TAnswerWriteOutcome outcome;
        try {
            outcome = job.write();
        } catch (const std::exception& e) {
            TRecordResult failed;
            failed.status = TRecordStatus::WriteFailed;
            failed.error = e.what();
            outcome.results.push_back(std::move(failed));
        }
        bool failed = false;
        for (const TRecordResult& r : outcome.results) failed = failed || RecordWriteFailed(r);
        bool post = false;
        {
            // The outcome is filed in the same locked step that lowers running, so a waiter that
            // sees 0 also finds it to deliver. One posted call serves the results that pile up
            // until it has run.
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->finished.push_back({std::move(outcome), std::move(job.done)});
            shared->failedSinceFlush = shared->failedSinceFlush || failed;
            --shared->running;
            post = !shared->deliveryPosted;
            shared->deliveryPosted = true;
        }
        shared->idle.notify_all();
        if (post) {
            // The owner may be gone when the call arrives: it then finds nothing to deliver.
            std::weak_ptr<TShared> weak = shared;
            const bool posted = toOwner && toOwner([weak] {
                                    if (auto s = weak.lock()) DeliverShared(*s);
                                });
            if (!posted) {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->deliveryPosted = false;  // the next Flush delivers
            }
        }
    }
}

void TAnswerWriteQueue::DeliverShared(TShared& shared) {
    for (;;) {
        TFinished f;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            if (shared.finished.empty()) {
                // Cleared under the lock that saw the list empty, so a write finishing later posts
                // a call of its own.
                shared.deliveryPosted = false;
                return;
            }
            f = std::move(shared.finished.front());
            shared.finished.pop_front();
        }
        // Outside the lock: a completion may queue the next write.
        if (f.done) f.done(std::move(f.outcome));
    }
}

void TAnswerWriteQueue::Deliver() { DeliverShared(*m_shared); }

// Must not be called from within a write: that job counts as running, so the wait would not end.
void TAnswerWriteQueue::Drain() {
    // A completion may queue a write of its own: that one is waited for too.
    do {
        {
            std::unique_lock<std::mutex> lock(m_shared->mutex);
            m_shared->idle.wait(lock, [&] { return m_shared->jobs.empty() && m_shared->running == 0; });
        }
        Deliver();
    } while (Pending() > 0);
}

bool TAnswerWriteQueue::Flush() {
    Drain();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Reading clears the flag, so a failure is reported by one Flush only.
    return !std::exchange(m_shared->failedSinceFlush, false);
}

// Finished writes whose completion has not run yet are not counted.
size_t TAnswerWriteQueue::Pending() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->jobs.size() + m_shared->running;
}

}  // namespace qx

#pragma once
// The one ordered writer of answer records: the durable writes of every save run on a thread of
// their own, one job at a time in the order they were queued, so the interface never waits for
// a disk. What a job needs is copied into it when it is queued; the writer thread touches no
// other state. Each job's completion (its results, its errors) is handed back to the owner
// thread through the poster given at construction and runs there, in order. Flush waits until
// every queued write has ended and runs the completions still due, so whoever reports answers
// as saved (a hand-in, the quit) may rely on them being on disk or reported failed.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "records/answer_saver.h"

namespace qx {

class TAnswerWriteQueue {
public:
    using TWrite = std::function<TAnswerWriteOutcome()>;
    using TDone = std::function<void(TAnswerWriteOutcome)>;
    // Hands a call to the owner thread (the main-thread queue's post); false when it cannot, the
    // completions then wait for the next Flush.
    using TPost = std::function<bool(std::function<void()>)>;

    // The calling thread is the owner: completions, Flush and the destructor run there.
    explicit TAnswerWriteQueue(TPost toOwner);
    // Finishes every queued write and runs the completions still due, then ends the thread.
    ~TAnswerWriteQueue();
    TAnswerWriteQueue(const TAnswerWriteQueue&) = delete;
    TAnswerWriteQueue& operator=(const TAnswerWriteQueue&) = delete;

    // Queues write; done (may be empty) runs on the owner thread after it. What write throws
    // becomes a failed result.
    void Enqueue(TWrite write, TDone done);

    // Owner thread: waits until every queued write has ended, then runs every completion due, in
    // order. True when no write since the previous Flush failed (RecordWriteFailed).
    bool Flush();
    // Owner thread: waits and runs the completions as Flush does, but leaves a failure to be told
    // by the next Flush: for a writer of the same folders that only needs the queued records to
    // land before its own.
    void Drain();
    // Owner thread: runs the completions due now (what the posted call does).
    void Deliver();
    // Writes queued or running.
    size_t Pending() const;

private:
    struct TJob {
        TWrite write;
        TDone done;
    };
    struct TFinished {
        TAnswerWriteOutcome outcome;
        TDone done;
    };
    struct TShared {
        mutable std::mutex mutex;
        std::condition_variable wake;  // a job queued, or the writer asked to stop
        std::condition_variable idle;  // a job ended
        std::deque<TJob> jobs;
        std::deque<TFinished> finished;
        size_t running = 0;
        bool stop = false;
        bool deliveryPosted = false;
        bool failedSinceFlush = false;
    };
    static void Run(const std::shared_ptr<TShared>& shared, const TPost& toOwner);
    static void DeliverShared(TShared& shared);

    std::shared_ptr<TShared> m_shared;
    TPost m_toOwner;
    std::thread m_thread;
};

}  // namespace qx

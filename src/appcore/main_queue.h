#pragma once
// The hand-over from worker threads to the thread that owns the queue (the GUI thread): tasks
// run there in the order they were queued, delivered by the owner's event loop (no timer polls).
// A caller that needs the result waits for it; what the task throws is raised again in that
// caller. Closing the queue (its owner stops) drops the tasks not yet run and wakes every caller
// waiting on one with TMainQueueClosed, so a worker being joined never waits for a thread that
// no longer serves it.
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

class QObject;
class QThread;

namespace qx {

// The queue was closed before the task ran.
class TMainQueueClosed : public std::runtime_error {
public:
    TMainQueueClosed() : std::runtime_error("main-thread queue closed") {}
};

// The caller stopped waiting before the task ran (the task is withdrawn, it never runs).
class TMainQueueTimeout : public std::runtime_error {
public:
    TMainQueueTimeout() : std::runtime_error("main-thread task not run in time") {}
};

class TMainQueue {
public:
    // The owner is the calling thread; the queue must be destroyed there.
    TMainQueue();
    ~TMainQueue();
    TMainQueue(const TMainQueue&) = delete;
    TMainQueue& operator=(const TMainQueue&) = delete;

    // Queues fn for the owner thread, also when called there (it runs later, never inside the
    // caller). False when the queue is closed. What fn throws is logged: nobody waits for it.
    bool post(std::function<void()> fn);

    // Runs fn on the owner thread and returns its result; on the owner thread it runs at once.
    // Raises what fn raised, TMainQueueClosed when the queue closes before fn ran, and
    // TMainQueueTimeout after timeoutMs (negative: no limit) with fn withdrawn unrun.
    template <class F>
    auto call(F&& fn, int timeoutMs = -1) -> std::invoke_result_t<F&>;

    // Drops the tasks not yet run (their callers get TMainQueueClosed) and refuses new ones.
    // Any thread; a task running now ends normally.
    void close();
    // Takes tasks again after close (an owner that starts its worker anew).
    void reopen();
    bool isClosed() const;
    // Runs the queued tasks now (owner thread only), for owners that wait without an event loop.
    void runPending();
    bool onOwnerThread() const;

private:
    struct TTask {
        std::function<void()> run;
        std::function<void()> abandon;  // the queue closed: tell the waiting caller
        std::shared_ptr<int> token;     // identifies the task for a caller that gives up
    };
    // Shared with the receiver, which may outlive the queue when the queue's last owner lets go
    // of it on another thread (its events then find nothing to run).
    struct TShared {
        std::mutex mutex;
        std::deque<TTask> tasks;
        bool closed = false;
        void runOne();
    };
    bool enqueue(TTask task);
    bool withdraw(const std::shared_ptr<int>& token);
    friend class TMainQueueReceiver;

    std::shared_ptr<TShared> m_shared;
    QThread* m_owner;
    QObject* m_receiver;  // lives on the owner thread; one posted event per task
};

template <class F>
auto TMainQueue::call(F&& fn, int timeoutMs) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (onOwnerThread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    auto token = std::make_shared<int>(0);
    TTask task;
    task.token = token;
    task.run = [promise, f = std::forward<F>(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                promise->set_value();
            } else {
                promise->set_value(f());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    task.abandon = [promise] { promise->set_exception(std::make_exception_ptr(TMainQueueClosed())); };
    if (!enqueue(std::move(task))) throw TMainQueueClosed();
    if (timeoutMs >= 0 &&
        future.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        // Still queued: withdraw it. Already taken: it runs now, so wait for its end.
        if (withdraw(token)) throw TMainQueueTimeout();
    }
    return future.get();
}

}  // namespace qx

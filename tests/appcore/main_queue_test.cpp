#include "appcore/main_queue.h"
#include "appcore/wait_until.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

QCoreApplication& mainQueueApp() {
    static int argc = 1;
    static char name[] = "main_queue_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

class MainQueue : public ::testing::Test {
protected:
    void SetUp() override { mainQueueApp(); }
    // Runs the owner's event loop until done() holds (at most 10 s).
    static bool serveUntil(const std::function<bool()>& done) { return qx::waitUntil(done, 10000); }
};

TEST_F(MainQueue, TasksFromSeveralWorkersRunOnTheOwnerInTheOrderEachQueuedThem) {
    qx::TMainQueue queue;
    std::vector<std::pair<int, int>> ran;  // owner thread only
    std::atomic<int> wrongThread{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i)
                queue.post([&, w, i] {
                    if (!queue.onOwnerThread()) ++wrongThread;
                    ran.emplace_back(w, i);
                });
        });
    for (auto& t : workers) t.join();
    EXPECT_TRUE(ran.empty());  // nothing runs before the owner serves its events
    ASSERT_TRUE(serveUntil([&] { return ran.size() == 600; }));
    EXPECT_EQ(wrongThread.load(), 0);
    std::vector<int> next(3, 0);
    for (const auto& [w, i] : ran) EXPECT_EQ(i, next[w]++) << "worker " << w;
}

TEST_F(MainQueue, CallFromAWorkerWaitsForTheResult) {
    qx::TMainQueue queue;
    std::atomic<bool> done{false};
    int result = 0;
    std::thread::id ranOn;
    std::thread worker([&] {
        result = queue.call([&] {
            ranOn = std::this_thread::get_id();
            return 42;
        });
        queue.call([] {});  // void results too
        done = true;
    });
    ASSERT_TRUE(serveUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // On the owner thread the call runs at once, posts wait for the loop.
    bool posted = false;
    EXPECT_EQ(queue.call([] { return std::string("now"); }), "now");
    queue.post([&] { posted = true; });
    EXPECT_FALSE(posted);
    queue.runPending();
    EXPECT_TRUE(posted);
}

TEST_F(MainQueue, WhatTheTaskThrowsReachesTheCaller) {
    qx::TMainQueue queue;
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            queue.call([]() -> int { throw std::runtime_error("disk full"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    ASSERT_TRUE(serveUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caught, "disk full");
    // A posted task that throws is logged; the queue goes on.
    bool after = false;
    queue.post([] { throw std::runtime_error("posted"); });
    queue.post([&] { after = true; });
    EXPECT_TRUE(serveUntil([&] { return after; }));
}

TEST_F(MainQueue, ClosingWakesTheWaitingCallerAndRefusesNewTasks) {
    qx::TMainQueue queue;
    std::atomic<bool> queued{false};
    std::atomic<int> outcome{0};  // 1 closed, 2 ran
    bool ran = false;
    std::thread worker([&] {
        queued = true;
        try {
            queue.call([&] { ran = true; });
            outcome = 2;
        } catch (const qx::TMainQueueClosed&) {
            outcome = 1;
        }
    });
    // The owner is busy (it serves no events) and stops: the worker must not wait for it.
    while (!queued.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.close();
    worker.join();  // would hang if the caller kept waiting
    EXPECT_EQ(outcome.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(queue.isClosed());
    EXPECT_FALSE(queue.post([] {}));
    std::thread late([&] { EXPECT_THROW(queue.call([] { return 1; }), qx::TMainQueueClosed); });
    late.join();
    queue.reopen();
    EXPECT_TRUE(queue.post([] {}));
}

TEST_F(MainQueue, ACallNotRunInTimeIsWithdrawn) {
    qx::TMainQueue queue;
    bool ran = false;
    std::thread worker([&] { EXPECT_THROW(queue.call([&] { ran = true; }, 20), qx::TMainQueueTimeout); });
    worker.join();  // the owner served nothing meanwhile
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(MainQueue, DestroyingTheQueueWithEventsPendingIsSafe) {
    auto queue = std::make_unique<qx::TMainQueue>();
    std::thread worker([&] { queue->post([] {}); });
    worker.join();
    queue.reset();
    QCoreApplication::processEvents();  // the event went with its receiver
    SUCCEED();
}

}  // namespace

/*
 * Checks how a background job hands progress, cancellation and its result or error back to the
 * thread that started it. Each job runs on a worker thread, while the test thread waits and then
 * takes the result. One wait delivers progress on the owner's thread, and the blocking one must
 * leave the owner's events untouched. Real time is used, so the waits have limits or the jobs are
 * short.
 */
#include "appcore/background_work.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Qt allows one application object per process, so the tests share this one. The arguments are
// static because QCoreApplication keeps referring to them.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "background_work_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

TEST(BackgroundWork, LatestOnlyShowsTheNewestReportLastAndNeverGoesBack) {
    app();
    const auto owner = std::this_thread::get_id();
    std::vector<int> seen;
    bool onOwner = true;
    qx::TBackgroundWork<int> worker(
        [&](const std::string&, int current, int, bool&) {
            onOwner = onOwner && std::this_thread::get_id() == owner;
            seen.push_back(current);
        },
        true);
    // Reports far faster than the owner is likely to show them, so that newer reports can replace
    // waiting ones.
    worker.Start([](const qx::TProgressFunc& progress) {
        for (int i = 1; i <= 20000; ++i) {
            bool cancel = false;
            progress("bytes", i, 20000, cancel);
        }
        return 7;
    });
    ASSERT_TRUE(worker.Wait(10000, qx::RealClock()));
    EXPECT_EQ(worker.TakeResult(), 7);
    EXPECT_TRUE(onOwner);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 20000);
    // Gaps are allowed, since reports may be skipped; a repeated or older value fails.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}

TEST(BackgroundWork, ATimedOutWaitLeavesTheJobRunningAndTheOwnerEndsIt) {
    app();
    // Declared outside the block because the job still writes to it while the worker's destructor
    // runs.
    std::atomic<bool> sawCancel{false};
    {
        qx::TBackgroundWork<bool> worker;
        worker.Start([&](const qx::TProgressFunc& progress) {
            for (;;) {
                bool cancel = false;
                progress("busy", 1, 2, cancel);
                if (cancel) {
                    sawCancel = true;
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The job ends only on cancel, so this wait must run out, and the timeout alone must not
        // cancel it.
        EXPECT_FALSE(worker.Wait(30, qx::RealClock()));
        EXPECT_FALSE(worker.ThreadDone());
    }  // the destructor cancels and joins
    EXPECT_TRUE(sawCancel);
}

// The blocking wait returns the job's result (or its error) and runs none of the owner's events
// meanwhile: a timer due during the wait fires only afterwards.
TEST(BackgroundWork, ABlockingWaitRunsNoEventsAndHandsBackResultOrError) {
    app();
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "the job raises" : "the job returns");
        bool timerRan = false;
        // Due at once, but it needs the event loop to fire. That makes it show whether the wait
        // ran any events.
        QTimer::singleShot(0, [&] { timerRan = true; });
        qx::TBackgroundWork<std::string> worker;
        worker.Start([fail](const qx::TProgressFunc&) -> std::string {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (fail) throw std::runtime_error("unreadable");
            return "read";
        });
        ASSERT_TRUE(worker.WaitBlocking());
        EXPECT_TRUE(worker.ThreadDone());
        EXPECT_FALSE(timerRan);
        // The job's exception is kept on the worker thread and raised here, when the owner asks
        // for the result.
        if (fail) EXPECT_THROW(worker.TakeResult(), std::runtime_error);
        else EXPECT_EQ(worker.TakeResult(), "read");
        // Shows that the timer was merely held back by the wait, not lost.
        QCoreApplication::processEvents();
        EXPECT_TRUE(timerRan);
    }
    qx::TBackgroundWork<int> never;
    EXPECT_FALSE(never.WaitBlocking());  // nothing started
}

}  // namespace

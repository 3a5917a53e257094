// The start-up's work beside the GUI thread: every step runs at once on a thread of its own (a
// slow step does not hold back another), the owner's end waits for all of them, and a step that
// fails ends alone and is logged by the owner.
#include "startup/examwin/start_warm_up.h"

#include "model/services/message_presenter.h"
#include "platform/process/instance_lock.h"
#include "platform/system/desktop.h"
#include "startup/client_run.h"

#include "model/locator/qx_publib.h"
#include "model/support/recording_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using qx::TStartWarmUp;

TEST(StartWarmUp, StepsRunAtOnceBesideTheCallerAndTheOwnersEndWaitsForThem) {
    const std::thread::id caller = std::this_thread::get_id();
    std::promise<void> slowMayEnd;
    std::shared_future<void> mayEnd = slowMayEnd.get_future().share();
    std::atomic<bool> slowDone{false}, quickDone{false}, onCaller{false};
    {
        TStartWarmUp warmUp({
                                [&] {  // waits for the quick step: both must run at the same time
                                    onCaller = onCaller || std::this_thread::get_id() == caller;
                                    mayEnd.wait();
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    slowDone = true;
                                },
                                TStartWarmUp::TStep(),  // no step: nothing started
                                [&] {
                                    onCaller = onCaller || std::this_thread::get_id() == caller;
                                    quickDone = true;
                                    slowMayEnd.set_value();
                                },
                            },
                            nullptr);
        // The caller goes on meanwhile.
        EXPECT_EQ(mayEnd.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    EXPECT_TRUE(slowDone);
    EXPECT_TRUE(quickDone);
    EXPECT_FALSE(onCaller);
}

TEST(StartWarmUp, AFailingStepEndsAloneAndTheOwnerLogsIt) {
    auto log = std::make_shared<qx::test::RecordingLog>();
    std::atomic<int> done{0};
    {
        TStartWarmUp warmUp({
                                [] { throw std::runtime_error("no library"); },
                                [&] { ++done; },
                                [] { throw 42; },
                            },
                            log);
        // Nothing is logged from the steps' threads.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(log->lines.empty());
    }
    EXPECT_EQ(done, 1);
    ASSERT_EQ(log->lines.size(), 2u);
    EXPECT_EQ(log->lines[0].type, "Error");
    EXPECT_EQ(log->lines[0].source, "TStartWarmUp");
    EXPECT_NE(log->lines[0].text.find("no library"), std::string::npos) << log->lines[0].text;
    EXPECT_NE(log->lines[1].text.find("no reason given"), std::string::npos) << log->lines[1].text;
}

// The run's cipher step waits until the GUI thread has made the run's workers; a run that ends
// before that (here the instance lock cannot be had) still lets it go, and the run ends.
TEST(StartWarmUp, ARunThatEndsBeforeItsWindowsEndsWithItsWarmUp) {
    qx::platform::FakeInstanceLock lock;
    lock.fails = true;
    qx::platform::FakeKeepAwake keepAwake;  // no session bus here
    qx::TRecordingMessagePresenter presenter;
    qx::TPracticeClientDeps deps;
    deps.lock = &lock;
    deps.presenter = &presenter;
    deps.services = &qx::TQXPubLib::Instance();
    deps.keepAwake = &keepAwake;
    auto run = std::async(std::launch::async, [&] { return qx::QX_RunPracticeClient({}, deps); });
    if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fputs("the run did not end: its warm-up still waits\n", stderr);
        std::abort();  // the run's thread cannot be joined
    }
    EXPECT_EQ(run.get(), 0);
}

}  // namespace

#include "platform/process/command_runner.h"

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

TEST(CommandRunnerTest, MergesBothStreamsInTheOrderWritten) {
    LinuxCommandRunner runner;
    RunResult r = runner.Run({"sh", "-c", "echo one; echo two >&2; echo three; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.output, "one\ntwo\nthree\n");
}

TEST(CommandRunnerTest, OutputLargerThanAPipeIsDrainedWhileRunning) {
    LinuxCommandRunner runner;
    RunResult r = runner.Run({"head", "-c", "3000000", "/dev/zero"}, 10000);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.output.size(), 3000000u);
}

TEST(CommandRunnerTest, ArgumentsAreNotInterpreted) {
    LinuxCommandRunner runner;
    RunResult r = runner.Run({"printf", "%s|", "a b", "$HOME", "x;rm -rf /"});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.output, "a b|$HOME|x;rm -rf /|");
}

TEST(CommandRunnerTest, FailuresAreReported) {
    LinuxCommandRunner runner;
    RunResult missing = runner.Run({"/nonexistent/qx-no-such-program"});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_FALSE(runner.Run({}).started);

    // Ended at the limit, with what it wrote until then (a limit of 2 s leaves a busy machine time
    // to start the shell); a runner that waited for the program would see it end by itself.
    RunResult slow = runner.Run({"sh", "-c", "echo started; exec sleep 600"}, 2000);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.ok());
    EXPECT_EQ(slow.output, "started\n");

    EXPECT_THROW(RunDOS(runner, {"/nonexistent/qx-no-such-program"}), std::runtime_error);
    EXPECT_EQ(RunDOS(runner, {"sh", "-c", "echo 确定。; exit 1"}), "确定。\n");
    EXPECT_FALSE(DoRunCmd(runner, {"sh", "-c", "echo 确定。; exit 1"}));
    EXPECT_TRUE(DoRunCmd(runner, {"true"}));
}

}  // namespace
}  // namespace qx::platform

/*
 * Checks the helpers that find, end and run processes, mostly against a fake process table whose
 * entries disappear when they are terminated. The fake also records its calls, which lets a test
 * check their order and what was not called. The last test starts real programs to confirm that
 * the result codes hold outside the fake.
 */
#include "model/helpers/process_helpers.h"

#include "platform/process/processes.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

namespace qx {
namespace {

using platform::ProcessInfo;

class ProcessHelpersTest : public ::testing::Test {
protected:
    // Process 100 plays the running program: 200 to 202 are its children, while 300 is a second
    // copy of it that is not a child. Entries 201 and 202 carry two different names, so that a
    // lookup by either one can be tested.
    void SetUp() override {
        procs.currentPid = 100;
        procs.currentExePath = "/opt/qvtm/QVTMPractice";
        procs.processes = {{1, 0, "systemd", "systemd"},     {100, 1, "QVTMPractice", "QVTMPractice"},
                           {200, 100, "Torvell", "Torvell"}, {201, 100, "soffice.bin", "soffice"},
                           {202, 100, "python3", "Lumeth"},  {300, 1, "QVTMPractice", "QVTMPractice"},
                           {301, 1, "gimp", "gimp"}};
    }
    // The exclusion list is shared by the whole test program, so a list left behind would spare
    // processes in later tests.
    void TearDown() override { SetChildProcessExclusions({}); }
    std::vector<int> pids() {
        std::vector<int> r;
        for (const ProcessInfo& p : procs.processes) r.push_back(p.pid);
        return r;
    }

    platform::FakeProcesses procs;
    platform::FakeLockDown lock;
};

// Letter case and a trailing ".exe" do not matter. On a miss the pid is overwritten with 0, which
// the starting value 99 makes visible; an empty name matches nothing.
TEST_F(ProcessHelpersTest, FindsByExecutableOrCommandName) {
    struct Case {
        const char* name;
        bool found;
        unsigned pid;
    } cases[] = {{"Torvell.exe", true, 200}, {"TORVELL", true, 200},    {"soffice", true, 201},
                 {"Lumeth.exe", true, 202},  {"Quendra.exe", false, 0}, {"", false, 0}};
    for (const Case& c : cases) {
        unsigned pid = 99;
        EXPECT_EQ(MyGetProcessID(procs, c.name, pid), c.found) << c.name;
        EXPECT_EQ(pid, c.pid) << c.name;
        EXPECT_EQ(ProcessIsExits(procs, c.name), c.found) << c.name;
    }
}

TEST_F(ProcessHelpersTest, KillProcessEndsEveryProcessOfThatNameOnly) {
    procs.processes.push_back({302, 1, "gimp", "gimp"});
    EXPECT_TRUE(KillProcess(procs, lock, "GIMP.exe"));
    EXPECT_EQ(pids(), (std::vector<int>{1, 100, 200, 201, 202, 300}));
    EXPECT_TRUE(std::find(procs.calls.begin(), procs.calls.end(), "ExitCurrent(0)") == procs.calls.end());
    EXPECT_TRUE(lock.calls.empty());
}

// One refused Terminate is enough to return false; there is no repeated attempt.
TEST_F(ProcessHelpersTest, KillProcessGivesUpOnAProcessThatWillNotEnd) {
    procs.unkillable = {301};
    EXPECT_FALSE(KillProcess(procs, lock, "gimp"));
    EXPECT_EQ(std::count(procs.calls.begin(), procs.calls.end(), "Terminate(301)"), 1);
}

// The exit of the running program has to be the last call, since nothing after it would run, and
// it goes through ExitCurrent and never through Terminate on its own pid. Process 100 stays in the
// list because the fake only records the exit.
TEST_F(ProcessHelpersTest, KillingOurOwnNameEndsChildrenOthersThenItself) {
    SetChildProcessExclusions({"Torvell.exe"});
    KillProcess(procs, lock, "qvtmpractice.EXE");
    // The guard program is left; the other children, the other copy and finally this program go.
    EXPECT_EQ(pids(), (std::vector<int>{1, 100, 200, 301}));
    EXPECT_EQ(lock.calls, (std::vector<std::string>{"ShowTaskBar(true)"}));
    ASSERT_FALSE(procs.calls.empty());
    EXPECT_EQ(procs.calls.back(), "ExitCurrent(0)");
    EXPECT_EQ(std::count(procs.calls.begin(), procs.calls.end(), "Terminate(100)"), 0);
}

// A child that cannot be ended does not stop the loop: 202 is still removed after 201 fails. Here
// the list passed as an argument is what spares 200.
TEST_F(ProcessHelpersTest, KillAllChildProcessReportsAFailure) {
    procs.unkillable = {201};
    EXPECT_FALSE(QX_KillAllChildProcess(procs, {"torvell"}));
    EXPECT_EQ(pids(), (std::vector<int>{1, 100, 200, 201, 300, 301}));
    procs.unkillable.clear();
    EXPECT_TRUE(QX_KillAllChildProcess(procs, {"torvell"}));
}

// A normal exit returns the child's own code, a time-out -2 and a failed start -1. On a time-out
// the whole process tree is ended, here that of 5001, the second child this fake started.
TEST_F(ProcessHelpersTest, ExecAndWaitCodesFromTheFake) {
    procs.waitResult = {platform::WaitStatus::Exited, 4};
    EXPECT_EQ(WinExecAndWait32(procs, {"tool", "a"}, 0), 4);
    procs.waitResult = {platform::WaitStatus::TimedOut, 0};
    EXPECT_EQ(WinExecAndWait32(procs, {"tool"}, 0, 10000, "/work"), -2);
    EXPECT_EQ(procs.calls.back(), "TerminateTree(5001)");
    procs.startFails = true;
    EXPECT_EQ(WinExecAndWait32(procs, {"tool"}, 0), -1);
}

// The real thing: exit codes pass through, and a sleeping child overruns the time-out and is ended.
TEST(WinExecAndWait32, RealChildren) {
    platform::LinuxProcesses procs;
    EXPECT_EQ(WinExecAndWait32(procs, {"sh", "-c", "exit 3"}, 1), 3);
    EXPECT_EQ(WinExecAndWait32(procs, {"/nonexistent/program"}, 1), -1);
    EXPECT_EQ(WinExecAndWait32(procs, {"sleep", "30"}, 1, 150), -2);
    // A timed-out child must be gone by the time the call returns, so no listed process may still
    // name this test as its parent.
    for (const ProcessInfo& p : procs.ListOwn()) EXPECT_NE(p.ppid, ::getpid()) << p.exeName << " still runs";
}

}  // namespace
}  // namespace qx

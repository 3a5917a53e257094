#include "platform/process/processes.h"

#include "common/child_sanitizer.h"
#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Where this process's sanitizer reports go from now on (a file per process below the prefix).
extern "C" void __sanitizer_set_report_path(const char* path) __attribute__((weak));
#endif

namespace qx::platform {
namespace {

// A copy of sleep under a name no other process has, so that finding by name is exact.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        name = "qxsleep" + std::to_string(::getpid());
        sleeper = scratch / name;
        std::filesystem::copy_file("/bin/sleep", sleeper);
        std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);
    }

    // Ours once started: while a program is being started, the kernel shows its file a moment
    // before its arguments, and a process caught then has no first argument yet.
    std::vector<int> running() {
        std::vector<int> r;
        for (const ProcessInfo& p : procs.ListOwn())
            if (p.exeName == name && !p.argv0Name.empty()) r.push_back(p.pid);
        return r;
    }

    // Waits until count processes of our name run (they start asynchronously).
    bool waitForCount(size_t count) {
        for (int i = 0; i < 400; ++i) {
            if (running().size() == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    test::ScratchDir scratch;
    std::string name, sleeper;
    LinuxProcesses procs;
};

TEST_F(ProcessTest, StartsInTheWorkingFolderAndReportsTheExitCode) {
    auto pid = procs.Start({"sh", "-c", "pwd > here.txt; exit 7"}, scratch.path());
    ASSERT_TRUE(pid);
    WaitResult w = procs.Wait(*pid, 5000);
    EXPECT_EQ(w.status, WaitStatus::Exited);
    EXPECT_EQ(w.exitCode, 7);
    EXPECT_EQ(test::readAll(scratch / "here.txt"),
              std::filesystem::canonical(scratch.path()).string() + "\n");
}

TEST_F(ProcessTest, ArgumentsReachTheProgramUnchanged) {
    // No shell sits between: blanks, quotes and $ stay inside their argument.
    auto pid = procs.Start({"sh", "-c", "printf '%s|' \"$@\" > args.txt", "x", "a b", "'q'", "$HOME"},
                           scratch.path());
    ASSERT_TRUE(pid);
    EXPECT_EQ(procs.Wait(*pid, 5000).exitCode, 0);
    EXPECT_EQ(test::readAll(scratch / "args.txt"), "a b|'q'|$HOME|");
}

TEST_F(ProcessTest, StartOfAMissingProgramFailsWithAReason) {
    std::string error;
    EXPECT_FALSE(procs.Start({scratch / "missing"}, "", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(procs.Start({}, ""));
    EXPECT_FALSE(procs.Start({"true"}, scratch / "no-such-folder"));
}

TEST_F(ProcessTest, WaitTimesOutThenTheTreeIsEnded) {
    auto pid = procs.Start({sleeper, "30"}, "");
    ASSERT_TRUE(pid);
    EXPECT_EQ(procs.Wait(*pid, 100).status, WaitStatus::TimedOut);
    EXPECT_EQ(running(), (std::vector<int>{*pid}));
    EXPECT_TRUE(procs.TerminateTree(*pid));
    EXPECT_TRUE(running().empty());
    // Gone and reaped: no longer ours to wait for.
    EXPECT_EQ(procs.Wait(*pid, 10).status, WaitStatus::Failed);
}

TEST_F(ProcessTest, TerminateTreeEndsChildrenThatLeftTheProcessGroup) {
    // setsid puts the second sleeper into a session of its own, out of reach of a group signal.
    auto pid = procs.Start({"sh", "-c", "\"$0\" 30 & setsid \"$0\" 30 & wait", sleeper}, "");
    ASSERT_TRUE(pid);
    ASSERT_TRUE(waitForCount(2));
    EXPECT_TRUE(procs.TerminateTree(*pid));
    EXPECT_TRUE(waitForCount(0));
}

TEST_F(ProcessTest, FindsOwnProcessesByExecutableNameAndEndsThem) {
    auto pid = procs.Start({sleeper, "30"}, "");
    ASSERT_TRUE(pid);
    ASSERT_TRUE(waitForCount(1));
    auto own = procs.ListOwn();
    auto it = std::find_if(own.begin(), own.end(), [&](const ProcessInfo& p) { return p.pid == *pid; });
    ASSERT_NE(it, own.end());
    EXPECT_EQ(it->ppid, ::getpid());
    EXPECT_EQ(it->argv0Name, name);
    EXPECT_TRUE(procs.Terminate(*pid));
    EXPECT_TRUE(running().empty());
}

TEST_F(ProcessTest, NeverTouchesOtherUsersOrItself) {
    EXPECT_FALSE(procs.Terminate(procs.CurrentPid()));
    EXPECT_FALSE(procs.Terminate(0));
    for (const ProcessInfo& p : procs.ListOwn()) {
        struct stat st {};
        if (::stat(("/proc/" + std::to_string(p.pid)).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_uid, ::getuid());
        }
    }
    if (::getuid() != 0) {
        EXPECT_FALSE(procs.Terminate(1));  // init belongs to root
    }
}

TEST_F(ProcessTest, DetachedChildIsReapedWithoutAWait) {
    auto pid = procs.Start({"true"}, "");
    ASSERT_TRUE(pid);
    procs.Detach(*pid);
    bool gone = false;
    for (int i = 0; i < 400 && !gone; ++i) {
        gone = ::kill(*pid, 0) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "a zombie is left behind";
}

#if defined(__SANITIZE_ADDRESS__)
// Its frame is gone when the program ends: nothing still points at the allocation.
[[gnu::noinline]] void LoseAnAllocation() {
    void* volatile lost = std::malloc(4096);
    (void)lost;
}
#endif

// The client ends itself with _exit, past the leak check a normal exit runs: in a build with
// LeakSanitizer, a leak found then ends it with the sanitizer's exit code, as at a normal exit,
// so that the test that ran it fails and not only a script that reads the reports.
TEST(ExitCurrent, ALeakEndsTheProgramWithTheSanitizersExitCode) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no LeakSanitizer in this build";
#else
    const int sanitizerCode = qxtest::SanitizerExitCode();
    if (sanitizerCode <= 0 || __sanitizer_set_report_path == nullptr)
        GTEST_SKIP() << "no sanitizer exit code set (run through scripts/asan.sh)";
    test::ScratchDir scratch;
    const std::string prefix = scratch / "report";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The planted leak's report stays out of the run's report folder.
        __sanitizer_set_report_path(prefix.c_str());
        LoseAnAllocation();
        LinuxProcesses().ExitCurrent(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string report;
    for (const auto& e : std::filesystem::directory_iterator(scratch.path())) {
        std::ostringstream text;
        text << std::ifstream(e.path()).rdbuf();
        report += text.str();
    }
    EXPECT_EQ(qxtest::ExitCodeOf(status), sanitizerCode) << report;
    EXPECT_NE(report.find("ERROR: LeakSanitizer"), std::string::npos) << report;
#endif
}

TEST(ExecSelf, RunsThisProgramAgainInTheSameProcessWithTheGivenArguments) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::vector<std::string> args = {"again", "--gtest_list_tests", "--gtest_filter=ExecSelf.*"};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        qx::platform::ExecSelf(args);
        ::_exit(99);
    }
    ::close(out[1]);
    std::string printed;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(printed.find("RunsThisProgramAgainInTheSameProcessWithTheGivenArguments"), std::string::npos)
        << printed;
    EXPECT_EQ(qx::platform::ExecSelf({}), EINVAL);
}

TEST(ProcessNames, MatchIgnoringCaseBlanksAndExe) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"Torvell.exe", "torvell"},
                 {" QVTMPractice.EXE ", "qvtmpractice"},
                 {"sleep", "sleep"},
                 {".exe", ".exe"},
                 {"", ""},
                 {"a.exe.bak", "a.exe.bak"}};
    for (const Case& c : cases) EXPECT_EQ(NormalizeProcessName(c.in), c.out) << c.in;
}

// The process-wide service may be kept by an owner that outlives a test's fake: it reaches the
// fake only while the fake is installed.
TEST(ProcessAccessor, TestsCanInstallAFake) {
    IProcesses& kept = Processes();
    {
        FakeProcesses fake;
        fake.currentPid = 4242;
        SetProcesses(&fake);
        EXPECT_EQ(kept.CurrentPid(), 4242);
        SetProcesses(nullptr);
    }
    EXPECT_EQ(kept.CurrentPid(), static_cast<int>(::getpid()));
}

}  // namespace
}  // namespace qx::platform

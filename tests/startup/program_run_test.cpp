// Runs the client program itself: its messages also go to standard error, where these tests read
// them before ending the program (the message box would wait for a click).
#include "common/child_sanitizer.h"
#include "platform/process/instance_lock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// exited stays false and exitCode -1 when the client had to be ended by a signal or could not be
// started.
struct ProgramClientRun {
    std::string output;
    bool exited = false;
    int exitCode = -1;
};

// Runs the client until its output holds `until` (then ends it) or it exits; at most 20 s.
ProgramClientRun runClient(const std::vector<std::string>& args, const std::string& runtimeDir,
                           const std::string& until) {
    // QX_BIN_DIR, when set, takes the place of the build's own bin folder.
    const std::string exe =
        std::string(std::getenv("QX_BIN_DIR") ? std::getenv("QX_BIN_DIR") : QX_BINARY_DIR "/bin") +
        "/QVTMPractice";
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard output and standard error share one pipe, so messages and settings arrive in a
        // single text.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A folder of the test's own keeps the instance lock apart from a client really running on
        // this machine.
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        // The pointers lead into exe and args, which stay alive until execv replaces the process.
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffers inherited from
        // the test program.
        _exit(127);
    }
    // The parent must give up its write end, or read would never report the end of the output
    // after the client exits.
    close(fds[1]);
    ProgramClientRun r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[512];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most 100 ms at a time, so a silent client cannot hold the loop past the
        // deadline.
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            r.output.append(buf, static_cast<size_t>(n));
            // Searches the whole output so far, since a message may be split over two reads.
            if (!until.empty() && r.output.find(until) != std::string::npos) break;
        }
    }
    close(fds[0]);
    int status = 0;
    pid_t done = 0;
    // Without a text to wait for, the client gets up to 50 * 0.1 = 5 seconds to exit by itself.
    // With one, the loop is skipped.
    for (int i = 0; i < 50 && until.empty() && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i)
        usleep(100000);
    // Asks once more before ending the client, so one that has just exited keeps its real exit
    // code. After SIGTERM the blocking wait collects it and leaves no zombie.
    if (done == 0 && waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    } else {
        r.exited = WIFEXITED(status);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    qxtest::ExpectNoSanitizerReport("QVTMPractice", WIFEXITED(status) ? WEXITSTATUS(status) : -1, r.output,
                                    pid);
    return r;
}

struct Program : ::testing::Test {
    std::string runtime, paper;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char tmpl[] = "/tmp/qx_run_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        runtime = tmpl;
        paper = runtime + "/paper.qxp";
        std::ofstream(paper) << "x";
    }
    void TearDown() override { fs::remove_all(runtime); }
};

TEST_F(Program, BadCommandLinesShowTheirMessage) {
    // Fewer than three parameters give the plain format message. Three with a wrong first word,
    // here one in lower case, give the one ending in 2, and a good form leads on to the file
    // check.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "提示信息: 调用格式不正确。"},
        {{"CallByExamStudent2", "x"}, "提示信息: 调用格式不正确。"},
        {{"callbyexamstudent2", "x", "1"}, "提示信息: 调用格式不正确2。"},
        {{"CallByExamStudent2", "/nonexistent/p.qxp", "1"},
         "提示信息: 电子试卷文件不存在：/nonexistent/p.qxp"},
    };
    for (const auto& c : cases) {
        const ProgramClientRun r = runClient(c.args, runtime, c.message);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST_F(Program, LauncherLineReachesTheStepController) {
    // Reading stops at the exam project, so the other settings must have been printed by then.
    const ProgramClientRun r = runClient(
        {"CallByExamStudent2", paper, "1", "1", "5", "2", "050", "经济法基础（初级）", "2026年度考试"},
        runtime, "epaper_ExamProject=2026年度考试");
    for (const char* line :
         {"bEpaperMode2=1", "epaper_previewmode=1", "epaper_examtype=5", "epaper_examtype2=2",
          "epaper_ModuleID=050", "epaper_ModuleName=经济法基础（初级）", "epaper_ExamProject=2026年度考试"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

TEST_F(Program, SecondCopyIsRefused) {
    // Held by the test process in the folder the client gets as its runtime folder, so both
    // contend for the same lock. It has to stay in scope until the client has answered.
    qx::platform::LinuxInstanceLock first(runtime);  // the running copy
    ASSERT_EQ(first.Acquire("考生作答端"), qx::platform::InstanceLockResult::Acquired);
    const ProgramClientRun r =
        runClient({"CallByExamStudent2", paper, "1"}, runtime, "已有一个考生作答程序在运行！");
    EXPECT_NE(r.output.find("警告: 已有一个考生作答程序在运行！"), std::string::npos) << r.output;
    // The refusal comes before the start-up settings are printed.
    EXPECT_EQ(r.output.find("start-up settings"), std::string::npos);
}

}  // namespace

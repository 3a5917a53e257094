// The examinee's tools seen from outside the client: the real QVTMPractice runs as a separate
// process on a virtual X screen of 1366x768 with no window manager (a kiosk), and an examinee
// (outside/tools_examinee.py) clicks and types through XTest, reading the screen through the
// windows' titles and whole-screen shots. It logs in, opens the calculator from the view's button,
// computes 2 + 3 with the mouse and 6 * 7 on the keyboard, closes and reopens it (one window at a
// time), makes it overflow so that it reopens itself, and clicks the icon of an operation
// question, which starts the desktop opener named in StartApp.ini (a stub that records what it was
// asked to open) and shows the operation hint. Afterwards the files are read back from disk: the
// stub's record and note.qtx. Screenshots: build/screenshots/outside_*.
#include "base/durable_file.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qxtest {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream s(path ? path : "");
    for (std::string dir; std::getline(s, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

// A child process with its own argument vector and environment; stopped when the test ends.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outFile, int keepFd = -1) {
        std::vector<char*> a, e;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        (void)keepFd;  // inherited as it is (no close-on-exec)
        const int rc = posix_spawn(&m_pid, a[0], &fa, nullptr, a.data(), e.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) m_pid = -1;
        return rc == 0;
    }
    // Waits for the end; the exit status, or -1 after the timeout (the child is then stopped).
    int Wait(std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        Stop();
        return -1;
    }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 30; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

TEST(OutsideTools, CalculatorAndOperationProgramThroughTheXServer) {
    for (const char* tool : {"Xvfb", "python3"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: the client cannot be driven from outside here";
    std::string tmpl = (fs::temp_directory_path() / "qxoutside.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    struct Cleanup {
        fs::path d;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(d, ec);
        }
    } cleanup{dir};

    // The program folder as the launcher writes it, with the starter's settings and a stub opener.
    const fs::path program = dir / "program";
    fs::create_directories(program);
    fs::copy_file(fs::path(QX_BINARY_DIR) / "bin/QVTMPractice", program / "QVTMPractice");
    for (const char* f : {"kcgz.mht", "czzn.mht"}) fs::copy_file(fs::path(QX_SOURCE_DIR) / "share/client" / f, program / f);
    for (const char* f : {"ProtocolDef.mht", "SYLarger.gif", "HasKS.gif"})
        if (fs::exists(fs::path(QX_BINARY_DIR) / "share/client" / f))
            fs::copy_file(fs::path(QX_BINARY_DIR) / "share/client" / f, program / f);
    const fs::path paper = dir / "qxtempp" / "data.tmp";
    fs::create_directories(paper.parent_path());
    fs::copy_file(fs::path(QX_BINARY_DIR) / "share/sample/practice.zip", paper);
    const fs::path started = dir / "started.txt", opener = dir / "stubs" / "opener";
    fs::create_directories(opener.parent_path());
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << started.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    std::ofstream(program / "StartApp.ini") << "[Desktop]\nOpener=" << opener.string() << "\n";
    std::vector<std::string> env;
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directories(dir / "home" / v);
        fs::permissions(dir / "home" / v, fs::perms::owner_all, fs::perm_options::replace);
        env.push_back(std::string(v) + "=" + (dir / "home" / v).string());
    }
    env.push_back("TMPDIR=" + (dir / "home").string());
    env.push_back("PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    env.push_back("HOME=" + (dir / "home").string());

    // A virtual screen of its own: Xvfb picks a free display and writes its number to a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Child xvfb;
    ASSERT_TRUE(xvfb.Start({"/usr/bin/env", "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1366x768x24",
                            "-nolisten", "tcp"},
                           env, (dir / "xvfb.log").string(), fds[1]));
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << fileText(dir / "xvfb.log");
    const std::string display = ":" + number;
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    // QX_OUTSIDE_WM names a window manager to run on the screen (e.g. openbox); none: a kiosk.
    Child wm;
    if (const char* manager = std::getenv("QX_OUTSIDE_WM"); manager && *manager) {
        ASSERT_TRUE(wm.Start({"/usr/bin/env", manager}, env, (dir / "wm.log").string()));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    Child client;
    ASSERT_TRUE(client.Start({(program / "QVTMPractice").string(), "CallByExamStudent2", paper.string(), "1", "1", "5",
                              "2", "050", "英语", "2026年度专业技术人员职业资格考试"},
                             env, (dir / "client.log").string()));
    const fs::path shots = fs::path(QX_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    Child examinee;
    ASSERT_TRUE(examinee.Start({"/usr/bin/env", "python3",
                                (fs::path(QX_SOURCE_DIR) / "tests/startup/examwin/outside/tools_examinee.py").string(),
                                display, shots.string()},
                               env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(std::chrono::seconds(240));
    const std::string walk = fileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();
    wm.Stop();
    xvfb.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n" << walk << "\n---- client\n" << fileText(dir / "client.log");
    EXPECT_THAT(walk, ::testing::HasSubstr("calculators open: 1"));
    EXPECT_THAT(walk, ::testing::HasSubstr("calculator reopened"));
    EXPECT_THAT(walk, ::testing::HasSubstr("operation hint shown"));

    // The icon started the desktop opener on the question's material folder.
    EXPECT_THAT(fileText(started), ::testing::HasSubstr("/5001/"));
    // The notepad is kept enciphered in the program's folder (no data folder in the practice).
    const fs::path note = program / "UpPath" / "73920485162738" / "note.qtx";
    ASSERT_TRUE(fs::exists(note));
    std::string raw;
    ASSERT_TRUE(qx::ReadFileBytes(note.string(), raw));
    EXPECT_EQ(raw.find("2 + 3 = 5"), std::string::npos) << "enciphered on disk";
    const fs::path copy = dir / "note.copy";
    fs::copy_file(note, copy);
    qx::TEncryptFactory enc;
    qx::TStuRltFileVerifyExt::SetEncFactory(&enc);
    const bool deciphered = qx::TStuRltFileVerifyExt::DecryQuestFile(copy.string());
    qx::TStuRltFileVerifyExt::SetEncFactory(nullptr);
    ASSERT_TRUE(deciphered);
    std::string text;
    qx::ReadFileBytes(copy.string(), text);
    EXPECT_THAT(text, ::testing::HasSubstr("2 + 3 = 5"));
    EXPECT_THAT(text, ::testing::HasSubstr("6 * 7 = 42")) << "typed on the keyboard";
}

}  // namespace
}  // namespace qxtest

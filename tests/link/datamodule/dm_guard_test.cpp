/*
 * Checks how a running guard program, pid 4242 named Torvell in a fake process table, is brought
 * to an end. Each test prepares the handle in Torvell.ini, builds a TDmGuard from the fixture's
 * deps and calls StopGuard or CheckAndEmptyUpPath. The sleep callback records each delay and runs
 * the Qt event loop, so a listener on the same thread can answer between tries. Results are read
 * from the recorded sleeps, the process calls, the trace and start.log.
 */
#include "link/datamodule/dm_guard.h"
#include "link/datamodule/local_command_server.h"
#include "platform/process/processes.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Qt keeps using argc and argv after the constructor returns, so they are static. The first call
// creates the application and later calls return the same object.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "dm_guard_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

// A program folder with the guard's INI, a socket folder and a guard in the process table.
class Guard : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(dir.isValid());
        appPath = dir.path().toStdString() + "/";
        std::filesystem::create_directories(appPath + "run");
        procs.processes = {{4242, 1, "Torvell", "Torvell"}, {4300, 1, "other", "other"}};
        deps.processes = &procs;
        deps.appPath = appPath;
        deps.socketFolder = dir.filePath("run");
        deps.timeText = [] { return std::string("2026-12-14 09:00:00"); };
        // The requested time is recorded, not waited out: five rounds of event processing, about
        // 10 ms in all, give a server on this thread its turn to read a request.
        deps.sleep = [this](int ms) {
            sleeps.push_back(ms);
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(2);
            }
        };
    }
    void writeIni(const std::string& handle) {
        std::ofstream(appPath + "Torvell.ini") << "[config]\nhandle=" << handle << "\n";
    }
    // A missing start.log gives an empty string.
    std::string startLog() {
        std::ifstream in(appPath + "start.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads the call log, not the process table, so a guard that left by itself does not count as
    // terminated.
    bool terminated() const {
        for (const auto& c : procs.calls)
            if (c == "Terminate(4242)") return true;
        return false;
    }

    QTemporaryDir dir;
    std::string appPath;
    qx::platform::FakeProcesses procs;
    qx::TDmGuardDeps deps;
    std::vector<int> sleeps;
};

TEST_F(Guard, QuitRequestOverItsSocketStopsTheGuard) {
    writeIni("torvell.sock");
    std::vector<std::array<qint64, 3>> got;
    qx::TLocalCommandServer fakeGuard([&](int msg, qint64 w, qint64 l) {
        got.push_back({msg, w, l});
        // Leaving the table is how the guard object sees that its request was obeyed.
        if (msg == qx::WM_DAEMON_QUIT)
            std::erase_if(procs.processes, [](const auto& p) { return p.pid == 4242; });
    });
    ASSERT_TRUE(fakeGuard.Listen("torvell.sock", deps.socketFolder)) << fakeGuard.lastError().toStdString();
    qx::TDmGuard guard(deps);
    EXPECT_TRUE(guard.CheckAndEmptyUpPath());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], (std::array<qint64, 3>{qint64{qx::WM_DAEMON_QUIT}, procs.currentPid, 4}));
    EXPECT_FALSE(terminated());
    // Two waits are the whole cost of a guard that obeys; a further try would lengthen the list.
    EXPECT_EQ(sleeps, (std::vector<int>{500, 1000}));
    EXPECT_TRUE(std::filesystem::exists(appPath + "start.log"));
}

TEST_F(Guard, WithoutAUsableHandleItTriesBoundedTimesThenEndsTheGuard) {
    struct Case {
        const char* ini;  // nullptr: no INI
    } cases[] = {{nullptr}, {"0"}, {"../elsewhere.sock"}, {"/tmp/x.sock"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "(no INI)");
        std::filesystem::remove(appPath + "Torvell.ini");
        if (c.ini) writeIni(c.ini);
        // The round before ended the process, so the table is refilled, and a Terminate(4242) left
        // in the call log would make terminated() true too early.
        procs.processes = {{4242, 1, "Torvell", "Torvell"}};
        procs.calls.clear();
        sleeps.clear();
        qx::TDmGuard guard(deps);
        EXPECT_EQ(guard.StopGuard(), 255);
        EXPECT_EQ(sleeps.size(), static_cast<size_t>(qx::TDmGuard::kTries));
        // One trace line for each try, then the closing line that reports the timeout.
        ASSERT_EQ(guard.Trace().size(), static_cast<size_t>(qx::TDmGuard::kTries) + 1);
        EXPECT_NE(guard.Trace().front().find("第1次 无效handle"), std::string::npos);
        EXPECT_NE(guard.Trace().back().find("超时"), std::string::npos);
        sleeps.clear();
        EXPECT_TRUE(guard.CheckAndEmptyUpPath());
        EXPECT_TRUE(terminated());
        EXPECT_NE(startLog().find("超时"), std::string::npos);
    }
}

TEST_F(Guard, AGuardThatDoesNotAnswerIsEndedAfterTheTries) {
    writeIni("torvell.sock");  // named, but nobody listens
    qx::TDmGuard guard(deps);
    EXPECT_TRUE(guard.CheckAndEmptyUpPath());
    EXPECT_EQ(sleeps.size(), static_cast<size_t>(qx::TDmGuard::kTries));
    EXPECT_TRUE(terminated());
}

TEST_F(Guard, LeftAloneWhenTestingOrNotRunning) {
    writeIni("0");
    deps.testing = true;
    EXPECT_TRUE(qx::TDmGuard(deps).CheckAndEmptyUpPath());
    EXPECT_TRUE(procs.calls.empty());
    EXPECT_TRUE(sleeps.empty());
    deps.testing = false;
    deps.rules.Settle(qx::TRunWay::Practice, false);  // and no start.log on the e-paper path
    procs.processes.clear();
    std::filesystem::remove(appPath + "start.log");
    EXPECT_TRUE(qx::TDmGuard(deps).CheckAndEmptyUpPath());
    EXPECT_TRUE(sleeps.empty());
    // The log was removed just before the call, so a file found here could only come from it.
    EXPECT_FALSE(std::filesystem::exists(appPath + "start.log"));
}

}  // namespace

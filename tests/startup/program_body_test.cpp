/*
 * Drives the program's start from command line to step controller with fake processes, a fake
 * instance lock and recording callbacks, so a run is judged by the messages and stages it leaves
 * behind. Refusals over another copy, a conflicting tool or the lock come before initialisation. A
 * bad command line is found later, after initialisation and the auto-test check, and still stops
 * short of DoWork. Tests arrange the fakes first and then call run, which reads the parameters and
 * the shared dependencies.
 */
#include "startup/program_body.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "startup/epaper.h"

#include <gtest/gtest.h>

namespace {

// The dependencies hold pointers to the fakes declared above, so a test can change a fake after
// SetUp and the next run sees it.
struct Body : ::testing::Test {
    qx::platform::FakeProcesses processes;
    qx::platform::FakeInstanceLock lock;
    qx::TEPAPER epaper;
    std::vector<std::string> shown;
    std::vector<std::string> steps;
    qx::TProgramBodyDeps deps;

    void SetUp() override {
        // The papers named in these tests do not exist on disk; answering yes lets the run get
        // past the file check.
        epaper.fileExists = [](const std::string&) { return true; };
        // Both message callbacks write to the same list as "caption:text", so a test sees what was
        // shown no matter which part showed it.
        epaper.showMessage = [this](const std::string& t, const std::string& c) {
            shown.push_back(c + ":" + t);
        };
        deps.processes = &processes;
        deps.lock = &lock;
        deps.epaper = &epaper;
        deps.showMessage = [this](const std::string& t, const std::string& c, qx::TMsgIcon icon) {
            // Messages of the program body itself must be warnings; those of the e-paper check
            // take the other callback, which has no icon.
            EXPECT_EQ(icon, qx::TMsgIcon::Warning);
            shown.push_back(c + ":" + t);
        };
        deps.initApplication = [this] { steps.push_back("init"); };
        deps.checkAutoTest = [this] { steps.push_back("autotest"); };
        deps.doWork = [this] {
            steps.push_back("DoWork");
            return true;
        };
    }
    int run(std::vector<std::string> params = {"CallByExamStudent2", "p.qxp", "1"}) {
        return qx::QX_ProgramBody(params, deps);
    }
};

TEST_F(Body, RefusalsEndTheRunWithTheirWarning) {
    struct Case {
        const char* name;
        std::function<void(Body&)> arrange;
        std::string message;
    } cases[] = {
        {"second copy", [](Body& b) { b.lock.heldElsewhere.insert(qx::kInstanceLockName); },
         "警告:已有一个考生作答程序在运行！"},
        {"collection tool",
         [](Body& b) {
             b.processes.processes.push_back({42, 1, "Quendra.exe", "Quendra.exe"});
         },
         "警告:单机交卷工具正在运行！请先关闭再打开考生端！"},
        {"scoring tool",
         [](Body& b) {
             b.processes.processes.push_back({43, 1, "halvik", "halvik"});
         },
         "警告:评分工具正在运行！请先关闭再打开考生端！"},
        {"lock cannot be made", [](Body& b) { b.lock.fails = true; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes are shared by the rows, so lock, process list and records are cleared; an
        // earlier refusal would otherwise decide the next row.
        lock = {};
        processes.processes.clear();
        shown.clear();
        steps.clear();
        c.arrange(*this);
        // A refusal is an orderly end, so the exit code is 0 here just as in a successful run. The
        // message and the empty step list tell them apart.
        EXPECT_EQ(run(), 0);
        if (c.message.empty()) {
            // When the lock cannot be made the run ends silently, unlike the case where another
            // copy holds it.
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{c.message});
        }
        EXPECT_TRUE(steps.empty());
    }
}

TEST_F(Body, OwnProcessAndOtherProgramsDoNotCount) {
    // The entry has the scoring tool's name but our own process id, so it must be skipped.
    processes.processes.push_back({processes.currentPid, 1, "Halvik", "Halvik"});  // ourselves, renamed
    // Merely begins with the tool's name; the match is on the whole name.
    processes.processes.push_back({77, 1, "HalvikHelper", "HalvikHelper"});
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(steps, (std::vector<std::string>{"init", "autotest", "DoWork"}));
    EXPECT_TRUE(epaper.bEpaperMode);
    EXPECT_TRUE(epaper.bEpaperMode2);
    EXPECT_EQ(lock.held, qx::kInstanceLockName);
}

TEST_F(Body, AFailedCheckNeverReachesTheStepController) {
    // Three parameters are enough in number, but the first word is not a known call, which gives
    // the message ending in 2.
    EXPECT_EQ(run({"#test#", "p.qxp", "1"}), 0);
    EXPECT_EQ(shown, std::vector<std::string>{"提示信息:调用格式不正确2。"});
    EXPECT_EQ(steps, (std::vector<std::string>{"init", "autotest"}));
}

}  // namespace

namespace {

// A program folder set up for an exam room starts there when no paper is named; a paper on the
// command line still takes the e-paper path, and without the switch an empty line is refused.
TEST_F(Body, AnEmptyCommandLineStartsTheExamRoomOnlyWhenSetUpForIt) {
    struct Case {
        const char* name;
        bool examRoom;
        std::vector<std::string> params;
        // E-paper mode is set even in the refused practice row, so the mode alone does not tell
        // whether the run went on; the last step does.
        bool reachesDoWork, epaperMode;
    } cases[] = {
        {"exam room, no parameters", true, {}, true, false},
        {"exam room folder, a paper named", true, {"CallByExamStudent2", "p.qxp", "1"}, true, true},
        {"practice folder, no parameters", false, {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a fresh object also drops its callbacks, so they are set again below. The
        // dependencies keep pointing at this same object.
        epaper = {};
        epaper.fileExists = [](const std::string&) { return true; };
        epaper.showMessage = [this](const std::string& t, const std::string& cap) {
            shown.push_back(cap + ":" + t);
        };
        steps.clear();
        deps.examRoomWithoutParams = c.examRoom;
        EXPECT_EQ(run(c.params), 0);
        // Looks at the last step, because a refused command line still leaves "init" and
        // "autotest" in the list.
        EXPECT_EQ(!steps.empty() && steps.back() == "DoWork", c.reachesDoWork);
        EXPECT_EQ(epaper.bEpaperMode, c.epaperMode);
    }
}

}  // namespace

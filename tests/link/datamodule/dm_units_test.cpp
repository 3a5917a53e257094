/*
 * Checks the small time, log and settings helpers by calling them directly on values, on a fake
 * clock, or on scratch folders under the system temp directory. Event records go in through
 * AddToLogRecList and leave either joined as text or one at a time. Backup names come from a stamp
 * and an existence test, which lets naming be checked without touching the disk, while moving and
 * pruning run on real files. The internal clock writes its start, tick marks and current time into
 * a shared session state, so a time must be set before a tick has effect. The ini tests write a
 * file and then read back the limited values.
 */
#include "link/datamodule/event_records.h"
#include "link/datamodule/internal_clock.h"
#include "link/datamodule/local_settings.h"
#include "link/datamodule/log_backup.h"
#include "model/services/session_state.h"

#include <gtest/gtest.h>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

// Reading the list as text also empties it, which is why the second call gives an empty string.
// Times are day numbers whose fraction is the part of the day: 43831.5 is noon on 2020-01-01, and
// .75 would be 18:00.
TEST(EventRecords, TextIsCodeDayNumberAndRemarkJoinedByAt) {
    qx::TAnswerLogState answers;
    qx::TEventRecords r;
    r.answerLog = &answers;
    std::vector<std::string> debug;
    r.debugLog = [&](const std::string& l) { debug.push_back(l); };
    r.AddToLogRecList(20, "a", 43831.5);
    r.AddToLogRecList(22, "b", 43831.75);
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0], "Operation:20  DateTime:2020-01-01 12:00:00  Remark:a");
    EXPECT_EQ(r.QX_GetCurrentLogList(), "20,43831.500000,a@22,43831.750000,b");
    EXPECT_EQ(r.QX_GetCurrentLogList(), "");
    EXPECT_EQ(answers.qx_FLogRecList.size(), 2u);  // the answer records' list is left alone
}

// The fields are separated by commas, so a decimal comma would split the time in two: 1.25 written
// as "1,250000" would give a reader four fields instead of three.
TEST(EventRecords, DecimalPointWhateverTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the pointer
    // refers to. The locale is process-wide, so it has to be put back for the tests that follow.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        FAIL() << "no de_DE.UTF-8 locale (scripts/deps.sh makes it)";
    EXPECT_EQ(qx::QX_FormatLogRec({7, 1.25, "x"}), "7,1.250000,x");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(EventRecords, NewestFirstAndNothingOnThePracticePath) {
    qx::TEventRecords r;
    r.AddToLogRecList(1, "one", 1);
    r.AddToLogRecList(2, "two", 2);
    uint16_t op = 0;
    qx::TDateTime t = 0;
    std::string remark = "x";
    ASSERT_TRUE(r.GetLogRecFromList(op, t, remark));
    EXPECT_EQ(op, 2);
    EXPECT_EQ(remark, "two");
    ASSERT_TRUE(r.GetLogRecFromList(op, t, remark));
    EXPECT_FALSE(r.GetLogRecFromList(op, t, remark));
    // Before this failing call remark still held "one", so the empty string shows that a failed
    // read clears it.
    EXPECT_EQ(remark, "");

    qx::TAnswerLogState answers;
    qx::TEventRecords practice;
    practice.answerLog = &answers;
    // With recording off a record reaches neither this object's own list nor the attached answer
    // log.
    practice.recording = false;
    practice.AddToLogRecList(0, "", 1);
    EXPECT_EQ(practice.QX_GetCurrentLogList(), "");
    EXPECT_TRUE(answers.qx_FLogRecList.empty());
}

// The existence test is passed in as a function, so plain sets stand in for the disk. A taken name
// whose stem ends in a bracketed part has that part replaced by the next number, as in log1(1) to
// log1(2); without an opening bracket in the file name, "(1)" is added before the extension.
TEST(LogBackup, UniqueNames) {
    struct Case {
        std::set<std::string> existing;
        std::string name, expected;
    } cases[] = {
        {{}, "LogBak/log1.log", "LogBak/log1.log"},
        {{"LogBak/log1.log"}, "LogBak/log1.log", "LogBak/log1(1).log"},
        {{"LogBak/log1.log", "LogBak/log1(1).log"}, "LogBak/log1.log", "LogBak/log1(2).log"},
        {{"a(x).log"}, "a(x).log", "a(1).log"},  // not a number counts as 0
        {{"a).log"}, "a).log", "a)(1).log"},
        {{"dir(3)/b).log"}, "dir(3)/b).log", "dir(3)/b)(1).log"},  // never reaches into the folder name
        {{"noext"}, "noext", "noext(1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            qx::GenNewFileNameIfNeed(c.name, [&](const std::string& f) { return c.existing.count(f) > 0; }),
            c.expected);
    }
    const qx::TDateTime stamp = qx::EncodeDateTime(2020, 1, 1, 12, 0, 0);
    // Both the plain name and number 1 are taken, so the search has to go on past its first
    // candidate and ends at 2.
    std::set<std::string> existing{"LogBak/log20200101120000.log", "LogBak/log20200101120000(1).log"};
    EXPECT_EQ(
        qx::QX_LogBackupName("LogBak", stamp, [&](const std::string& f) { return existing.count(f) > 0; }),
        "LogBak/log20200101120000(2).log");
}

TEST(LogBackup, NamedAfterTheWallClockUntilTheInternalClockIsSet) {
    // Three different times are used so that the digits in the name tell which one was picked.
    const qx::TDateTime wall = qx::EncodeDateTime(2026, 12, 14, 9, 30, 5);
    const qx::TDateTime server = qx::EncodeDateTime(2026, 12, 14, 9, 31, 0);
    const qx::TDateTime later = qx::EncodeDateTime(2026, 12, 14, 9, 41, 0);
    struct Case {
        qx::TDateTime now0, now;
        std::string expected;
    } cases[] = {
        {0, 0, "LogBak/log20261214093005.log"},  // never set: not day zero
        {server, server, "LogBak/log20261214093100.log"},
        {server, later, "LogBak/log20261214094100.log"},  // set and running: the internal clock holds
    };
    // The start value now0 decides: 0 means the clock was not set and the wall time 09:30:05 is
    // used, otherwise the running value is used. The third row gives 094100, the current time, and
    // not the 093100 of the start.
    for (const auto& c : cases) {
        EXPECT_EQ(qx::QX_LogBackupName("LogBak", qx::LogBackupStamp(c.now0, c.now, wall),
                                       [](const std::string&) { return false; }),
                  c.expected);
    }
}

TEST(LogBackup, MovesTheLogAside) {
    // The process number keeps two runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("qx_logbak_" + std::to_string(::getpid()));
    fs::create_directories(dir / "log");
    // The unnamed stream is destroyed at the end of this statement, so the line is written and the
    // file closed before the move.
    std::ofstream(dir / "log/stu.log") << "line\n";
    bool ok = false;
    const std::string moved = qx::QX_BackupLog((dir / "log/stu.log").string(), (dir / "LogBak").string(),
                                               qx::EncodeDateTime(2020, 1, 1, 12, 0, 0), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(moved, (dir / "LogBak/log20200101120000.log").string());
    EXPECT_FALSE(fs::exists(dir / "log/stu.log"));
    // The log was moved by the first call, so there is no source file left and the returned name
    // is empty.
    EXPECT_EQ(qx::QX_BackupLog((dir / "log/stu.log").string(), (dir / "LogBak").string(), 1, &ok), "");
    fs::remove_all(dir);
}

// Every start moves the log aside: the backups stay bounded in number and size, newest kept.
TEST(LogBackup, BackupsAreBounded) {
    const fs::path dir = fs::temp_directory_path() / ("qx_logbak_bound_" + std::to_string(::getpid()));
    // A failed ASSERT leaves the test before its last line, so a folder from such a run may still
    // be there under the same process number.
    fs::remove_all(dir);
    fs::create_directories(dir / "log");
    std::ofstream(dir / "LogBak-other.txt") << "not a backup";
    bool ok = false;
    // Runs 15 starts beyond the limit. Counting begins at 0, so the last one writes the number
    // kKeepLogBackups + 14.
    for (int start = 0; start < qx::kKeepLogBackups + 15; ++start) {
        std::ofstream(dir / "log/stu.log") << "start " << start << "\n";
        qx::QX_BackupLog((dir / "log/stu.log").string(), (dir / "LogBak").string(),
                         qx::EncodeDateTime(2020, 1, 1, 12, 0, start % 60), &ok);
        ASSERT_TRUE(ok);
    }
    // Backups are identified by their contents, not their names. Since every start writes a
    // different line, a set as large as the limit also shows that the kept files are distinct.
    std::set<std::string> kept;
    for (const auto& e : fs::directory_iterator(dir / "LogBak")) {
        std::ifstream in(e.path());
        std::string line;
        std::getline(in, line);
        kept.insert(line);
    }
    EXPECT_EQ(kept.size(), static_cast<size_t>(qx::kKeepLogBackups));
    EXPECT_TRUE(kept.count("start " + std::to_string(qx::kKeepLogBackups + 14)));  // the newest
    EXPECT_FALSE(kept.count("start 0"));
    // By size as well.
    qx::QX_PruneLogBackups((dir / "LogBak").string(), 100, 20);
    // The count limit of 100 plays no part here. Two files make 18 bytes and fit in 20, while a
    // third would make 27.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "LogBak"), {}), 2);  // 9 bytes each
    fs::remove_all(dir);
}

// QX_Now0 is the time that was set, QX_DT1 the tick count at that moment and QX_DT2 the count at
// the latest tick. The current time is the start plus the elapsed milliseconds divided by
// 86400000, the milliseconds in a day.
TEST(InternalClock, RunsFromTheTickAfterTheFirstSetting) {
    qx::TSessionState s;
    qx::FakeClock clock(qx::EncodeDateTime(2026, 1, 1), 5000);
    qx::TInternalClock c(s, clock);
    c.Tick();
    EXPECT_EQ(s.QX_Now, 0);  // nothing before the first setting

    c.SetSystemtime(false, 45000.0);
    EXPECT_EQ(s.QX_Now0, 45000.0);
    EXPECT_EQ(s.QX_DT1, 5000u);
    EXPECT_EQ(clock.Now(), 45000.0);  // the program's wall clock follows; the system clock is never set
    // From tick 5000 this leads to 95000, so the clock must show 90 seconds after 45000.0.
    clock.Advance(90000);
    c.Tick();
    EXPECT_DOUBLE_EQ(s.QX_Now, 45000.0 + 90000.0 / 86400000.0);
    EXPECT_EQ(s.QX_DT2, 95000u);

    c.SetSystemtime(false, 46000.0);  // not forced: the start stays
    EXPECT_EQ(s.QX_Now0, 45000.0);
    // Forcing replaces the start and also takes the present tick count as its mark. Keeping the
    // old mark of 5000 would add the 90 seconds already passed to the new time.
    c.SetSystemtime(true, 46000.0);
    EXPECT_EQ(s.QX_Now0, 46000.0);
    EXPECT_EQ(s.QX_DT1, 95000u);
}

// The count starts at 4294966296 and, 3000 ms later, has wrapped to 2000. Unsigned 32-bit
// subtraction still gives 3000, whereas a signed or wider difference would throw the clock back by
// weeks.
TEST(InternalClock, TickCountWrapsAround) {
    qx::TSessionState s;
    qx::FakeClock clock(1, 0xFFFFFFFFull - 999);  // one second before the 32-bit tick wraps
    qx::TInternalClock c(s, clock);
    c.SetSystemtime(false, 45000.0);
    clock.Advance(3000);
    c.Tick();
    EXPECT_DOUBLE_EQ(s.QX_Now, 45000.0 + 3000.0 / 86400000.0);
}

// Gives each test a folder named after the process and the test, with an empty config folder
// inside, and removes it afterwards even when an assertion failed.
struct Folder : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qx_local_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "config");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string app() const { return dir.string() + "/"; }
    // Replaces the previous contents, so a test can write the same file for one case after
    // another; the stream is closed before the function returns.
    void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
};

// The interval is given in seconds and stored in milliseconds: 7 becomes 7000, 0 is raised to
// 1000, and both 40 and a missing key give 15000. A negative width becomes 0, and a start span
// that is no number falls back to 5.
TEST_F(Folder, LocalIniClamps) {
    struct Case {
        std::string ini;
        int interval, width, span;
    } cases[] = {
        {"[sys]\nStatusInterval=0\n", 1000, 0, 5},
        {"[sys]\nStatusInterval=40\n[display]\nShowType2ChoiceMaxWidth=-5\n", 15000, 0, 5},
        {"[sys]\nStatusInterval=7\n[display]\nShowType2ChoiceMaxWidth=300\n[StartTimeSpan]\nStartTimeSpan="
         "9\n",
         7000, 300, 9},
        {"[StartTimeSpan]\nStartTimeSpan=soon\n", 15000, 0, 5},
    };
    for (const auto& c : cases) {
        write("config/local.ini", c.ini);
        qx::TSessionState s;
        // An impossible value, so an interval that was left unset would show up in the check.
        s.iStatusInterval = -1;
        qx::GetDeviceID(app(), s);
        EXPECT_EQ(s.iStatusInterval, c.interval) << c.ini;
        EXPECT_EQ(s.iShowType2ChoiceMaxWidth, c.width) << c.ini;
        EXPECT_EQ(qx::GetStartTimeSpan(app()), c.span) << c.ini;
    }
}

TEST_F(Folder, MissingLocalIniLeavesTheIntervalAndDeviceIdRoundTrips) {
    qx::TSessionState s;
    s.iStatusInterval = 4242;
    EXPECT_EQ(qx::GetDeviceID(app(), s), "");
    EXPECT_EQ(s.iStatusInterval, 4242);
    EXPECT_EQ(qx::GetStartTimeSpan(app()), 5);
    ASSERT_TRUE(qx::SaveDeviceID(app(), "PC-07"));
    EXPECT_EQ(qx::GetDeviceID(app(), s), "PC-07");
    // Saving the ID created the ini file. It is the presence of the file that matters: without it
    // the interval stayed 4242, with it a missing key gives the default.
    EXPECT_EQ(s.iStatusInterval, 15000);
}

// Numbers are held between 3 and 30, so 1 becomes 3 and 45 becomes 30. Both a missing file and
// text that is no number give 5; the found flag tells these two apart.
TEST_F(Folder, MockIniClamps) {
    bool found = true;
    EXPECT_EQ(qx::QX_Load_MockConfig(app(), &found), 5);
    EXPECT_FALSE(found);
    for (auto [value, expected] : std::vector<std::pair<std::string, int>>{
             {"1", 3}, {"2", 3}, {"3", 3}, {"12", 12}, {"45", 30}, {"x", 5}}) {
        write("mock.ini", "[config]\nAutoExamInterval=" + value + "\n");
        EXPECT_EQ(qx::QX_Load_MockConfig(app(), &found), expected) << value;
        EXPECT_TRUE(found);
    }
}

}  // namespace

#include "model/services/log_service.h"
#include "model/services/log_failure.h"

#include "base/clock.h"
#include "base/codepage.h"
#include "base/durable_file.h"
#include "platform/storage/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace qx {
namespace {

namespace fs = std::filesystem;

// Every call is one second later, so each rotation gets its own time-stamped name.
class SteppingClock : public IClock {
public:
    explicit SteppingClock(TDateTime start) : m_start(start) {}
    TDateTime Now() override { return m_start + static_cast<double>(m_calls++) / 86400.0; }
    uint64_t MonotonicMs() override { return 0; }
    void SetNow(TDateTime) override {}

private:
    TDateTime m_start;
    std::atomic<int> m_calls{0};
};

class LogServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qx_log_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& p) {
        std::string out;
        EXPECT_TRUE(ReadFileBytes(p.string(), out)) << p;
        return out;
    }
    static void writeBytes(const fs::path& p, size_t n) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(n, 'x');
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            EXPECT_NE(end, std::string::npos) << "line without CR LF";
            if (end == std::string::npos) break;
            out.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return out;
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }

    fs::path dir;
    FakeClock clock{EncodeDateTime(2024, 3, 1, 8, 5, 9, 45)};
};

TEST_F(LogServiceTest, WarnLineHasTheFixedFormatAndCrLf) {
    TLogService log(dir.string(), clock, platform::FileSystem());
    log.SetLogFileSavePath("log\\stu.log");
    log.Warn("S", "D");
    EXPECT_EQ(log.Get_LogFileName(), (dir / "log" / "stu.log").string());
    EXPECT_EQ(read(dir / "log" / "stu.log"),
              "Time:2024-03-01 08:05:09.045;Type:Warn;Source:S;Describe:D;\r\n");
}

TEST_F(LogServiceTest, LineIsWrittenInTheAnsiCodePageAndAppended) {
    fs::path file = dir / "a.log";
    std::ofstream(file, std::ios::binary) << "old\r\n";
    TLogService log(dir.string(), clock, platform::FileSystem());
    log.SetLogFileSavePath("a.log");
    log.Error("登录界面", "考生登录失败");
    std::string expected =
        "old\r\n" +
        toAnsi("Time:2024-03-01 08:05:09.045;Type:Error;Source:登录界面;Describe:考生登录失败;\r\n");
    EXPECT_EQ(read(file), expected);
}

TEST_F(LogServiceTest, WritingWithoutAFileRaises) {
    TLogService log(dir.string(), clock, platform::FileSystem());
    try {
        log.Warn("S", "D");
        FAIL() << "no error";
    } catch (const ELogServiceError& e) {
        EXPECT_STREQ(e.what(), "Not SetLogFileName");
    }
    // A filtered-out line never reaches the file check.
    log.SetLogLevel("HIGH");
    EXPECT_NO_THROW(log.Debug("S", "D"));
}

// A line the log cannot take was dropped without a trace; now its first loss reaches stderr, once.
TEST_F(LogServiceTest, TheFirstLineTheLogCannotTakeIsToldOnStderrOnce) {
    TLogService log(dir.string(), clock, platform::FileSystem());
    ResetLogFailureNote();
    testing::internal::CaptureStderr();
    WriteLog(&log, lt_Error, "Src", "first");
    WriteLog(&log, lt_Error, "Src", "second");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("a line from Src was dropped: Not SetLogFileName"), std::string::npos) << err;
    ResetLogFailureNote();
}

TEST_F(LogServiceTest, LevelTable) {
    struct Case {
        const char* level;
        const char* written;  // D I W E F
    };
    const Case cases[] =
        {
            {"", "DIWEF"},      {"Normal", "D-WEF"}, {"NORMAL", "D-WEF"}, {"normal", "D-WEF"},
            {"high", "--WEF"},  {"High", "--WEF"},   {"Low", "DIWEF"},    {"Debug", "DIWEF"},
            {" HIGH", "DIWEF"},  // the name is compared as given, not trimmed
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        fs::path file = dir / (std::string("lv") + std::to_string(&c - cases) + ".log");
        TLogService log(dir.string(), clock, platform::FileSystem());
        log.SetLogFileSavePath(file.string());
        log.SetLogLevel(c.level);
        log.Debug("s", "d");
        log.Info("s", "d");
        log.Warn("s", "d");
        log.Error("s", "d");
        log.Fatal("s", "d");
        std::string got;
        const char* words[] = {"Debug", "Info", "Warn", "Error", "Fatal"};
        std::string text = read(file);
        for (int i = 0; i < 5; ++i)
            got += text.find(std::string(";Type:") + words[i] + ";") != std::string::npos ? "DIWEF"[i] : '-';
        EXPECT_EQ(got, c.written);
    }
}

TEST_F(LogServiceTest, OpeningRotatesOnlyAboveTheDefaultLimit) {
    fs::path atLimit = dir / "at" / "stu.log";
    fs::path overLimit = dir / "over" / "stu.log";
    writeBytes(atLimit, 5120000);
    writeBytes(overLimit, 5120001);

    TLogService a(dir.string(), clock, platform::FileSystem());
    a.SetLogFileSavePath("at/stu.log");
    a.Warn("S", "D");
    EXPECT_EQ(fs::file_size(atLimit), 5120000u + 61u);
    EXPECT_FALSE(fs::exists(dir / "at" / "stu.log20240301080509.txt"));

    TLogService b(dir.string(), clock, platform::FileSystem());
    b.SetLogFileSavePath("over/stu.log");
    fs::path rotated = dir / "over" / "stu.log20240301080509.txt";
    ASSERT_TRUE(fs::exists(rotated));
    EXPECT_EQ(fs::file_size(rotated), 5120001u);
    EXPECT_EQ(fs::file_size(overLimit), 0u);
    b.Warn("S", "D");
    EXPECT_EQ(read(overLimit), "Time:2024-03-01 08:05:09.045;Type:Warn;Source:S;Describe:D;\r\n");
}

TEST_F(LogServiceTest, WritingRotatesJustOverTheInjectedLimit) {
    SteppingClock stepping(EncodeDateTime(2024, 3, 1, 8, 0, 0));
    TLogService log(dir.string(), stepping, platform::FileSystem());
    log.SetLogFileSavePath("w.log");
    // Every line here is 61 bytes; a limit of 122 allows exactly two lines before rotating.
    log.SetRotateAboveBytes(122);
    log.Warn("S", "1");  // clock call 0
    log.Warn("S", "2");  // 1: file now exactly at the limit
    log.Warn("S", "3");  // 2: still at the limit -> appended, now over it
    EXPECT_EQ(lines(read(dir / "w.log")).size(), 3u);
    log.Warn("S", "4");  // 3 names the rotated file, 4 stamps the line
    fs::path rotated = dir / "w.log20240301080003.txt";
    ASSERT_TRUE(fs::exists(rotated));
    EXPECT_EQ(lines(read(rotated)).size(), 3u);
    EXPECT_EQ(read(dir / "w.log"), "Time:2024-03-01 08:00:04.000;Type:Warn;Source:S;Describe:4;\r\n");
}

TEST_F(LogServiceTest, FolderThatCannotBeCreatedFailsTheOpenAndKeepsThePreviousFile) {
    TLogService log(dir.string(), clock, platform::FileSystem());
    log.SetLogFileSavePath("ok.log");
    std::ofstream(dir / "blocker") << "file, not a folder";
    EXPECT_THROW(log.SetLogFileSavePath("blocker\\x\\stu.log"), ELogServiceError);
    log.Warn("S", "D");
    EXPECT_EQ(log.Get_LogFileName(), (dir / "ok.log").string());
    EXPECT_EQ(lines(read(dir / "ok.log")).size(), 1u);
}

TEST_F(LogServiceTest, ConcurrentWritersAndRotationLoseAndInterleaveNothing) {
    SteppingClock stepping(EncodeDateTime(2024, 3, 1, 8, 0, 0));
    auto log = std::make_shared<TLogService>(dir.string(), stepping, platform::FileSystem());
    log->SetLogFileSavePath("log/stu.log");
    log->SetRotateAboveBytes(4000);
    log->SetRotatedLimits(1000, 1ull << 30);  // every rotated copy kept, to count the lines
    log->SetDetailRepeatLimit(0);             // and every line written
    EXPECT_FALSE(log->Get_Synchro());         // serialised all the same

    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                log->Info("T" + std::to_string(t), std::string(20, char('a' + t)));
        });
    for (auto& th : threads) th.join();

    int total = 0;
    size_t fileCount = 0;
    for (const fs::path& p : files()) {
        ++fileCount;
        for (const std::string& line : lines(read(p))) {
            ++total;
            ASSERT_EQ(line.size(), 79u) << line;
            char t = line[line.size() - 32];  // the thread digit of "Source:Tn;"
            EXPECT_EQ(line.substr(line.size() - 21, 20), std::string(20, char('a' + (t - '0')))) << line;
        }
    }
    EXPECT_EQ(total, kThreads * kLines);
    EXPECT_GT(fileCount, 10u);
}

// Warnings of one kind beyond the limit are counted and told in one line when the window closes;
// other kinds and other sources are not held back.
TEST_F(LogServiceTest, RepeatedWarningsAreCountedAndSummarised) {
    TLogService log(dir.string(), clock, platform::FileSystem());
    log.SetLogFileSavePath("r.log");
    log.SetRepeatLimit(3, 60000);
    for (int i = 0; i < 100; ++i) log.Warn("T.Update", "frame " + std::to_string(i) + " dropped");
    log.Error("T.Update", "an error is another kind");
    log.Warn("Other", "another source");
    log.Debug("T.Update", "debug lines have a limit of their own");
    auto got = lines(read(dir / "r.log"));
    ASSERT_EQ(got.size(), 6u);
    EXPECT_NE(got[2].find("frame 2 dropped"), std::string::npos);
    EXPECT_EQ(log.SuppressedLines(), 97u);
    clock.Advance(60000);
    log.Warn("T.Update", "frame 100 dropped");
    got = lines(read(dir / "r.log"));
    ASSERT_EQ(got.size(), 8u);
    EXPECT_NE(
        got[6].find(
            "Type:Warn;Source:T.Update;Describe:97 more line(s) of this kind not written in the last 60 s;"),
        std::string::npos)
        << got[6];
    EXPECT_NE(got[7].find("frame 100 dropped"), std::string::npos);
}

TEST_F(LogServiceTest, AWarningFloodStaysSmall) {
    // Twenty seconds of a warning every 100 microseconds, as a datagram flood would cause.
    {
        TLogService log(dir.string(), clock, platform::FileSystem());
        log.SetLogFileSavePath("log/stu.log");
        for (int i = 0; i < 200000; ++i) {
            log.Warn("TProtocolResolveClient.Update",
                     "frame 303 from 127.0.0.2:40000 dropped: not the invigilator");
            if (i % 10 == 0) clock.Advance(1);
        }
    }
    uint64_t total = 0;
    for (const fs::path& p : files()) total += fs::file_size(p);
    std::printf("[ figures ] 200000 warnings of one kind in 20 s: log/ holds %llu bytes\n",
                static_cast<unsigned long long>(total));
    EXPECT_LT(total, 8000u);
    const auto got = lines(read(dir / "log" / "stu.log"));
    ASSERT_EQ(got.size(), 21u);
    EXPECT_NE(got.back().find("199980 more line(s) of this kind"), std::string::npos) << got.back();
}

// Two lines for every datagram the link reads, at the default level, as a flood of valid frames for
// another examinee causes: counted beyond the limit like warnings, so the log stays small.
TEST_F(LogServiceTest, ADebugFloodAtTheDefaultLevelStaysSmall) {
    {
        TLogService log(dir.string(), clock, platform::FileSystem());
        log.SetLogFileSavePath("log/communicate.log");
        log.SetLogLevel("Normal");
        for (int i = 0; i < 100000; ++i) {
            log.Debug("TCommunicateServer.IdUDPServerUDPRead", "从127.0.0.1:9771接收：306 for K2026002");
            log.Debug("TProtocolResolveClient.Update", "306 not for this examinee");
            if (i % 5 == 0) clock.Advance(1);
        }
        log.Info("TdmMain", "an Info line at Normal is still not written");
    }
    uint64_t total = 0;
    for (const fs::path& p : files()) total += fs::file_size(p);
    std::printf("[ figures ] 200000 debug lines in 20 s: log/ holds %llu bytes\n",
                static_cast<unsigned long long>(total));
    EXPECT_LT(total, 250000u);
    const auto got = lines(read(dir / "log" / "communicate.log"));
    ASSERT_EQ(got.size(), 2u * TLogService::kDefaultDetailRepeatLines + 2u);
    const std::string summary =
        std::to_string(100000 - TLogService::kDefaultDetailRepeatLines) + " more line(s) of this kind";
    EXPECT_NE(got.back().find(summary), std::string::npos) << got.back();
}

// Whatever floods the log (here lines of ever new sources, which no repeat limit holds back),
// rotation never deletes the first lines of the run, and the copies stay within their limits.
TEST_F(LogServiceTest, AFloodOfAnyKindKeepsTheStartOfTheRun) {
    SteppingClock stepping(EncodeDateTime(2024, 3, 1, 8, 0, 0));
    {
        TLogService log(dir.string(), stepping, platform::FileSystem());
        log.SetLogFileSavePath("log/stu.log");
        log.SetRotateAboveBytes(4096);
        log.SetRotatedLimits(4, 16384);
        log.Info("TdmMain", "exam started for K2026001");
        log.Warn("TdmMain", "paper restored");
        for (int i = 0; i < 20000; ++i) log.Debug("Flood" + std::to_string(i), std::string(40, 'f'));
    }
    std::string kept;
    uint64_t rotatedBytes = 0;
    int rotatedCount = 0;
    for (const fs::path& p : files()) {
        kept += read(p);
        if (p.filename() != "stu.log") {
            rotatedBytes += fs::file_size(p);
            ++rotatedCount;
        }
    }
    EXPECT_NE(kept.find("exam started for K2026001"), std::string::npos);
    EXPECT_NE(kept.find("paper restored"), std::string::npos);
    EXPECT_NE(kept.find("Source:Flood19999;"), std::string::npos);
    EXPECT_LE(rotatedCount, 4);
    EXPECT_LE(rotatedBytes, 16384u);
}

// Rotations quicker than the one-second stamp of their names never overwrite an earlier copy.
TEST_F(LogServiceTest, RotationsWithinOneSecondEachKeepTheirCopy) {
    TLogService log(dir.string(), clock, platform::FileSystem());  // a clock that never moves
    log.SetLogFileSavePath("s.log");
    log.SetRotateAboveBytes(61);
    log.SetRotatedLimits(100, 1u << 20);
    for (int i = 0; i < 6; ++i) log.Warn("S", std::to_string(i));
    std::string kept;
    for (const fs::path& p : files()) kept += read(p);
    EXPECT_EQ(lines(kept).size(), 6u);
    EXPECT_GE(files().size(), 3u);
}

TEST_F(LogServiceTest, RotatedCopiesAreBoundedInNumberAndSize) {
    SteppingClock stepping(EncodeDateTime(2024, 3, 1, 8, 0, 0));
    TLogService log(dir.string(), stepping, platform::FileSystem());
    log.SetLogFileSavePath("b.log");
    log.SetRotateAboveBytes(122);  // three 61-byte lines a copy
    log.SetRotatedLimits(3, 1u << 20);
    for (int i = 0; i < 40; ++i) log.Info("S", std::string(1, char('A' + i)));
    std::vector<std::string> rotated;
    for (const fs::path& p : files())
        if (p.filename() != "b.log") rotated.push_back(p.filename().string());
    std::sort(rotated.begin(), rotated.end());
    ASSERT_EQ(rotated.size(), 3u);
    // The run's first copy and the newest are kept: the lines in between are the ones lost.
    std::string kept;
    for (const fs::path& p : files()) kept += read(p);
    EXPECT_NE(kept.find("Describe:A;"), std::string::npos);
    EXPECT_NE(kept.find("Describe:C;"), std::string::npos);
    EXPECT_EQ(kept.find("Describe:D;"), std::string::npos);
    EXPECT_EQ(kept.find("Describe:" + std::string(1, char('A' + 32)) + ";"), std::string::npos);
    EXPECT_NE(kept.find("Describe:" + std::string(1, char('A' + 33)) + ";"), std::string::npos);
    EXPECT_NE(kept.find("Describe:" + std::string(1, char('A' + 39)) + ";"), std::string::npos);
    const std::string first = rotated.front(), newest = rotated.back();

    // By size: copies beyond the total go, oldest first, the run's first copy still excepted.
    log.SetRotatedLimits(100, 400);
    for (int i = 0; i < 10; ++i) log.Info("S", "x");
    uint64_t total = 0;
    int count = 0;
    for (const fs::path& p : files())
        if (p.filename() != "b.log" && p.filename() != first) {
            total += fs::file_size(p);
            ++count;
            EXPECT_GT(p.filename().string(), newest);
        }
    EXPECT_TRUE(fs::exists(dir / first));
    EXPECT_LE(total + fs::file_size(dir / first), 400u);
    EXPECT_GE(count, 1);
}

// The log leaves a reserve of free space on its disk (where the answers are): lines that would go
// into it are counted, and told once space is back. Free space comes from the platform's
// file-system interface, so the test sets it.
TEST_F(LogServiceTest, TheLogNeverTakesTheLastFreeSpace) {
    // A disk of a given size that the log file fills.
    struct TTightDisk : platform::LinuxFileSystem {
        std::optional<uint64_t> FreeSpace(const std::string&) override {
            std::error_code ec;
            const uint64_t used = fs::file_size(file, ec);
            return free.load() - (ec ? 0 : used);
        }
        std::atomic<uint64_t> free{0};
        fs::path file;
    } disk;
    disk.file = dir / "d.log";
    constexpr uint64_t kReserve = 1u << 20;
    disk.free = kReserve + 610;  // room for ten 61-byte lines
    TLogService log(dir.string(), clock, platform::FileSystem());
    log.SetFileSystem(disk);
    log.SetDiskReserveBytes(kReserve);
    log.SetLogFileSavePath("d.log");
    for (int i = 0; i < 50; ++i) log.Info("S", std::to_string(i % 10));
    EXPECT_EQ(fs::file_size(dir / "d.log"), 610u);
    EXPECT_EQ(log.SuppressedLines(), 40u);
    // Still full a second later: nothing more.
    clock.Advance(1000);
    log.Info("S", "x");
    EXPECT_EQ(fs::file_size(dir / "d.log"), 610u);
    // Space is back: the loss is told, then logging goes on.
    disk.free = 100u << 20;
    clock.Advance(1000);
    log.Info("S", "y");
    const auto got = lines(read(dir / "d.log"));
    ASSERT_EQ(got.size(), 12u);
    EXPECT_NE(got[10].find("41 line(s) not written: less than 1 MB were free on the log's disk"),
              std::string::npos)
        << got[10];
    EXPECT_NE(got[11].find("Describe:y;"), std::string::npos);
}

}  // namespace
}  // namespace qx

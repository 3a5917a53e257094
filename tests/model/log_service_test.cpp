#include "model/services/log_service.h"

#include "base/clock.h"
#include "base/codepage.h"
#include "base/durable_file.h"

#include <gtest/gtest.h>

#include <atomic>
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
    TLogService log(dir.string(), &clock);
    log.SetLogFileSavePath("log\\stu.log");
    log.Warn("S", "D");
    EXPECT_EQ(log.Get_LogFileName(), (dir / "log" / "stu.log").string());
    EXPECT_EQ(read(dir / "log" / "stu.log"), "Time:2024-03-01 08:05:09.045;Type:Warn;Source:S;Describe:D;\r\n");
}

TEST_F(LogServiceTest, LineIsWrittenInTheAnsiCodePageAndAppended) {
    fs::path file = dir / "a.log";
    std::ofstream(file, std::ios::binary) << "old\r\n";
    TLogService log(dir.string(), &clock);
    log.SetLogFileSavePath("a.log");
    log.Error("登录界面", "考生登录失败");
    std::string expected = "old\r\n" + toAnsi("Time:2024-03-01 08:05:09.045;Type:Error;Source:登录界面;Describe:考生登录失败;\r\n");
    EXPECT_EQ(read(file), expected);
}

TEST_F(LogServiceTest, WritingWithoutAFileRaises) {
    TLogService log(dir.string(), &clock);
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

TEST_F(LogServiceTest, LevelTable) {
    struct Case {
        const char* level;
        const char* written;  // D I W E F
    };
    const Case cases[] = {
        {"", "DIWEF"},       {"Normal", "D-WEF"}, {"NORMAL", "D-WEF"}, {"normal", "D-WEF"},
        {"high", "--WEF"},   {"High", "--WEF"},   {"Low", "DIWEF"},    {"Debug", "DIWEF"},
        {" HIGH", "DIWEF"},  // the name is compared as given, not trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        fs::path file = dir / (std::string("lv") + std::to_string(&c - cases) + ".log");
        TLogService log(dir.string(), &clock);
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

    TLogService a(dir.string(), &clock);
    a.SetLogFileSavePath("at/stu.log");
    a.Warn("S", "D");
    EXPECT_EQ(fs::file_size(atLimit), 5120000u + 61u);
    EXPECT_FALSE(fs::exists(dir / "at" / "stu.log20240301080509.txt"));

    TLogService b(dir.string(), &clock);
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
    TLogService log(dir.string(), &stepping);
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
    TLogService log(dir.string(), &clock);
    log.SetLogFileSavePath("ok.log");
    std::ofstream(dir / "blocker") << "file, not a folder";
    EXPECT_THROW(log.SetLogFileSavePath("blocker\\x\\stu.log"), ELogServiceError);
    log.Warn("S", "D");
    EXPECT_EQ(log.Get_LogFileName(), (dir / "ok.log").string());
    EXPECT_EQ(lines(read(dir / "ok.log")).size(), 1u);
}

TEST_F(LogServiceTest, ConcurrentWritersAndRotationLoseAndInterleaveNothing) {
    SteppingClock stepping(EncodeDateTime(2024, 3, 1, 8, 0, 0));
    auto log = std::make_shared<TLogService>(dir.string(), &stepping);
    log->SetLogFileSavePath("log/stu.log");
    log->SetRotateAboveBytes(4000);
    EXPECT_FALSE(log->Get_Synchro());  // serialised all the same

    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) log->Info("T" + std::to_string(t), std::string(20, char('a' + t)));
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

}  // namespace
}  // namespace qx

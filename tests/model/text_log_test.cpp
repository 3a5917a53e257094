/*
 * Drives a process-wide text log through its free functions and checks the files it leaves on
 * disk. Fixture tests get a temporary folder and a fake clock through set_text_log_options, write
 * between start_log and stop_log, and read the files back. Options must be in place before the
 * start, and the log must be off before the folder and clock it uses are gone. Files are moved
 * aside for two reasons, too many lines or too many KiB, and each reason has its own name pattern.
 * The helper tests at the end need no running log.
 */
#include "model/services/text_log.h"

#include "base/clock.h"
#include "base/durable_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace qx {
namespace {

namespace fs = std::filesystem;

const std::string kStamp = "2024-03-01 08:05:09.045 > ";

// Every call is one second later, so each move gets its own time-stamped name.
class TextLogSteppingClock : public IClock {
public:
    explicit TextLogSteppingClock(TDateTime start) : m_start(start) {}
    // TDateTime counts in days, so one call adds 1/86400. The first call returns the start itself,
    // and the atomic counter gives concurrent callers distinct times.
    TDateTime Now() override { return m_start + static_cast<double>(m_calls++) / 86400.0; }
    uint64_t MonotonicMs() override { return 0; }
    void SetNow(TDateTime) override {}

private:
    TDateTime m_start;
    std::atomic<int> m_calls{0};
};

class TextLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qx_textlog_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        options(50000, 10000);
    }
    void TearDown() override {
        // Some tests leave the log running; it has to end before its folder is removed and the
        // clock is destroyed.
        stop_log();
        fs::remove_all(dir);
    }
    void options(int lineLimit, int64_t sizeLimitKiB) {
        TextLogOptions o;
        o.programPath = (dir / "elsewhere/prog.exe").string();
        o.folder = dir.string();
        o.name = "pen";
        o.lineLimit = lineLimit;
        o.sizeLimitKiB = sizeLimitKiB;
        o.clock = &clock;
        set_text_log_options(o);
    }
    fs::path logFile() const { return dir / "pen_log.txt"; }
    static std::string read(const fs::path& p) {
        std::string out;
        EXPECT_TRUE(ReadFileBytes(p.string(), out)) << p;
        return out;
    }
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Splits at CR LF and demands it after the last line too: "a\r\nb" records a failure and gives
    // back just "a".
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        for (size_t pos = 0; pos < text.size();) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) {
                ADD_FAILURE() << "line without CR LF";
                break;
            }
            out.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return out;
    }
    // Builds an expected line from a counter of at least six digits, a blank, the stamp and the
    // text: line(1, "x") is "000001 2024-03-01 08:05:09.045 > x".
    static std::string line(int counter, const std::string& text) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.6d ", counter);
        return buf + kStamp + text;
    }

    fs::path dir;
    FakeClock clock{EncodeDateTime(2024, 3, 1, 8, 5, 9, 45)};
};

TEST_F(TextLogTest, OptionsWithoutAClockOrProgramAreRefusedAndTheFormerOnesKept) {
    const std::pair<const char*, void (*)(TextLogOptions&)> missing[] = {
        {"text log: no clock given", [](TextLogOptions& o) { o.clock = nullptr; }},
        {"text log: no program path given", [](TextLogOptions& o) { o.programPath.clear(); }},
    };
    for (const auto& [message, unset] : missing) {
        TextLogOptions o;
        o.programPath = (dir / "prog").string();
        o.folder = (dir / "other").string();
        o.clock = &clock;
        unset(o);
        try {
            set_text_log_options(o);
            ADD_FAILURE() << message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // The file name shows that the refused calls changed nothing: its folder is the one from
    // SetUp, not "other".
    start_log();
    EXPECT_EQ(text_log_file_name(), dir.string() + "/pen_log.txt");
    stop_log();
}

// Without a folder and name of its own the log lies beside the program it was given, named after it.
TEST_F(TextLogTest, DefaultsComeFromTheGivenProgram) {
    fs::create_directories(dir / "bin");
    TextLogOptions o;
    o.programPath = (dir / "bin/client.exe").string();
    o.clock = &clock;
    set_text_log_options(o);
    start_log();
    EXPECT_EQ(text_log_file_name(), dir.string() + "/bin/client_log.txt");
    stop_log();
}

TEST_F(TextLogTest, RunWritesNumberedStartAndEndLines) {
    start_log();
    EXPECT_EQ(text_log_file_name(), dir.string() + "/pen_log.txt");
    start_log();  // already on: nothing more
    log_msg("page 3");
    stop_log();
    stop_log();
    log_msg("after stop");
    const std::string dashes(61, '-');
    // Six lines in total: the second start, the second stop and the message after the stop neither
    // write a line nor use up a number.
    std::vector<std::string> expected = {line(1, ""),     line(2, "program start: "),
                                         line(3, dashes), line(4, "page 3"),
                                         line(5, dashes), line(6, "program end.")};
    EXPECT_EQ(lines(read(logFile())), expected);
}

TEST_F(TextLogTest, CounterResumesFromTheLastLine) {
    struct Case {
        const char* name;
        std::string content;  // empty name: no file at all
        int firstCounter;
    };
    // The last line alone decides. Its leading number plus one is the next counter (012345 gives
    // 12346, so leading zeros do not mean octal); without such a number counting starts at 1,
    // whatever earlier lines hold.
    const Case cases[] = {
        {"leading number", "000001 x\r\n012345 2024-01-01 > end\r\n", 12346},
        {"blanks before the number", "\t  77\tfoo\r\n", 78},
        {"no final line break", "5 a\r\n9 b", 10},
        {"no leading number", "012345 a\r\nprogram end.\r\n", 1},
        {"empty last line", "012345 a\r\n\r\n", 1},
        {"blank last line", "012345 a\r\n   \r\n", 1},
        {"empty file", "", 1},
        {"counter past the line limit moves the file at once", "1234567 x\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(logFile(), c.content);
        start_log();
        stop_log();
        std::string text = read(logFile());
        // The start text is in the second line of a run, after one with empty text, hence
        // firstCounter + 1 below: from 012345 the empty line gets 12346 and this one 12347.
        size_t at = text.find(" > program start: \r\n");
        ASSERT_NE(at, std::string::npos);
        size_t begin = text.rfind("\r\n", at);
        begin = begin == std::string::npos ? 0 : begin + 2;
        EXPECT_EQ(std::atoi(text.c_str() + begin), c.firstCounter + 1);
        fs::remove(logFile());
    }
}

TEST_F(TextLogTest, MissingFileStartsAtOne) {
    start_log();
    // Read while the log is still on, so the lines must be in the file once start_log returns.
    EXPECT_EQ(lines(read(logFile())).front(), line(1, ""));
}

TEST_F(TextLogTest, LineLimitMovesTheFileAndRestartsTheCounter) {
    options(5, 10000);
    start_log();  // 1..3
    log_msg("four");
    log_msg("five");  // the limit: last line of the file
    log_msg("six");   // moves the file, starts again at 1
    fs::path moved = dir / "pen_20240301_080509_log.txt";
    ASSERT_TRUE(fs::exists(moved));
    std::vector<std::string> old = lines(read(moved));
    ASSERT_EQ(old.size(), 5u);
    EXPECT_EQ(old.back(), line(5, "five"));
    EXPECT_EQ(lines(read(logFile())), std::vector<std::string>{line(1, "six")});
}

TEST_F(TextLogTest, StartMovesAFileAboveTheSizeLimitInWholeKiB) {
    options(50000, 1);
    // 2047 bytes are 1 whole KiB: not above the limit; the last line resumes the counter.
    std::string small = std::string(2039, 'x') + "\r\n41 a\r\n";
    ASSERT_EQ(small.size(), 2047u);
    write(logFile(), small);
    start_log();
    stop_log();
    EXPECT_EQ(read(logFile()).substr(0, small.size()), small);
    EXPECT_EQ(lines(read(logFile()))[2], line(42, ""));

    fs::remove(logFile());
    // One byte more than before: 2039 + 2 + 7 is 2048, which is 2 whole KiB and above the limit of
    // 1, so the file moves.
    std::string big = std::string(2039, 'x') + "\r\n041 b\r\n";
    ASSERT_EQ(big.size(), 2048u);
    write(logFile(), big);
    start_log();
    // A move for size puts the time after "_log"; the move for the line limit puts it before.
    fs::path moved = dir / "pen_log_20240301_080509.txt";
    ASSERT_TRUE(fs::exists(moved));
    EXPECT_EQ(read(moved), big);
    EXPECT_EQ(lines(read(logFile())).front(), line(1, ""));
}

TEST_F(TextLogTest, ASecondMoveWithinOneSecondKeepsTheFirstMovedFile) {
    options(3, 10000);
    start_log();   // 1..3
    log_msg("a");  // moves the file
    log_msg("b");
    log_msg("c");
    log_msg("d");  // same second: the move fails, the file keeps growing
    // The first move took this name, and the clock stands still, so the second would need the same
    // one.
    fs::path moved = dir / "pen_20240301_080509_log.txt";
    EXPECT_EQ(lines(read(moved)).size(), 3u);
    // Numbering restarts although the move failed, so counter 1 occurs twice in this file and no
    // message is lost.
    std::vector<std::string> expected = {line(1, "a"), line(2, "b"), line(3, "c"), line(1, "d")};
    EXPECT_EQ(lines(read(logFile())), expected);
}

TEST_F(TextLogTest, ConcurrentWritersGetConsecutiveCountersAcrossRotation) {
    // A clock that stands still would yield the same name for each move; this test needs ten
    // different ones.
    TextLogSteppingClock stepping(EncodeDateTime(2024, 3, 1, 8, 0, 0));
    TextLogOptions o;
    o.programPath = (dir / "prog").string();
    o.folder = dir.string();
    o.name = "pen";
    o.lineLimit = 100;
    o.clock = &stepping;
    set_text_log_options(o);
    start_log();
    constexpr int kThreads = 4, kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kLines; ++i) log_msg("pen event");
        });
    for (auto& th : threads) th.join();
    // Ends the log while stepping is still alive, because the options point to this local clock.
    stop_log();

    size_t total = 0, fileCount = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        ++fileCount;
        std::vector<std::string> all = lines(read(e.path()));
        total += all.size();
        // Within a file the numbers must run 1, 2, 3 without gap or repeat; a race between
        // numbering, writing and moving would show here.
        for (size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(std::atoi(all[i].c_str()), static_cast<int>(i + 1)) << e.path() << ": " << all[i];
    }
    // Three start lines, 4 * 250 messages and two end lines make 1005; at 100 per file that is ten
    // full files and one with 5.
    EXPECT_EQ(total, 3u + kThreads * kLines + 2u);
    EXPECT_EQ(fileCount, 11u);
    EXPECT_EQ(lines(read(logFile())).back().substr(7 + kStamp.size()), "program end.");
}

TEST_F(TextLogTest, StopWhileWritersRunIsSafe) {
    start_log();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) log_msg("x");
        });
    // The threads may still be logging here. A message that comes after the stop is dropped, so
    // the end line must stay last however the threads are scheduled.
    stop_log();
    for (auto& th : threads) th.join();
    std::vector<std::string> all = lines(read(logFile()));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().substr(all.back().size() - 12), "program end.");
}

TEST(TextLogHelpers, LastLine) {
    std::string tmpl = (fs::temp_directory_path() / "qx_lastline_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    fs::path f = fs::path(tmpl) / "f.txt";
    const std::string longLine(10000, 'L');
    struct Case {
        std::string content;
        std::string last;
    };
    // One final line break closes the last line and is dropped, so "a\n\n" has an empty last line.
    // A lone CR separates lines too, and the long lines show that length does not cut the result.
    const Case cases[] = {
        {"a\r\nb\r\n", "b"},  {"a\r\nb", "b"},
        {"a\n\n", ""},        {"", ""},
        {"\r\n", ""},         {"x\ry", "y"},
        {"one", "one"},       {"a\r\n" + longLine + "\r\n", longLine},
        {longLine, longLine}, {"a\n" + longLine, longLine},
    };
    for (const Case& c : cases) {
        std::ofstream(f, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(get_last_line_from_file(f.string()), c.last) << c.content.substr(0, 20);
    }
    EXPECT_EQ(get_file_size(f.string()), 10002);
    EXPECT_EQ(get_last_line_from_file((fs::path(tmpl) / "missing").string()), "");
    EXPECT_EQ(get_file_size((fs::path(tmpl) / "missing").string()), 0);
    fs::remove_all(tmpl);
}

TEST(TextLogHelpers, FirstWordBlank) {
    struct Case {
        std::string text, word, rest;
    };
    // The word is returned and cut from the argument, which keeps the rest without blanks at
    // either end; blanks inside the rest stay.
    const Case cases[] = {
        {"  12 ab", "12", "ab"},
        {"", "", ""},
        {"   ", "", ""},
        {"single", "single", ""},
        {"\tword\t rest here ", "word", "rest here"},
        {"a\tb c", "a", "b c"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(first_word_blank(text), c.word) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

}  // namespace
}  // namespace qx

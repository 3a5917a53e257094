#include "base/clock.h"
#include "base/durable_file.h"
#include "base/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace qx {
namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "qxbaseXXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST(Paths, WindowsFormsBecomeSlashPaths) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"config\\Config_epaper.ini", "config/Config_epaper.ini"}, {"UpPath\\a\\", "UpPath/a/"}};
    for (const auto& c : cases) EXPECT_EQ(FromWinPath(c.in), c.want);
    EXPECT_EQ(AddDirSuffix("a"), "a/");
    EXPECT_EQ(AddDirSuffix("a\\"), "a/");
    EXPECT_EQ(AddDirSuffix(""), "");
    EXPECT_EQ(JoinPath("a/", "\\b\\c"), "a/b/c");
    EXPECT_EQ(ExtractFilePath("a/b/c.txt"), "a/b/");
    EXPECT_EQ(ExtractFileName("a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(ExtractFileExt("a/b.tar.gz"), ".gz");
    EXPECT_EQ(ChangeFileExt("a/b.qtx", ".bak"), "a/b.bak");
    EXPECT_EQ(CanonicalName("UPPATH"), "UpPath");
    EXPECT_EQ(CanonicalName("other"), "other");
}

TEST(Paths, SafeRelativeNames) {
    struct Case {
        const char* in;
        bool safe;
    } cases[] = {{"a/b.txt", true},  {"a\\..\\..\\x", false}, {"/etc/passwd", false}, {"..", false},
                 {"c:\\x", false},   {"", false},             {"a/..b", true},         {"\\x", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSafeRelativePath(c.in), c.safe) << c.in;
}

TEST_F(TempDir, CaseInsensitiveLookupPrefersExactAndKeepsCanonicalForNew) {
    fs::create_directories(dir + "/uppath/Sub");
    std::ofstream(dir + "/uppath/Sub/Paper.QTX") << "x";
    EXPECT_EQ(*FindCaseInsensitive(dir, "UPPATH"), dir + "/uppath");
    EXPECT_FALSE(FindCaseInsensitive(dir, "missing"));
    EXPECT_EQ(ResolveCaseInsensitive(dir, "UpPath\\sub\\paper.qtx"), dir + "/uppath/Sub/Paper.QTX");
    EXPECT_EQ(ResolveCaseInsensitive(dir, "UpPath/new/uppath"), dir + "/uppath/new/UpPath");
}

TEST_F(TempDir, DurableWriteReplacesAndLeavesNoTemporaries) {
    std::string p = dir + "/answer.bin";
    ASSERT_TRUE(WriteFileDurable(p, "first"));
    ASSERT_TRUE(WriteFileDurable(p, std::string("sec\0ond", 7)));
    std::string back;
    ASSERT_TRUE(ReadFileBytes(p, back));
    EXPECT_EQ(back, std::string("sec\0ond", 7));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TempDir, DurableWriteFailureIsReportedAndTargetUntouched) {
    std::string err;
    EXPECT_FALSE(WriteFileDurable(dir + "/no/such/folder/f", "x", &err));
    EXPECT_FALSE(err.empty());
    // A folder where the file should be: the rename fails, the folder stays.
    fs::create_directory(dir + "/target");
    EXPECT_FALSE(WriteFileDurable(dir + "/target", "x", &err));
    EXPECT_TRUE(fs::is_directory(dir + "/target"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    std::string out;
    EXPECT_FALSE(ReadFileBytes(dir + "/missing", out));
}

TEST(ClockTest, FakeClockAdvancesBothClocks) {
    FakeClock fake(EncodeDateTime(2026, 1, 1), 4294967000u);
    SetClock(&fake);
    fake.Advance(1000);
    EXPECT_EQ(Clock().MonotonicMs(), 4294968000u);
    EXPECT_EQ(Clock().TickCount(), 4294968000u - 4294967296u);  // 32-bit tick wraps
    EXPECT_EQ(FormatDateTime("hh:nn:ss", Clock().Now()), "00:00:01");
    SetClock(nullptr);
    SystemClock sys;
    uint64_t a = sys.MonotonicMs();
    EXPECT_GE(sys.MonotonicMs(), a);
    TDateTime target = EncodeDateTime(2030, 5, 5, 5, 5, 5);
    sys.SetNow(target);
    EXPECT_NEAR(sys.Now(), target, 1.0 / 86400);  // within a second
}

}  // namespace
}  // namespace qx

/*
 * Exercises string-only path rules, case-insensitive lookup, whole-file reads, replace-by-rename
 * writes and the clocks. The path tests and the clock test need no folder; the others run in a
 * fresh folder under the system's temporary path. Several of them count the folder's entries after
 * a write, so a stray temporary file fails the test even when the target's content is right. The
 * tests of killed writers and of descriptor flags use fork, signals and /proc, so they need Linux.
 */
#include "base/clock.h"
#include "base/durable_file.h"
#include "base/paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace qx {
namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // string; dir is set only after it has succeeded.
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
    // A trailing backslash already counts as a separator: it is turned round, and no second slash
    // is added.
    EXPECT_EQ(AddDirSuffix("a\\"), "a/");
    EXPECT_EQ(AddDirSuffix(""), "");
    // Both sides bring a separator here, yet the joined path has one slash between a and b.
    EXPECT_EQ(JoinPath("a/", "\\b\\c"), "a/b/c");
    EXPECT_EQ(ExtractFilePath("a/b/c.txt"), "a/b/");
    EXPECT_EQ(ExtractFileName("a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(ExtractFileExt("a/b.tar.gz"), ".gz");
    EXPECT_EQ(ChangeFileExt("a/b.qtx", ".bak"), "a/b.bak");
    // A known name gets its fixed spelling whatever the case of the input; an unknown one comes
    // back unchanged.
    EXPECT_EQ(CanonicalName("UPPATH"), "UpPath");
    EXPECT_EQ(CanonicalName("other"), "other");
}

TEST(Paths, SafeRelativeNames) {
    struct Case {
        const char* in;
        // Only a whole ".." component makes a path unsafe, so "a/..b" passes. Backslashes count as
        // separators, which is why "a\\..\\..\\x" and "\\x" are refused on Linux too.
        bool safe;
    } cases[] = {{"a/b.txt", true}, {"a\\..\\..\\x", false}, {"/etc/passwd", false},
                 {"..", false},     {"c:\\x", false},        {"", false},
                 {"a/..b", true},   {"\\x", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSafeRelativePath(c.in), c.safe) << c.in;
}

TEST_F(TempDir, CaseInsensitiveLookupPrefersExactAndKeepsCanonicalForNew) {
    fs::create_directories(dir + "/uppath/Sub");
    std::ofstream(dir + "/uppath/Sub/Paper.QTX") << "x";
    EXPECT_EQ(*FindCaseInsensitive(dir, "UPPATH"), dir + "/uppath");
    EXPECT_FALSE(FindCaseInsensitive(dir, "missing"));
    EXPECT_EQ(ResolveCaseInsensitive(dir, "UpPath\\sub\\paper.qtx"), dir + "/uppath/Sub/Paper.QTX");
    // The existing first folder keeps its spelling on disk, "uppath". From "new" on nothing
    // exists, so the last part takes the canonical spelling "UpPath" instead of the one asked for.
    EXPECT_EQ(ResolveCaseInsensitive(dir, "UpPath/new/uppath"), dir + "/uppath/new/UpPath");
}

TEST_F(TempDir, DurableWriteReplacesAndLeavesNoTemporaries) {
    std::string p = dir + "/answer.bin";
    ASSERT_TRUE(WriteFileDurable(p, "first"));
    // The length 7 is needed: built from the bare literal, the string would end at the zero byte
    // after three characters.
    ASSERT_TRUE(WriteFileDurable(p, std::string("sec\0ond", 7)));
    std::string back;
    ASSERT_TRUE(ReadFileBytes(p, back));
    EXPECT_EQ(back, std::string("sec\0ond", 7));
    // One entry means the second write replaced the first file and its temporary is gone.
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

TEST_F(TempDir, ReadFileBytesReportsWhatItCannotRead) {
    // The old text in out shows that a failed read clears it rather than leaving stale content for
    // the caller.
    std::string out = "stale", err;
    // A folder opens but cannot be read.
    EXPECT_FALSE(ReadFileBytes(dir, out, &err));
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
    EXPECT_TRUE(out.empty());
    // A read that fails part-way (the first page of this process's memory is never mapped).
    EXPECT_FALSE(ReadFileBytes("/proc/self/mem", out, &err));
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
    // Above the caller's bound.
    ASSERT_TRUE(WriteFileDurable(dir + "/f", std::string(100, 'x')));
    // The bound is inclusive: a file of 100 bytes fails with 99 and is read with 100.
    EXPECT_FALSE(ReadFileBytes(dir + "/f", out, &err, 99));
    EXPECT_NE(err.find("larger than 99 bytes"), std::string::npos) << err;
    ASSERT_TRUE(ReadFileBytes(dir + "/f", out, &err, 100));
    EXPECT_EQ(out.size(), 100u);
}

TEST_F(TempDir, TemporariesOfAProcessThatDiedAreRemovedByTheNextWriter) {
    const std::string target = dir + "/answer.bin";
    // A writer killed before its commit leaves its temporary file behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DurableFile f;
        // SIGKILL runs no destructors, so the temporary stays on disk. If the setup fails, _exit
        // ends the child without running the test program's own cleanup, and the parent sees a
        // normal exit and fails at WIFSIGNALED.
        if (!f.Open(target) || !f.Write("partial")) ::_exit(1);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    // Waiting also reaps the child; until then its process id would still be taken by a zombie.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto names = [&] {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
        return n;
    };
    // The single entry is the dead child's temporary, as the target was never committed.
    ASSERT_EQ(names().size(), 1u);
    // Temporaries of live processes and other files stay.
    const std::string live = ".answer.bin.1.0123456789ab.qxtmp", other = ".answer.bin.0123456789ab.part";
    // The name in live carries process id 1, which is running on any Linux system, while other has
    // neither a process id nor the .qxtmp ending.
    std::ofstream(dir + "/" + live) << "x";
    std::ofstream(dir + "/" + other) << "x";

    ASSERT_TRUE(WriteFileDurable(target, "whole"));
    EXPECT_EQ(names(), (std::set<std::string>{"answer.bin", live, other}));
}

TEST_F(TempDir, AnUncommittedFileLeavesTheTargetAsItWas) {
    const std::string target = dir + "/t";
    ASSERT_TRUE(WriteFileDurable(target, "old"));
    {
        // The inner scope ends f without a commit, so its destructor has run before the target is
        // read back.
        DurableFile f;
        ASSERT_TRUE(f.Open(target));
        ASSERT_TRUE(f.Write("new"));
        EXPECT_FALSE(f.Replaced());
    }
    std::string back;
    ASSERT_TRUE(ReadFileBytes(target, back));
    EXPECT_EQ(back, "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TempDir, ConcurrentWritersInOneFolderKeepEachOthersTemporaries) {
    // Writers of one process never take each other's temporary files for stale ones.
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    // Each thread rewrites its own file 50 times. The targets never clash, but all the temporaries
    // share one folder.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                if (!WriteFileDurable(dir + "/f" + std::to_string(t), std::to_string(i))) ++failures;
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
    std::string back;
    ASSERT_TRUE(ReadFileBytes(dir + "/f3", back));
    // The last value each thread writes is 49, so f3 must hold the final write and not an earlier
    // one.
    EXPECT_EQ(back, "49");
}

TEST_F(TempDir, TheTemporaryFileIsClosedOnExec) {
    DurableFile f;
    ASSERT_TRUE(f.Open(dir + "/t"));
    bool found = false;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor may be gone by the time its link is read; the error_code overload then
        // gives an empty path, which is skipped, instead of throwing.
        if (fs::read_symlink(e.path(), ec) != f.tempName()) continue;
        found = true;
        std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
        std::string key, flags;
        while (info >> key >> flags)
            if (key == "flags:") break;
        // The kernel prints the flags in octal, hence base 8.
        EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << flags;
    }
    EXPECT_TRUE(found);
}

TEST(ClockTest, FakeClockAdvancesBothClocks) {
    // The start is 296 ms below 2^32, so advancing by 1000 carries the 32-bit tick past its end to
    // 704 while the 64-bit count goes on.
    FakeClock fake(EncodeDateTime(2026, 1, 1), 4294967000u);
    SetClock(&fake);
    fake.Advance(1000);
    EXPECT_EQ(Clock().MonotonicMs(), 4294968000u);
    EXPECT_EQ(Clock().TickCount(), 4294968000u - 4294967296u);  // 32-bit tick wraps
    EXPECT_EQ(FormatDateTime("hh:nn:ss", Clock().Now()), "00:00:01");
    // The fake is a local object, so it must be uninstalled before the test returns.
    SetClock(nullptr);
    SystemClock sys;
    uint64_t a = sys.MonotonicMs();
    EXPECT_GE(sys.MonotonicMs(), a);
    TDateTime target = EncodeDateTime(2030, 5, 5, 5, 5, 5);
    sys.SetNow(target);
    // TDateTime counts days, so 1/86400 is one second.
    EXPECT_NEAR(sys.Now(), target, 1.0 / 86400);  // within a second
}

}  // namespace
}  // namespace qx

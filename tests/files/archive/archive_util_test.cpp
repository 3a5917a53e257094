// Entry-name checks, masks, file times and the folder walk shared by both archivers.
#include "files/archive/archive_util.h"
#include "files/support/archive_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace qxtest;

namespace {

// Pins down the helpers that decide where entries land and in what order files are packed. Entry
// names are either turned into a relative path with forward slashes or refused, and masks are
// compared without regard to case or separator. File times are converted to 100 ns steps and back,
// and the folder walk must give a fixed order.
TEST(ArchiveUtil, SafeEntryPath) {
    struct Row {
        const char* name;
        const char* want;  // nullptr: refused
    } rows[] = {
        {"a.txt", "a.txt"},
        {"dir\\sub\\a.txt", "dir/sub/a.txt"},
        {"dir/", "dir"},
        {"./a.txt", "./a.txt"},
        {"a..b/c", "a..b/c"},
        {"", nullptr},
        {"/", nullptr},
        {"..", nullptr},
        {"../a", nullptr},
        {"a/../../b", nullptr},
        {"a\\..\\..\\b", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"C:\\x", nullptr},
        {"c:x", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto got = qx::SafeEntryPath(r.name);
        if (r.want) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, r.want);
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
    // Needs an explicit length: in a table row of C strings the name would end at the NUL and pass
    // as "a".
    EXPECT_FALSE(qx::SafeEntryPath(std::string("a\0b", 3)).has_value());
}

TEST(ArchiveUtil, MaskMatching) {
    struct Row {
        const char* mask;
        const char* path;
        bool match;
    } rows[] = {
        {"*.*", "a.txt", true},
        {"*.*", "noext", true},
        {"*.*", "deep/er/noext", true},
        {"Describe.ini", "describe.INI", true},
        {"Describe.ini", "pkg/Describe.ini", true},  // a bare name matches in any folder
        {"Describe.ini", "Describe.ini.bak", false},
        {"*.mp3", "a/b/c.MP3", true},
        {"a?.txt", "ab.txt", true},
        {"a?.txt", "abc.txt", false},
        {"Operation\\*.*", "operation/p1/x.mp3", true},
        {"Operation/*.*", "Operation/x", true},
        {"Operation\\*.*", "Other/operation/x", false},  // a mask with a folder starts at the root
        {"Operation\\*.*", "Operation", false},
        {"sub\\x.txt", "SUB/X.TXT", true},
        {"sub\\x.txt", "a/sub/x.txt", false},
    };
    // As under DOS, *.* also takes names without a dot, and a star reaches across folders, so
    // Operation\*.* finds operation/p1/x.mp3.
    for (const Row& r : rows)
        EXPECT_EQ(qx::MatchArchiveMask(r.mask, r.path), r.match) << r.mask << " vs " << r.path;
}

TEST(ArchiveUtil, FileTimeConversion) {
    timespec ts{1577934245, 123456789};
    const int64_t ft = qx::UnixToFileTime(ts);
    // Worked through: (1577934245 + 11644473600) seconds times 10000000 gives 132224078450000000,
    // and 123456789 ns adds 1234567 steps of 100 ns.
    EXPECT_EQ(ft, 132224078451234567LL);
    timespec back{};
    ASSERT_TRUE(qx::FileTimeToUnix(ft, back));
    EXPECT_EQ(back.tv_sec, ts.tv_sec);
    // The remaining 89 ns are less than one step and are lost.
    EXPECT_EQ(back.tv_nsec, 123456700);
    EXPECT_FALSE(qx::FileTimeToUnix(0, back));
    EXPECT_FALSE(qx::FileTimeToUnix(-1, back));
    EXPECT_FALSE(qx::FileTimeToUnix(INT64_MAX, back));
}

TEST(ArchiveUtil, WalkIsSortedDepthFirstAndSkipsLinkedFolders) {
    TempDir tmp;
    writeFile(tmp / "r/b.txt", "b");
    writeFile(tmp / "r/a/z.txt", "z");
    writeFile(tmp / "r/a/y/x.txt", "x");
    writeFile(tmp / "r/C.txt", "c");
    fs::create_directories(tmp / "r/e");
    ASSERT_EQ(symlink((tmp / "r/b.txt").c_str(), (tmp / "r/link.txt").c_str()), 0);
    // This link points back at the root, so a walk that followed it would descend into itself
    // again and again.
    ASSERT_EQ(symlink((tmp / "r").c_str(), (tmp / "r/loop").c_str()), 0);
    std::vector<qx::TreeItem> items;
    ASSERT_TRUE(qx::WalkTreeSorted(tmp / "r/", items));
    std::vector<std::string> got;
    for (const auto& it : items) got.push_back((it.isDir ? "-" : "+") + it.rel);
    // Names sort by byte value, which puts C before a. A folder comes right before its contents,
    // and a linked file is listed like a file while loop is missing altogether.
    EXPECT_EQ(got, (std::vector<std::string>{"+C.txt", "-a", "-a/y", "+a/y/x.txt", "+a/z.txt", "+b.txt", "-e",
                                             "+link.txt"}));
    EXPECT_FALSE(qx::WalkTreeSorted(tmp / "missing", items));
}

}  // namespace

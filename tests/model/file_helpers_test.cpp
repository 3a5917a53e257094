/*
 * Checks the path text helpers, the delete, copy and move helpers for folder trees, and the making
 * of temporary files. Each tree test starts from a fresh scratch tree on disk and works through a
 * file system double, in which a test names an operation and a path that must fail. Results are
 * read back from disk, so both the returned flag and what is left in source and destination are
 * checked. In the tree copies and moves, one failed file is reported while others still go
 * through, and a move deletes what arrived.
 */
#include "model/helpers/file_helpers.h"

#include "model/services/message_presenter.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qx {
namespace {

using test::exists;
using test::readAll;

// FormatPath trims blanks, turns backslashes into slashes, folds doubled ones and ends in a slash.
// The other two leave the inside alone: FormatDir takes off one closing separator, so "a//"
// becomes "a/" but "/" stays, and FormatPathStr adds a slash unless the text is empty or already
// ends in either separator. A closing blank hides the separator before it from both.
TEST(PathText, Formatting) {
    struct Case {
        const char* in;
        const char* formatPath;
        const char* formatDir;
        const char* formatPathStr;
    } cases[] = {
        {"", "", "", ""},
        {"   ", "", "   ", "   /"},
        {" C:\\\\data//x\\ ", "C:/data/x/", " C:\\\\data//x\\ ", " C:\\\\data//x\\ /"},
        {"/a/b/", "/a/b/", "/a/b", "/a/b/"},
        {"a\\b\\", "a/b/", "a\\b", "a\\b\\"},
        {"/", "/", "/", "/"},
        {"a//", "a/", "a/", "a//"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPath(c.in), c.formatPath) << '"' << c.in << '"';
        EXPECT_EQ(FormatDir(c.in), c.formatDir) << '"' << c.in << '"';
        EXPECT_EQ(FormatPathStr(c.in), c.formatPathStr) << '"' << c.in << '"';
    }
    // The length 7 is needed to get the zero byte into the string; without it the constructor
    // would stop at "abc". StrResetLength then cuts at that byte, 7 characters to 3.
    std::string s("abc\0def", 7);
    StrResetLength(s);
    EXPECT_EQ(s, "abc");
}

// A tree with files at two levels, an empty folder and a dot entry.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        d.write("src/a.txt", "A");
        d.write("src/b.txt", "B");
        d.write("src/sub/c.txt", "C");
        d.write("src/.hidden", "H");
        std::filesystem::create_directories(d / "src/empty");
        src = d / "src";
    }

    test::ScratchDir d;
    // Keyed by operation name, fail holds the paths that operation must refuse, and calls records
    // the operations made. Other operations act on the real scratch tree.
    platform::FakeFileSystem fs;
    TRecordingMessagePresenter presenter;
    std::string src;
};

// The first flag says whether the root itself goes too, the second limits the deletion to empty
// folders.
TEST_F(TreeTest, DeltreeVariants) {
    // Empty folders only: files and the folders holding them stay, and that is no success.
    EXPECT_FALSE(Deltree(fs, src, false, true));
    EXPECT_TRUE(exists(d / "src/sub/c.txt"));
    EXPECT_TRUE(exists(d / "src/a.txt"));
    EXPECT_FALSE(exists(d / "src/empty"));
    std::filesystem::create_directories(d / "src/sub/deeper/empty");
    std::filesystem::remove(d / "src/sub/c.txt");
    EXPECT_FALSE(Deltree(fs, src, true, true));  // the root still holds files
    EXPECT_TRUE(exists(src));
    EXPECT_TRUE(Deltree(fs, d / "src/sub", true, true));  // a tree of empty folders goes entirely
    EXPECT_FALSE(exists(d / "src/sub"));
    // Without the root flag the tree is emptied, dot entry included, and the folder itself stays.
    EXPECT_TRUE(Deltree(fs, src, false, false));
    EXPECT_TRUE(exists(src));
    EXPECT_TRUE(std::filesystem::is_empty(src));
    EXPECT_TRUE(Deltree(fs, src, true, false));
    EXPECT_FALSE(exists(src));
    EXPECT_TRUE(Deltree(fs, src, true, false));  // nothing there: nothing to fail
}

// One file that cannot be deleted does not stop the walk: b.txt and sub still go, and their
// success must not overwrite the failure in the result.
TEST_F(TreeTest, DeltreeReportsAnEarlierFailureAfterLaterSuccesses) {
    fs.fail["RemoveFile"].insert(d / "src/a.txt");
    EXPECT_FALSE(Deltree(fs, src, true, false));
    EXPECT_TRUE(exists(d / "src/a.txt"));
    EXPECT_FALSE(exists(d / "src/b.txt"));
    EXPECT_FALSE(exists(d / "src/sub"));
}

// Following the link would empty a folder outside the tree, so the link is removed as an entry of
// its own.
TEST_F(TreeTest, DeltreeRemovesLinksNotWhatTheyPointTo) {
    d.write("outside/keep.txt", "K");
    std::filesystem::create_directory_symlink(d / "outside", d / "src/link");
    EXPECT_TRUE(Deltree(fs, src, true, false));
    EXPECT_FALSE(exists(src));
    EXPECT_EQ(readAll(d / "outside/keep.txt"), "K");
}

// In a folder of mode 0555 an ordinary user cannot delete entries, so Deltree has to make it
// writable before c.txt can go. Root is not held back by the mode.
TEST_F(TreeTest, DeltreeClearsAReadOnlyFolder) {
    ::chmod((d / "src/sub").c_str(), 0555);
    EXPECT_TRUE(Deltree(fs, src, true, false));
    EXPECT_FALSE(exists(src));
}

// A very short path and a missing one both return true, so true alone does not prove that a folder
// was deleted.
TEST_F(TreeTest, DoRemoveDirLeavesShortNamesAlone) {
    EXPECT_TRUE(DoRemoveDir(fs, "/x"));
    EXPECT_TRUE(DoRemoveDir(fs, d / "missing"));
    EXPECT_TRUE(DoRemoveDir(fs, src));
    EXPECT_FALSE(exists(src));
}

TEST_F(TreeTest, CopyTreeSkipsDotEntriesAndReportsFailures) {
    EXPECT_TRUE(DoCopyDir(fs, src, d / "dst/"));
    EXPECT_EQ(readAll(d / "dst/sub/c.txt"), "C");
    EXPECT_TRUE(exists(d / "dst/empty"));
    EXPECT_FALSE(exists(d / "dst/.hidden"));
    EXPECT_TRUE(exists(d / "src/a.txt"));

    // A file where the copy needs a folder: the failure is reported, the rest still copied.
    d.write("dst2/sub", "in the way");
    EXPECT_FALSE(DoCopyDir(fs, src, d / "dst2"));
    EXPECT_EQ(readAll(d / "dst2/a.txt"), "A");
    EXPECT_EQ(readAll(d / "dst2/sub"), "in the way");
}

TEST_F(TreeTest, MoveDeletesOnlyWhatWasCopied) {
    // The copy of c.txt fails inside a subfolder, so the failure has to come up through the
    // recursion and sub has to survive for the file it still holds.
    fs.fail["CopyFile"].insert(d / "src/sub/c.txt");
    EXPECT_FALSE(DoMoveDir(fs, src, d / "dst"));
    // Nothing is lost: each file is in the source or the destination.
    EXPECT_EQ(readAll(d / "src/sub/c.txt"), "C");
    EXPECT_FALSE(exists(d / "dst/sub/c.txt"));
    EXPECT_EQ(readAll(d / "dst/a.txt"), "A");
    EXPECT_FALSE(exists(d / "src/a.txt"));
    EXPECT_EQ(readAll(d / "src/.hidden"), "H");

    // A second move into the same destination picks up what the first left behind: c.txt joins the
    // files already in dst.
    fs.fail.clear();
    EXPECT_TRUE(DoMoveDir(fs, src, d / "dst"));
    EXPECT_EQ(readAll(d / "dst/sub/c.txt"), "C");
    EXPECT_FALSE(exists(d / "src/sub"));
    EXPECT_TRUE(exists(d / "src/.hidden"));  // never copied, so kept
}

// A plain file stands where the destination's parent should be. The move must give up before
// deleting, or even the empty folder would be lost.
TEST_F(TreeTest, MoveWhoseDestinationCannotBeMadeTouchesNothing) {
    d.write("blocked", "");
    EXPECT_FALSE(DoMoveDir(fs, src, d / "blocked/dst"));
    EXPECT_TRUE(exists(d / "src/a.txt"));
    EXPECT_TRUE(exists(d / "src/empty"));
}

// The copy of b.txt arrived but its source could not be deleted. The result is false although no
// data is missing, and the copy in dst is kept.
TEST_F(TreeTest, MoveWhoseSourceCannotBeDeletedReportsIt) {
    fs.fail["RemoveFile"].insert(d / "src/b.txt");
    EXPECT_FALSE(DoMoveDir(fs, src, d / "dst"));
    EXPECT_EQ(readAll(d / "dst/b.txt"), "B");
}

TEST_F(TreeTest, ProcessCopyFileRetriesThenGivesUp) {
    EXPECT_FALSE(processCopyFile(fs, d / "missing", d / "x"));
    EXPECT_TRUE(processCopyFile(fs, d / "src/a.txt", d / "new/deep/a.txt"));
    EXPECT_EQ(readAll(d / "new/deep/a.txt"), "A");
    EXPECT_FALSE(processCopyFile(fs, d / "src/a.txt", d / "src/a.txt/x"));  // its folder is a file

    // Clearing the record leaves just the attempts of the next call to be counted: five copies,
    // then false.
    fs.calls.clear();
    // Here the failing path is the target, while other tests name the source; the double matches
    // either one.
    fs.fail["CopyFile"].insert(d / "locked");
    EXPECT_FALSE(processCopyFile(fs, d / "src/a.txt", d / "locked"));
    EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(),
                         "CopyFile(" + (d / "src/a.txt") + "," + (d / "locked") + ")"),
              5);
}

TEST_F(TreeTest, ProcessCopyFileReportsATargetItCannotWrite) {
    // A folder in the target's place cannot be written over, by root either.
    std::string blocked = d / "blocked";
    std::filesystem::create_directories(blocked);
    d.write("blocked/inside.txt", "keep");
    // Unlike MoveFile, processCopyFile does not put the file into a folder found at the target
    // path.
    EXPECT_FALSE(processCopyFile(fs, d / "src/a.txt", blocked));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(readAll(d / "blocked/inside.txt"), "keep");
}

// An existing folder as target means "into it": src lands as box/src, and b.txt as box/b.txt.
// Otherwise the target is the new name. CopyDirectory also takes dot entries, which DoCopyDir
// skips.
TEST_F(TreeTest, MoveFileAndCopyDirectoryGoIntoAnExistingFolder) {
    std::filesystem::create_directory(d / "box");
    EXPECT_TRUE(CopyDirectory(fs, src, d / "box"));
    EXPECT_EQ(readAll(d / "box/src/.hidden"), "H");
    EXPECT_TRUE(CopyDirectory(fs, d / "src/a.txt", d / "copy.txt"));
    EXPECT_EQ(readAll(d / "copy.txt"), "A");

    EXPECT_TRUE(MoveFile(fs, d / "src/b.txt", d / "box"));
    EXPECT_EQ(readAll(d / "box/b.txt"), "B");
    EXPECT_FALSE(MoveFile(fs, d / "src/a.txt", d / "copy.txt"));  // never replaces
    EXPECT_EQ(readAll(d / "src/a.txt"), "A");
    EXPECT_FALSE(MoveFile(fs, d / "missing", d / "box"));
    EXPECT_TRUE(MoveFile(fs, src, d / "moved"));
    EXPECT_EQ(readAll(d / "moved/sub/c.txt"), "C");
}

TEST_F(TreeTest, MoveFileToAnotherFileSystemCopiesThenDeletesWhatArrived) {
    // A rename across file systems fails with cross_device_link, which makes MoveFile fall back to
    // copying and deleting. One file's copy fails as well, so the result is false and c.txt stays
    // in the source while a.txt has gone.
    fs.fail["Rename"].insert(src);
    fs.fail["CopyFile"].insert(d / "src/sub/c.txt");
    fs.failWith = std::errc::cross_device_link;
    EXPECT_FALSE(MoveFile(fs, src, d / "moved"));
    EXPECT_EQ(readAll(d / "moved/.hidden"), "H");
    EXPECT_FALSE(exists(d / "src/a.txt"));
    EXPECT_EQ(readAll(d / "src/sub/c.txt"), "C");

    fs.fail["CopyFile"].clear();
    // A single file takes the same fallback as a folder.
    fs.fail["Rename"].insert(d / "src/sub/c.txt");
    EXPECT_TRUE(MoveFile(fs, d / "src/sub/c.txt", d / "c.txt"));
    EXPECT_EQ(readAll(d / "c.txt"), "C");
    EXPECT_FALSE(exists(d / "src/sub/c.txt"));
}

TEST_F(TreeTest, CopySysDirTellsTheUserOfEachFailure) {
    EXPECT_FALSE(CopySysDir(fs, "  ", d / "x", presenter));
    // A missing source counts as success and shows no message; the count of two below includes
    // this call and the blank one before it.
    EXPECT_TRUE(CopySysDir(fs, d / "missing", d / "x", presenter));

    fs.fail["CopyFile"].insert(d / "src/sub/c.txt");
    // The failure of c.txt is told twice, first for the file and then for the folder holding it,
    // while a.txt is still copied.
    EXPECT_FALSE(CopySysDir(fs, src + "/", d / "dst/", presenter));
    EXPECT_EQ(readAll(d / "dst/a.txt"), "A");
    ASSERT_EQ(presenter.calls.size(), 2u);
    EXPECT_EQ(presenter.calls[0].text, "复制文件" + (d / "src/sub/c.txt") + "失败");
    EXPECT_EQ(presenter.calls[0].caption, "信息提示");
    EXPECT_EQ(presenter.calls[1].text, "复制文件夹" + (d / "src/sub") + "失败");

    presenter.calls.clear();
    d.write("file", "");
    // When the destination cannot be made, one message about the folder is enough; no file is
    // tried and reported.
    EXPECT_FALSE(CopySysDir(fs, src, d / "file/dst", presenter));
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text, "创建文件夹" + (d / "file/dst") + "失败");
}

TEST(TempNames, PrivateUniqueFiles) {
    test::ScratchDir d;
    platform::FakeTempFiles temp(d.path() + "/");
    EXPECT_EQ(GetWindowsTempPath(temp), d.path() + "/");
    // Each call makes its file on disk, which is why the second call cannot return the same name.
    std::string a = GetTmpFileName(temp), b = GetTmpFileName(temp);
    EXPECT_NE(a, b);
    EXPECT_TRUE(exists(a));
    temp.fails = true;
    EXPECT_EQ(GetTmpFileName(temp), "");

    // The real one: a file made for us alone, never an existing one taken over.
    std::string r = GetTmpFileName(platform::TempFiles());
    ASSERT_FALSE(r.empty());
    struct stat st {};
    ASSERT_EQ(::stat(r.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // The real service writes outside the scratch folder, so the test has to delete the file
    // itself.
    std::filesystem::remove(r);
}

}  // namespace
}  // namespace qx

/*
 * Checks mount table reading on made-up text, and the file operations and temporary files on real
 * folders. Parsing gives each mount a kind, and the prefix search picks the mount a path lies on.
 * Listing, copying, renaming, removing and making folders return an error code, so EXPECT_FALSE
 * around such a call means it succeeded and EXPECT_TRUE that it failed.
 */
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qx::platform {
namespace {

TEST(MountTable, KindsAndEscapedMountPoints) {
    const std::string text =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "23 22 0:21 / /proc rw - proc proc rw\n"
        "24 22 0:30 / /tmp rw - tmpfs tmpfs rw\n"
        "25 22 0:40 / /mnt/exam\\040share rw shared:5 - nfs4 server:/exports rw\n"
        "26 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
        "27 22 0:50 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
        "28 22 0:60 / /var/lib/docker/x rw - overlay overlay rw\n"
        "garbage line\n";
    // The callback is asked by device number and marks 8:17 alone as removable, which sets the USB
    // mount apart from the fixed disk at 8:2. Eight lines go in and seven volumes come out: a line
    // that cannot be read is skipped and the others are kept.
    auto volumes = ParseMountInfo(text, [](const std::string& majMin) { return majMin == "8:17"; });
    ASSERT_EQ(volumes.size(), 7u);
    struct Expect {
        const char* mount;
        VolumeKind kind;
    } expect[] = {{"/", VolumeKind::Fixed},
                  {"/proc", VolumeKind::Virtual},
                  {"/tmp", VolumeKind::Virtual},
                  {"/mnt/exam share", VolumeKind::Network},
                  {"/media/usb", VolumeKind::Removable},
                  {"/home/u/remote", VolumeKind::Network},
                  {"/var/lib/docker/x", VolumeKind::Fixed}};
    for (size_t i = 0; i < volumes.size(); ++i) {
        // The table writes a blank as \040 (octal for 32), so the fourth mount point has to come
        // out as "/mnt/exam share" to match real paths.
        EXPECT_EQ(volumes[i].mountPoint, expect[i].mount);
        EXPECT_EQ(volumes[i].kind, expect[i].kind) << expect[i].mount;
    }
    EXPECT_EQ(volumes[3].source, "server:/exports");
}

TEST(MountTable, LongestPrefixByWholeComponents) {
    // Two volumes share /home. The later mount hides the earlier one, so on equal length the last
    // entry wins.
    std::vector<VolumeInfo> v = {{"/", "ext4", "/dev/sda2", VolumeKind::Fixed},
                                 {"/home", "ext4", "/dev/sda3", VolumeKind::Fixed},
                                 {"/home", "nfs", "srv:/h", VolumeKind::Network}};
    // "/homework" starts with the text "/home", but the next character is not a slash, so it
    // belongs to "/".
    struct Case {
        const char* path;
        const char* source;
    } cases[] = {
        {"/home/u/data", "srv:/h"}, {"/home", "srv:/h"}, {"/homework", "/dev/sda2"}, {"/", "/dev/sda2"}};
    for (const Case& c : cases) {
        auto r = LongestMountPrefix(v, c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->source, c.source) << c.path;
    }
    EXPECT_FALSE(LongestMountPrefix({}, "/x"));
}

TEST(LinuxFileSystem, VolumeAndFreeSpaceOfAFolderThatIsNotThereYet) {
    test::ScratchDir d;
    LinuxFileSystem fs;
    // Nothing exists at this path, so the answer has to come from the nearest folder above it that
    // does.
    auto v = fs.VolumeOf(d / "not/yet/there");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mountPoint, fs.VolumeOf(d.path())->mountPoint);
    auto free = fs.FreeSpace(d / "not/yet/there");
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_TRUE(fs.IsWritable(d / "not/yet/there"));
}

TEST(LinuxFileSystem, ListsSortedWithoutFollowingLinks) {
    test::ScratchDir d;
    d.write("b.txt", "b");
    d.write("a/x.txt", "x");
    // The link points to a folder, yet it must be listed as a link, or a walk down the tree could
    // leave it or run in circles.
    std::filesystem::create_directory_symlink(d / "a", d / "c");
    LinuxFileSystem fs;
    std::vector<DirEntry> e;
    ASSERT_FALSE(fs.ListDirectory(d.path(), e));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, "a");
    EXPECT_EQ(e[0].type, EntryType::Directory);
    EXPECT_EQ(e[1].name, "b.txt");
    EXPECT_EQ(e[1].type, EntryType::File);
    EXPECT_EQ(e[2].type, EntryType::Symlink);
    EXPECT_TRUE(fs.ListDirectory(d / "missing", e));
}

TEST(LinuxFileSystem, CopyReplacesWholeAndRefusesWhatItMustNotOverwrite) {
    test::ScratchDir d;
    LinuxFileSystem fs;
    // The new content is far longer than the old three bytes, and the comparison covers its whole
    // length.
    std::string src = d.write("src.bin", std::string(200000, 'n'));
    std::string dst = d.write("dst.bin", "old");
    ASSERT_FALSE(fs.CopyFile(src, dst));
    EXPECT_EQ(test::readAll(dst), std::string(200000, 'n'));

    std::filesystem::create_directory(d / "folder");
    EXPECT_TRUE(fs.CopyFile(src, d / "folder"));           // a folder where a file is expected
    EXPECT_TRUE(fs.CopyFile(d / "missing", d / "x.bin"));  // nothing to copy
    EXPECT_TRUE(fs.CopyFile(src, d / "nofolder/x.bin"));   // the folder is not made here
    // Root may write whatever the mode says, so the read-only case means something for an ordinary
    // user only. Renaming a finished copy over the target needs write access to the folder alone,
    // so the file's own mode has to be respected separately.
    if (!test::runningAsRoot()) {
        std::string ro = d.write("ro.bin", "keep");
        ::chmod(ro.c_str(), 0444);
        EXPECT_TRUE(fs.CopyFile(src, ro));
        EXPECT_EQ(test::readAll(ro), "keep");
    }
    // No half-written copies are left behind.
    for (const auto& e : std::filesystem::directory_iterator(d.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".qxcopy", 0), std::string::npos) << e.path();
}

TEST(LinuxFileSystem, RenameWithoutReplaceKeepsTheTarget) {
    test::ScratchDir d;
    LinuxFileSystem fs;
    std::string a = d.write("a", "A"), b = d.write("b", "B");
    // The refusal leaves both files as they were, which lets the same rename run again below with
    // replacing allowed.
    EXPECT_EQ(fs.Rename(a, b, false), std::errc::file_exists);
    EXPECT_EQ(test::readAll(b), "B");
    EXPECT_FALSE(fs.Rename(a, b, true));
    EXPECT_EQ(test::readAll(b), "A");
}

TEST(LinuxFileSystem, CreateDirectoriesFailsWhenAFileIsInTheWay) {
    test::ScratchDir d;
    LinuxFileSystem fs;
    d.write("file", "");
    EXPECT_TRUE(fs.CreateDirectories(d / "file/sub"));
    EXPECT_TRUE(fs.CreateDirectories(d / "file"));
    EXPECT_FALSE(fs.CreateDirectories(d / "new/deeper"));
    // A folder that is already there counts as success, unlike a file of that name.
    EXPECT_FALSE(fs.CreateDirectories(d / "new/deeper"));
    EXPECT_TRUE(fs.CreateDirectories(""));
}

TEST(FakeFileSystem, FailsNamedOperationsAndAnswersFromItsTable) {
    test::ScratchDir d;
    FakeFileSystem fs;
    std::string f = d.write("f", "x");
    // Failures are set by operation and path; the real file stays in place when its removal is
    // made to fail.
    fs.fail["RemoveFile"].insert(f);
    EXPECT_EQ(fs.RemoveFile(f), std::errc::permission_denied);
    EXPECT_TRUE(test::exists(f));
    fs.volumes = {{{d.path(), "ext4", "/dev/fake", VolumeKind::Fixed}, 1234, true}};
    EXPECT_EQ(fs.FreeSpace(d / "sub"), 1234u);
    EXPECT_EQ(fs.VolumeOf(d.path())->source, "/dev/fake");
    // The table holds the scratch folder alone, and "/" is not inside it, so there is no volume to
    // give.
    EXPECT_FALSE(fs.VolumeOf("/"));
    // The failed removal is recorded, while the volume and free space questions leave no entry.
    EXPECT_EQ(fs.calls, (std::vector<std::string>{"RemoveFile(" + f + ")"}));
}

TEST(TempFiles, PrivateAndUnique) {
    LinuxTempFiles t;
    ASSERT_EQ(t.TempRoot().back(), '/');
    // Both calls use the same prefix and suffix, so the part between them must differ. The file
    // exists on return, as the mode check below relies on.
    auto a = t.MakeTempFile("qxt", ".tmp");
    auto b = t.MakeTempFile("qxt", ".tmp");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->substr(a->size() - 4), ".tmp");
    struct stat st {};
    ASSERT_EQ(::stat(a->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto dir = t.MakeTempDir("qxt/../x");  // a prefix cannot climb out of the temporary folder
    ASSERT_TRUE(dir);
    // Searching backwards from position 0 can match at the very start only, so this tests that the
    // path begins with the temporary folder.
    EXPECT_EQ(dir->rfind(t.TempRoot(), 0), 0u);
    EXPECT_EQ(dir->find("/../"), std::string::npos);
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove(*a);
    std::filesystem::remove(*b);
    std::filesystem::remove(*dir);
}

}  // namespace
}  // namespace qx::platform

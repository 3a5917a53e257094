// Both archivers through the factory: a nested tree survives packing and unpacking with its
// bytes, names and modification times; passwords, partial extraction and progress.
#include "files/archive/compress_factory.h"
#include "files/archive/qxzip.h"
#include "files/archive/qxzip_compress.h"
#include "files/archive/zip_archive.h"
#include "files/support/archive_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qxtest;

namespace {

// Packs folder trees with both archivers, unpacks them and compares the result with the source.
// The parameterised tests run once per Format, and archiver() makes a new object on every call, so
// packing and unpacking share nothing but the archive on disk. Packing reports success as a bool,
// while unpacking returns a code with 0 for success. File times are set explicitly before the
// comparisons that depend on them. The last two tests look at the factory itself, which picks an
// archiver by name and recognises a format by content.
constexpr time_t kStamp = 1620284889;  // 2021-05-06 07:08:09 UTC
// The last two digits lie below 100 ns, so a format that keeps 100 ns steps returns 123456700.
constexpr long kNanos = 123456789;

// The tree every round trip packs: nested folders, an empty folder, an empty file, Chinese
// names, and a sparse file larger than the packed format's in-memory limit.
void makeTree(const std::string& root) {
    writeFile(root + "/readme.txt", "hello archive\n");
    writeFile(root + "/empty.bin", "");
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    writeFile(root + "/docs/lines.txt", text);
    // The length is passed because the bytes start with a NUL, at which a plain literal would end.
    writeFile(root + "/docs/deeper/bytes.bin", std::string("\x00\x01\x02\xff\xfe", 5));
    writeFile(root + "/试卷/题目一.txt", "选择题\n");
    fs::create_directories(root + "/空目录");
    fs::create_directories(root + "/empty_dir");
    const std::string big = root + "/media/big.dat";
    fs::create_directories(root + "/media");
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT in this helper leaves makeTree but not the calling test, which carries on
    // with an incomplete tree.
    ASSERT_GE(fd, 0);
    // Extending the file by ftruncate leaves a hole that reads as zeros, so the size passes the
    // limit without that much data being written.
    ASSERT_EQ(ftruncate(fd, qx::cst_max_memf_size + 7'000'000), 0);
    ASSERT_EQ(pwrite(fd, "start", 5, 0), 5);
    // Placed three bytes before the limit, the word straddles it: "mid" lies below and "dle"
    // above, so an error in the handover at that point changes the bytes.
    ASSERT_EQ(pwrite(fd, "middle", 6, qx::cst_max_memf_size - 3), 6);
    ASSERT_EQ(pwrite(fd, "end", 3, qx::cst_max_memf_size + 7'000'000 - 3), 3);
    ::close(fd);
    // Times are set after all writing, since a write would move them. Successive files are 61
    // seconds apart, so times swapped between two files are noticed.
    long n = 0;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) setMtime(e.path().string(), kStamp + (n++) * 61, kNanos);
}

struct Format {
    const char* name;
    long mtimeResolutionNs;  // what the format keeps of a modification time
};

// GoogleTest finds this overload by argument-dependent lookup and prints the format's name instead
// of its raw bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class ArchiveRoundTrip : public ::testing::TestWithParam<Format> {
protected:
    std::shared_ptr<qx::IFileCompress> archiver() {
        return qx::TFileCompressFactory().CreateIFileCompress(GetParam().name);
    }
    TempDir tmp;
};

TEST_P(ArchiveRoundTrip, TreeKeepsBytesNamesAndTimes) {
    const std::string src = tmp / "src", out = tmp / "out", arc = tmp / "tree.arc";
    makeTree(src);
    // The second pass packs over the archive of the first, this time with a password that contains
    // non-ASCII characters.
    for (const char* password : {"", "p@ss 密码"}) {
        SCOPED_TRACE(password);
        fs::remove_all(out);
        ASSERT_TRUE(archiver()->qx_compress_directory(src, arc, password, nullptr));
        ASSERT_EQ(archiver()->qx_decompress_all(arc, password, out, nullptr), 0);
        auto before = snapshot(src), after = snapshot(out);
        // Equal counts together with finding every source path in the result rule out both missing
        // and additional entries.
        ASSERT_EQ(before.size(), after.size());
        for (const auto& [rel, node] : before) {
            SCOPED_TRACE(rel);
            ASSERT_TRUE(after.count(rel));
            const Node& got = after.at(rel);
            EXPECT_EQ(got.isDir, node.isDir);
            // Folders are compared by presence and kind; their times are not checked.
            if (node.isDir) continue;
            EXPECT_TRUE(got.bytes == node.bytes);
            const long res = GetParam().mtimeResolutionNs;
            EXPECT_EQ(got.mtime.tv_sec, node.mtime.tv_sec);
            // Integer division drops what the format cannot keep. With 123456789 ns, a resolution
            // of 100 compares 1234567, while a resolution of one second compares 0 and leaves the
            // check to tv_sec.
            EXPECT_EQ(got.mtime.tv_nsec / res, node.mtime.tv_nsec / res);
        }
    }
}

TEST_P(ArchiveRoundTrip, PackingTwiceGivesTheSameArchive) {
    const std::string src = tmp / "src";
    writeFile(src + "/b/2.txt", "two");
    writeFile(src + "/a/1.txt", "one");
    writeFile(src + "/c.txt", "three");
    for (auto& e : fs::recursive_directory_iterator(src)) setMtime(e.path().string(), kStamp, 0);
    ASSERT_TRUE(archiver()->qx_compress_directory(src, tmp / "1.arc", "", nullptr));
    // The stamps are put back so that both runs start from the same file times; the archives store
    // times and are compared byte for byte.
    for (auto& e : fs::recursive_directory_iterator(src)) setMtime(e.path().string(), kStamp, 0);
    ASSERT_TRUE(archiver()->qx_compress_directory(src, tmp / "2.arc", "", nullptr));
    EXPECT_EQ(readFile(tmp / "1.arc"), readFile(tmp / "2.arc"));
}

TEST_P(ArchiveRoundTrip, WrongPasswordIsRefusedAndWritesNothing) {
    const std::string src = tmp / "src", out = tmp / "out", arc = tmp / "p.arc";
    writeFile(src + "/secret.txt", std::string(5000, 's'));
    ASSERT_TRUE(archiver()->qx_compress_directory(src, arc, "right", nullptr));
    // Each archiver has its own code for a wrong password, so the expected value follows the
    // format.
    const int32_t wrong =
        std::string(GetParam().name) == "ZIP" ? qx::cst_zip_error_password : qx::cst_qx_error_password;
    EXPECT_EQ(archiver()->qx_decompress_all(arc, "wrong", out, nullptr), wrong);
    EXPECT_EQ(archiver()->qx_decompress_file(arc, "wrong", out, "secret.txt", nullptr), wrong);
    EXPECT_EQ(archiver()->qx_decompress_directory(arc, "", out, "", nullptr), wrong);
    EXPECT_FALSE(fs::exists(out + "/secret.txt"));
    // Whether the target folder was already created is left open; what counts is that nothing is
    // in it.
    if (fs::exists(out)) {
        EXPECT_TRUE(fs::is_empty(out));
    }
}

TEST_P(ArchiveRoundTrip, FileAndFolderExtraction) {
    const std::string src = tmp / "src", arc = tmp / "t.arc";
    writeFile(src + "/Describe.ini", "[a]\n");
    writeFile(src + "/Operation/P1/audio.mp3", "mp3");
    writeFile(src + "/Operation/P1/sub/more.txt", "more");
    writeFile(src + "/Other/x.txt", "x");
    ASSERT_TRUE(archiver()->qx_compress_directory(src, arc, "k", nullptr));

    // One file lands directly in the target folder, whatever its folder in the archive.
    ASSERT_EQ(archiver()->qx_decompress_file(arc, "k", tmp / "f/new", "audio.mp3", nullptr), 0);
    EXPECT_EQ(readFile(tmp / "f/new/audio.mp3"), "mp3");
    // The name is matched without regard to case, but the file is written under the spelling
    // stored in the archive.
    ASSERT_EQ(archiver()->qx_decompress_file(arc, "k", tmp / "g", "describe.INI", nullptr), 0);
    EXPECT_EQ(readFile(tmp / "g/Describe.ini"), "[a]\n");

    // A folder comes out with its own folder structure, either separator, any case.
    for (const char* dir : {"Operation", "operation\\p1", "OPERATION/P1"}) {
        SCOPED_TRACE(dir);
        // The requested names contain separators and cannot serve as one folder name, so a hash
        // gives each pass a target of its own.
        const std::string out = tmp / ("d_" + std::to_string(std::hash<std::string>()(dir)));
        ASSERT_EQ(archiver()->qx_decompress_directory(arc, "k", out, dir, nullptr), 0);
        EXPECT_EQ(readFile(out + "/Operation/P1/audio.mp3"), "mp3");
        EXPECT_EQ(readFile(out + "/Operation/P1/sub/more.txt"), "more");
        EXPECT_FALSE(fs::exists(out + "/Other"));
        EXPECT_FALSE(fs::exists(out + "/Describe.ini"));
    }
}

TEST_P(ArchiveRoundTrip, OneFileArchiveReplacesAnExistingArchive) {
    const std::string src = tmp / "src", arc = tmp / "one.arc", out = tmp / "out";
    writeFile(src + "/a.txt", "a");
    writeFile(src + "/sub/b.txt", "b");
    ASSERT_TRUE(archiver()->qx_compress_directory(src, arc, "", nullptr));
    // The path still holds a two-file archive. Had the new file been added to it, the snapshot
    // below would show more than one entry.
    ASSERT_TRUE(archiver()->qx_compress_one_file(src + "/sub/b.txt", arc, "", nullptr));
    ASSERT_EQ(archiver()->qx_decompress_all(arc, "", out, nullptr), 0);
    auto got = snapshot(out);
    ASSERT_EQ(got.size(), 1u);
    // The file is stored without the folder it came from, so sub does not appear.
    EXPECT_EQ(got.begin()->first, "b.txt");
    EXPECT_EQ(got.begin()->second.bytes, "b");
    EXPECT_FALSE(archiver()->qx_compress_one_file(src + "/missing.txt", tmp / "x.arc", "", nullptr));
    EXPECT_FALSE(archiver()->qx_compress_directory(src + "/missing", tmp / "y.arc", "", nullptr));
}

TEST_P(ArchiveRoundTrip, EmptyFolderPacksAndUnpacks) {
    // Neither out nor inner exists yet, so unpacking has to create the whole path even though the
    // archive has no files.
    const std::string src = tmp / "src", arc = tmp / "e.arc", out = tmp / "out/inner";
    fs::create_directories(src);
    ASSERT_TRUE(archiver()->qx_compress_directory(src, arc, "", nullptr));
    ASSERT_EQ(archiver()->qx_decompress_all(arc, "", out, nullptr), 0);
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_P(ArchiveRoundTrip, ProgressRunsFromZeroToHundred) {
    const std::string src = tmp / "src", arc = tmp / "sub/prog.arc";
    for (int i = 0; i < 5; ++i)
        writeFile(src + "/f" + std::to_string(i) + ".txt", std::string(100000, 'a' + i));
    std::vector<std::pair<std::string, int>> seen;
    // The last argument is left unnamed because this test does not set it.
    qx::TProgressFunc cb = [&](const std::string& info, int cur, int count, bool&) {
        EXPECT_EQ(count, 100);
        EXPECT_GE(cur, 0);
        EXPECT_LE(cur, 100);
        seen.emplace_back(info, cur);
    };
    fs::create_directories(tmp / "sub");
    ASSERT_TRUE(archiver()->qx_compress_directory(src, arc, "", cb));
    ASSERT_FALSE(seen.empty());
    const bool zip = std::string(GetParam().name) == "ZIP";
    // The zip archiver names the archive without its folder: sub/prog.arc is announced as
    // prog.arc.
    EXPECT_EQ(seen.front().first, zip ? "压缩: prog.arc" : "正在压缩文件...");
    // Cleared so that the first entry seen below belongs to unpacking.
    seen.clear();
    ASSERT_EQ(archiver()->qx_decompress_all(arc, "", tmp / "out", cb), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().first, zip ? "解压: prog.arc" : "正在解压文件...");
    // The packed format reports line i of n as i/n, so only the zip archiver ends on 100.
    if (zip) {
        EXPECT_EQ(seen.back().second, 100);
    }
}

// The name generator puts the format into the test name, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ArchiveRoundTrip,
                         ::testing::Values(Format{"ZIP", 1'000'000'000}, Format{"QXZIP", 100}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CompressFactory, ChoosesByNameIgnoringCase) {
    qx::TFileCompressFactory f;
    for (const char* zip : {"zip", "Zip", "ZIP"})
        EXPECT_NE(dynamic_cast<qx::TzipforgeCompress*>(f.CreateIFileCompress(zip).get()), nullptr);
    for (const char* qx : {"qxzip", "QXZIP", "QxZip"})
        EXPECT_NE(dynamic_cast<qx::TzipxlxCompress*>(f.CreateIFileCompress(qx).get()), nullptr);
    for (const char* none : {"7z", "rar", "", "zipx"}) EXPECT_EQ(f.CreateIFileCompress(none), nullptr);
    // Both temporaries live until the end of the statement, so the addresses cannot match through
    // reuse of freed memory.
    EXPECT_NE(f.CreateIFileCompress("zip"), f.CreateIFileCompress("zip"));  // a new object every call
}

TEST(CompressFactory, RecognisesFormatFromContent) {
    TempDir tmp;
    writeFile(tmp / "src/a.txt", "a");
    qx::TFileCompressFactory f;
    // Both archives get the neutral extension .bin, so recognition has nothing but the content to
    // go by.
    ASSERT_TRUE(f.CreateIFileCompress("zip")->qx_compress_directory(tmp / "src", tmp / "a.bin", "", nullptr));
    ASSERT_TRUE(
        f.CreateIFileCompress("qxzip")->qx_compress_directory(tmp / "src", tmp / "b.bin", "", nullptr));
    writeFile(tmp / "c.bin", "plain text");
    EXPECT_EQ(qx::ArchiveFormatOfFile(tmp / "a.bin"), "ZIP");
    EXPECT_EQ(qx::ArchiveFormatOfFile(tmp / "b.bin"), "QXZIP");
    EXPECT_EQ(qx::ArchiveFormatOfFile(tmp / "c.bin"), "");
    // A missing file gives the same empty answer as an unknown format; a caller that needs the
    // difference must test for the file itself.
    EXPECT_EQ(qx::ArchiveFormatOfFile(tmp / "missing.bin"), "");
}

}  // namespace

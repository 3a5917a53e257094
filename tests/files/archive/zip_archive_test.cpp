// The zip archiver: interoperability with the zip and unzip commands, entry names in either
// encoding, encryption kinds, and refusal of unsafe, damaged or oversized archives.
#include "files/archive/zip_archive.h"
#include "base/codepage.h"
#include "files/archive/archive_util.h"
#include "files/archive/deflate_ahead.h"
#include "files/archive/zip_directory.h"
#include "files/support/archive_test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>
#include <chrono>
#include <cstdio>
#include <functional>

#include <string>
#include <utility>
#include <vector>

using namespace qxtest;

namespace {

struct RawEntry {
    std::string name;  // bytes as stored
    std::string content;
    bool dosHost = false;
};

// Writes a zip with libzip directly, names stored exactly as given.
void makeZip(const std::string& path, const std::vector<RawEntry>& entries,
             zip_uint16_t encryption = ZIP_EM_NONE, const char* password = nullptr) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const RawEntry& e : entries) {
        zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
        zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0) << zip_strerror(z);
        if (e.dosHost) zip_file_set_external_attributes(z, idx, 0, ZIP_OPSYS_DOS, 0);
        if (encryption != ZIP_EM_NONE) {
            ASSERT_EQ(zip_file_set_encryption(z, idx, encryption, password), 0);
        }
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

std::string flipByte(std::string a, size_t at) {
    if (at < a.size()) a.replace(at, 1, 1, static_cast<char>(a[at] ^ 0x10));
    return a;
}

void zipMakeTree(const std::string& root) {
    writeFile(root + "/a.txt", "alpha\n");
    writeFile(root + "/empty.bin", "");
    writeFile(root + "/sub/deeper/numbers.txt", std::string(300000, '7'));
    writeFile(root + "/中文目录/文件.txt", "内容\n");
    fs::create_directories(root + "/empty_dir");
    for (auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) setMtime(e.path().string(), 1600000000, 0);
}

void expectSameTree(const std::string& want, const std::string& got) {
    auto a = snapshot(want), b = snapshot(got);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [rel, node] : a) {
        SCOPED_TRACE(rel);
        ASSERT_TRUE(b.count(rel));
        EXPECT_EQ(b[rel].isDir, node.isDir);
        EXPECT_TRUE(b[rel].bytes == node.bytes);
        if (!node.isDir) {
            EXPECT_EQ(b[rel].mtime.tv_sec, node.mtime.tv_sec);
        }
    }
}

class ZipArchive : public ::testing::Test {
protected:
    bool emptyOrMissing(const std::string& d) { return !fs::exists(d) || fs::is_empty(d); }
    TempDir tmp;
};

TEST_F(ZipArchive, OpensWhatTheZipCommandMakes) {
    ASSERT_TRUE(haveProgram("zip")) << "zip is a build dependency (scripts/deps.sh)";
    zipMakeTree(tmp / "src");
    ASSERT_EQ(run({"zip", "-q", "-r", "-P", "secret", tmp / "cmd.zip", "."}, tmp / "src"), 0);
    ASSERT_EQ(qx::zipforge_decompress_all(tmp / "cmd.zip", "secret", tmp / "out", nullptr), 0);
    expectSameTree(tmp / "src", tmp / "out");
    EXPECT_EQ(qx::zipforge_decompress_all(tmp / "cmd.zip", "wrong", tmp / "bad", nullptr),
              qx::cst_zip_error_password);
    EXPECT_EQ(qx::zipforge_decompress_all(tmp / "cmd.zip", "", tmp / "bad", nullptr),
              qx::cst_zip_error_password);
    EXPECT_FALSE(fs::exists(tmp / "bad/a.txt"));
}

TEST_F(ZipArchive, WhatWeMakeOpensWithUnzip) {
    ASSERT_TRUE(haveProgram("unzip")) << "unzip is a build dependency (scripts/deps.sh)";
    zipMakeTree(tmp / "src");
    ASSERT_TRUE(qx::zipforge_compress_directory(tmp / "src", tmp / "ours.zip", "secret", nullptr));
    ASSERT_EQ(run({"unzip", "-q", "-P", "secret", tmp / "ours.zip", "-d", tmp / "out"}), 0);
    expectSameTree(tmp / "src", tmp / "out");
    std::string log;
    EXPECT_NE(run({"unzip", "-o", "-P", "wrong", tmp / "ours.zip", "-d", tmp / "bad"}, {}, &log), 0);
}

TEST_F(ZipArchive, EntryNamesInEitherEncoding) {
    const std::string gbk = qx::toAnsi("试卷/题目.txt");
    makeZip(tmp / "names.zip", {{gbk, "ansi", true}, {"utf8/中文.txt", "utf8"}, {"plain.txt", "ascii"}});
    ASSERT_EQ(qx::zipforge_decompress_all(tmp / "names.zip", "", tmp / "out", nullptr), 0);
    EXPECT_EQ(readFile(tmp / "out/试卷/题目.txt"), "ansi");
    EXPECT_EQ(readFile(tmp / "out/utf8/中文.txt"), "utf8");
    EXPECT_EQ(readFile(tmp / "out/plain.txt"), "ascii");
}

// Wrong passwords that traditional encryption lets past its check, for the first entry of an
// archive (up to `count`): the last of the entry's 12 header bytes, decrypted with the password,
// is compared with the high byte of the entry's DOS time or of its CRC (libzip accepts either),
// so about one in 128 passes.
std::vector<std::string> wrongPasswordsPassingTheCheck(const std::string& arc, size_t count) {
    std::vector<std::string> found;
    const std::string b = readFile(arc);
    auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(b.at(at))); };
    auto u16 = [&](size_t at) { return byte(at) | byte(at + 1) << 8; };
    const uint32_t time = u16(10), crc = u16(14) | u16(16) << 16;
    const size_t header = 30 + u16(26) + u16(28);  // after the local header, the name and the extra field
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    for (int i = 0; i < 100000 && found.size() < count; ++i) {
        const std::string pw = "w" + std::to_string(i);
        uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
        auto update = [&](uint32_t c) {
            k0 = table[(k0 ^ c) & 0xFF] ^ (k0 >> 8);
            k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
            k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
        };
        for (const char c : pw) update(static_cast<unsigned char>(c));
        uint32_t last = 0;
        for (size_t k = 0; k < 12; ++k) {
            const uint32_t t = (k2 | 2) & 0xFFFF;
            last = (byte(header + k) ^ ((t * (t ^ 1)) >> 8)) & 0xFF;
            update(last);
        }
        if (last == time >> 8 || last == crc >> 24) found.push_back(pw);
    }
    return found;
}

// Such a password decrypts the entry to garbage, which fails as damaged data of one kind or
// another; the examinee is still told the password is wrong, and nothing is written.
TEST_F(ZipArchive, AWrongPasswordPastTheOneByteCheckIsStillAWrongPassword) {
    std::string noise(20000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::pair<const char*, std::string> contents[] = {
        {"compressible", std::string(10000, 'x')}, {"short", "alpha\n"}, {"noise", noise}};
    for (const auto& [label, content] : contents) {
        SCOPED_TRACE(label);
        const std::string arc = tmp / (std::string(label) + ".zip");
        writeFile(tmp / (std::string(label) + "/x.txt"),
                  content);  // the first entry: no folder entry before it
        ASSERT_TRUE(qx::zipforge_compress_directory(tmp / label, arc, "key", nullptr));
        const std::vector<std::string> passing = wrongPasswordsPassingTheCheck(arc, 300);
        ASSERT_EQ(passing.size(), 300u);
        const std::string out = tmp / (std::string("out_") + label);
        for (const std::string& pw : passing) {
            EXPECT_EQ(qx::zipforge_decompress_file(arc, pw, out, "x.txt", nullptr),
                      qx::cst_zip_error_password)
                << pw;
            EXPECT_EQ(qx::zipforge_decompress_all(arc, pw, out, nullptr), qx::cst_zip_error_password) << pw;
        }
        EXPECT_FALSE(fs::exists(out + "/x.txt"));
    }
}

TEST_F(ZipArchive, ReadsTraditionalAndAesEncryption) {
    for (zip_uint16_t method : {ZIP_EM_TRAD_PKWARE, ZIP_EM_AES_128, ZIP_EM_AES_256}) {
        SCOPED_TRACE(method);
        const std::string arc = tmp / ("enc" + std::to_string(method) + ".zip");
        makeZip(arc, {{"doc/x.txt", std::string(10000, 'x')}}, method, "key");
        const std::string out = tmp / ("out" + std::to_string(method));
        EXPECT_EQ(qx::zipforge_decompress_file(arc, "nokey", out, "x.txt", nullptr),
                  qx::cst_zip_error_password);
        EXPECT_FALSE(fs::exists(out + "/x.txt"));
        ASSERT_EQ(qx::zipforge_decompress_file(arc, "key", out, "x.txt", nullptr), 0);
        EXPECT_EQ(readFile(out + "/x.txt"), std::string(10000, 'x'));
    }
}

TEST_F(ZipArchive, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
    const char* bad[] = {"../evil.txt",  "/abs/evil.txt", "a/../../evil.txt",
                         "..\\evil.txt", "C:/evil.txt",   "c:evil.txt"};
    using Op = std::function<int32_t(const std::string&, const std::string&)>;
    const std::vector<std::pair<const char*, Op>> ops = {
        {"all", [](auto& a, auto& o) { return qx::zipforge_decompress_all(a, "", o, nullptr); }},
        {"file", [](auto& a, auto& o) { return qx::zipforge_decompress_file(a, "", o, "*.txt", nullptr); }},
        {"directory",
         [](auto& a, auto& o) { return qx::zipforge_decompress_directory(a, "", o, "a", nullptr); }},
    };
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        const std::string arc = tmp / "bad.zip";
        makeZip(arc, {{"a/ok.txt", "ok"}, {name, "evil"}});
        for (const auto& [label, op] : ops) {
            SCOPED_TRACE(label);
            EXPECT_EQ(op(arc, tmp / "deep/out"), qx::cst_zip_error_entry);
            EXPECT_TRUE(emptyOrMissing(tmp / "deep/out"));
            EXPECT_FALSE(fs::exists(tmp / "deep/evil.txt"));
            EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
        }
    }
}

TEST_F(ZipArchive, DamagedArchivesGiveCodesAndLeaveNoFile) {
    // Varied bytes, so that every byte of the stream matters.
    std::string content;
    for (uint32_t i = 0, x = 1; i < 100000; ++i)
        content += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    makeZip(tmp / "good.zip", {{"big.txt", content}});
    const std::string good = readFile(tmp / "good.zip");
    struct Row {
        const char* label;
        std::function<std::string(std::string)> damage;
        int32_t code;  // 0: any failure
    };
    auto patch16 = [](std::string& a, size_t at, uint16_t v) {
        a[at] = static_cast<char>(v & 0xFF);
        a[at + 1] = static_cast<char>(v >> 8);
    };
    const size_t eocd = good.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(eocd, std::string::npos);
    const Row rows[] = {
        {"tampered data byte", [](std::string a) { return flipByte(std::move(a), 5000); }, 0},
        {"truncated", [](std::string a) { return a.substr(0, a.size() / 2); }, ZIP_ER_NOZIP},
        {"missing", nullptr, ZIP_ER_NOENT},
        {"declares fewer bytes than it holds",
         [](std::string a) {
             // Uncompressed size in the local header (22) and in the central directory entry.
             size_t cd = a.find(std::string("PK\x01\x02", 4));
             for (size_t at : {size_t{22}, cd + 24})
                 for (size_t k = 0; k < 4; ++k) a[at + k] = k == 0 ? 100 : 0;
             return a;
         },
         0},
        {"part of a multi-volume archive",
         [&](std::string a) {
             patch16(a, eocd + 4, 2);
             patch16(a, eocd + 6, 2);
             return a;
         },
         qx::cst_zip_error_volume},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        const std::string arc = tmp / "d.zip";
        fs::remove(arc);
        if (r.damage) writeFile(arc, r.damage(good));
        const std::string out = tmp / "out";
        fs::remove_all(out);
        int32_t rc = qx::zipforge_decompress_all(arc, "", out, nullptr);
        if (r.code) {
            EXPECT_EQ(rc, r.code) << qx::ZipResultText(rc);
        } else {
            EXPECT_NE(rc, 0);
        }
        EXPECT_TRUE(emptyOrMissing(out));
    }
}

TEST_F(ZipArchive, ProgressCallbackCanCancelPacking) {
    writeFile(tmp / "src/a.txt", std::string(1 << 20, 'a'));
    writeFile(tmp / "src/b.txt", std::string(1 << 20, 'b'));
    qx::TProgressFunc cancel = [](const std::string&, int, int, bool& c) { c = true; };
    EXPECT_FALSE(qx::zipforge_compress_directory(tmp / "src", tmp / "c.zip", "", cancel));
    EXPECT_FALSE(fs::exists(tmp / "c.zip"));
    ASSERT_TRUE(qx::zipforge_compress_directory(tmp / "src", tmp / "c.zip", "", nullptr));
    EXPECT_EQ(qx::zipforge_decompress_all(tmp / "c.zip", "", tmp / "out", cancel), ZIP_ER_CANCELLED);
}

// Files are compressed ahead on worker threads, a few at a time, and files above the size kept in
// memory are streamed between them: every entry must still land whole, in order, readable by
// unzip, with and without a password; a stop part-way must end the workers.
TEST_F(ZipArchive, ManyFilesAroundALargeOnePackWholeAndAStopEndsTheWorkers) {
    const std::string src = tmp / "many";
    std::string large(qx::DeflateAhead::kMaxBytes + 4096, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>("exam paper "[i % 11] ^ (i >> 16));
    for (int i = 0; i < 40; ++i) {
        std::string bytes(static_cast<size_t>(1000 + i * 997), '\0');
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>((k * 31 + static_cast<size_t>(i)) % 251);
        writeFile(src + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin", bytes);
        if (i == 17) writeFile(src + "/d1/large.bin", large);
    }
    for (auto& e : fs::recursive_directory_iterator(src))
        if (!e.is_directory()) setMtime(e.path().string(), 1600000000, 0);
    for (const std::string password : {"", "secret"}) {
        SCOPED_TRACE(password);
        const std::string zip = tmp / ("many" + password + ".zip"), out = tmp / ("out" + password);
        ASSERT_TRUE(qx::zipforge_compress_directory(src, zip, password, nullptr));
        ASSERT_EQ(run({"unzip", "-tq", "-P", password, zip}), 0);
        ASSERT_EQ(qx::zipforge_decompress_all(zip, password, out, nullptr), 0);
        expectSameTree(src, out);
    }
    int calls = 0;
    qx::TProgressFunc stopLater = [&](const std::string&, int, int, bool& c) { c = ++calls > 3; };
    EXPECT_FALSE(qx::zipforge_compress_directory(src, tmp / "stopped.zip", "", stopLater));
    EXPECT_FALSE(fs::exists(tmp / "stopped.zip"));
}

TEST_F(ZipArchive, LinksInsideTheTargetAreNeverFollowed) {
    makeZip(tmp / "l.zip", {{"sub/a.txt", "inside"}});
    const std::string out = tmp / "out", elsewhere = tmp / "elsewhere";
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, out + "/sub");
    EXPECT_EQ(qx::zipforge_decompress_all(tmp / "l.zip", "", out, nullptr), qx::cst_zip_error_entry);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ZipArchive, ExpansionIsBoundedByTheArchiveSize) {
    // 100 MiB of zeros: past the ratio bound for an archive of about a hundred kilobytes.
    std::string zeros(100u << 20, '\0');
    makeZip(tmp / "bomb.zip", {{"zeros.bin", zeros}});
    zeros.clear();
    zeros.shrink_to_fit();
    EXPECT_LT(fs::file_size(tmp / "bomb.zip"), 1u << 20);
    EXPECT_EQ(qx::zipforge_decompress_all(tmp / "bomb.zip", "", tmp / "out", nullptr),
              qx::cst_zip_error_size);
    EXPECT_FALSE(fs::exists(tmp / "out/zeros.bin"));
}

TEST_F(ZipArchive, EntryCountIsBounded) {
    // Empty entries cost no bytes, so only a count bounds the time a directory takes to extract.
    std::vector<RawEntry> many;
    for (uint64_t i = 0; i <= qx::kArchiveMaxEntries; ++i) many.push_back({"e" + std::to_string(i), ""});
    makeZip(tmp / "many.zip", many);
    EXPECT_EQ(qx::zipforge_decompress_all(tmp / "many.zip", "", tmp / "out", nullptr),
              qx::cst_zip_error_count);
    EXPECT_TRUE(emptyOrMissing(tmp / "out"));
    std::vector<qx::ZipListEntry> listed;
    EXPECT_EQ(qx::zipforge_list_entries(tmp / "many.zip", listed), qx::cst_zip_error_count);
    EXPECT_EQ(qx::ZipResultText(qx::cst_zip_error_count), "too many entries: more than 10000 in one archive");
    many.pop_back();  // at the bound it is a package like any other
    makeZip(tmp / "bound.zip", many);
    EXPECT_EQ(qx::zipforge_decompress_all(tmp / "bound.zip", "", tmp / "out2", nullptr), 0);
    EXPECT_TRUE(fs::exists(tmp / "out2/e0"));
}

// Crafted directories, as a package from outside could carry them: a million names in both forms
// of the end record (the count where the classic record says 0xFFFF lives in the zip64 record);
// an end record that understates its directory, which libzip reads on past the count it declares;
// and entries carrying thousands of empty extra-field records in their central or their local
// headers. Each is refused from its end records and a walk of its directory, before libzip reads
// what it bounds, in little time and memory.
TEST_F(ZipArchive, CraftedDirectoriesAreRefusedBeforeLibzipReadsThem) {
    const struct {
        const char* name;
        CraftedZip shape;
        int32_t want;
    } cases[] = {
        {"million.zip", {1000000, 1000000, true}, qx::cst_zip_error_count},
        {"classic.zip", {65535, 65535}, qx::cst_zip_error_count},
        {"understated-million.zip", {1000000, 9000}, qx::cst_zip_error_directory},
        {"understated.zip", {20000, 9000}, qx::cst_zip_error_count},
        {"central-extras.zip", {200, 200, false, 16383}, qx::cst_zip_error_directory},
        {"central-extras-large.zip", {1000, 1000, false, 16383}, qx::cst_zip_error_directory},
        {"local-extras.zip", {1000, 1000, false, 0, 16383}, qx::cst_zip_error_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCraftedZip(tmp / c.name, c.shape);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(qx::zipforge_decompress_all(tmp / c.name, "", tmp / "out", nullptr), c.want);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf("[ figures ] %s: %llu entries, %llu bytes: refused in %lld ms, peak grew %ld MB (%s)\n",
                    c.name, static_cast<unsigned long long>(c.shape.entries),
                    static_cast<unsigned long long>(fs::file_size(tmp / c.name)), static_cast<long long>(ms),
                    (after.ru_maxrss - before.ru_maxrss) / 1024, qx::ZipResultText(c.want).c_str());
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 24 * 1024);
        EXPECT_TRUE(emptyOrMissing(tmp / "out"));
        std::vector<qx::ZipListEntry> listed;
        EXPECT_EQ(qx::zipforge_list_entries(tmp / c.name, listed), c.want);
        fs::remove(tmp / c.name);
    }
    // At the bounds an archive opens as any other: entries with a record or two on each header.
    writeCraftedZip(tmp / "records.zip", {1000, 1000, false, 2, 2});
    EXPECT_EQ(qx::zipforge_decompress_all(tmp / "records.zip", "", tmp / "out", nullptr), 0);
    EXPECT_TRUE(fs::exists(tmp / "out/e999"));
}

// End records, each naming a directory of its own, as a package from outside could pack its last
// 64 KB with them: libzip would read every one. Past a few of them, or past one budget for all
// their directories, the archive is refused before any directory is read, in little time and
// memory; two are read as libzip would.
TEST_F(ZipArchive, EndRecordsAndTheirDirectoriesAreBoundedTogether) {
    const uint64_t mb16 = qx::kArchiveMaxDirectoryBytes;
    const struct {
        const char* name;
        uint64_t records, directoryBytes;
        const char* reason;  // nullptr: within the bounds
    } cases[] = {
        {"field report", kEndRecordsInTail, mb16,
         "the archive is refused: its last 64 KB holds 2979 end records, more than 4"},
        {"five small", 5, 1 << 20, "the archive is refused: its last 64 KB holds 5 end records, more than 4"},
        {"three large", 3, mb16,
         "the archive is refused: its 3 directories span 50331648 bytes together, more than 32 MB"},
        {"two large", 2, mb16, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string arc = tmp / "ends.zip";
        writeZipOfEndRecords(arc, c.records, c.directoryBytes);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const int32_t rc = qx::zipforge_decompress_all(arc, "", tmp / "out", nullptr);
        const std::string text = qx::ZipResultText(rc);
        std::vector<qx::ZipListEntry> listed;
        EXPECT_EQ(qx::zipforge_list_entries(arc, listed), rc);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec -
                            before.ru_stime.tv_sec) +
                           (after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec -
                            before.ru_stime.tv_usec) /
                               1e6;
        std::printf("[ figures ] %s: %llu bytes: %.2f s of processor time, peak grew %ld MB (%s)\n", c.name,
                    static_cast<unsigned long long>(fs::file_size(arc)), cpu,
                    (after.ru_maxrss - before.ru_maxrss) / 1024, text.c_str());
        if (c.reason) {
            EXPECT_EQ(rc, qx::cst_zip_error_directory);
            EXPECT_EQ(text, c.reason);
            EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 24 * 1024);
        } else {
            EXPECT_NE(rc, qx::cst_zip_error_directory) << text;
        }
        EXPECT_TRUE(emptyOrMissing(tmp / "out"));
        fs::remove(arc);
    }
}

TEST_F(ZipArchive, AFailedWriteSaysWhy) {
    makeZip(tmp / "c.zip", {{"a.txt", "alpha"}, {"b/c.txt", "gamma"}});
    // A file where a folder must go, and a folder where a file must go.
    writeFile(tmp / "out/b", "not a folder");
    const int32_t code = qx::zipforge_decompress_all(tmp / "c.zip", "", tmp / "out", nullptr);
    EXPECT_NE(code, 0);
    const std::string text = qx::ZipResultText(code);
    EXPECT_EQ(text.find("Success"), std::string::npos) << text;
    EXPECT_NE(text.find("b"), std::string::npos) << text;

    fs::remove_all(tmp / "out2");
    fs::create_directories(tmp / "out2/a.txt");
    const int32_t code2 = qx::zipforge_decompress_all(tmp / "c.zip", "", tmp / "out2", nullptr);
    EXPECT_NE(code2, 0);
    EXPECT_EQ(qx::ZipResultText(code2).find("Success"), std::string::npos) << qx::ZipResultText(code2);
}

}  // namespace

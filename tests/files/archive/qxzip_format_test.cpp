// The packed format against crafted archives: layout, check order, checksum coverage,
// containment matching, and refusal of unsafe or damaged entries.
#include "base/codepage.h"
#include "files/archive/archive_util.h"
#include "files/archive/qxzip.h"
#include "files/archive/qxzip_table.h"
#include "files/support/archive_test_support.h"
#include "files/support/crafted_qxzip.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>
#include <functional>

using namespace qxtest;

namespace {

// Builds archives of the packed format byte by byte and checks how the unpacking routines judge
// them. Crafted collects list lines and data records, and build() joins them into header, data,
// password digest and compressed list, with the checksum written last because it covers the bytes
// from offset 16 on. Tests then alter the finished bytes, and call fixChecksum() where the
// alteration must get past the checksum. routines() runs one archive through all three ways of
// unpacking, which do not make their checks in the same order.
uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // The step through uint8_t matters: a byte of 0x80 or more in a signed char would otherwise
    // spread ones over the higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}
void put32(std::string& s, size_t at, uint32_t v) {
    // The lowest byte goes first, so 0x20111207 is stored as 07 12 11 20.
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
std::string le64(uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
// Returns the 16 raw digest bytes, as they stand in the archive, not hexadecimal text.
std::string md5(const std::string& s) {
    unsigned char md[16];
    unsigned int len = 0;
    EVP_Digest(s.data(), s.size(), md, &len, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(md), 16);
}
std::string zlibCompress(const std::string& s, int level) {
    uLongf n = compressBound(s.size());
    std::string out(n, '\0');
    // n goes in as the room available and comes back as the bytes written, which is why out is cut
    // to it afterwards.
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size(),
              level);
    out.resize(n);
    return out;
}
std::string zlibInflate(const std::string& s) {
    // The room is fixed at 1 MiB, plenty for the short lists that these tests read back.
    std::string out(1 << 20, '\0');
    uLongf n = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size());
    out.resize(n);
    return out;
}
// The list keeps paths with Windows separators.
std::string winPath(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}
uint32_t checksumFrom16(const std::string& a) {
    // Unsigned arithmetic wraps modulo 2^32, so a long archive needs no special care.
    uint32_t sum = 0;
    for (size_t i = 16; i < a.size(); ++i) sum += qx::cst_qx_check_bytes[static_cast<uint8_t>(a[i])];
    return sum;
}
// The sum is stored at offset 12, in front of the range it covers, so writing it does not change
// it. Call this after the last change to the bytes from offset 16 on.
void fixChecksum(std::string& a) { put32(a, 12, checksumFrom16(a)); }

// FILETIME of 2020-01-02 03:04:05 UTC plus a few 100 ns steps.
constexpr uint64_t kFt = 132224078450000123ULL;
// The whole seconds of kFt: 132224078450000000 / 10000000 - 11644473600 = 1577934245. The
// remaining 123 steps are 12300 ns.
constexpr time_t kFtUnix = 1577934245;

// An archive assembled by hand: a list (line 0 first) and a data region of records.
struct Crafted {
    std::string base = "C:\\pack";
    std::vector<std::string> lines;
    std::string data;
    std::string password;

    // Appends a record and its list line; the stream may be given raw (already disguised).
    void file(const std::string& path, const std::string& content,
              std::optional<std::string> stream = std::nullopt) {
        std::string z;
        // A given stream is stored as it is and content is ignored, which lets a test supply bytes
        // that do not inflate.
        if (stream) {
            z = *stream;
        } else if (!content.empty()) {
            z = zlibCompress(content, Z_DEFAULT_COMPRESSION);
            // The compressed bytes are replaced through the same table that the checksum adds up,
            // one byte for one byte, so the size stays the same.
            for (char& c : z) c = static_cast<char>(qx::cst_qx_check_bytes[static_cast<uint8_t>(c)]);
        }
        // The offset is taken before the record is appended, and the size leaves out the 24 bytes
        // of times. After a first stream of 30 bytes, listed as 0,30, the next record starts at
        // offset 54.
        lines.push_back(std::to_string(data.size()) + "," + std::to_string(z.size()) + ",+" + path);
        // The three times differ by 10 steps of 100 ns each, so reading one in place of another is
        // noticed.
        data += le64(kFt) + le64(kFt + 10) + le64(kFt + 20) + z;
    }
    // A folder has no record in the data region, hence offset and size 0.
    void folder(const std::string& path) { lines.push_back("0,0,-" + path); }

    std::string build() const {
        std::string list = qx::toAnsi(base) + "\r\n";
        for (const auto& l : lines) list += qx::toAnsi(l) + "\r\n";
        std::string packedList = zlibCompress(list, Z_BEST_SPEED);
        std::string a(32, '\0');
        put32(a, 0, 0x20111207);
        put32(a, 4, static_cast<uint32_t>(data.size()));
        put32(a, 8, static_cast<uint32_t>(packedList.size()));
        // These three constants are the ones LayoutOfWrittenArchives expects from the real writer.
        put32(a, 16, 1);
        put32(a, 20, 2);
        a.replace(24, 8, le64(3));
        a += data + md5(qx::toAnsi(password)) + packedList;
        fixChecksum(a);
        return a;
    }
};

using Routine = std::function<int32_t(const std::string& arc, const std::string& pw, const std::string& out)>;
struct NamedRoutine {
    const char* name;
    Routine run;
};
// Built once and shared. The folder "sub" and the file "a.txt" are fixed here, so an archive that
// should unpack through all three routines must contain both.
const std::vector<NamedRoutine>& routines() {
    static const std::vector<NamedRoutine> r = {
        {"all", [](auto& a, auto& p, auto& o) { return qx::qx_decompress_all(a, p, o, nullptr); }},
        {"directory",
         [](auto& a, auto& p, auto& o) { return qx::qx_decompress_directory(a, p, o, "sub", nullptr); }},
        {"file", [](auto& a, auto& p, auto& o) { return qx::qx_decompress_file(a, p, o, "a.txt", nullptr); }},
    };
    return r;
}

class QxZipFormat : public ::testing::Test {
protected:
    // With the default name each call overwrites the archive saved before, so an earlier path then
    // refers to the newer bytes.
    std::string save(const std::string& bytes, const std::string& name = "c.qx") {
        writeFile(tmp / name, bytes);
        return tmp / name;
    }
    // The target folder holds nothing at all (no file, no leftover temporary).
    bool targetEmpty(const std::string& out) { return !fs::exists(out) || fs::is_empty(out); }
    TempDir tmp;
};

TEST_F(QxZipFormat, LayoutOfWrittenArchives) {
    // An empty folder: F = 0, a list of one line, 48 + L bytes in all.
    fs::create_directories(tmp / "empty");
    ASSERT_TRUE(qx::qx_compress_directory(tmp / "empty", tmp / "e.qx", "", nullptr));
    std::string a = readFile(tmp / "e.qx");
    EXPECT_EQ(le32(a, 0), 0x20111207u);
    EXPECT_EQ(le32(a, 4), 0u);
    // The 48 bytes are a header of 32 and a password digest of 16; with no data the list follows
    // directly.
    EXPECT_EQ(a.size(), 48u + le32(a, 8));
    EXPECT_EQ(le32(a, 12), checksumFrom16(a));
    EXPECT_EQ(le32(a, 16), 1u);
    EXPECT_EQ(le32(a, 20), 2u);
    EXPECT_EQ(a.substr(24, 8), le64(3));
    EXPECT_EQ(a.substr(32, 16), md5(""));
    EXPECT_EQ(zlibInflate(a.substr(48)), winPath(tmp / "empty") + "\r\n");
    EXPECT_EQ(qx::qx_decompress_all(tmp / "e.qx", "", tmp / "out/x", nullptr), 0);
    EXPECT_TRUE(fs::is_directory(tmp / "out/x"));
    EXPECT_TRUE(fs::is_empty(tmp / "out/x"));

    // Records in list order without gaps, "\" separators, names in the ANSI code page.
    writeFile(tmp / "src/b.txt", "bbbb");
    writeFile(tmp / "src/a/空.txt", "");
    setMtime(tmp / "src/b.txt", kFtUnix, 0);
    ASSERT_TRUE(qx::qx_compress_directory(tmp / "src", tmp / "s.qx", "pw", nullptr));
    a = readFile(tmp / "s.qx");
    const std::string base = winPath(tmp / "src");
    std::string list = zlibInflate(a.substr(48 + le32(a, 4)));
    // The data region holds two records with 24 bytes of times each. The empty file has nothing
    // more, so what is left after 48 bytes is the stream of b.txt.
    const std::string bz = std::to_string(le32(a, 4) - 48);
    // The folder a sorts before b.txt, so the empty file takes offset 0 and b.txt starts at 24,
    // right behind its times.
    EXPECT_EQ(list, qx::toAnsi(base + "\r\n0,0,-" + base + "\\a\r\n0,0,+" + base + "\\a\\空.txt\r\n24," + bz +
                               ",+" + base + "\\b.txt\r\n"));
    // Skips the header (32), the record of the empty file (24) and two times of b.txt (16) to
    // reach its third time. The stamp was set without nanoseconds, so the 123 steps are taken off
    // kFt.
    EXPECT_EQ(a.substr(32 + 24 + 16, 8), le64(kFt - 123));  // last-write time of b.txt
    EXPECT_EQ(a.substr(32 + le32(a, 4), 16), md5("pw"));
}

TEST_F(QxZipFormat, EmptyFileIsABareTimeRecord) {
    Crafted c;
    c.file("C:\\pack\\e.txt", "");
    ASSERT_EQ(c.data.size(), 24u);
    const std::string arc = save(c.build());
    ASSERT_EQ(qx::qx_decompress_all(arc, "", tmp / "out", nullptr), 0);
    EXPECT_TRUE(fs::is_regular_file(tmp / "out/e.txt"));
    EXPECT_EQ(fs::file_size(tmp / "out/e.txt"), 0u);
    struct stat st {};
    ASSERT_EQ(stat((tmp / "out/e.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, kFtUnix);
    // The second time of the record becomes the access time: 123 + 10 steps of 100 ns are 13300
    // ns. The third, 20 steps on, becomes the modification time.
    EXPECT_EQ(st.st_atim.tv_nsec, 12300 + 1000);
    EXPECT_EQ(st.st_mtim.tv_sec, kFtUnix);
    EXPECT_EQ(st.st_mtim.tv_nsec, 12300 + 2000);
}

TEST_F(QxZipFormat, ChecksInTheOrderOfEachRoutine) {
    Crafted c;
    c.password = "right";
    c.folder("C:\\pack\\sub");
    c.file("C:\\pack\\sub\\a.txt", "alpha");
    const std::string good = c.build();
    auto flipData = [](std::string a) {
        // Offset 40 lies in the times of the first record, so the checksum breaks while signature,
        // sizes and password digest stay intact.
        a[40] ^= 1;
        return a;
    };
    struct Row {
        const char* label;
        std::optional<std::string> bytes;  // nullopt: the archive does not exist
        const char* password;
        int32_t all, directory, file;
    };
    std::string badSign = good;
    // The signature stands before offset 16, outside the checksum, so no new sum is needed.
    put32(badSign, 0, 0x20111208);
    // The three numbers show the order of checks. The folder routine looks at the signature (3),
    // then the password (4), then the checksum (5); the other two take the checksum before the
    // password and do not look at the signature. With both password and checksum wrong this gives
    // 5, 4, 5.
    const Row rows[] = {
        {"missing", std::nullopt, "right", 1, 1, 1},
        {"good", good, "right", 0, 0, 0},
        {"not an archive", std::string(200, 'x'), "right", 5, 3, 5},
        {"shorter than a header", std::string("PK\x03\x04"), "right", 5, 3, 5},
        {"wrong password", good, "wrong", 4, 4, 4},
        {"wrong password and checksum", flipData(good), "wrong", 5, 4, 5},
        {"checksum", flipData(good), "right", 5, 5, 5},
        {"signature is only checked for folders", badSign, "right", 0, 3, 0},
    };
    for (const Row& r : rows) {
        for (const auto& routine : routines()) {
            SCOPED_TRACE(std::string(r.label) + " / " + routine.name);
            // No archive is ever saved under this name, so the row without bytes runs against a
            // missing file.
            std::string arc = tmp / "none.qx";
            if (r.bytes) arc = save(*r.bytes);
            const std::string out = tmp / "out";
            fs::remove_all(out);
            const int32_t want = routine.name == std::string("all")         ? r.all
                                 : routine.name == std::string("directory") ? r.directory
                                                                            : r.file;
            EXPECT_EQ(routine.run(arc, r.password, out), want);
            if (want != 0) {
                EXPECT_TRUE(targetEmpty(out));
            }
        }
    }
    const std::string arc = save(good);
    // A name that matches nothing is an error of its own, with one code for folders and another
    // for files.
    EXPECT_EQ(qx::qx_decompress_directory(arc, "right", tmp / "o6", "nosuch", nullptr),
              qx::cst_qx_error_directory);
    EXPECT_EQ(qx::qx_decompress_file(arc, "right", tmp / "o7", "nosuch.txt", nullptr), qx::cst_qx_error_file);
}

TEST_F(QxZipFormat, ChecksumCoversEverythingFromOffset16) {
    Crafted c;
    c.file("C:\\pack\\a.txt", "some text to compress");
    const std::string good = c.build();
    // The range includes the password digest. Damage there also reports the checksum, because this
    // routine checks the sum before the password.
    for (size_t i = 16; i < good.size(); ++i) {
        std::string a = good;
        a[i] = static_cast<char>(a[i] ^ 0x5A);
        ASSERT_EQ(qx::qx_decompress_all(save(a), "", tmp / "out", nullptr), qx::cst_qx_error_verify)
            << "offset " << i;
    }
    EXPECT_TRUE(targetEmpty(tmp / "out"));
    // The sizes in front are not covered: the read that depends on them fails instead.
    std::string a = good;
    // With the data size one too large the covered bytes and their sum are unchanged, but the
    // digest is read one byte late and no longer matches the password.
    put32(a, 4, le32(a, 4) + 1);
    EXPECT_EQ(qx::qx_decompress_all(save(a), "", tmp / "out", nullptr), qx::cst_qx_error_password);
    a = good;
    // The digest is still found in its place, but the list now claims 100 bytes more than the file
    // holds.
    put32(a, 8, le32(a, 8) + 100);
    EXPECT_EQ(qx::qx_decompress_all(save(a), "", tmp / "out", nullptr), qx::cst_qx_error_data);
    EXPECT_TRUE(targetEmpty(tmp / "out"));
}

TEST_F(QxZipFormat, MatchingIsContainmentOfUpperCaseText) {
    Crafted c;
    c.file("C:\\pack\\DATA.TXT", "data");
    c.file("C:\\pack\\a.txt", "a");
    c.file("C:\\pack\\one\\x.txt", "first");
    c.file("C:\\pack\\two\\x.txt", "second");
    c.folder("C:\\pack\\Operation");
    c.file("C:\\pack\\Operation\\m.mp3", "mp3");
    c.folder("C:\\pack\\Operation\\empty");
    const std::string arc = save(c.build());

    // Asking for A.TXT also takes DATA.TXT.
    ASSERT_EQ(qx::qx_decompress_file(arc, "", tmp / "f", "A.TXT", nullptr), 0);
    EXPECT_EQ(readFile(tmp / "f/a.txt"), "a");
    EXPECT_EQ(readFile(tmp / "f/DATA.TXT"), "data");
    // Every match is taken; a later one replaces an earlier one of the same name.
    ASSERT_EQ(qx::qx_decompress_file(arc, "", tmp / "g", "x.txt", nullptr), 0);
    EXPECT_EQ(readFile(tmp / "g/x.txt"), "second");
    // A folder is found by a part of its name, either separator.
    ASSERT_EQ(qx::qx_decompress_directory(arc, "", tmp / "d", "ration", nullptr), 0);
    EXPECT_EQ(readFile(tmp / "d/Operation/m.mp3"), "mp3");
    EXPECT_TRUE(fs::is_directory(tmp / "d/Operation/empty"));
    EXPECT_FALSE(fs::exists(tmp / "d/a.txt"));
    // The search text is compared with the stored path including the base folder, so
    // "pack/operation" matches C:\pack\Operation. The output still begins at Operation.
    ASSERT_EQ(qx::qx_decompress_directory(arc, "", tmp / "e", "pack/operation", nullptr), 0);
    EXPECT_EQ(readFile(tmp / "e/Operation/m.mp3"), "mp3");
}

TEST_F(QxZipFormat, OneFileArchiveUnpacksLikeAFolderArchive) {
    writeFile(tmp / "src/only.txt", "only");
    ASSERT_TRUE(qx::qx_compress_one_file(tmp / "src/only.txt", tmp / "one.qx", "", nullptr));
    ASSERT_TRUE(qx::qx_compress_directory(tmp / "src", tmp / "dir.qx", "", nullptr));
    std::string a = readFile(tmp / "one.qx");
    EXPECT_EQ(zlibInflate(a.substr(48 + le32(a, 4))).substr(0, (tmp / "src/").size() + 2),
              winPath(tmp / "src/") + "\r\n");
    ASSERT_EQ(qx::qx_decompress_all(tmp / "one.qx", "", tmp / "o1", nullptr), 0);
    ASSERT_EQ(qx::qx_decompress_all(tmp / "dir.qx", "", tmp / "o2", nullptr), 0);
    EXPECT_EQ(readFile(tmp / "o1/only.txt"), "only");
    EXPECT_EQ(readFile(tmp / "o2/only.txt"), "only");
}

TEST_F(QxZipFormat, UnsafeEntriesAreRefusedBeforeAnythingIsWritten) {
    struct Row {
        const char* label;
        const char* base;
        std::function<void(Crafted&)> entry;
    };
    // Each row adds one entry that leaves the base folder or does not belong to it. C:\packed
    // shows why comparing the start of the text is not enough: it begins with C:\pack but is a
    // different folder.
    const Row rows[] = {
        {"parent folder", "C:\\pack", [](Crafted& c) { c.file("C:\\pack\\..\\evil.txt", "x"); }},
        {"parent further down", "C:\\pack",
         [](Crafted& c) { c.file("C:\\pack\\sub\\..\\..\\evil.txt", "x"); }},
        {"forward slashes", "C:\\pack", [](Crafted& c) { c.file("C:\\pack/../evil.txt", "x"); }},
        {"shorter base folder", "C:\\pack", [](Crafted& c) { c.file("C:\\evil.txt", "x"); }},
        {"absolute path", "C:\\pack", [](Crafted& c) { c.file("/etc/evil.txt", "x"); }},
        {"base is only a prefix", "C:\\pack", [](Crafted& c) { c.file("C:\\packed\\evil.txt", "x"); }},
        {"drive inside", "C:\\pack", [](Crafted& c) { c.file("C:\\pack\\D:\\evil.txt", "x"); }},
        {"file named as the base", "C:\\pack\\", [](Crafted& c) { c.file("C:\\pack\\", "x"); }},
        {"folder outside", "C:\\pack", [](Crafted& c) { c.folder("C:\\pack\\..\\..\\evil"); }},
        {"empty base, drive entry", "", [](Crafted& c) { c.file("C:\\evil.txt", "x"); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Crafted c;
        c.base = r.base;
        // A harmless entry comes first and is the one that the folder and file routines ask for.
        // The refusal therefore shows that the whole list is checked before the first file is
        // written. The separator is added only when the base is not empty and does not already end
        // in one.
        c.file(std::string(r.base) +
                   (std::string(r.base).empty() || std::string(r.base).back() == '\\' ? "" : "\\") +
                   "sub\\a.txt",
               "good");
        r.entry(c);
        const std::string arc = save(c.build());
        for (const auto& routine : routines()) {
            SCOPED_TRACE(routine.name);
            // The target sits one level down, so an entry that climbed one folder would land in
            // deep, still inside the temporary folder, where the checks below look for it.
            const std::string out = tmp / "deep/out";
            EXPECT_EQ(routine.run(arc, "", out), qx::cst_qx_error_entry);
            EXPECT_TRUE(targetEmpty(out));
            EXPECT_FALSE(fs::exists(tmp / "deep/evil.txt"));
            EXPECT_FALSE(fs::exists(tmp / "deep/evil"));
        }
    }
}

TEST_F(QxZipFormat, DamagedListOrDataIsReportedNotRaised) {
    // Applies the same substitution as Crafted::file, so a damaged stream reaches the inflater in
    // the form it expects.
    auto disguise = [](std::string z) {
        for (char& ch : z) ch = static_cast<char>(qx::cst_qx_check_bytes[static_cast<uint8_t>(ch)]);
        return z;
    };
    std::string stream = zlibCompress("payload payload payload", Z_DEFAULT_COMPRESSION);
    struct Row {
        const char* label;
        std::function<void(Crafted&)> make;
    };
    const Row rows[] = {
        {"line without commas", [](Crafted& c) { c.lines.push_back("garbage"); }},
        {"non-numeric offset", [](Crafted& c) { c.lines.push_back("x,0,+C:\\pack\\a.txt"); }},
        {"negative size", [](Crafted& c) { c.lines.push_back("0,-5,+C:\\pack\\a.txt"); }},
        {"unknown sign", [](Crafted& c) { c.lines.push_back("0,0,*C:\\pack\\a.txt"); }},
        {"record beyond the data", [](Crafted& c) { c.lines.push_back("0,9999,+C:\\pack\\a.txt"); }},
        {"record used twice",
         [](Crafted& c) {
             // The copied line names the same offset and size, so two entries claim one record.
             c.file("C:\\pack\\a.txt", "aaaa");
             c.lines.push_back(c.lines.back());
         }},
        {"corrupt stream", [&](Crafted& c) { c.file("C:\\pack\\a.txt", "", disguise("\x78\x9c garbage")); }},
        {"stream not disguised", [&](Crafted& c) { c.file("C:\\pack\\a.txt", "", stream); }},
        {"truncated stream",
         [&](Crafted& c) { c.file("C:\\pack\\a.txt", "", disguise(stream.substr(0, stream.size() - 5))); }},
        {"trailing bytes after the stream",
         [&](Crafted& c) { c.file("C:\\pack\\a.txt", "", disguise(stream + "xx")); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Crafted c;
        // A sound file stands before the damage. It may already be unpacked when the damage is
        // met, so the check below accepts first.txt and no other name.
        c.file("C:\\pack\\first.txt", "first");
        r.make(c);
        const std::string out = tmp / "out";
        fs::remove_all(out);
        EXPECT_EQ(qx::qx_decompress_all(save(c.build()), "", out, nullptr), qx::cst_qx_error_data);
        // Nothing half-written is left under a real name, and no temporary either.
        if (fs::exists(out)) {
            for (auto& e : fs::recursive_directory_iterator(out)) EXPECT_EQ(e.path().filename(), "first.txt");
        }
    }
    // A list that inflates beyond what any archive needs.
    Crafted c;
    // With no entries the data region is empty, so the first 48 bytes are just header and digest,
    // and the list can be cut off there and replaced.
    std::string a = c.build();
    // One byte more than the limit once inflated, though small in the archive.
    std::string bomb = zlibCompress(std::string(qx::cst_max_memf_size + 1, 'A'), Z_BEST_COMPRESSION);
    a.resize(48);
    a += bomb;
    // The new list length must be entered and the sum renewed, or the archive would be refused for
    // those reasons before the list is inflated.
    put32(a, 8, static_cast<uint32_t>(bomb.size()));
    fixChecksum(a);
    EXPECT_EQ(qx::qx_decompress_all(save(a), "", tmp / "bomb", nullptr), qx::cst_qx_error_data);
}

TEST_F(QxZipFormat, AHeadThatDoesNotFitIsDamageNotAWrongPassword) {
    Crafted c;
    c.file("C:\\pack\\sub\\a.txt", "data");
    std::string a = c.build();
    // Stored as 4294967291, which is -5 when read as a signed number.
    put32(a, 4, static_cast<uint32_t>(-5));  // a negative data size
    fixChecksum(a);
    const std::string arc = save(a);
    for (const auto& routine : routines()) {
        SCOPED_TRACE(routine.name);
        // With such a size there is no place to read the digest from, so the answer must be
        // damage; the password code would send a user looking for another password.
        EXPECT_EQ(routine.run(arc, "", tmp / "out"), qx::cst_qx_error_data);
    }
}

TEST_F(QxZipFormat, ExtractionNeverFollowsALinkInsideTheTarget) {
    Crafted c;
    c.folder("C:\\pack\\sub");
    c.file("C:\\pack\\sub\\a.txt", "inside");
    const std::string arc = save(c.build());
    const std::string out = tmp / "out", elsewhere = tmp / "elsewhere";
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    // The link carries the name of the archive's folder, so a routine that followed it would write
    // a.txt into elsewhere.
    fs::create_directory_symlink(elsewhere, out + "/sub");
    EXPECT_EQ(qx::qx_decompress_all(arc, "", out, nullptr), qx::cst_qx_error_entry);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(QxZipFormat, ExpansionIsBoundedByTheArchiveSize) {
    // 100 MiB of zeros compress to about 100 KiB: past the ratio bound for an archive that small.
    Crafted c;
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
    std::string zeros(1 << 20, '\0'), z;
    std::vector<char> outBuf(1 << 20);
    // The same 1 MiB of zeros is fed in a hundred times, so the test does not hold 100 MiB in
    // memory.
    for (int i = 0; i < 100; ++i) {
        zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
        zs.avail_in = static_cast<uInt>(zeros.size());
        // Only the last block finishes the stream; finishing earlier would end it before all the
        // zeros are in.
        const int flush = i == 99 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that more may be waiting, so deflate is called until it
        // leaves room.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(outBuf.data());
            zs.avail_out = static_cast<uInt>(outBuf.size());
            deflate(&zs, flush);
            z.append(outBuf.data(), outBuf.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    for (char& ch : z) ch = static_cast<char>(qx::cst_qx_check_bytes[static_cast<uint8_t>(ch)]);
    c.file("C:\\pack\\zeros.bin", "", z);
    const std::string out = tmp / "out";
    EXPECT_EQ(qx::qx_decompress_all(save(c.build()), "", out, nullptr), qx::cst_qx_error_data);
    EXPECT_TRUE(targetEmpty(out));
}

TEST_F(QxZipFormat, EntryCountIsBounded) {
    Crafted c;
    // The loop includes the bound and so makes one folder too many. Folders need no records, which
    // leaves the count as the one thing wrong with this archive.
    for (uint64_t i = 0; i <= qx::kArchiveMaxEntries; ++i) c.folder("C:\\pack\\d" + std::to_string(i));
    const std::string out = tmp / "out";
    EXPECT_EQ(qx::qx_decompress_all(save(c.build()), "", out, nullptr), qx::cst_qx_error_data);
    EXPECT_TRUE(targetEmpty(out));
}

// The list is checked line by line while it inflates: a list of forty million blank lines in an
// archive of 40 KB is refused at the first line past the entry bound, by every routine and the
// listing, in little memory; so are a line past its length and a list past its size. At the bound
// an archive opens as any other.
TEST_F(QxZipFormat, TheListIsRefusedAtItsFirstLinePastABound) {
    const std::string longLine = "0,0,-C:\\pack\\" + std::string(qx::kQxListMaxLineBytes, 'x');
    Crafted longOne, large;
    longOne.lines.push_back(longLine);
    // Lines within their bound that together pass the list's size.
    const std::string wide(60000, ' ');
    // Counts without the line ends, so the lines alone already pass the size bound. At 60000 bytes
    // each is within the line bound, and their number stays far below the entry bound.
    for (size_t i = 0; i * wide.size() <= qx::kQxListMaxBytes; ++i) large.lines.push_back(wide);
    const struct {
        const char* label;
        // Held as a function, so each archive is built when its row comes up.
        std::function<std::string()> make;
        const char* reason;
    } rows[] = {
        {"forty million blank lines",
         [&] {
             writeQxListOfBlankLines(tmp / "blank.qx", kInflatedQxListLines, "");
             return tmp / "blank.qx";
         },
         "archive refused: its file list has more than 10000 entries"},
        {"one blank line past the bound",
         [&] {
             writeQxListOfBlankLines(tmp / "bound.qx", qx::kArchiveMaxEntries + 1, "");
             return tmp / "bound.qx";
         },
         "archive refused: its file list has more than 10000 entries"},
        {"a line past its length", [&] { return save(longOne.build(), "long.qx"); },
         "archive refused: line 2 of its file list is longer than 65536 bytes"},
        {"a list past its size", [&] { return save(large.build(), "large.qx"); },
         "archive refused: its file list inflates to more than 16 MB"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::string arc = r.make();
        // ru_maxrss is the highest use so far and does not fall again. It is read after the
        // archive is built, so the difference shows growth during the reads alone.
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        for (const auto& routine : routines()) {
            SCOPED_TRACE(routine.name);
            const std::string out = tmp / "out";
            fs::remove_all(out);
            EXPECT_EQ(routine.run(arc, "", out), qx::cst_qx_error_data);
            // The text depends on the refusal just made, so it has to be asked for before another
            // archive is read.
            EXPECT_EQ(qx::QxZipResultText(qx::cst_qx_error_data), r.reason);
            EXPECT_TRUE(targetEmpty(out));
        }
        std::vector<qx::QxListEntry> listed;
        EXPECT_EQ(qx::qx_list_entries(arc, listed), qx::cst_qx_error_data);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf("[ figures ] %s: %llu bytes, peak grew %ld MB\n", r.label,
                    static_cast<unsigned long long>(fs::file_size(arc)),
                    (after.ru_maxrss - before.ru_maxrss) / 1024);
        // Linux reports the figure in KB, so this allows 24 MB of growth across the three routines
        // and the listing.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 24 * 1024);
    }
    EXPECT_LT(fs::file_size(tmp / "blank.qx"), 48u << 10);
    // Exactly at the bound, blank lines count towards the limit but do no harm, and the archive
    // opens.
    writeQxListOfBlankLines(tmp / "at.qx", qx::kArchiveMaxEntries, "");
    EXPECT_EQ(qx::qx_decompress_all(tmp / "at.qx", "", tmp / "at", nullptr), qx::cst_qx_ok);
    // A reason is told only for the read that refused.
    EXPECT_EQ(qx::QxZipResultText(qx::cst_qx_error_data), "archive data damaged or larger than allowed");
}

}  // namespace

// The cipher factory: algorithm codes, error codes, text and file forms, check codes, the
// compressed AES variant and the forwarding of the lock-down operations.
#include "base/codepage.h"
#include "base/durable_file.h"
#include "base/hex.h"
#include "base/strings.h"
#include "files/crypto/cipher_aes.h"
#include "files/crypto/cipher_common.h"
#include "files/crypto/cipher_des.h"
#include "files/crypto/cipher_md5.h"
#include "files/crypto/cipher_xor.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/cipher_constants.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

namespace qx {
namespace {

// Holds a cipher-only factory f, a private folder under /tmp and the error code that the calls
// write. Tests put a file in the folder with write(), let the factory change it in place and
// compare what read() returns. The table tests reuse f and err from row to row, so a row that
// expects 0 after a failing one also proves that the call resets the code. The lock-down tests
// build factories of their own where they need something to forward to.
class Factory : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qx_factory_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        // Gives the owner full access first, since remove_all cannot list or empty a folder
        // without it.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(dir);
    }
    // Creates the file or replaces its content, and returns the full path. Several tests write the
    // same name again in a loop and rely on starting from fresh content.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = dir + "/" + name;
        EXPECT_TRUE(WriteFileDurable(p, bytes));
        return p;
    }
    // A failed read is recorded as a test failure but does not stop the test; the caller then
    // compares whatever was read.
    static std::string read(const std::string& p) {
        std::string b;
        EXPECT_TRUE(ReadFileBytes(p, b));
        return b;
    }
    TEncryptFactory f;
    std::string dir;
    // Starts at a value that none of the tables expects, so a call that never sets the code is
    // noticed.
    int32_t err = -1;
};

TEST_F(Factory, ErrorCodeTexts) {
    // A code outside the known ones is not an error: it gives the unknown text followed by the
    // number, with the sign kept for a negative one. Code 0 gives an empty text.
    const std::pair<int32_t, const char*> table[] = {
        {0, ""},
        {10001, "读取文件失败"},
        {10002, "删除文件失败"},
        {10003, "文件重命名失败"},
        {10004, "修改文件属性失败"},
        {10005, "文件不存在"},
        {10006, "字符为空"},
        {10007, "加密类型无效"},
        {10008, "获取校验码类型无效"},
        {10009, "加密密码为空"},
        {10010, "程序异常报错"},
        {10011, "流加密现现错误"},
        {12345, "未知12345"},
        {-7, "未知-7"},
    };
    for (const auto& [code, text] : table) EXPECT_EQ(f.GetErrorCodeInfo(code), text) << code;
}

TEST_F(Factory, TextArgumentChecks) {
    // The rows fix which check wins. Deciphering with code 255 and no key reports the code
    // (10007), not the key. Codes 4 and 251 give an empty result with error 0, and refusal starts
    // at 252, so an empty result alone does not show a failure. The malformed sources are close
    // misses: 18 digits are 9 bytes where DES needs a multiple of 8, and "AB" is an XOR offset
    // with no text after it.
    struct Case {
        const char* what;
        bool encipher;
        int algo;
        std::string text, key, result;
        int32_t code;
    } cases[] = {
        {"encipher, code 0, empty key", true, 0, "abc", "", "", 10009},
        {"decipher, code 0, empty key", false, 0, "abc", "", "abc", 0},
        {"encipher, blank key", true, 1, "abc", " \t ", "", 10009},
        {"decipher, code 1, empty key", false, 1, "ABCDEF0123456789", "", "", 10009},
        {"encipher, empty text", true, 1, "", "k", "", 10006},
        {"decipher, empty text", false, 2, "", "k", "", 10006},
        {"encipher, code 4", true, 4, "abc", "k", "", 0},
        {"decipher, code 251", false, 251, "abc", "k", "", 0},
        {"encipher, code 252", true, 252, "abc", "k", "", 10007},
        {"decipher, code 255", false, 255, "abc", "", "", 10007},
        {"encipher, code 0", true, 0, "abc", "k", "abc", 0},
        {"decipher, DES not hex", false, 1, "XY00000000000000", "k", "", 10010},
        {"decipher, DES not whole blocks", false, 1, "0123456789ABCDEF01", "k", "", 10010},
        {"decipher, DES odd length", false, 1, "0123456789ABCDEF0", "k", "", 10010},
        {"decipher, AES not whole blocks", false, 2, "0100000000000000AB", "k", "", 10010},
        {"decipher, XOR offset only", false, 3, "AB", "k", "", 10010},
        {"decipher, XOR not hex", false, 3, "ABZZ", "k", "", 10010},
    };
    for (const auto& c : cases) {
        // The int in the table is narrowed to the byte that the factory takes; all codes used lie
        // within 0 to 255.
        std::string out = c.encipher ? f.Encrypt(static_cast<uint8_t>(c.algo), c.text, c.key, err)
                                     : f.Decrypt(static_cast<uint8_t>(c.algo), c.text, c.key, err);
        EXPECT_EQ(out, c.result) << c.what;
        EXPECT_EQ(err, c.code) << c.what;
    }
    // A blank key is refused when enciphering but used when deciphering.
    std::string hex = DESEncryptStrToHex("abc", "   ");
    // The source was made by the DES function directly, because the factory's own Encrypt would
    // refuse this key.
    EXPECT_EQ(f.Decrypt(1, hex, "   ", err), "abc");
    EXPECT_EQ(err, 0);
}

TEST_F(Factory, TextRoundTrips) {
    // The lengths matter: one byte, exactly one DES block, a text with two-byte characters and one
    // of many blocks. None begins or ends with a blank, since the DES and AES forms trim the
    // deciphered text and the comparison would fail.
    const std::string texts[] = {"a", "12345678", "ServerPort=9771", "考试系统 答题端",
                                 std::string(1000, 'x')};
    const std::string keys[] = {"k", "a much longer key than any block", "密钥"};
    for (int algo = 0; algo <= 3; ++algo)
        for (const auto& key : keys)
            for (const auto& text : texts) {
                std::string enc = f.Encrypt(static_cast<uint8_t>(algo), text, key, err);
                ASSERT_EQ(err, 0) << algo;
                // Code 0 hands the text back unchanged, so only codes 1 to 3 must give upper-case
                // hexadecimal digits.
                if (algo != 0) {
                    EXPECT_EQ(enc.find_first_not_of("0123456789ABCDEF"), std::string::npos) << algo;
                }
                EXPECT_EQ(f.Decrypt(static_cast<uint8_t>(algo), enc, key, err), text) << algo << " " << text;
                EXPECT_EQ(err, 0);
            }
}

TEST_F(Factory, TextFormsUseAnsiBytes) {
    // The DES and AES results are the text forms of the CP936 bytes of text and key.
    EXPECT_EQ(f.Encrypt(1, "考试", "钥", err), DESEncryptStrToHex(toAnsi("考试"), toAnsi("钥")));
    // EncryptString is the AES text form, called here on bytes that are already CP936. A factory
    // that passed UTF-8 on would give a different result, although its own round trips would still
    // work.
    EXPECT_EQ(f.Encrypt(2, "考试", "钥", err), EncryptString(toAnsi("考试"), toAnsi("钥")));
    // DES and AES results are trimmed when deciphered, the XOR form is not.
    EXPECT_EQ(f.Decrypt(1, f.Encrypt(1, "  padded  ", "k", err), "k", err), "padded");
    EXPECT_EQ(f.Decrypt(2, f.Encrypt(2, "  padded  ", "k", err), "k", err), "padded");
    EXPECT_EQ(f.Decrypt(3, f.Encrypt(3, "  padded  ", "k", err), "k", err), "  padded  ");
}

TEST_F(Factory, XorTextForm) {
    // ((0x10 + 'A') mod 256) xor 'k' = 0x3A; then ((0x3A + 'B') mod 256) xor 'k' = 0x17.
    EXPECT_EQ(XorEncryptText("AB", "k", 0x10), "103A17");
    // By hand: 0x3A xor 'k' (0x6B) is 0x51, less the offset 0x10 is 0x41, 'A'. Then 0x17 xor 0x6B
    // is 0x7C, less the previous enciphered byte 0x3A is 0x42, 'B'. The first byte of the form is
    // the offset itself, so deciphering needs only the key.
    EXPECT_EQ(XorDecryptText("103A17", "k"), "AB");
    // Every byte value survives, whatever the offset.
    std::string all;
    // Includes the zero byte, which would cut the text short if a step treated it as a C string.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (int o : {0, 1, 127, 255})
        EXPECT_EQ(XorDecryptText(XorEncryptText(all, "xyz", static_cast<uint8_t>(o)), "xyz"), all);

    // One byte of text gives two bytes, the offset and the enciphered byte, hence four digits.
    EXPECT_EQ(f.Encrypt(3, "a", "k", err).size(), 4u);
    std::set<std::string> seen;
    // The factory picks the offset itself, so equal texts may give different results, and each
    // must still decipher.
    for (int i = 0; i < 20; ++i) {
        std::string enc = f.Encrypt(3, "same text", "k", err);
        EXPECT_EQ(f.Decrypt(3, enc, "k", err), "same text");
        seen.insert(enc);
    }
    // More than one distinct result is all that can be asked: offsets may repeat, so 20 different
    // ones are not certain.
    EXPECT_GT(seen.size(), 1u);
    // A last single digit is ignored.
    EXPECT_EQ(f.Decrypt(3, "103A17F", "k", err), "AB");
}

// Builds the compressed AES variant: AES stream form of LE32(n) + zlib stream.
std::string compressedVariant(const std::string& ansi, const std::string& key, int32_t storedLen) {
    // compressBound gives the largest size the stream can need. compress reads zlen as the room
    // available and sets it to the size really used, so the buffer is cut to zlen afterwards.
    uLongf zlen = compressBound(static_cast<uLong>(ansi.size()));
    std::string z(zlen, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(ansi.data()),
             static_cast<uLong>(ansi.size()));
    z.resize(zlen);
    std::string plain(4, '\0');
    // Writes the lowest byte first. The cast to unsigned makes the shifts well defined for
    // negative lengths too: -5 becomes FB FF FF FF.
    for (int i = 0; i < 4; ++i)
        plain[i] = static_cast<char>((static_cast<uint32_t>(storedLen) >> (8 * i)) & 0xFF);
    // storedLen is taken as given and never compared with the real size, which lets the tests
    // build forms whose length field is wrong.
    return EncryptString(plain + z, key);
}

TEST_F(Factory, CompressedAesVariant) {
    const std::string text = "  答题记录 answer record, repeated repeated repeated repeated  ";
    const std::string ansi = toAnsi(text);
    // Counts CP936 bytes, not the bytes of the UTF-8 source: a Chinese character takes two here
    // and three there.
    const int32_t n = static_cast<int32_t>(ansi.size());
    std::string good = compressedVariant(ansi, "key", n);
    // The text was packed with its outer blanks, so the result has to be compared with the trimmed
    // text.
    EXPECT_EQ(f.Decrypt(2, good, "key", err, true), Trim(text));
    EXPECT_EQ(err, 0);
    std::string lower = good;
    // tolower is defined only for values of unsigned char and EOF, hence the cast before the call.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(f.Decrypt(2, lower, "key", err, true), Trim(text));
    // Without the flag the same text is the plain AES form of the packed bytes.
    EXPECT_NE(f.Decrypt(2, good, "key", err, false), Trim(text));

    // The code tells which stage refused. A source that is not whole hexadecimal bytes gives
    // 10011; whatever goes wrong after that, in the AES stream, the length field or the zlib data,
    // gives 10010. Cutting two digits removes exactly one byte, so that row passes the first stage
    // and fails on the block length. The last row claims 5 bytes and carries plain "hello"; its
    // count of 9 is spelled out because the literal contains zero bytes.
    struct Case {
        const char* what;
        std::string source;
        int32_t code;
    } cases[] = {
        {"odd number of digits", good + "A", 10011},
        {"not hexadecimal", "ZZ" + good.substr(2), 10011},
        {"broken AES stream", good.substr(0, good.size() - 2), 10010},
        {"length beyond what zlib can give", compressedVariant(ansi, "key", 0x7FFFFFFF), 10010},
        {"negative length", compressedVariant(ansi, "key", -5), 10010},
        {"length longer than the stream", compressedVariant(ansi, "key", n + 1), 10010},
        {"not a zlib stream", EncryptString(std::string("\x05\0\0\0hello", 9), "key"), 10010},
    };
    for (const auto& c : cases) {
        // No part of the text may come out when a stage fails, even if some of it could be
        // unpacked.
        EXPECT_EQ(f.Decrypt(2, c.source, "key", err, true), "") << c.what;
        EXPECT_EQ(err, c.code) << c.what;
    }
    // A shorter stored length takes only that many bytes.
    EXPECT_EQ(f.Decrypt(2, compressedVariant("abcdef", "key", 3), "key", err, true), "abc");
}

TEST_F(Factory, FileArgumentChecks) {
    std::string file = write("data.bin", "original content");
    // The file is looked for first, so a missing one gives 10005 even with an invalid code, and a
    // folder counts as missing. A blank key is refused in both directions here, while the text
    // form accepts one for deciphering. Codes 0 and 4 report success and do nothing.
    struct Case {
        const char* what;
        int algo;
        std::string name, key;
        bool result;
        int32_t code;
    } cases[] = {
        {"missing file before invalid code", 252, dir + "/missing", "k", false, 10005},
        {"folder is not a file", 1, dir, "k", false, 10005},
        {"blank key", 2, file, "  ", false, 10009},
        {"invalid code", 252, file, "k", false, 10007},
        {"code 0", 0, file, "k", true, 0},
        {"code 4", 4, file, "k", true, 0},
    };
    for (const auto& c : cases) {
        // Both directions must give the same answer, so one expected result per row is enough.
        for (bool encipher : {true, false}) {
            bool ok = encipher ? f.EncryptFile(static_cast<uint8_t>(c.algo), c.name, c.key, 1, err)
                               : f.DecryptFile(static_cast<uint8_t>(c.algo), c.name, c.key, 1, err);
            EXPECT_EQ(ok, c.result) << c.what;
            EXPECT_EQ(err, c.code) << c.what;
        }
    }
    // The rows all name the same file, so this one check shows that neither the refused calls nor
    // the successful codes 0 and 4 changed it.
    EXPECT_EQ(read(file), "original content");
}

TEST_F(Factory, FileRoundTripsInPlace) {
    // 70001 is one more than a multiple of 8 and of 16, so both ciphers have to pad: 8751 DES
    // blocks make 70008 bytes and 4376 AES blocks make 70016. The file form puts 8 bytes in front
    // of them.
    std::string content(70001, '\0');
    // 31 shares no factor with 256, so the content runs through every byte value.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 256);
    struct Case {
        int algo;
        size_t encSize;
    } cases[] = {{1, 8 + 70008}, {2, 8 + 70016}};
    for (const auto& c : cases) {
        // Writes the content afresh for each cipher; the mode is then narrowed to the owner, so
        // that a replaced file with default rights would show up below.
        std::string file = write("data.bin", content);
        ::chmod(file.c_str(), 0600);
        ASSERT_TRUE(f.EncryptFile(static_cast<uint8_t>(c.algo), file, "钥匙", 1, err)) << c.algo;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(read(file).size(), c.encSize) << c.algo;
        ASSERT_TRUE(f.DecryptFile(static_cast<uint8_t>(c.algo), file, "钥匙", 1, err)) << c.algo;
        EXPECT_EQ(read(file), content) << c.algo;
        // Nothing may be left under the file's own name with "temp" added.
        EXPECT_FALSE(std::filesystem::exists(file + "temp"));
        struct stat st {};
        ::stat(file.c_str(), &st);
        // The mask drops the file type bits. Both steps must carry the original mode over to the
        // new content.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.algo;
    }
}

// Sizes around the block and the read chunk (1 MiB): empty, under a block, one block, one past,
// and past the chunk with a padded tail.
TEST_F(Factory, FileRoundTripsOfEverySize) {
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{8}, size_t{9}, size_t{16}, size_t{(1 << 20) + 3}}) {
        std::string content(size, '\0');
        // The period of 251 fits neither the blocks nor the chunk, so blocks or chunks put back in
        // the wrong order would be seen.
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
        for (const int algo : {1, 2}) {
            // The unit to which the enciphered data is filled up, 8 bytes for DES and 16 for AES.
            const size_t block = algo == 1 ? 8 : 16;
            std::string file = write("sized.bin", content);
            ASSERT_TRUE(f.EncryptFile(static_cast<uint8_t>(algo), file, "钥匙", 1, err))
                << size << " " << algo;
            // Rounds size up to whole blocks and adds the 8 leading bytes. For DES, 9 gives (9 +
            // 7) / 8 * 8 = 16, so 24 in all. A size that already fits gets no extra block: 16 with
            // AES is 24 in all, and an empty file becomes just the 8 bytes.
            EXPECT_EQ(read(file).size(), 8 + (size + block - 1) / block * block) << size << " " << algo;
            ASSERT_TRUE(f.DecryptFile(static_cast<uint8_t>(algo), file, "钥匙", 1, err))
                << size << " " << algo;
            EXPECT_EQ(read(file), content) << size << " " << algo;
        }
    }
}

TEST_F(Factory, FailedFileStepKeepsTheOriginal) {
    // Deciphering a file that was never enciphered fails and leaves it as it was.
    std::string file = write("plain.txt", "not enciphered at all");
    EXPECT_FALSE(f.DecryptFile(2, file, "k", 1, err));
    EXPECT_EQ(err, 10001);
    // The return value has to be checked here: err alone cannot tell this failure from a success.
    EXPECT_FALSE(f.DecryptFile(1, file, "k", 1, err));
    EXPECT_EQ(err, 0);  // a failed DES step reports no code of its own
    EXPECT_EQ(read(file), "not enciphered at all");
    // No temporary copy is left beside it.
    std::vector<std::string> names;
    // The parent of the file is the test's own folder, so a temporary copy beside it under any
    // name would be listed.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"plain.txt"});
}

TEST_F(Factory, XorFileSpan) {
    // Has to be longer than CN_XorFileSpan, or the check of the untouched tail below is skipped
    // for every row.
    std::string longContent(3000, 'L');
    struct Case {
        const char* what;
        std::string content, key;
    } cases[] = {
        {"short file", "0123456789", "key"},
        {"longer than the span", longContent, "key"},
        {"empty file", "", "key"},
        {"wide key", "abcdefgh", "钥匙k"},
    };
    for (const auto& c : cases) {
        std::string file = write("x.bin", c.content);
        ASSERT_TRUE(f.EncryptFile(3, file, c.key, 1, err)) << c.what;
        // Kept from between the two steps, so that the enciphered state can be checked before it
        // is undone.
        std::string once = read(file);
        EXPECT_EQ(once.size(), c.content.size()) << c.what;  // only existing bytes are touched
        // Only the span changes.
        if (c.content.size() > CN_XorFileSpan) {
            // The condition around this keeps substr within the text; a start beyond the end would
            // throw.
            EXPECT_EQ(once.substr(CN_XorFileSpan), c.content.substr(CN_XorFileSpan)) << c.what;
        }
        ASSERT_TRUE(f.DecryptFile(3, file, c.key, 1, err)) << c.what;
        EXPECT_EQ(read(file), c.content) << c.what;
    }
    // The key stream: a zero byte, then the low bytes of the key's code units but the last.
    std::string file = write("k.bin", std::string(6, '\0'));
    ASSERT_TRUE(f.EncryptFile(3, file, "ab", 1, err));
    // With "ab" the stream is 0, 'a' and then repeats; the 'b' is never used. The length is given
    // because the literal has zero bytes in it.
    EXPECT_EQ(read(file), std::string("\0a\0a\0a", 6));
    // "钥" is U+94A5: its low byte is A5.
    file = write("k2.bin", std::string(4, '\0'));
    // The first character is one code unit of two bytes, of which only the low one enters the
    // stream. The 'z' is there to be the last unit, the one left out.
    ASSERT_TRUE(f.EncryptFile(3, file, "钥z", 1, err));
    EXPECT_EQ(read(file), std::string("\0\xA5\0\xA5", 4));
    // A one-character key leaves the file unchanged.
    file = write("one.bin", "unchanged");
    // With its only unit left out, the stream is nothing but the zero byte, which changes nothing.
    ASSERT_TRUE(f.EncryptFile(3, file, "k", 1, err));
    EXPECT_EQ(read(file), "unchanged");
}

TEST_F(Factory, CheckCodesOfTexts) {
    // An empty source is reported before the kind is looked at, so kind 255 gives 10006 here.
    // Unused kinds up to 252 give an empty result with no error, and 253 is the first one refused,
    // one higher than for the cipher codes. The third row gives the CP936 bytes of the text by
    // hand, to show that the digest is taken over those and not over UTF-8.
    struct Case {
        int kind;
        std::string source, result;
        int32_t code;
    } cases[] = {
        {1, "123456789", "CBF43926", 0},
        {2, "abc", "900150983CD24FB0D6963F7D28E17F72", 0},
        {2, "考试", MD5Print(MD5StringA("\xBF\xBC\xCA\xD4")), 0},
        {0, "abc", "", 0},
        {3, "abc", "", 0},
        {252, "abc", "", 0},
        {253, "abc", "", 10008},
        {1, "", "", 10006},
        {255, "", "", 10006},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.GetValidateCode(static_cast<uint8_t>(c.kind), c.source, err), c.result) << c.kind;
        EXPECT_EQ(err, c.code) << c.kind << " " << c.source;
    }
}

TEST_F(Factory, CheckCodesOfFiles) {
    std::string empty = write("empty", ""), digits = write("digits", "123456789");
    // Two things differ from the text form: the CRC is printed as a decimal number, and an empty
    // file is accepted, with CRC 0 and the MD5 of no data. A missing file is reported before an
    // invalid kind.
    struct Case {
        int kind;
        std::string file, result;
        int32_t code;
    } cases[] = {
        {1, empty, "0", 0},
        {1, digits, "3421780262", 0},  // 0xCBF43926
        {2, digits, "25F9E794323B453885F5181F1B624D0B", 0},
        {2, empty, "D41D8CD98F00B204E9800998ECF8427E", 0},
        {2, dir + "/missing", "", 10005},
        {253, dir + "/missing", "", 10005},
        {253, digits, "", 10008},
        {7, digits, "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.GetFileValidateCode(static_cast<uint8_t>(c.kind), c.file, err), c.result) << c.kind;
        EXPECT_EQ(err, c.code) << c.kind << " " << c.file;
    }
}

TEST_F(Factory, RsaPassesThrough) {
    std::string pub, priv, enc, dec;
    // The steps are asserted one by one, since each works on what the one before it produced: the
    // public key enciphers and the private key deciphers.
    ASSERT_EQ(f.rsa_key_create(1, pub, priv), 0);
    ASSERT_EQ(f.rsa_str_encode(1, pub, "pass", enc), 0);
    ASSERT_EQ(f.rsa_str_decode(1, priv, enc, dec), 0);
    EXPECT_EQ(dec, "pass");
    // A key that cannot be read comes back as a return code; no exception may reach the caller.
    EXPECT_EQ(f.rsa_str_decode(1, "garbage", enc, dec), CN_Err_Exception);
}

TEST_F(Factory, LockDownForwardsToTheOneItWasGiven) {
    // Declared before the factory that uses it, so that it is still alive for as long as the
    // factory is. It records each call as a line of text in calls.
    platform::FakeLockDown fake;
    TEncryptFactory given(fake);
    given.start_usb_lock();
    given.stop_usb_lock();
    given.MouseMoveConect(platform::ScreenRect{10, 20, 300, 200});
    // Without a rectangle the call is still forwarded, and is recorded as "none".
    given.MouseMoveConect(std::nullopt);
    given.NoViewOnDrives(true, 'D');
    given.NoViewOnDrives(false, 'C');
    given.CloseClientMsg(1, "10.0.0.5");
    given.CloseClientMsg(1, "");  // nothing to allow: not switched on
    // Switching off is forwarded together with the address, unlike the call before it, which
    // leaves no trace in the list.
    given.CloseClientMsg(0, "10.0.0.5");
    const std::vector<std::string> expected = {
        "StartUsbLock",
        "StopUsbLock",
        "ConfinePointer(10,20,300,200)",
        "ConfinePointer(none)",
        "HideDrives(true,D)",
        "HideDrives(false,C)",
        "SetIpLock(true,10.0.0.5)",
        "SetIpLock(false,10.0.0.5)",
    };
    // Compares the whole list, so order, arguments and the absence of a ninth entry are all
    // checked at once.
    EXPECT_EQ(fake.calls, expected);
    // On this system the real lock-down reports unsupported; the factory still returns quietly.
    TEncryptFactory real(platform::LockDown());
    // There is no result to compare: the test passes as long as the call does not throw.
    real.start_usb_lock();
}

// A cipher-only factory has no lock-down to reach: each operation is refused by name.
TEST_F(Factory, WithoutALockDownItsOperationsAreRefused) {
    // Pairs each operation with the name to print on failure. The list also holds the harmless
    // directions, such as stopping the USB lock or freeing the pointer, because those are refused
    // as well.
    const std::vector<std::pair<const char*, std::function<void(TEncryptFactory&)>>> operations = {
        {"start_usb_lock", [](TEncryptFactory& e) { e.start_usb_lock(); }},
        {"stop_usb_lock", [](TEncryptFactory& e) { e.stop_usb_lock(); }},
        {"MouseMoveConect", [](TEncryptFactory& e) { e.MouseMoveConect(std::nullopt); }},
        {"NoViewOnDrives", [](TEncryptFactory& e) { e.NoViewOnDrives(true, 'D'); }},
        {"CloseClientMsg", [](TEncryptFactory& e) { e.CloseClientMsg(0, "10.0.0.5"); }},
    };
    for (const auto& [name, call] : operations) {
        try {
            // f was built without a lock-down, so the call must throw; the failure after it is
            // reached only when it returned.
            call(f);
            ADD_FAILURE() << name << " was not refused";
        } catch (const std::logic_error& e) {
            // Other standard errors, such as out_of_range, are logic errors too, so the text is
            // checked to make sure that this is the intended refusal.
            EXPECT_NE(std::string(e.what()).find("lock-down"), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace qx

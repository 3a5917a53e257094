// Known-answer vectors and the byte layouts of the DES, AES, MD5 and CRC-32 forms.
#include "base/durable_file.h"
#include "base/hex.h"
#include "files/crypto/cipher_aes.h"
#include "files/crypto/cipher_common.h"
#include "files/crypto/cipher_crc32.h"
#include "files/crypto/cipher_des.h"
#include "files/crypto/cipher_md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qx {
namespace {

// Checks the DES, AES, MD5 and CRC-32 code from the inside out: published vectors on the bare
// block ciphers, then the hex text forms, then whole files, and finally a comparison with the
// openssl command. Small helpers convert between hex and bytes, and the file tests work in a
// temporary directory of their own. Both ciphers pad with zero bytes. The AES text form and both
// file forms put the plain length in front as 8 little-endian bytes, so the padding can be cut
// exactly, while the DES text form carries no length and has to drop trailing zeros instead.
std::string unhex(std::string_view h) {
    std::string out;
    EXPECT_TRUE(fromHex(h, out)) << h;
    return out;
}

// Process transforms its buffer in place, so it works on a copy and the vector stays intact.
// Nothing is padded here: data must already be a whole number of blocks.
std::string rawEcb(TBlockCipher& c, const std::string& data) {
    std::string d = data;
    c.Process(reinterpret_cast<uint8_t*>(d.data()), d.size());
    return toHex(d);
}

// The file suites below are aliases of this fixture. TEST_F takes the suite name from the alias,
// so they share the code and are still listed separately.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qx_cipher_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string p = path(name);
        EXPECT_TRUE(WriteFileDurable(p, bytes));
        return p;
    }
    static std::string read(const std::string& p) {
        std::string b;
        EXPECT_TRUE(ReadFileBytes(p, b));
        return b;
    }
    std::string dir;
};

// FIPS 46-3 / SP 800-17 and FIPS 197 Appendix C vectors through the block ciphers.
TEST(CipherKat, DesVectors) {
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    };
    for (const auto& c : cases) {
        // The direction is fixed when the cipher is made, so each vector needs one object for
        // enciphering and another for deciphering.
        auto enc = MakeDesCipher(unhex(c.key), true);
        EXPECT_EQ(rawEcb(*enc, unhex(c.plain)), c.cipher) << c.key;
        auto dec = MakeDesCipher(unhex(c.key), false);
        EXPECT_EQ(rawEcb(*dec, unhex(c.cipher)), c.plain) << c.key;
    }
}

// One 32-byte key serves the three sizes: kb128 takes its first 16 bytes, kb192 the first 24 and
// kb256 the whole of it.
TEST(CipherKat, AesVectors) {
    const std::string plain = unhex("00112233445566778899AABBCCDDEEFF");
    const std::string key = unhex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    struct Case {
        TKeyBit bits;
        const char* cipher;
    } cases[] = {
        {TKeyBit::kb128, "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {TKeyBit::kb192, "DDA97CA4864CDFE06EAF70A0EC0D7191"},
        {TKeyBit::kb256, "8EA2B7CA516745BFEAFC49904B496089"},
    };
    for (const auto& c : cases) {
        auto enc = MakeAesCipher(key, c.bits, true);
        EXPECT_EQ(rawEcb(*enc, plain), c.cipher);
        auto dec = MakeAesCipher(key, c.bits, false);
        EXPECT_EQ(toHex(unhex(rawEcb(*dec, unhex(c.cipher)))), toHex(plain));
    }
    // The text form of the FIPS block: length prefix, then the known cipher block.
    EXPECT_EQ(EncryptString(plain, key.substr(0, 16)),
              "1000000000000000"
              "69C4E0D86A7B0430D8CDB78070B4C55A");
    // The prefix 10 00 00 00 00 00 00 00 is 16 in little-endian order. The text fills exactly one
    // block, so no block of padding follows it.
    EXPECT_EQ(DecryptString("1000000000000000"
                            "69C4E0D86A7B0430D8CDB78070B4C55A",
                            key.substr(0, 16)),
              plain);
}

// The eight characters are the bytes 4E6F772069732074 of the first DES vector, and the result is
// that vector's cipher text with nothing before or after it. Deciphering takes lower-case hex
// digits as well.
TEST(CipherKat, DesTextFormOfFipsBlock) {
    EXPECT_EQ(DESEncryptStrToHex("Now is t", unhex("0123456789ABCDEF")), "3FA40E8A984D4815");
    EXPECT_EQ(DESDecryptStrFromHex("3fa40e8a984d4815", unhex("0123456789ABCDEF")), "Now is t");
}

// The 62-character text passes the 56-byte mark, so its padding spills into a second block, and
// the 80 digits fill more than one 64-byte block with data.
TEST(CipherKat, Md5Rfc1321) {
    struct Case {
        const char *text, *digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MD5Print(MD5StringA(c.text)), c.digest) << c.text;
        // These texts are ASCII, where the CP936 bytes equal the characters, so both functions
        // have to agree.
        EXPECT_EQ(MD5Print(MD5String(c.text)), c.digest) << c.text;
    }
    // MD5String hashes the ANSI (CP936) bytes of the text.
    EXPECT_EQ(MD5String("考试"), MD5StringA("\xBF\xBC\xCA\xD4"));
    EXPECT_TRUE(MD5Match(MD5StringA("abc"), MD5StringA("abc")));
    EXPECT_FALSE(MD5Match(MD5StringA("abc"), MD5StringA("abd")));
}

TEST(CipherKat, Crc32) {
    EXPECT_EQ(GetCrc32Str("123456789", 0xFFFFFFFFu), "CBF43926");
    // With no bytes to process the result is just the complement of the seed, and the complement
    // of FFFFFFFF is zero.
    EXPECT_EQ(GetCrc32Str("", 0xFFFFFFFFu), "00000000");
    // Another seed changes the result; the text form takes the low byte of each UTF-16 unit.
    EXPECT_NE(GetCrc32Str("123456789", 0x12345678u), "CBF43926");
    // Crc32Update returns the running value without the closing complement, so that calls can be
    // chained; the caller inverts it at the end.
    uint32_t crc = Crc32Update(0xFFFFFFFFu, "123456789", 9);
    EXPECT_EQ(~crc, 0xCBF43926u);
    // "é" is U+00E9 and "考" U+8003: their low bytes are E9 and 03.
    char expected[9];
    // The eight digits and the closing NUL fill the nine characters, and %08X keeps leading zeros
    // so that the lengths match.
    std::snprintf(expected, sizeof expected, "%08X", ~Crc32Update(0xFFFFFFFFu, "\xE9\x03", 2));
    EXPECT_EQ(GetCrc32Str("é考", 0xFFFFFFFFu), expected);
}

// The size is the text rounded up to 8 bytes, times two for hex: 1 byte and 8 bytes both give 16
// digits, 9 bytes give 32. A text of whole blocks gets no extra block, and an empty text gives no
// block.
TEST(CipherDesText, LengthsAndPadding) {
    EXPECT_EQ(DESEncryptStrToHex("a", "key").size(), 16u);
    EXPECT_EQ(DESEncryptStrToHex("12345678", "key").size(), 16u);
    EXPECT_EQ(DESEncryptStrToHex("123456789", "key").size(), 32u);
    EXPECT_EQ(DESEncryptStrToHex("", "key"), "");
    // Two of these lengths are not multiples of 8, so the round trip also shows that the padding
    // zeros are removed.
    for (std::string text : {"a", "12345678", "hello world, longer than a block"})
        EXPECT_EQ(DESDecryptStrFromHex(DESEncryptStrToHex(text, "key"), "key"), text);
}

TEST(CipherDesText, Failures) {
    try {
        // Without a stored length, a closing NUL could not be told from padding and would be lost
        // on the way back, so such a text is refused. The explicit length 3 is needed to get the
        // NUL into the string.
        DESEncryptStrToHex(std::string("ab\0", 3), "key");
        FAIL();
    } catch (const ECipherError& e) {
        EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
    }
    try {
        DESDecryptStrFromHex("12G4567812345678", "key");
        FAIL();
    } catch (const ECipherError& e) {
        EXPECT_STREQ(e.what(), "Error: not a Hex String");
    }
    // A last odd digit and a short tail are ignored.
    std::string hex = DESEncryptStrToHex("abc", "key");
    // "abc" gives 16 digits. A seventeenth cannot form a byte, and the four digits of the next
    // line form two bytes, short of a block of 8.
    EXPECT_EQ(DESDecryptStrFromHex(hex + "F", "key"), "abc");
    EXPECT_EQ(DESDecryptStrFromHex(hex + "0102", "key"), "abc");
}

// A DES key is brought to 8 bytes and an AES key to 16, by adding zero bytes or by cutting. In the
// DES case with different results the last key bytes are 41 and 43 hex, which differ in the second
// lowest bit.
TEST(CipherKeys, PaddingAndCutting) {
    const std::string ab0 = std::string("ab") + std::string(6, '\0');
    EXPECT_EQ(DESEncryptStrToHex("text", "ab"), DESEncryptStrToHex("text", ab0));
    // X and Y stand in the ninth byte, which is cut off, so both calls use the same key.
    EXPECT_EQ(DESEncryptStrToHex("text", "12345678X"), DESEncryptStrToHex("text", "12345678Y"));
    // DES ignores the low (parity) bit of each key byte, so these differ in a higher bit.
    EXPECT_NE(DESEncryptStrToHex("text", "1234567A"), DESEncryptStrToHex("text", "1234567C"));
    EXPECT_EQ(EncryptString("text", "ab"), EncryptString("text", std::string("ab") + std::string(14, '\0')));
    EXPECT_EQ(EncryptString("text", "0123456789abcdefX"), EncryptString("text", "0123456789abcdefY"));
    // Here the difference sits in the sixteenth byte, the last one that still counts. AES has no
    // parity bits, so X and Y are different keys although they differ in the lowest bit alone.
    EXPECT_NE(EncryptString("text", "0123456789abcdeX"), EncryptString("text", "0123456789abcdeY"));
}

TEST(CipherAesText, LayoutAndFailures) {
    // 16 digits hold the length and 32 hold one block of 16 bytes.
    EXPECT_EQ(EncryptString("a", "k").size(), 48u);
    EXPECT_EQ(EncryptString("a", "k").substr(0, 16), "0100000000000000");
    // An empty text gives no output, not even a length, unlike the file form, which writes 8 bytes
    // for an empty source.
    EXPECT_EQ(EncryptString("", "k"), "");
    EXPECT_EQ(DecryptString("", "k"), "");
    std::string hex = EncryptString("seventeen bytes!!", "k");
    // 17 bytes take two blocks, 32 bytes or 64 digits, after the 16 digits of the length.
    EXPECT_EQ(hex.size(), 16u + 64u);
    EXPECT_EQ(DecryptString(hex, "k"), "seventeen bytes!!");

    // Starting with FF turns the length into 255, while the blocks hold 32 bytes. The last case
    // differs from the DES text form: an odd closing digit is an error here and is not dropped.
    struct Case {
        std::string text, message;
    } bad[] = {
        {hex.substr(0, hex.size() - 2), "Invalid buffer size for decryption"},  // not whole blocks
        {"FF" + hex.substr(2), "Invalid buffer size for decryption"},           // length beyond the blocks
        {"0100", "Invalid buffer size for decryption"},                         // no complete length
        {hex.substr(0, 10) + "ZZ" + hex.substr(12), "Error: not a Hex String"},
        {hex + "A", "Error: not a Hex String"},
    };
    for (const auto& c : bad) {
        try {
            DecryptString(c.text, "k");
            ADD_FAILURE() << c.text;
        } catch (const ECipherError& e) {
            EXPECT_EQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(CipherAesStream, AppendsAndReportsFailures) {
    // The stream form takes raw bytes in the same layout as the text form, so the hex is undone
    // first.
    std::string bytes = unhex(EncryptString("payload", "k"));
    std::string dest = "head:";
    EXPECT_TRUE(DecryptStream(bytes, "k", &dest));
    // The deciphered text is added behind what dest already held, so a caller wanting just the
    // payload has to pass an empty string.
    EXPECT_EQ(dest, "head:payload");
    try {
        (void)DecryptStream(bytes, "k", nullptr);
        FAIL();
    } catch (const ECipherError& e) {
        EXPECT_STREQ(e.what(), "Dest stream not created.");
    }
    // The cut leaves 23 of 24 bytes. The text form names the buffer size for such input, while the
    // stream form reports a message of its own.
    try {
        (void)DecryptStream(bytes.substr(0, bytes.size() - 1), "k", &dest);
        FAIL();
    } catch (const ECipherError& e) {
        EXPECT_STREQ(e.what(), "Decrypt stream error.");
    }
}

using CipherFileForm = TempDir;

TEST_F(CipherFileForm, LayoutAndRoundTrip) {
    // The cipher size is 8 bytes of length plus the plain size rounded up to 16 for AES or 8 for
    // DES: 17 bytes give 8 + 32 = 40, and 1048577 bytes under DES give 8 + 1048584.
    struct Case {
        bool des;
        size_t plainSize, cipherSize;
    } cases[] = {
        {false, 0, 8},
        {false, 1, 24},
        {false, 16, 24},
        {false, 17, 40},
        {false, 3000000, 8 + 3000000},
        {true, 0, 8},
        {true, 9, 24},
        {true, 8, 16},
        {true, 1048577, 8 + 1048584},
    };
    for (const auto& c : cases) {
        std::string plain(c.plainSize, '\0');
        // Since 7 is odd, the pattern takes 256 different values before it repeats, zero among
        // them, so neighbouring blocks differ and swapped blocks would show.
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + 3);
        // The same names serve each case, so a run has to replace the earlier file completely: the
        // 8-byte DES result follows an AES result of 3000008 bytes.
        std::string src = write("plain", plain), enc = path("enc"), dec = path("dec");
        bool ok = c.des ? DESEnCryptFile(src, enc, "key") : AesEncryptFile(src, enc, "key");
        ASSERT_TRUE(ok);
        std::string e = read(enc);
        ASSERT_EQ(e.size(), c.cipherSize) << c.plainSize;
        // The header holds the plain size before padding, which is what tells the deciphering side
        // where to cut.
        EXPECT_EQ(e.substr(0, 8), Int64LE(static_cast<int64_t>(c.plainSize)));
        ok = c.des ? DESDECryptFile(enc, dec, "key") : AesDecryptFile(enc, dec, "key");
        ASSERT_TRUE(ok);
        EXPECT_EQ(read(dec), plain) << c.plainSize;
    }
}

TEST_F(CipherFileForm, RefusesDamagedFiles) {
    std::string src = write("plain", "0123456789"), enc = path("enc");
    ASSERT_TRUE(AesEncryptFile(src, enc, "key"));
    std::string good = read(enc);
    // The sound file has 24 bytes, a header and one block. The cases leave 5 bytes, leave 23,
    // claim 1000 bytes where 16 are present, and claim a negative count. None of them depends on
    // the block size, so the same bytes serve DES as well.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short header", good.substr(0, 5)},
        {"not whole blocks", good.substr(0, good.size() - 1)},
        {"length beyond the data", Int64LE(1000) + good.substr(8)},
        {"negative length", Int64LE(-1) + good.substr(8)},
    };
    for (const auto& c : cases) {
        std::string bad = write("bad", c.bytes);
        EXPECT_FALSE(AesDecryptFile(bad, path("out"), "key")) << c.what;
        EXPECT_FALSE(DESDECryptFile(bad, path("out"), "key")) << c.what;
        // A refused file must not leave a destination behind, not even a partial one. This has to
        // be checked before the empty source below creates the same path.
        EXPECT_FALSE(std::filesystem::exists(path("out"))) << c.what;
    }
    // An empty source deciphers to an empty destination.
    std::string empty = write("empty", "");
    // An empty file has no header and is still accepted, in contrast to the 5-byte file above.
    EXPECT_TRUE(AesDecryptFile(empty, path("out"), "key"));
    EXPECT_EQ(read(path("out")), "");
    // Missing source, same file on both sides, empty names or key.
    EXPECT_FALSE(AesEncryptFile(path("missing"), path("out2"), "key"));
    // Using one path for source and destination is refused, and the next line confirms that the
    // source kept its contents.
    EXPECT_FALSE(AesEncryptFile(src, src, "key"));
    EXPECT_EQ(read(src), "0123456789");
    // An empty destination name or an empty key returns true, and with the empty key no file
    // appears. A true result is therefore no proof that a destination was written.
    EXPECT_TRUE(DESEnCryptFile(src, "", "key"));
    EXPECT_TRUE(DESEnCryptFile(src, path("out3"), ""));
    EXPECT_FALSE(std::filesystem::exists(path("out3")));
}

using CipherDigestFile = TempDir;

TEST_F(CipherDigestFile, Md5AndCrcOfFiles) {
    EXPECT_EQ(MD5File(write("empty", "")), MD5StringA(""));
    // A missing file gives the digest of no bytes, so the result alone cannot tell it from an
    // empty file.
    EXPECT_EQ(MD5File(path("missing")), MD5StringA(""));
    EXPECT_EQ(MD5File(write("abc", "abc")), MD5StringA("abc"));
    std::string big(200000, 'x');
    EXPECT_EQ(MD5File(write("big", big)), MD5StringA(big));
    // Short texts are digested without the cipher library, files through it: the two agree on
    // every length around the 64-byte blocks, the 56-byte mark where the length no longer fits,
    // and the length where texts go to the library too.
    for (size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u, 65536u, 65537u}) {
        std::string bytes(n, '\0');
        // Adding n shifts the pattern from one length to the next, so the texts are not just
        // prefixes of each other.
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + n) & 0xFF);
        EXPECT_EQ(MD5File(write("len", bytes)), MD5StringA(bytes)) << n;
    }

    // A value other than the expected one is put in first, so a call that left crc untouched would
    // be noticed.
    uint32_t crc = 1;
    GetCRC32File(write("digits", "123456789"), crc);
    EXPECT_EQ(crc, 0xCBF43926u);
    GetCRC32File(path("missing"), crc);
    // For a missing file the earlier checksum is overwritten with zero, the same value an empty
    // file gives.
    EXPECT_EQ(crc, 0u);
    GetCRC32File(write("empty2", ""), crc);
    EXPECT_EQ(crc, 0u);
    // Several 65521-byte blocks.
    GetCRC32File(path("big"), crc);
    // 200000 bytes make three full blocks of 65521 and 3437 bytes more, so the running value has
    // to carry over from block to block. The file is the one written for the MD5 check above.
    EXPECT_EQ(crc, ~Crc32Update(0xFFFFFFFFu, big.data(), big.size()));
}

// The text and file forms agree byte for byte with the openssl command on the same key and
// zero-padded input.
class CipherOpenssl : public TempDir {
protected:
    void SetUp() override {
        // The base creates the directory that opensslEnc writes to, so it goes first. A fatal
        // failure in SetUp keeps the test body from running.
        TempDir::SetUp();
        ASSERT_EQ(std::system("openssl version >/dev/null 2>&1"), 0)
            << "openssl is a build dependency (scripts/deps.sh)";
    }
    // Runs openssl enc over the bytes; nullopt when the cipher is not available.
    std::optional<std::string> opensslEnc(const std::string& cipher, const std::string& keyHex,
                                          const std::string& bytes, const std::string& extra = "") {
        std::string in = write("ossl_in", bytes), out = path("ossl_out");
        // With -nopad openssl adds no padding of its own, so bytes must already be whole blocks.
        // The command goes to the shell unquoted, which lets extra carry several options but
        // requires keys and paths without spaces.
        std::string cmd = "openssl enc -" + cipher + " -nopad -K " + keyHex + " " + extra + " -in " + in +
                          " -out " + out + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return std::nullopt;
        return read(out);
    }
};

TEST_F(CipherOpenssl, TextFormsAgree) {
    const std::string key = "ab";
    for (std::string text :
         {std::string("a"), std::string("12345678"), std::string("exam paper 2026"), std::string(100, 'q')}) {
        // The outer remainder turns a padding of 8 into 0 for whole blocks: "a" gets 7 zeros,
        // "12345678" gets none.
        std::string paddedDes = text + std::string((8 - text.size() % 8) % 8, '\0');
        // Single DES sits in openssl's legacy provider. Naming a provider stops the default one
        // from being loaded by itself, so both are named.
        auto des = opensslEnc("des-ecb", toHex(key + std::string(6, '\0')), paddedDes,
                              "-provider legacy -provider default");
        ASSERT_TRUE(des) << "openssl has no single DES (legacy provider)";
        EXPECT_EQ(DESEncryptStrToHex(text, key), toHex(*des)) << text;

        std::string paddedAes = text + std::string((16 - text.size() % 16) % 16, '\0');
        auto aes = opensslEnc("aes-128-ecb", toHex(key + std::string(14, '\0')), paddedAes);
        ASSERT_TRUE(aes);
        // The openssl output has no length, so the 8 bytes are put in front before comparing. The
        // DES text above needs no such step.
        EXPECT_EQ(EncryptString(text, key), toHex(Int64LE(static_cast<int64_t>(text.size())) + *aes)) << text;
    }
}

TEST_F(CipherOpenssl, FileFormsAgree) {
    std::string plain(100003, '\0');
    // 251 is prime and so shares no factor with the block size, which keeps the pattern from
    // falling into step with the blocks.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i % 251);
    std::string src = write("plain", plain);
    std::string padded = plain + std::string(13, '\0');  // to a multiple of 16 (and of 8)
    ASSERT_TRUE(AesEncryptFile(src, path("aes"), "secret"));
    auto aes = opensslEnc("aes-128-ecb", toHex(std::string("secret") + std::string(10, '\0')), padded);
    ASSERT_TRUE(aes);
    // The first 8 bytes are the length header, which openssl does not write.
    EXPECT_EQ(read(path("aes")).substr(8), *aes);

    // 100003 leaves 3 over a multiple of 8, so five zeros complete the last DES block; the 13 used
    // for AES would add one block too many.
    std::string padded8 = plain + std::string(5, '\0');
    ASSERT_TRUE(DESEnCryptFile(src, path("des"), "secret"));
    auto des = opensslEnc("des-ecb", toHex(std::string("secret") + std::string(2, '\0')), padded8,
                          "-provider legacy -provider default");
    ASSERT_TRUE(des) << "openssl has no single DES (legacy provider)";
    EXPECT_EQ(read(path("des")).substr(8), *des);
}

}  // namespace
}  // namespace qx

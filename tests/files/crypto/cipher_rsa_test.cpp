// RSA key texts and string encipherment: our keys and texts read each other, bad input gives a
// status, never a crash.
#include "files/crypto/cipher_rsa.h"
#include "base/hex.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

namespace qx {
namespace {

// Checks RSA key creation and string encipherment through the texts they exchange. A size code
// from 0 to 4 makes a key pair, and the same code has to accompany that key in later calls. A key
// text starts with four hex digits giving the length of the first number, then the number itself
// in hex. Success is status 0; a failure gives CN_Rsa_Failed, and encoding and decoding then leave
// the output empty.
struct KeyPair {
    std::string pub, priv;
};

KeyPair makeKeys(int code) {
    KeyPair k;
    EXPECT_EQ(rsa_key_create(code, k.pub, k.priv), 0);
    return k;
}

// The private key text begins with the modulus, so the length prefix is enough to cut it out.
// BN_hex2bn allocates the number because n is null, and it has to be freed here. BN_num_bits
// ignores leading zeros, so the exact size is reached when the top bit is set.
int modulusBits(const std::string& priv) {
    uint64_t len = 0;
    EXPECT_TRUE(HexToInt(priv.substr(0, 4), len));
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, priv.substr(4, len).c_str());
    int bits = BN_num_bits(n);
    BN_free(n);
    return bits;
}

TEST(CipherRsa, KeysOfEverySizeRoundTrip) {
    const int bits[] = {128, 256, 512, 768, 1024};
    // The 300 characters exceed the 128 bytes of even the largest modulus, so the text has to be
    // split over several blocks. The binary text counts 10 bytes, which takes in the literal's own
    // closing NUL.
    const std::string texts[] = {"",
                                 "a",
                                 "hello",
                                 "exam answer package code list 0123456789",
                                 std::string("bin\0ary\xFF\x01", 10),
                                 std::string(300, 'z')};
    for (int code = 0; code <= 4; ++code) {
        KeyPair k = makeKeys(code);
        // The public key starts with the length of the exponent text that follows.
        EXPECT_EQ(k.pub.substr(0, 4), "0006") << code;
        // The six digits are 65537, the public exponent.
        EXPECT_EQ(k.pub.substr(4, 6), "010001") << code;
        EXPECT_EQ(modulusBits(k.priv), bits[code]);
        for (const auto& text : texts) {
            std::string enc, dec;
            ASSERT_EQ(rsa_str_encode(code, k.pub, text, enc), 0) << code;
            EXPECT_EQ(enc.find_first_not_of("0123456789ABCDEF"), std::string::npos);
            ASSERT_EQ(rsa_str_decode(code, k.priv, enc, dec), 0) << code;
            EXPECT_EQ(dec, text) << code;
        }
    }
}

TEST(CipherRsa, PaddingIsRandomButBothDecode) {
    KeyPair k = makeKeys(2);
    std::string a, b, da, db;
    ASSERT_EQ(rsa_str_encode(2, k.pub, "same text", a), 0);
    ASSERT_EQ(rsa_str_encode(2, k.pub, "same text", b), 0);
    // Equal texts give different cipher texts, so stored results cannot be compared to find out
    // whether the texts match.
    EXPECT_NE(a, b);
    ASSERT_EQ(rsa_str_decode(2, k.priv, a, da), 0);
    ASSERT_EQ(rsa_str_decode(2, k.priv, b, db), 0);
    EXPECT_EQ(da, "same text");
    EXPECT_EQ(db, "same text");
}

TEST(CipherRsa, BadInputGivesStatus) {
    KeyPair k = makeKeys(1);
    std::string enc, out;
    ASSERT_EQ(rsa_str_encode(1, k.pub, "message", enc), 0);
    KeyPair other = makeKeys(1);

    struct Case {
        const char* what;
        int code;
        std::string key, input;
        bool decode;
    } cases[] = {
        {"key size code out of range", 7, k.pub, "x", false},
        {"key size code does not match the key", 2, k.pub, "x", false},
        {"length prefix not hex", 1, "00G6" + k.pub.substr(4), "x", false},
        {"length prefix beyond the key", 1, "FFFF" + k.pub.substr(4), "x", false},
        {"empty key", 1, "", "x", false},
        {"modulus not hex", 1, k.pub + "XY", "x", false},
        {"input not hex", 1, k.priv, "ZZ" + enc.substr(2), true},
        {"input cut short", 1, k.priv, enc.substr(0, enc.size() - 8), true},
        {"input not Base64", 1, k.priv, toHex("!!!!"), true},
    };
    for (const auto& c : cases) {
        // The old contents show that a failed call clears the output and does not merely leave it
        // alone.
        out = "left over";
        int32_t status = c.decode ? rsa_str_decode(c.code, c.key, c.input, out)
                                  : rsa_str_encode(c.code, c.key, c.input, out);
        EXPECT_EQ(status, CN_Rsa_Failed) << c.what;
        EXPECT_EQ(out, "") << c.what;
    }
    EXPECT_EQ(rsa_key_create(-1, out, out), CN_Rsa_Failed);
    // Another key's private half does not give the text back (almost always a padding failure).
    int32_t status = rsa_str_decode(1, other.priv, enc, out);
    EXPECT_TRUE(status == CN_Rsa_Failed || out != "message");
}

}  // namespace
}  // namespace qx

/*
 * Checks the Base64 and hex codecs in both directions on short byte strings, and which malformed
 * text the decoders refuse. Base64 is decoded under two rules, the strict default and a lenient
 * form chosen by an argument. After a refusal by the strict decoder or by fromHex the output must
 * be empty, so callers never see leftovers.
 */
#include "base/base64.h"
#include "base/hex.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The last pair reaches the end of the alphabet: FF FE splits into the six-bit values 63, 63
    // and 56, giving "//4" and one padding sign.
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xFF\xFE", "//4="}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64Encode(bytes), text);
        std::string out;
        EXPECT_TRUE(base64Decode(text, out)) << text;
        EXPECT_EQ(out, bytes) << text;
    }
}

TEST(Base64, StrictFormRefusesAnythingElse) {
    for (const char* text : {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zm9v\r\n", "Zm 9", "Zm9*", "=Zm9"}) {
        // Filled beforehand to prove that a refusal clears the output.
        std::string out = "stale";
        EXPECT_FALSE(base64Decode(text, out)) << text;
        EXPECT_EQ(out, "") << text;
    }
}

TEST(Base64, WrappedFormSkipsForeignCharactersAndStopsAtPadding) {
    // Missing padding is accepted here: "Zm9" holds 18 bits, enough for the two bytes of "fo".
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v\r\nYmFy", "foobar"}, {" Zm 9v ", "foo"}, {"Zg==ignored", "f"}, {"Zm9", "fo"}, {"", ""}};
    for (const auto& [text, bytes] : cases) {
        std::string out;
        EXPECT_TRUE(base64Decode(text, out, Base64Input::SkipOthers)) << text;
        EXPECT_EQ(out, bytes) << text;
    }
    std::string out;
    // "Zm9v" is complete, but the single Y left over carries only six bits, less than a byte.
    EXPECT_FALSE(base64Decode("Zm9vY", out, Base64Input::SkipOthers));  // a lone last character
}

TEST(Hex, UpperCaseOutEitherCaseIn) {
    // The length is given because the bytes start with a zero, which would end a plain C string.
    EXPECT_EQ(toHex(std::string("\x00\x1F\xAB\xFF", 4)), "001FABFF");
    std::string out;
    appendHex(out, 0xC3);
    EXPECT_EQ(out, "C3");
    EXPECT_TRUE(fromHex("001fAbFF", out));
    EXPECT_EQ(out, std::string("\x00\x1F\xAB\xFF", 4));
    for (const char* bad : {"0", "0G", "zz", "12 4"}) {
        EXPECT_FALSE(fromHex(bad, out)) << bad;
        EXPECT_EQ(out, "") << bad;
    }
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('9'), 9);
    EXPECT_EQ(hexDigitValue('g'), -1);
}

}  // namespace
}  // namespace qx

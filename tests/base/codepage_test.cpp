/*
 * Checks conversion between UTF-8 and the ANSI code page, conversion to and from UTF-16, and hex
 * in both directions. The code page is a setting that outlasts the call, so the test that changes
 * it also has to restore it for the others.
 */
#include "base/codepage.h"
#include "base/hex.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(CodePage, Cp936RoundTripOfChineseText) {
    const std::string text = "考生作答端 ABC 123";
    std::string ansi = toAnsi(text);
    // GBK: each of the five characters takes two bytes.
    EXPECT_EQ(ansi.size(), 5u * 2 + 8);
    EXPECT_EQ(toHex(ansi.substr(0, 2)), "BFBC");  // 考
    EXPECT_EQ(fromAnsi(ansi), text);
}

TEST(CodePage, UnrepresentableCharactersBecomeQuestionMarks) {
    std::string out;
    EXPECT_FALSE(tryToAnsi("a\xF0\x9F\x98\x80z", out));  // emoji has no GBK form
    // The emoji's four UTF-8 bytes become one question mark, not four.
    EXPECT_EQ(toAnsi("a\xF0\x9F\x98\x80z"), "a?z");
}

TEST(CodePage, SettingChangesTheCodePage) {
    setAnsiCodePage("UTF-8");
    EXPECT_EQ(toAnsi("考"), "考");
    // Returns to CP936, as the next check confirms; otherwise tests run afterwards would convert
    // with UTF-8.
    setAnsiCodePage("");
    EXPECT_EQ(ansiCodePage(), "CP936");
}

TEST(CodePage, Utf16RoundTrip) {
    std::u16string u = toUtf16("考a");
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0], 0x8003);
    EXPECT_EQ(u[1], u'a');
    EXPECT_EQ(fromUtf16(u), "考a");
}

TEST(Hex, UpperCaseAndStrictParse) {
    EXPECT_EQ(toHex(std::string("\x00\xAB\x7f", 3)), "00AB7F");
    struct Case {
        const char* in;
        bool ok;
        std::string out;
    } cases[] = {{"00ab7F", true, std::string("\x00\xAB\x7F", 3)},
                 {"", true, ""},
                 {"ABC", false, ""},
                 {"GG", false, ""}};
    // An odd number of digits is refused just like a character that is no digit.
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(fromHex(c.in, out), c.ok) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

}  // namespace
}  // namespace qx

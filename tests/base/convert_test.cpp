/*
 * Checks the conversions between text and numbers, booleans and dates, together with the string
 * helpers for splitting, trimming, replacing and formatting. Most number parsers take a default
 * that comes back whenever the text is not acceptable, so the tables pair each input with a
 * default that tells the two outcomes apart. Dates are day counts held in a floating-point number,
 * with the time of day as the fraction. One test changes the process locale and sets it back at
 * its end.
 */
#include "base/convert.h"
#include "base/date_range.h"
#include "base/datetime.h"
#include "base/strings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace qx {
namespace {

// Surrounding spaces, a plus sign and the hex prefixes $ and 0x are accepted. 2147483648 is one
// past the largest 32-bit value and gives the default -1, while -2147483648 still fits.
TEST(Convert, IntegersWithDefaults) {
    struct Case {
        const char* in;
        int def, want;
    } cases[] = {{"42", 0, 42},
                 {" -7 ", 0, -7},
                 {"", 5, 5},
                 {"12a", 5, 5},
                 {"$1F", 0, 31},
                 {"0x10", 0, 16},
                 {"2147483648", -1, -1},
                 {"-2147483648", 0, INT32_MIN},
                 {"+3", 0, 3},
                 {"1.5", 9, 9}};
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.in, c.def), c.want) << c.in;
}

// The frames' numbers: decimal only, anything else the default.
TEST(Convert, DecimalIntegers) {
    struct Case {
        const char* in;
        int def, want;
    } cases[] = {{"60", 0, 60},
                 {" -7 ", 0, -7},
                 {"+3", 0, 3},
                 {"$3C", 0, 0},
                 {"0x3C", 0, 0},
                 {"3C", 0, 0},
                 {"", 5, 5},
                 {"-", 5, 5},
                 {"1.5", 9, 9},
                 {"2147483648", -1, -1},
                 {"-2147483648", 0, INT32_MIN}};
    // The hex forms that StrToIntDef reads are refused here: "$3C" gives the default 0, not 60.
    for (const auto& c : cases) EXPECT_EQ(StrToIntDecimalDef(c.in, c.def), c.want) << c.in;
}

TEST(Convert, FloatsAlwaysUseDotWhateverTheLocale) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // may not exist; the parser must not care either way
    EXPECT_DOUBLE_EQ(StrToFloatDef("2.5", 0), 2.5);
    // A comma is never a decimal sign, not even under a German locale, so the default -1 comes
    // back.
    EXPECT_DOUBLE_EQ(StrToFloatDef("2,5", -1), -1);
    EXPECT_DOUBLE_EQ(StrToFloatDef("1e3", 0), 1000);
    EXPECT_EQ(FloatToStr(2.5), "2.5");
    EXPECT_EQ(FloatToStr(3), "3");
    // The sum is stored as 0.30000000000000004; the printed form must drop that noise.
    EXPECT_EQ(FloatToStr(0.1 + 0.2), "0.3");
    EXPECT_EQ(FormatFloat(1.005, 1), "1.0");
    // The locale belongs to the whole process, so it is reset for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(Convert, Booleans) {
    struct Case {
        const char* in;
        bool def, want;
    } cases[] = {{"True", false, true}, {"false", true, false}, {"1", false, true}, {"0", true, false},
                 {"-1", false, true},   {"yes", false, false},  {"", true, true}};
    // Numbers count as true unless they are zero, so "-1" is true; "yes" is not recognised and
    // yields its default, false.
    for (const auto& c : cases) EXPECT_EQ(StrToBoolDef(c.in, c.def), c.want) << c.in;
    EXPECT_EQ(BoolToStr(true), "True");
}

TEST(Convert, RoundHalfToEven) {
    // Only exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.5001 is
    // past the half and gives 3.
    struct Case {
        double in;
        int64_t want;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.want) << c.in;
    // Cuts towards zero; rounding down would give -3.
    EXPECT_EQ(Trunc(-2.7), -2);
}

TEST(DateTime, EpochAndKnownDays) {
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2, and noon adds 0.5 to a date.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12), 36526.5);
    DateTimeParts p = DecodeDateTime(EncodeDateTime(2026, 12, 14, 23, 59, 58, 999));
    EXPECT_EQ(p.year, 2026);
    EXPECT_EQ(p.day, 14);
    EXPECT_EQ(p.second, 58);
    // The milliseconds come back out of a binary fraction, so a decoder that merely cut it off
    // could return 998.
    EXPECT_EQ(p.msec, 999);
}

// Numbers from outside become dates only within 0001-01-01 .. 9999-12-31; a value beyond them
// that reaches the decoder anyway is read as the nearest date, never as month 1026.
TEST(DateTime, NumbersOutsideTheDatesAreNoDates) {
    // The limits are tested on both sides: 2958465.99 still lies within the last day and 2958466
    // is the day after. Below zero, -693593.5 is accepted as a time on the first day, -693593,
    // while -693594 is refused.
    const struct {
        const char* text;
        bool date;
    } cases[] = {{"0", true},          {"45678.5", true},  {"-693593.5", true}, {"2958465.99", true},
                 {"-693594", false},   {"2958466", false}, {"1e308", false},    {"-1e300", false},
                 {"3000000.0", false}, {"nan", false},     {"inf", false},      {"12:00", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(tryStrToDateTimeValue(c.text).has_value(), c.date) << c.text;
    }
    const DateTimeParts high = DecodeDateTime(1e308);
    EXPECT_EQ(high.year, 9999);
    EXPECT_EQ(high.month, 12);
    EXPECT_EQ(high.day, 31);
    const DateTimeParts low = DecodeDateTime(-1e300);
    EXPECT_EQ(low.year, 1);
    EXPECT_EQ(low.month, 1);
    // A value that is not a number has no nearest date and is read as day 0, in 1899.
    EXPECT_EQ(DecodeDateTime(std::nan("")).year, 1899);
    EXPECT_EQ(DecodeDateTime(-693593.0).year, 1);
    EXPECT_EQ(DecodeDateTime(-693593.0).day, 1);
}

TEST(DateTime, Masks) {
    TDateTime dt = EncodeDateTime(2024, 2, 9, 7, 5, 3, 45);
    // In a mask, mm means the month in a date but the minutes after hh. The sample has month 2 and
    // minute 5, so a mix-up would show.
    struct Case {
        const char* mask;
        const char* want;
    } cases[] = {{"yyyy-mm-dd hh:nn:ss", "2024-02-09 07:05:03"},
                 {"yyyymmddhhnnsszzz", "20240209070503045"},
                 {"hh:nn:ss", "07:05:03"},
                 {"hh:mm", "07:05"},
                 {"yy/m/d", "24/2/9"},
                 {"yyyy\"年\"", "2024年"}};
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.mask, dt), c.want) << c.mask;
}

TEST(DateTime, ParsesTheFileForms) {
    EXPECT_DOUBLE_EQ(*tryStrToDateTime("2024-02-09 07:05:03"), EncodeDateTime(2024, 2, 9, 7, 5, 3));
    EXPECT_DOUBLE_EQ(*tryStrToDateTime("2024/02/09"), EncodeDateTime(2024, 2, 9));
    EXPECT_DOUBLE_EQ(*tryStrToDateTime("2024-02-09 07:05"), EncodeDateTime(2024, 2, 9, 7, 5));
    // 2024 is a leap year, so February has 29 days and the 30th is refused.
    EXPECT_FALSE(tryStrToDateTime("2024-02-30"));
    EXPECT_FALSE(tryStrToDateTime("2024-02-09 25:00:00"));
    EXPECT_FALSE(tryStrToDateTime("garbage"));
    EXPECT_DOUBLE_EQ(StrToDateTimeDef("", 7.0), 7.0);
    // A field past the integer's range is refused, not wrapped into a valid date (2^32 + 2000,
    // 2^32 + 2, ...).
    for (const char* wrapped :
         {"4294969296-01-01", "2024-4294967298-01", "2024-02-4294967305", "2024-02-09 4294967303:00",
          "2024-02-09 07:4294967301:00", "2024-02-09 07:05:4294967299", "2024-02-09 07:05:03.4294967297"})
        EXPECT_FALSE(tryStrToDateTime(wrapped)) << wrapped;
}

TEST(DateTime, LocalTimeRoundTrip) {
    TDateTime dt = EncodeDateTime(2025, 6, 1, 10, 30, 0, 250);
    // The tolerance of 1e-9 day is about 0.09 ms, so a lost millisecond would fail.
    EXPECT_NEAR(toDateTime(fromDateTime(dt)), dt, 1e-9);
}

TEST(Strings, StrictAndDelimitedSplits) {
    // Empty pieces are kept, also after a final separator, but an empty text gives no pieces at
    // all.
    EXPECT_EQ(SplitStrict("a##b", '#'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitStrict("a#", '#'), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(SplitStrict("", '#').empty());
    // Here a space separates as well as the comma, unless it stands inside double quotes; within
    // quotes a doubled quote stands for one.
    EXPECT_EQ(SplitDelimited("a, b c", ','), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(SplitDelimited("\"x y\",z", ','), (std::vector<std::string>{"x y", "z"}));
    EXPECT_EQ(SplitDelimited("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitDelimited("a,", ','), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(SplitDelimited("\"q\"\"q\"", ','), (std::vector<std::string>{"q\"q"}));
}

TEST(Strings, TrimAndCase) {
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    EXPECT_TRUE(SameText("UpPath", "UPPATH"));
    EXPECT_FALSE(SameText("UpPath", "UpPat"));
    // The placeholder is found although its case differs from the search text.
    EXPECT_EQ(ReplaceAllText("http://$ServerIP/x", "$serverip", "10.0.0.1"), "http://10.0.0.1/x");
}

// Long texts (a log line quoting a whole answer) come out whole: the copies it replaces cut them at 1 KiB.
TEST(Strings, FormatIsNeverCutShort) {
    const std::string answer(5000, 'x');
    EXPECT_EQ(Format("%s", ""), "");
    EXPECT_EQ(Format("第%d次会听：%s", 2, "通过"), "第2次会听：通过");
    EXPECT_EQ(Format("[%s]", answer.c_str()), "[" + answer + "]");
    // The width of 5 counts the decimal point, so 2.5 becomes 002.5; the minus sign pads 7 with
    // spaces on its right.
    EXPECT_EQ(Format("%05.1f|%-3d|%x", 2.5, 7, 255u), "002.5|7  |ff");
}

}  // namespace
}  // namespace qx

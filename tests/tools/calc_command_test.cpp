// qxtool calc: the calculator's value text on stdout, the error text and exit 1 otherwise.
#include "apps/tool_run.h"

#include <gtest/gtest.h>

using qxtest::quote;

namespace {
qxtest::ToolRun qxtool(const std::string& args) {
    setenv("QX_BIN_DIR", QX_BINARY_DIR "/bin", 0);
    return qxtest::qxtool(args);
}
}  // namespace

TEST(CalcCommand, PrintsValuesAndErrors) {
    struct Case {
        std::string args;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {quote("2^3^2"), 0, "64\n"},
        {quote("1/3"), 0, "0.333333333333333333\n"},
        {quote("sin(30)"), 0, "0.5\n"},
        {"--angle grad " + quote("asin(1)"), 0, "100\n"},
        {"--angle rad " + quote("cos(0)"), 0, "1\n"},
        {quote("7 mod 3"), 0, "1\n"},
        {quote("1/0"), 1, "除数不能为零...\n"},
        {quote("tan(90)"), 1, "除数不能为零...\n"},
        {quote("2*-3"), 1, "计算失败...\n"},
        {quote("fact(2000)"), 1, "数据溢出...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = qxtool("calc " + c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(CalcCommand, RefusesAnUnknownAngleUnit) {
    const auto r = qxtool("calc --angle turns 1");
    EXPECT_NE(r.code, 0);
}

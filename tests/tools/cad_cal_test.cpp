// Expression engine: one table of expression -> value or error text, plus the engine state
// (nesting flag, repeated-operation memory, variables).
#include "tools/calc/cad_cal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace qx::calc;

namespace {

struct Case {
    const char* expr;
    int angle;  // angle_mode
    bool ok;
    long double value;  // when ok
    std::string error;  // when not ok: the last text shown ("" for a silent failure)
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        eng.errorout = [this](const std::string& t) { texts.push_back(t); };
    }
    bool eval(const std::string& s, long double& v) {
        texts.clear();
        return eng.processstln(s, v, 0);
    }
    std::string lastText() const { return texts.empty() ? std::string() : texts.back(); }

    TCadCal eng;
    std::vector<std::string> texts;
};

std::string nested(int calls, const std::string& inner) {
    std::string s;
    for (int i = 0; i < calls; ++i) s += "abs(";
    s += inner;
    for (int i = 0; i < calls; ++i) s += ")";
    return s;
}

}  // namespace

TEST_F(Engine, ExpressionTable) {
    const std::string tooLong =
        "1" + std::string(255, ' ') + "+" + std::string(254, '1');  // 256 after blanks go
    std::string tooManyTokens;  // 128 operands and 127 operators: 255 tokens and the end mark
    for (int i = 0; i < 128; ++i) tooManyTokens += i ? "+1" : "1";
    std::string maxTokens;  // 127 operands, 126 operators, end mark: 254 tokens
    for (int i = 0; i < 127; ++i) maxTokens += i ? "+1" : "1";
    const Case cases[] = {
        {"2+3*4", 0, true, 14, ""},
        {"(2+3)*4", 0, true, 20, ""},
        {"2^3^2", 0, true, 64, ""},  // powers associate to the left
        {"2*3^2", 0, true, 18, ""},  // a power binds tighter than a product
        {"2^3*2", 0, true, 16, ""},
        {"100*1.05^10", 0, true, 162.889462677744140625L, ""},
        {"3.14159*2.5^2", 0, true, 19.6349375L, ""},
        {"18/3^2", 0, true, 2, ""},
        {"7mod2^2", 0, true, 3, ""},
        {"2*8yroot3", 0, true, 4, ""},  // a root is a power too
        {"2^3yroot3", 0, true, 2, ""},
        {"-2^2", 0, true, -4, ""},
        {"0.000001*0.000001", 0, true, 1e-12L, ""},
        {"10-4-3", 0, true, 3, ""},
        {"8yroot3", 0, true, 2, ""},
        {"7mod3", 0, true, 1, ""},
        {"-7mod3", 0, true, -1, ""},
        {"7.5mod2", 0, true, 0, ""},  // 8 mod 2: both sides rounded half to even
        {"-5+2", 0, true, -3, ""},
        {"2*(-3)", 0, true, -6, ""},
        {"2*-3", 0, false, 0, kErrCalcFailed},
        {" 2 + 3 ", 0, true, 5, ""},
        {"2+3=", 0, true, 5, ""},
        {"1.5e+10/1e10", 0, true, 1.5L, ""},
        {"1.5E-1*10", 0, true, 1.5L, ""},
        {"sin(30)", 0, true, 0.5L, ""},
        {"SIN(30)", 0, true, 0.5L, ""},
        {"cos(100)", 2, true, 0, ""},
        {"asin(1)", 2, true, 100, ""},
        {"asin(1)", 0, true, 90, ""},
        {"atan(1)", 1, true, 0.78539816339744830962L, ""},
        {"int(2.5)", 0, true, 2, ""},
        {"int(3.5)", 0, true, 4, ""},
        {"int(-2.5)", 0, true, -2, ""},
        {"frac(-2.25)", 0, true, -0.25L, ""},
        {"fact(4.6)", 0, true, 120, ""},
        {"fact(0)", 0, true, 1, ""},
        {"fact(-3)", 0, true, 1, ""},
        {"dms(30.5)", 0, true, 30.3L, ""},
        {"dms(-30.5)", 0, true, -30.3L, ""},
        {"deg(30.3)", 0, true, 30.5L, ""},  // not 30 29' 100"
        {"deg(45.1)", 0, true, 45 + 10 / 60.0L, ""},
        {"deg(-12.3456)", 0, true, -(12 + 34 / 60.0L + 56 / 3600.0L), ""},
        {"dms(30.1)", 0, true, 30.06L, ""},
        {"sqr(-3)", 0, true, 9, ""},
        {"cube(2)", 0, true, 8, ""},
        {"cuberoot(27)", 0, true, 3, ""},
        {"powten(3)", 0, true, 1000, ""},
        {"log(1000)", 0, true, 3, ""},
        {"sqrt(+16)", 0, true, 4, ""},
        {"abs(-4)", 0, true, 4, ""},
        {"sin(30)2", 0, true, 0.5L, ""},  // the second operand is dropped
        {"2+abs(-1", 0, true, 3, ""},     // an unclosed argument runs to the end
        {"1/0", 0, false, 0, kErrDivZero},
        {"1/1e-16", 0, false, 0, kErrDivZero},
        {"5mod0.4", 0, false, 0, kErrDivZero},  // divisor rounds to 0: a text, not a crash
        {"tan(90)", 0, false, 0, kErrDivZero},
        {"tan(-90)", 0, false, 0, kErrDivZero},
        {"tan(270)", 0, false, 0, kErrDivZero},
        {"tan(360000090)", 0, false, 0, kErrDivZero},
        {"tan(100)", 2, false, 0, kErrDivZero},
        {"tan(45)", 0, true, 1, ""},
        {"log(0)", 0, false, 0, kErrInvalidInput},
        {"log(-1)", 0, false, 0, kErrInvalidInput},
        {"sqrt(-1)", 0, false, 0, kErrCalcFailed},
        {"foo(1)", 0, false, 0, std::string(kErrFunction) + "FOO"},
        {"sinus(1)", 0, false, 0, std::string(kErrFunction) + "SINUS"},
        {"(2+3", 0, false, 0, kErrOperator},
        {"2+3)", 0, false, 0, kErrCalcFailed},
        {"", 0, false, 0, kErrCalcFailed},
        {"=", 0, false, 0, kErrCalcFailed},
        {"2(3", 0, false, 0, ""},  // malformed number: silent
        {"1.2.3", 0, false, 0, ""},
        {"undefinedname", 0, false, 0, kErrCalcFailed},
        {"abcdefghijklmnopq(1)", 0, false, 0, std::string(kErrSymbolTooLong) + "abcdefghijklmnopq"},
        {tooLong.c_str(), 0, false, 0, kErrTooLong},
        {tooManyTokens.c_str(), 0, false, 0, kErrTooLong},
        {maxTokens.c_str(), 0, true, 127, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        eng.angle_mode = c.angle;
        long double v = -999;
        const bool ok = eval(c.expr, v);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.value),
                        1e-12 * std::max(1.0, std::fabs(static_cast<double>(c.value))));
            if (c.value != 0) {
                EXPECT_NE(v, 0) << "a small result is not 0";
            }
        } else {
            EXPECT_EQ(lastText(), c.error);
            EXPECT_TRUE(eng.inerror);
        }
    }
}

TEST_F(Engine, NumbersOfMoreThan134CharactersAreRefusedWithTheirText) {
    long double v;
    const std::string ok(134, '1'), bad(135, '1');
    EXPECT_TRUE(eval(ok, v));
    EXPECT_FALSE(eval(bad, v));
    EXPECT_EQ(lastText(), kErrNumberTooLong + bad);
}

TEST_F(Engine, NineNestedCallsEvaluateATenthSetsTheOverflowFlagSilently) {
    long double v = 0;
    EXPECT_TRUE(eval(nested(9, "-3"), v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(eng.bOverflow);

    EXPECT_FALSE(eval(nested(10, "-3"), v));
    EXPECT_TRUE(eng.bOverflow);
    EXPECT_TRUE(texts.empty());
}

TEST_F(Engine, OverflowAndInvalidResultsAreValuesNotErrors) {
    long double v = 0;
    EXPECT_TRUE(eval("fact(2000)", v));
    EXPECT_TRUE(std::isinf(v));
    EXPECT_TRUE(eval("fact(1e30)", v));  // stops multiplying once the product overflows
    EXPECT_TRUE(std::isinf(v));
    EXPECT_TRUE(eval("asin(2)", v));
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(eval("ln(0)", v));
    EXPECT_TRUE(std::isinf(v) && v < 0);
    EXPECT_TRUE(texts.empty());
}

TEST_F(Engine, LastOperationIsKeptForRepeating) {
    long double v;
    ASSERT_TRUE(eval("2+3", v));
    EXPECT_EQ(eng.last_end_op, u'+');
    EXPECT_EQ(eng.last_end_val, 3);
    ASSERT_TRUE(eval("10/4*2", v));
    EXPECT_EQ(eng.last_end_op, u'*');
    EXPECT_EQ(eng.last_end_val, 2);
}

TEST_F(Engine, VariablesAreEvaluatedAgainOnEachReference) {
    long double v = 0;
    ASSERT_TRUE(eval("b=3", v));
    EXPECT_EQ(v, 3);
    ASSERT_TRUE(eval("a=b*2", v));
    EXPECT_EQ(v, 6);
    ASSERT_TRUE(eval("B=5", v));  // names compare in upper case; the entry is overwritten
    ASSERT_TRUE(eval("a+1", v));
    EXPECT_EQ(v, 11);
    ASSERT_TRUE(eval("longname12=4", v));  // the first 8 characters name it
    ASSERT_TRUE(eval("longname*2", v));
    EXPECT_EQ(v, 8);
}

TEST_F(Engine, SelfReferringVariablesAreRefused) {
    long double v = 0;
    ASSERT_TRUE(eval("x=1", v));
    EXPECT_FALSE(eval("x=x+1", v));
    EXPECT_EQ(lastText(), kErrSelfReference);
    ASSERT_TRUE(eval("x", v));  // the old definition stands
    EXPECT_EQ(v, 1);

    ASSERT_TRUE(eval("y=x*2", v));
    EXPECT_FALSE(eval("x=y+1", v));  // through another variable
    EXPECT_EQ(lastText(), kErrSelfReference);
    ASSERT_TRUE(eval("y", v));
    EXPECT_EQ(v, 2);
}

TEST_F(Engine, FunctionsCalledDirectly) {
    eng.angle_mode = amDegrees;
    EXPECT_NEAR(static_cast<double>(eng.funcst("sin", 30)), 0.5, 1e-15);
    EXPECT_FALSE(eng.inerror);
    eng.funcst("Tan", 90);
    EXPECT_TRUE(eng.inerror);
    EXPECT_EQ(eng.funcst("sinh", 0), 0);
    EXPECT_FALSE(eng.inerror);  // cleared on entry
    EXPECT_EQ(TCadCal::fst().size(), static_cast<size_t>(TCadCal::max_f_cnt));
}

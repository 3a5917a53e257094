// The calculator model driven key by key as the examinee presses them, and its result texts.
#include "tools/calc/calc_model.h"
#include "tools/calc/calc_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

using namespace qx::calc;

namespace {

struct RecordingHost : ICalcHost {
    void SetClipboard(const std::string& text) override { clipboard = text; }
    void MessageBox(const std::string& text, const std::string& caption) override {
        boxes.push_back(caption + "|" + text);
    }
    void RestartCalculator(const std::string& message) override { restarts.push_back(message); }
    void NoteAdded(const std::string& line) override { notes.push_back(line); }

    std::string clipboard;
    std::vector<std::string> boxes, restarts, notes;
};

const std::map<std::string, CalcKey>& keyNames() {
    static const std::map<std::string, CalcKey> m = {
        {"0", CalcKey::D0},
        {"1", CalcKey::D1},
        {"2", CalcKey::D2},
        {"3", CalcKey::D3},
        {"4", CalcKey::D4},
        {"5", CalcKey::D5},
        {"6", CalcKey::D6},
        {"7", CalcKey::D7},
        {"8", CalcKey::D8},
        {"9", CalcKey::D9},
        {".", CalcKey::Point},
        {"<-", CalcKey::Back},
        {"±", CalcKey::Sign},
        {"C", CalcKey::C},
        {"CE", CalcKey::CE},
        {"Exp", CalcKey::Exp},
        {"F-E", CalcKey::FE},
        {"Inv", CalcKey::Inv},
        {"+", CalcKey::Add},
        {"-", CalcKey::Sub},
        {"*", CalcKey::Mul},
        {"/", CalcKey::Div},
        {"^", CalcKey::Pow},
        {"yroot", CalcKey::Yroot},
        {"mod", CalcKey::Mod},
        {"=", CalcKey::Equal},
        {"(", CalcKey::LBracket},
        {")", CalcKey::RBracket},
        {"1/x", CalcKey::Recip},
        {"sqr", CalcKey::Sqr},
        {"cube", CalcKey::Cube},
        {"sqrt", CalcKey::Sqrt},
        {"cuberoot", CalcKey::CubeRoot},
        {"10^x", CalcKey::PowTen},
        {"log", CalcKey::Log},
        {"n!", CalcKey::Fact},
        {"ln", CalcKey::Ln},
        {"sin", CalcKey::Sin},
        {"cos", CalcKey::Cos},
        {"tan", CalcKey::Tan},
        {"sinh", CalcKey::Sinh},
        {"cosh", CalcKey::Cosh},
        {"tanh", CalcKey::Tanh},
        {"Int", CalcKey::Int},
        {"dms", CalcKey::Dms},
        {"pi", CalcKey::Pi},
        {"MC", CalcKey::MC},
        {"MR", CalcKey::MR},
        {"MS", CalcKey::MS},
        {"M+", CalcKey::MPlus},
        {"M-", CalcKey::MMinus},
        {"deg", CalcKey::Degrees},
        {"rad", CalcKey::Radians},
        {"grad", CalcKey::Gradians},
        {"stat", CalcKey::ToStatistics},
        {"calc", CalcKey::ToCalculator},
        {"CAD", CalcKey::CAD},
        {"Add", CalcKey::AddValue},
        {"sum", CalcKey::Sum},
        {"sumsq", CalcKey::SumSquares},
        {"mean", CalcKey::Mean},
        {"meansq", CalcKey::MeanSquares},
        {"sdev", CalcKey::DevPopulation},
        {"sdev1", CalcKey::DevSample},
    };
    return m;
}

class Calc : public ::testing::Test {
protected:
    void keys(const std::string& seq) {
        std::istringstream in(seq);
        std::string k;
        while (in >> k) {
            auto it = keyNames().find(k);
            ASSERT_NE(it, keyNames().end()) << k;
            model.press(it->second);
        }
    }

    TCadCal engine;
    RecordingHost host;
    TCalcModel model{engine, host};
};

}  // namespace

TEST_F(Calc, KeySequences) {
    struct Case {
        const char* keys;
        const char* entry;
        const char* title;
    };
    const Case cases[] = {
        {"2 + 3 =", "5", ""},
        {"2 + 3 = = =", "11", ""},
        {"2 * 3 = =", "18", ""},
        {"8 / 2 = =", "2", ""},
        {"2 * ( 3 + 4 )", "14", " 2 *( 3 + 4)"},
        {"2 * ( 3 + 4 ) =", "14", ""},
        {"2 + 3 +", "5", " 2 + 3 +"},  // running total
        {"2 * 3 *", "3", " 2 * 3 *"},
        {"2 + + * 3 =", "6", ""},  // the operator is replaced
        {"2 + *", "2", " 2 *"},
        {"7 mod 3 =", "1", ""},
        {"7 mod yroot", "7", " 7 yroot"},
        {"8 yroot 3 =", "2", ""},
        {"2 ^ 3 ^ 2 =", "64", ""},
        {"1 0 0 * 1 . 0 5 ^ 1 0 =", "162.889462677744141", ""},  // a power binds tighter
        {"3 . 1 4 1 5 9 * 2 . 5 ^ 2 =", "19.6349375", ""},
        {"2 * 8 yroot 3 =", "4", ""},
        {"7 mod 2 ^ 2 =", "3", ""},
        {". 0 0 0 0 0 1 * . 0 0 0 0 0 1 =", "0.000000000001", ""},  // not shown as 0
        {"( ( 2 + 3 ) ) =", "5", ""},  // an inner ')' does not take the entry twice
        {"( ( 2 + 3 ) * 2 ) =", "10", ""},
        {"( 2 + 3 =", "5", ""},  // missing ')' are added
        {"1 / 0 =", kErrDivZero, " 1 /"},
        {"9 sqrt", "3", " sqrt(9)"},
        {"2 + 9 sqrt =", "5", ""},
        {"2 + 9 sqrt 4 =", "6", ""},  // a digit replaces the function's value
        {"2 + 9 sqrt pi", "3.14159265358979324", " 2 +"},
        {"2 * ( 3 + 4 ) sqr", "196", "sqr( 2 *( 3 + 4))"},
        {"grad 1 Inv sin", "100", " asin(1)"},
        {"rad 0 cos", "1", " cos(0)"},
        {"9 0 tan", kErrDivZero, ""},
        {"2 Exp 5", "2e+5", ""},
        {"2 Exp 5 ±", "2e-5", ""},
        {"2 Exp 1 2 3 4 5", "2e+1234", ""},  // a fifth exponent digit is ignored
        {"2 Exp 5 <-", "2e+0", ""},
        {"2 Exp 5 <- <-", "2", ""},
        {"2 Exp 2 + 1 =", "201", ""},
        {"2 Exp 2 sqrt", "14.1421356237309505", " sqrt(2e+2)"},
        {"1 . 5 F-E", "1.5e+000", ""},
        {"1 . 5 F-E 7", "7", ""},  // a digit after a shown value starts anew
        {"F-E 2 + 3 =", "5e+000", ""},
        {"F-E 2 + 3 = C", "0", ""},
        {"1 2 <- <-", "0", ""},
        {"2 . . 5", "2.5", ""},
        {"5 ± 1/x", "-0.2", ""},  // 1/x of a negative entry
        {"0 1/x", kErrDivZero, ""},
        {"2 + 4 1/x + 1 =", "3.25", ""},
        {"2 + 5 ± =", "-3", ""},
        {"5 ± ±", "5", ""},
        {"pi", "3.14159265358979324", ""},
        {"Inv pi", "6.28318530717958648", ""},
        {"2 + 3 CE", "0", " 2 +"},
        {"2 + 3 C", "0", ""},
        {"5 MS C MR + 1 =", "6", ""},
        {"2 + 5 MS + 1 =", "8", ""},  // storing keeps the typed number in the sum
        {"3 M+ 4 M+ MR", "7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TCadCal eng;
        RecordingHost h;
        TCalcModel m(eng, h);
        std::istringstream in(c.keys);
        std::string k;
        while (in >> k) m.press(keyNames().at(k));
        EXPECT_EQ(m.st_input, c.entry);
        EXPECT_EQ(m.st_title, c.title);
        EXPECT_TRUE(h.restarts.empty());
    }
}

TEST_F(Calc, EqualAddsANotepadLineAndCopiesTheResult) {
    keys("2 + 3 =");
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0], " 2 + 3 = 5");
    EXPECT_EQ(host.clipboard, "5");
    keys("= 9 sqrt =");  // a repeat adds no line; a function line has no pending operator
    ASSERT_EQ(host.notes.size(), 2u);
    EXPECT_EQ(host.notes[1], " sqrt(9) = 3");
    EXPECT_EQ(model.note(), host.notes);
}

TEST_F(Calc, NotepadLineKeepsTheRightOperandOfEveryOperator) {
    struct Case {
        const char* keys;
        const char* line;
    };
    const Case cases[] = {
        {"2 + 3 =", " 2 + 3 = 5"},          {"2 ^ 1 0 =", " 2 ^ 10 = 1024"},
        {"8 yroot 3 =", " 8 yroot 3 = 2"},  {"7 mod 3 =", " 7 mod 3 = 1"},
        {"2 * 3 ^ 2 =", " 2 * 3 ^ 2 = 18"}, {"2 * ( 3 + 4 ) =", " 2 *( 3 + 4) = 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TCadCal eng;
        RecordingHost h;
        TCalcModel m(eng, h);
        std::istringstream in(c.keys);
        std::string k;
        while (in >> k) m.press(keyNames().at(k));
        ASSERT_EQ(h.notes.size(), 1u);
        EXPECT_EQ(h.notes[0], c.line);
    }
}

TEST_F(Calc, RepeatedDivisionByZeroShowsAMessageBox) {
    keys("6 / 2 = 0 1/x");  // the failed reciprocal leaves "/ 0" as the last operation
    EXPECT_EQ(model.st_input, kErrDivZero);
    keys("=");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], std::string(kDivCaption) + "|" + kErrDivZero);
    EXPECT_EQ(model.current_val, 3);
}

// The calculator's engine outlives its windows: a window closed after the next one opened must
// not take the error texts away from it.
TEST(CalcEngineShared, ANewerModelKeepsTheErrorTextsWhenAnOlderOneGoes) {
    TCadCal eng;
    RecordingHost h1, h2;
    auto older = std::make_unique<TCalcModel>(eng, h1);
    TCalcModel newer(eng, h2);
    older.reset();
    for (CalcKey k : {CalcKey::D1, CalcKey::Div, CalcKey::D0, CalcKey::Equal}) newer.press(k);
    EXPECT_EQ(newer.st_input, kErrDivZero);
}

TEST_F(Calc, MemoryMarks) {
    keys("5 MS");
    EXPECT_EQ(model.memMark(), "M");
    keys("5 M-");
    EXPECT_EQ(model.memMark(), "");  // a memory of 0 is cleared
    keys("MR");
    EXPECT_EQ(model.st_input, "5");  // MR without a memory does nothing
    keys("7 MS MC");
    EXPECT_EQ(model.memMark(), "");
    keys("0 MS");
    EXPECT_EQ(model.memMark(), "");  // not on "0"
}

TEST_F(Calc, OverflowRestartsTheCalculator) {
    keys("2 0 0 0 n!");
    ASSERT_EQ(host.restarts.size(), 1u);
    EXPECT_EQ(host.restarts[0], kRestartText);
    EXPECT_TRUE(model.closed());
    keys("1 + 1 =");  // a closed calculator takes no more keys
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(Calc, NestingBeyondTheLimitRestartsAtTheNextError) {
    keys("9");
    for (int i = 0; i < 10; ++i) keys("sqrt");
    keys("=");  // ten nested calls: fails silently
    EXPECT_TRUE(host.restarts.empty());
    EXPECT_TRUE(engine.bOverflow);
    keys("C 1 / 0 =");
    EXPECT_EQ(host.restarts.size(), 1u);
    EXPECT_FALSE(engine.bOverflow);
}

TEST_F(Calc, StatisticsPage) {
    keys("stat");
    EXPECT_EQ(model.caption(), kCaptionStat);
    keys("2 Add 4 Add 4 Add 4 Add 5 Add 5 Add 7 Add 9 Add");
    EXPECT_EQ(model.countLabel(), "计数=8");
    struct Case {
        const char* key;
        const char* value;
    };
    const Case results[] = {{"sum", "40"},    {"mean", "5"},    {"sdev", "2"},
                            {"sumsq", "232"}, {"meansq", "29"}, {"sdev1", "2.1380899352994"}};
    for (const Case& r : results) {
        keys(r.key);
        EXPECT_EQ(model.edt1, r.value) << r.key;
    }
    EXPECT_EQ(host.notes.front(), "Σx = 40");
    keys("C");
    EXPECT_EQ(model.edt1, "0");
    EXPECT_EQ(model.countLabel(), "计数=8");  // C keeps the list and its count
    keys("CAD sdev");
    EXPECT_EQ(model.edt1, kStatHint);
    keys("5 Add");  // digits are ignored while the hint shows
    EXPECT_EQ(model.countLabel(), "计数=0");
    keys("C 5 Add sdev1");
    EXPECT_EQ(model.edt1, kStatHint);  // one value has no sample deviation
    keys("calc");
    EXPECT_EQ(model.caption(), kCaptionCalc);
}

TEST_F(Calc, StatisticsEntryBox) {
    keys("stat");
    struct Case {
        const char* keys;
        const char* box;
    };
    const Case cases[] = {
        {"1 2 . 5", "12.5"}, {"1 2 <-", "1"},  {"5 <-", "0"},     {"5 ±", "-5"},
        {"5 ± <-", "0"},     {"5 Add 7", "7"}, {"5 Add .", "0."}, {"2 MS Add MR", "2"},
    };
    for (const Case& c : cases) {
        keys("CAD C");
        keys(c.keys);
        EXPECT_EQ(model.edt1, c.box) << c.keys;
    }
}

TEST_F(Calc, TypedKeysFollowThePage) {
    for (char c : std::string("12+3\r")) model.pressChar(c);
    EXPECT_EQ(model.st_input, "15");
    model.press(CalcKey::ToStatistics);
    for (char c : std::string("2\r4 6\r")) model.pressChar(c);
    EXPECT_EQ(model.countLabel(), "计数=3");
}

TEST_F(Calc, StartPageFollowsCalculatorType) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"2", false}, {"3", true}, {"5", true}, {"", true}};
    for (auto [type, keypad] : cases) {
        model.SetCalculatorType(type);
        EXPECT_EQ(model.in_cal_mode, keypad) << type;
    }
}

TEST(CalcFormat, ResultTexts) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    struct Case {
        long double v;
        bool e;
        const char* text;
    };
    const Case cases[] = {
        {5, false, "5"},
        {-5, false, "-5"},
        {2.00000000000001L, false, "2"},  // within 1e-11 of an integer
        {0.5L, false, "0.5"},
        {1.0L / 3, false, "0.333333333333333333"},
        {2.0L / 3, false, "0.666666666666666667"},
        {1234.1L, false, "1234.1"},  // no digits below the type's precision
        {0.1L + 0.2L, false, "0.3"},
        {-0.25L, false, "-0.25"},
        {1e-20L, false, "1e-020"},  // too small for 18 decimals: its digits in exponent form
        {1e-12L, false, "0.000000000001"},
        {-3e-15L, false, "-0.000000000000003"},
        {0.99999999999999L, false, "1"},  // within 1e-11 of 1 relative to the value
        {0, false, "0"},
        {1e30L, false, "1000000000000000000000000000000"},
        {inf, false, kOverflowText},
        {-inf, false, kOverflowText},
        {nan, false, "                 NAN"},
        {1.5L, true, "1.5e+000"},
        {1, true, "1e+000"},
        {-0.00025L, true, "-2.5e-004"},
        {1e300L, true, "1e+300"},
        {inf, true, "                 INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_result(c.v, c.e), c.text) << c.text;
    EXPECT_EQ(format_general15(5), "5");
    EXPECT_EQ(format_general15(2.0 / 3), "0.666666666666667");
    EXPECT_EQ(format_general15(1.5e20), "1.5E20");
    EXPECT_EQ(clear_last_zero("2.500"), "2.5");
    EXPECT_EQ(clear_last_zero("3.0"), "3");
    EXPECT_EQ(clear_last_zero("100"), "100");
    EXPECT_EQ(entry_to_number(" 2e+5 "), 200000.0L);
    EXPECT_FALSE(entry_to_number(kErrDivZero));
    EXPECT_FALSE(entry_to_number(""));
}

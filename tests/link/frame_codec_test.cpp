// The frame text: golden encodings, the decoder's error codes and splitting rule, and the
// encode-then-decode property over random dictionaries.
#include <gtest/gtest.h>

#include <clocale>
#include <random>

#include "base/clock.h"
#include "link/core/comm_frame.h"

using namespace qx;

namespace {

// 22:30:00 on 12 December 2026.
constexpr TDateTime kWorkedExampleTime = 46368.9375;

// Add returns false for an item it does not take, and that result is dropped here, so give each
// list distinct keys or the expected value will silently lack an item.
TFrameDictionary dict(std::initializer_list<std::pair<std::string, std::string>> items) {
    TFrameDictionary d;
    for (const auto& [k, v] : items) d.Add(k, v);
    return d;
}

// With no data the encoder writes one blank as field 7 and counts it, hence length 1. Decoding
// does not give back an empty dictionary: the blank is an item without a key, so it gets its index
// "0" and an empty value.
TEST(FrameCodec, WorkedExampleTimeRequest) {
    int err = -1;
    auto f = TCommFrameHelper::EncodeFrame(509, 0, 7, kWorkedExampleTime, nullptr, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(f->Get_Data(), "B>7> 46368.93750>509>0>1> >E");
    EXPECT_EQ(Utf16Length(f->Get_Data()), 28);
    EXPECT_EQ(f->Get_DataLength(), 1);
    EXPECT_TRUE(f->Get_IsValidFrame());

    auto back = TCommFrameHelper::DecodeFrame(f->Get_Data(), err);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Get_SEQ(), 7);
    EXPECT_EQ(back->Get_Cmd(), 509);
    // The time survives exactly because 0.9375 needs only four decimals and the frame carries
    // five; a time with more digits would come back rounded.
    EXPECT_DOUBLE_EQ(back->Get_FrameTime(), kWorkedExampleTime);
    EXPECT_EQ(back->Get_DataValues(), dict({{"0", ""}}));
}

// Field 6 counts UTF-16 units of the escaped data, not bytes: "HintMsg:a&gtb" is 8 + 5 = 13, and
// "k:" with one character beyond the BMP is 2 + 2 = 4.
TEST(FrameCodec, GoldenEncodings) {
    struct Case {
        int cmd, oldCmd, seq;
        TFrameDictionary data;
        std::string want;
    } cases[] = {
        {513, 0, 1, dict({{"stuno", "604927318552"}}), "B>1> 46368.93750>513>0>18>stuno:604927318552>E"},
        // ">" goes out as "&gt"; the length counts the escaped text.
        {306, 0, 2, dict({{"HintMsg", "a>b"}}), "B>2> 46368.93750>306>0>13>HintMsg:a&gtb>E"},
        // Chinese text counts one unit a character, a character beyond the BMP two.
        {306, 0, 3, dict({{"HintMsg", "设为单机作答"}}), "B>3> 46368.93750>306>0>14>HintMsg:设为单机作答>E"},
        {1, 0, 4, dict({{"k", "\xF0\x9F\x98\x80"}}), "B>4> 46368.93750>1>0>4>k:\xF0\x9F\x98\x80>E"},
        {111, 511, 200, dict({{"state", "1"}, {"x", ""}}), "B>200> 46368.93750>111>511>10>state:1;x:>E"},
    };
    for (const auto& c : cases) {
        TCommFrame f;
        EXPECT_EQ(TCommFrameHelper::EncodeFrame(&f, c.cmd, c.oldCmd, c.seq, kWorkedExampleTime, &c.data), 0);
        EXPECT_EQ(f.Get_Data(), c.want);
        int err = -1;
        // Decoding the literal text rather than the encoder's output keeps the two directions
        // independent, so matching mistakes in both cannot cancel out.
        auto back = TCommFrameHelper::DecodeFrame(c.want, err);
        ASSERT_TRUE(back) << c.want << " err " << err;
        EXPECT_EQ(back->Get_DataValues(), c.data) << c.want;
        EXPECT_EQ(back->Get_OldCmd(), c.oldCmd);
    }
}

TEST(FrameCodec, TimeFieldIgnoresTheProcessLocale) {
    // A locale with a decimal comma must not change the frame.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The copy is needed because a later setlocale call may overwrite the string that the returned
    // pointer refers to.
    std::string saved = old ? old : "C";
    // An uninstalled locale makes setlocale return null and change nothing, so a second one with a
    // decimal comma is tried.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    int err;
    auto f = TCommFrameHelper::EncodeFrame(509, 0, 7, kWorkedExampleTime, nullptr, err);
    // The locale belongs to the whole process, so it is put back before the checks and the tests
    // that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(f->Get_Data(), "B>7> 46368.93750>509>0>1> >E");
    EXPECT_EQ(FormatFrameTime(46368.9375, 0), "46368.93750");
}

// Code 1 means the pieces, marks or numbers cannot be read, 2 that field 6 disagrees with the
// data, 3 that two items share a key. The data "a:b" has 3 units, so a stated 2 or 4 gives code 2.
// In "1:x;y" the stated 5 is right, but "y" has no key and takes its index 1, which meets the
// explicit "1": code 3. A new case for code 3 therefore needs a correct length.
TEST(FrameDecode, ErrorCodesAndSplitting) {
    struct Case {
        const char* name;
        std::string text;
        int want;  // 0: valid
        TFrameDictionary data;
    } cases[] = {
        {"valid", "B>7> 46368.93750>509>0>1> >E", 0, dict({{"0", ""}})},
        {"blanks around fields 1-6 and 8", " B > 7 >46368.9>509> 0 >1> > E ", 0, dict({{"0", ""}})},
        {"extra fields after E", "B>1>0>5>0>3>a:b>E>junk>more", 0, dict({{"a", "b"}})},
        {"empty pieces dropped", ">>B>1>0>5>0>3>a:b>>E>", 0, dict({{"a", "b"}})},
        {"seven pieces", "B>1>0>5>0>3>a:b", 1, {}},
        {"wrong start mark", "X>1>0>5>0>3>a:b>E", 1, {}},
        {"wrong end mark", "B>1>0>5>0>3>a:b>F", 1, {}},
        {"SEQ not a number", "B>x>0>5>0>3>a:b>E", 1, {}},
        {"time not a number", "B>1>t>5>0>3>a:b>E", 1, {}},
        {"length not a number", "B>1>0>5>0>L>a:b>E", 1, {}},
        {"hexadecimal command ($)", "B>1>0>$132>0>3>a:b>E", 1, {}},
        {"hexadecimal command (0x)", "B>1>0>0x132>0>3>a:b>E", 1, {}},
        {"hexadecimal SEQ", "B>$1>0>5>0>3>a:b>E", 1, {}},
        {"hexadecimal old command", "B>1>0>5>0x0>3>a:b>E", 1, {}},
        {"hexadecimal length", "B>1>0>5>0>$3>a:b>E", 1, {}},
        // The frame time is a date: a number beyond 0001-01-01 .. 9999-12-31 is no frame time.
        {"frame time past every date", "B>1>1e308>5>0>3>a:b>E", 1, {}},
        {"frame time before every date", "B>1>-1e300>5>0>3>a:b>E", 1, {}},
        {"frame time in the year 10000", "B>1>2958466>5>0>3>a:b>E", 1, {}},
        {"frame time on the last date", "B>1>2958465.5>5>0>3>a:b>E", 0, dict({{"a", "b"}})},
        {"signed decimal numbers", "B>+1>0>-5>0>3>a:b>E", 0, dict({{"a", "b"}})},
        {"length one short", "B>1>0>5>0>2>a:b>E", 2, {}},
        {"length one long", "B>1>0>5>0>4>a:b>E", 2, {}},
        {"blanks inside field 7 count", "B>1>0>5>0>3> a:b>E", 2, {}},
        {"repeated key", "B>1>0>5>0>7>a:1;a:2>E", 3, {}},
        {"index key meets explicit key", "B>1>0>5>0>5>1:x;y>E", 3, {}},
        {"value after ';' keyed by index", "B>1>0>5>0>5>a:x;y>E", 0, dict({{"a", "x"}, {"1", "y"}})},
        {"':' first keys by index", "B>1>0>5>0>2>:v>E", 0, dict({{"0", "v"}})},
        {"':' in a value is harmless", "B>1>0>5>0>7>t:12:30>E", 0, dict({{"t", "12:30"}})},
        {"quoted ';' stays one item", "B>1>0>5>0>7>a:'x;y'>E", 0, dict({{"a", "'x;y'"}})},
        {"quoted CR stays", "B>1>0>5>0>7>a:\"x\ry\">E", 0, dict({{"a", "\"x\ry\""}})},
        {"unmatched quote swallows the rest", "B>1>0>5>0>4>a:'x>E", 1, {}},
        {"CR in a value cuts field 7", "B>1>0>5>0>5>a:x\ry>E", 1, {}},
        {"CR ending a value", "B>1>0>5>0>4>a:x\r>E", 2, {}},
        {"reading stops at NUL", std::string("B>1>0>5>0>3>a:b>E") + '\0' + "junk", 0, dict({{"a", "b"}})},
        {"NUL before the end mark", std::string("B>1>0>5>0>3>a:b") + '\0' + ">E", 1, {}},
        {"&gt decodes to >", "B>1>0>5>0>6>a:x&gt>E", 0, dict({{"a", "x>"}})},
        {"blanks next to ':' stay", "B>1>0>5>0>6>k : v >E", 0, dict({{"k ", " v"}})},
    };
    for (const auto& c : cases) {
        TCommFrame f;
        // No case expects -1, so a decoder that forgot to set the code would fail here, on valid
        // frames too.
        int err = -1;
        const bool ok = f.Decode(c.text, err);
        EXPECT_EQ(err, c.want) << c.name;
        EXPECT_EQ(ok, c.want == 0) << c.name;
        EXPECT_EQ(f.Get_IsValidFrame(), c.want == 0) << c.name;
        if (c.want == 0) {
            EXPECT_EQ(f.Get_DataValues(), c.data) << c.name;
            // A valid frame keeps the text exactly as received, including blanks, fields after the
            // end mark and bytes behind a NUL; it is not encoded afresh.
            EXPECT_EQ(f.Get_Data(), c.text) << c.name;
        } else {
            EXPECT_EQ(f.Get_Data(), "") << c.name;
            // The static helper must agree with the member function: where Decode returns false,
            // it returns no frame.
            EXPECT_FALSE(TCommFrameHelper::DecodeFrame(c.text, err)) << c.name;
        }
    }
}

// The numbers are stored before the length is compared: "a:b" has 3 units against a stated 99, so
// decoding ends with code 2 while SEQ, command and the stated length remain readable. A caller
// must go by the result, not by filled fields.
TEST(FrameDecode, NumbersParsedBeforeAFailureStay) {
    TCommFrame f;
    int err;
    EXPECT_FALSE(f.Decode("B>9>1.5>305>0>99>a:b>E", err));
    EXPECT_EQ(err, 2);
    EXPECT_EQ(f.Get_SEQ(), 9);
    EXPECT_EQ(f.Get_Cmd(), 305);
    EXPECT_EQ(f.Get_DataLength(), 99);
}

TEST(FrameObject, SettersInvalidateOnlyOnChangeAndInitKeepsTheDestination) {
    TCommFrame f;
    f.Set_SourceAddress("10.0.0.9");
    f.Set_SourcePort(9771);
    TFrameDictionary d = dict({{"a", "1"}});
    TCommFrameHelper::EncodeFrame(&f, 501, 0, 3, kWorkedExampleTime, &d);
    // Both setters repeat the values just encoded, so the frame has to stay valid; only a
    // differing value may drop it.
    f.Set_Cmd(501);
    f.Set_SEQ(3);
    EXPECT_TRUE(f.Get_IsValidFrame());
    f.Get_DataValues().AddOrSetValue("b", "2");  // data changes do not invalidate
    // The time does change here, yet unlike the command below it leaves the frame valid.
    f.Set_FrameTime(1.0);
    EXPECT_TRUE(f.Get_IsValidFrame());
    // Going from 501 to 502 drops the encoded text together with the valid flag, so the frame
    // cannot be sent with the old command until EnCode has run again.
    f.Set_Cmd(502);
    EXPECT_FALSE(f.Get_IsValidFrame());
    EXPECT_EQ(f.Get_Data(), "");
    int err;
    f.EnCode(err);
    EXPECT_TRUE(f.Get_IsValidFrame());
    EXPECT_NE(f.Get_Data().find(">502>"), std::string::npos);
    f.Set_StartCH("X");  // marks set through setters are overwritten by EnCode
    f.EnCode(err);
    EXPECT_EQ(f.Get_Data().substr(0, 2), "B>");
    // Data and command are cleared, but the address and port set at the top remain, so one frame
    // object can be reused for the same peer.
    f.InitFrame();
    EXPECT_EQ(f.Get_SourceAddress(), "10.0.0.9");
    EXPECT_EQ(f.Get_SourcePort(), 9771);
    EXPECT_EQ(f.Get_DataValues().Count(), 0u);
    EXPECT_EQ(f.Get_Cmd(), 0);
}

TEST(FrameHelpers, BuildersWithoutAFrameAndFromDataText) {
    // Without a frame to fill, the builders report 1 instead of dereferencing the null pointer.
    EXPECT_EQ(TCommFrameHelper::EncodeFrame(nullptr, 1, 0, 1, kWorkedExampleTime, nullptr), 1);
    EXPECT_EQ(TCommFrameHelper::EncodeFrameEx(nullptr, 1, 0, 1, kWorkedExampleTime, "a:b"), 1);
    TCommFrame f;
    EXPECT_EQ(TCommFrameHelper::EncodeFrameEx(&f, 305, 0, 4, kWorkedExampleTime, "a:1;b:2"), 0);
    EXPECT_EQ(f.Get_DataValues(), dict({{"a", "1"}, {"b", "2"}}));
    // The previous call left a valid frame with command 305. The repeated key must wipe that too,
    // not just report 1, or a caller ignoring the result would send the earlier frame.
    EXPECT_EQ(TCommFrameHelper::EncodeFrameEx(&f, 305, 0, 4, kWorkedExampleTime, "a:1;a:2"), 1);
    EXPECT_FALSE(f.Get_IsValidFrame());
    EXPECT_EQ(f.Get_Cmd(), 0);
    int err;
    EXPECT_TRUE(TCommFrameHelper::EncodeFrameEx(1, 0, 1, kWorkedExampleTime, "x:y", err));
    // This overload makes its own frame, so failure shows as an empty result rather than a code in
    // the return value.
    EXPECT_FALSE(TCommFrameHelper::EncodeFrameEx(1, 0, 1, kWorkedExampleTime, "x:y;x:z", err));
    // A later item with the same key replaces the earlier one.
    TFrameDictionary d = dict({{"a", "1"}});
    TCommFrameHelper::EncodeFrame(&f, 1, 0, 1, kWorkedExampleTime, &d);
    EXPECT_EQ(f.Get_DataValues().Value("a"), "1");
}

// The checker returns an empty text for an item that survives the trip. "a;b" under "k" would
// arrive as k = "a" and 1 = "b", key "k:x" with "v" as k = "x:v", and "a&gtb" as "a>b". The
// encoder does not refuse such items, so callers have to ask the checker first.
TEST(FrameRoundTrip, ProblemsNamedForWhatWouldArriveChanged) {
    struct Case {
        std::string key, value;
        bool ok;
    } cases[] = {
        {"pwd", "abc", true},
        {"HintMsg", "a>b:c", true},
        {"k", " leading blank", true},
        {"k", "a;b", false},
        {"k", "it's", false},
        {"k", "say \"x\"", false},
        {"k", "a\rb", false},
        {"k", "a\nb", false},
        {"k", "a&gtb", false},
        {"k", "trailing ", false},
        {"k:x", "v", false},
        {" k", "v", false},
        {"", "v", false},
        {"k", std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameItemRoundTripProblem(c.key, c.value).empty(), c.ok) << c.key << "=" << c.value;
        // Whatever the checker passes must come back unchanged (it may flag a harmless pair
        // of quotes: quotes change the splitting of what follows).
        TFrameDictionary d;
        d.Add(c.key, c.value);
        TCommFrame f;
        TCommFrameHelper::EncodeFrame(&f, 1, 0, 1, kWorkedExampleTime, &d);
        int err;
        auto back = TCommFrameHelper::DecodeFrame(f.Get_Data(), err);
        // A failed decode yields no frame, so that is tested before the dictionaries are compared.
        const bool same = back && back->Get_DataValues() == d;
        // The check runs one way only: a passed item must come back equal, while a flagged one may
        // or may not.
        if (c.ok) {
            EXPECT_TRUE(same) << c.key << "=" << c.value;
        }
    }
}

TEST(FrameRoundTrip, RandomDictionariesComeBackWhenTheCheckerPassesThem) {
    // The fixed seed, and plain remainders instead of a library distribution, give the same
    // dictionaries on every run and platform, so a failing round can be repeated.
    std::mt19937 rng(20261212);
    // Plain, separator-like and awkward pieces, Chinese and a character beyond the BMP.
    const std::vector<std::string> alphabet = {"a",
                                               "Z",
                                               "0",
                                               "9",
                                               " ",
                                               ":",
                                               ";",
                                               ">",
                                               "&",
                                               "g",
                                               "t",
                                               "'",
                                               "\"",
                                               "\r",
                                               "\n",
                                               "\t",
                                               "考",
                                               "生",
                                               "\xF0\x9F\x98\x80",
                                               "&gt",
                                               "=",
                                               "_"};
    // The limit counts pieces, not bytes, and is included: text(6) joins 0 to 6 pieces, so empty
    // keys occur, and "&", "g" and "t" can meet to form an escape.
    auto text = [&](int maxLen) {
        std::string s;
        const int n = static_cast<int>(rng() % static_cast<unsigned>(maxLen + 1));
        for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    int clean = 0;
    for (int round = 0; round < 3000; ++round) {
        TFrameDictionary d;
        bool allClean = true;
        const int items = static_cast<int>(rng() % 6);
        for (int i = 0; i < items; ++i) {
            const std::string k = text(6), v = text(10);
            // A key drawn twice is not added, so its pair must not influence allClean either; the
            // frame never contains it.
            if (!d.Add(k, v)) continue;
            if (!FrameItemRoundTripProblem(k, v).empty()) allClean = false;
        }
        TCommFrame f;
        // Commands run through 300 to 399 and SEQ through 0 to 255: round 299 sends command 399
        // with SEQ 43.
        TCommFrameHelper::EncodeFrame(&f, 300 + round % 100, 0, round % 256, kWorkedExampleTime, &d);
        int err = -1;
        auto back = TCommFrameHelper::DecodeFrame(f.Get_Data(), err);
        // The skip comes after decoding on purpose of coverage: flagged dictionaries still pass
        // through encoder and decoder, but no particular result is demanded of them.
        if (!allClean) continue;
        ++clean;
        ASSERT_TRUE(back) << f.Get_Data() << " err " << err;
        // An empty dictionary is sent as a single blank and so returns as key "0" with an empty
        // value, the one accepted difference.
        if (d.empty()) EXPECT_EQ(back->Get_DataValues(), dict({{"0", ""}}));
        else EXPECT_EQ(back->Get_DataValues(), d) << f.Get_Data();
        EXPECT_EQ(back->Get_SEQ(), round % 256);
    }
    EXPECT_GT(clean, 300);  // the property was exercised, not skipped
}

}  // namespace

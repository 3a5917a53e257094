// The main window's rules without a window: time arithmetic of the first and next subject, the
// summary grid, tile and panel geometry, the entry rules of a part, the lists, the password
// compare and the hint window's path rule.
#include "session/mainwin/main_form_rules.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qx::mainwin {
namespace {

// Each row hands InitTimes a copy of its input and checks the four fields it rewrites. In the rows
// whose DelTime starts at 0 the result is 60, the sum of the three G_ amounts 10 + 20 + 30 that mk
// sets. The two rows with KSMode 1 come in with DelTime 5 and keep it.
TEST(MainInitTimes, FirstSubjectTakesTheAgreedDeductionOff) {
    struct Case {
        const char* name;
        TMainInitTimes in;
        int left, left1, recordAgree, del;
    };
    // Builds an input from the six values that differ between rows. The three G_ amounts are fixed
    // and unequal, so a DelTime of 60 can be reached only by adding all three.
    auto mk = [](int left, int left1, int recAgree, int del, int ksMode, int winAgree) {
        TMainInitTimes t;
        t.LeftTime = left;
        t.LeftTime1 = left1;
        t.RecordAgreeDelTime = recAgree;
        t.DelTime = del;
        t.KSMode = ksMode;
        t.WindowAgreeDelTime = winAgree;
        t.G_ResetDelTime = 10;
        t.G_LateDelTime = 20;
        t.G_AgreeDelTime = 30;
        return t;
    };
    // The window deduction comes off both clocks: 5400 - 600 = 4800, and on a resume 3000 - 200 =
    // 2800 with 1200 - 200 = 1000. A LeftTime1 of 0 is not reduced but takes LeftTime after the
    // deduction, hence 2800 in the last row. A record deduction of 900 is cut to the 300 seconds
    // there are, and a deduction as large as the time leaves 0.
    const Case cases[] = {
        {"plain start", mk(5400, 0, 0, 0, 0, 0), 5400, 5400, 0, 60},
        {"agreed deduction", mk(5400, 0, 0, 0, 0, 600), 4800, 4800, 0, 60},
        {"record deduction capped", mk(300, 0, 900, 0, 0, 0), 300, 300, 300, 60},
        {"deduction eats the time", mk(300, 0, 0, 0, 0, 300), 0, 0, 0, 60},
        {"resume keeps LeftTime1", mk(3000, 1200, 0, 5, 1, 200), 2800, 1000, 0, 5},
        {"resume with LeftTime1 0", mk(3000, 0, 0, 5, 1, 200), 2800, 2800, 0, 5},
    };
    for (const Case& c : cases) {
        // InitTimes works in place, so the constant row is copied first.
        TMainInitTimes t = c.in;
        InitTimes(t);
        EXPECT_EQ(t.LeftTime, c.left) << c.name;
        EXPECT_EQ(t.LeftTime1, c.left1) << c.name;
        EXPECT_EQ(t.RecordAgreeDelTime, c.recordAgree) << c.name;
        EXPECT_EQ(t.DelTime, c.del) << c.name;
    }
}

// For the next subject LeftTime is taken as it stands and LeftTime1 set equal to it. The six
// deduction fields go to 0, so nothing from the subject before is taken off the new time.
TEST(MainInitTimes, NextSubjectClearsEveryDeduction) {
    TMainInitTimes t;
    t.LeftTime = 1800;
    t.WindowAgreeDelTime = t.RecordAgreeDelTime = t.DelTime = 60;
    t.G_ResetDelTime = t.G_LateDelTime = t.G_AgreeDelTime = 5;
    Init2Times(t);
    EXPECT_EQ(t.LeftTime, 1800);
    EXPECT_EQ(t.LeftTime1, 1800);
    EXPECT_EQ(t.WindowAgreeDelTime + t.RecordAgreeDelTime + t.DelTime, 0);
    EXPECT_EQ(t.G_ResetDelTime + t.G_LateDelTime + t.G_AgreeDelTime, 0);

    TMainInitTimes over;
    // A negative time is raised to 0 in both clocks instead of being copied into LeftTime1 as -5.
    over.LeftTime = -5;
    Init2Times(over);
    EXPECT_EQ(over.LeftTime, 0);
    EXPECT_EQ(over.LeftTime1, 0);
}

TEST(MainFormText, TimesAndTileCaptions) {
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5.
    EXPECT_EQ(FormatHMS(3725), "01:02:05");
    EXPECT_EQ(FormatHMS(0), "00:00:00");
    EXPECT_EQ(FormatHMS(-3), "00:00:00");
    // Two digits are a minimum for the hours, not a limit: 100 hours are written in full and do
    // not wrap at a day.
    EXPECT_EQ(FormatHMS(100 * 3600), "100:00:00");
    // The argument counts from 0 and the caption from 1, padded to two digits, so index 99 is the
    // first here to need three.
    EXPECT_EQ(TileCaption(0), "01");
    EXPECT_EQ(TileCaption(8), "09");
    EXPECT_EQ(TileCaption(99), "100");
    // Outer spaces are dropped before the quotation marks go on, while the space inside stays.
    // With the second argument true the text is also cut at that inner space, which leaves the
    // part's title without its description.
    EXPECT_EQ(GetLeftPart("  一、单项选择题 说明 "), "“一、单项选择题 说明”");
    EXPECT_EQ(GetLeftPart("一、单项选择题 说明", true), "“一、单项选择题”");
}

TEST(SumView, RowsSizesColoursAndClicks) {
    // The cells follow the grid's columns: number, title, count, minutes with their unit, status.
    // A part that is not done has an empty status cell, not a missing one, so index 4 can be read
    // in either case.
    EXPECT_EQ(SumViewRow(2, "二、多项选择题", 2, 20, true),
              (std::vector<std::string>{"2", "二、多项选择题", "2", "20分钟", "已作答"}));
    EXPECT_EQ(SumViewRow(1, "一", 3, 0, false)[4], "");
    EXPECT_EQ(SumViewWidth(), 640);
    EXPECT_EQ(SumViewHeight(7), 240);
    // Row 0 is the header and has its own colour; below it rows 1 and 2 differ, which gives the
    // stripes.
    EXPECT_EQ(SumViewBackground(0), 0x2591E8u);
    EXPECT_EQ(SumViewBackground(1), 0xEFEFEFu);
    EXPECT_EQ(SumViewBackground(2), 0xFFFFFFu);
    EXPECT_EQ(SumViewTextColour(0, ""), 0xFFFFFFu);
    // The status text is trimmed before it is tested, so a cell of spaces gets the same colour as
    // an empty one would.
    EXPECT_EQ(SumViewTextColour(3, " 已作答 "), 0x333333u);
    EXPECT_EQ(SumViewTextColour(3, "  "), 0x000000u);
    struct Click {
        int row, col, rows, part;
    };
    // Row r in column 1 stands for part r - 1, so row 3 gives part 2. The row count includes the
    // header: with 4 rows the last valid row is 3, and row 4 gives -1 like the header and the
    // other columns.
    for (const Click& c : {Click{1, 1, 4, 0}, Click{3, 1, 4, 2}, Click{0, 1, 4, -1}, Click{2, 0, 4, -1},
                           Click{2, 4, 4, -1}, Click{4, 1, 4, -1}})
        EXPECT_EQ(SumViewClickPart(c.row, c.col, c.rows), c.part) << c.row << "," << c.col;
    // The font shrinks one point at a time while the text does not fit, not below 7.
    EXPECT_EQ(SumViewFontSize([](int pt) { return pt <= 12; }), 12);
    // A text that fits at no size must still end the search, which stops at 7.
    EXPECT_EQ(SumViewFontSize([](int) { return false; }), 7);
}

TEST(SumView, ScrollsAPanelIntoView) {
    // The arguments are the scroll position, the panel's top relative to the view, the panel's
    // height and the view's height. A top of -30 needs two steps of 20, so 100 becomes 60.
    EXPECT_EQ(ScrollPanelIntoView(100, -30, 107, 400), 60);  // above: up in steps of 20
    EXPECT_EQ(ScrollPanelIntoView(10, -30, 107, 400), 0);    // not below 0
    // The panel ends at 350 + 107 = 457, which is 57 below the view of 400; three steps of 20
    // cover that.
    EXPECT_EQ(ScrollPanelIntoView(0, 350, 107, 400), 60);    // below: down until it fits
    EXPECT_EQ(ScrollPanelIntoView(40, 100, 107, 400), 40);   // in view: unchanged
}

TEST(Board, TileAndPanelGeometry) {
    EXPECT_EQ(TilePosition(0).left, 12);
    EXPECT_EQ(TilePosition(0).top, 35);
    // Tiles lie five to a row, so index 11 is column 1 of row 2: left 12 + 37 = 49, top 35 + 2 *
    // 36 = 107.
    EXPECT_EQ(TilePosition(11).left, 49);
    EXPECT_EQ(TilePosition(11).top, 107);
    EXPECT_EQ(TilePosition(11, true, 200).left, 120);
    EXPECT_EQ(TilePosition(249).top, 49 * 36 + 35);
    // The height is 40, plus 31 for each row begun and 5 more for each row that is full. Six tiles
    // make two rows, one of them full: 40 + 62 + 5 = 107; ten fill both: 40 + 62 + 10 = 112.
    for (auto [n, h] :
         {std::pair{0, 40}, {1, 71}, {5, 76}, {6, 107}, {10, 112}, {250, 31 * 50 + 5 * 50 + 40}})
        EXPECT_EQ(PanelExpandedHeight(n), h) << n;
    // A title of 300 gets a panel 8 wider than itself; for 150 the minimum of 200 holds.
    EXPECT_EQ(PanelWidthForTitle(150), 200);
    EXPECT_EQ(PanelWidthForTitle(300), 308);
    // The first flag outranks the second: with both set the picture is 2, not 1.
    EXPECT_EQ(TilePicture(true, true), 2);
    EXPECT_EQ(TilePicture(false, true), 1);
    EXPECT_EQ(TilePicture(false, false), 0);
    // The first and the third flag lead to the same highlight colour, each by itself. The second
    // overrides both, as the last of these checks shows with all three set.
    EXPECT_EQ(PanelTitleColour(true, false, false), 0x0FA0FFu);
    EXPECT_EQ(PanelTitleColour(false, false, false), 0x003E82u);
    EXPECT_EQ(PanelTitleColour(false, false, true), 0x0FA0FFu);
    EXPECT_EQ(PanelTitleColour(true, true, true), 0xA0A0A0u);
}

// The starting point for the entry rules: three timed parts, the first one current, the second one
// asked for. Each test changes just the fields its rule looks at and leaves the others at these
// values or at the defaults of TIsCanInInput.
class IsCanInTest : public ::testing::Test {
protected:
    IsCanInTest() {
        // Without the time limit per part a locked part can be entered, as the first test shows,
        // so the refusals below would not come up.
        in.g_GpTimeLimited = true;
        in.parts.resize(3);
        in.parts[0].title = "一、单项选择题";
        in.parts[1].title = "二、操作题";
        in.parts[2].title = "三、综合题";
        in.m_nCurrGroupIndex = 0;
        in.target = 1;
    }
    TIsCanInInput in;
};

TEST_F(IsCanInTest, FreeAnsweringAlwaysEnters) {
    in.g_GpTimeLimited = false;
    in.parts[1].GpLocked = true;
    EXPECT_TRUE(IsCanIn(in).allowed);
    // QuestionTimeWay "1" brings the lock back into force although g_GpTimeLimited is still false.
    in.QuestionTimeWay = "1";
    EXPECT_FALSE(IsCanIn(in).allowed);
}

// The first attempt after a break is refused without a word and the result asks the caller to
// clear the break flag. The test clears it by hand, and the second attempt on the same locked part
// gets the message.
TEST_F(IsCanInTest, LockedPartAfterABreakIsRefusedSilentlyOnce) {
    in.parts[1].GpLocked = true;
    in.G_bLastGroupIdOnBreak = true;
    TIsCanInResult r = IsCanIn(in);
    EXPECT_FALSE(r.allowed);
    EXPECT_TRUE(r.clearBreakFlag);
    EXPECT_EQ(r.message, "");
    in.G_bLastGroupIdOnBreak = false;
    r = IsCanIn(in);
    EXPECT_FALSE(r.allowed);
    EXPECT_EQ(r.message, "“二、操作题”已经作答，不能返回");
    EXPECT_TRUE(r.waitForMessage);
    // With the exam clock stopped the message for the locked part is left out.
    in.examClockRunning = false;
    EXPECT_EQ(IsCanIn(in).message, "");
}

TEST_F(IsCanInTest, MinimumTimeInTheCurrentPart) {
    // The time used is the maximum less the time left: 30 - 25 = 5 minutes, short of the 10
    // required. At 20 minutes left exactly 10 are used and the move is allowed, so the limit is
    // inclusive.
    in.parts[0].ExamTimeMin = "10";
    in.parts[0].ExamTimeMax = "30";
    in.g_GpCurrentLeftTime = 25 * 60;  // 5 minutes used
    TIsCanInResult r = IsCanIn(in);
    EXPECT_FALSE(r.allowed);
    EXPECT_EQ(r.message, "“一、单项选择题”至少需要作答 10 分钟，才能进入其它部分！");
    EXPECT_FALSE(r.waitForMessage);
    in.g_GpCurrentLeftTime = 20 * 60;  // 10 used
    EXPECT_TRUE(IsCanIn(in).allowed);
    in.g_GpCurrentLeftTime = 25 * 60;
    // An empty minimum means that there is none, even with just 5 minutes used.
    in.parts[0].ExamTimeMin = "";
    EXPECT_TRUE(IsCanIn(in).allowed);
    in.parts[0].ExamTimeMin = "10";
    // An automatic run is not held back by a minimum it has not reached.
    in.bAutoExam = true;
    EXPECT_TRUE(IsCanIn(in).allowed);
}

// With bCheck set and a next part fixed, another target is refused, and the message names both the
// part asked for and the part that will follow.
TEST_F(IsCanInTest, ForcedOrderAndWorkedExample) {
    in.bCheck = true;
    in.nextGroupIndex = 2;
    TIsCanInResult r = IsCanIn(in);
    EXPECT_FALSE(r.allowed);
    EXPECT_EQ(r.message, "不能进入“二、操作题”部分，当前部分作答完毕后将自动进入“三、综合题”部分。");

    // The target is now the fixed next part, so it may be entered. Its example is asked for while
    // it has one, has a time for it and has not shown it yet.
    in.nextGroupIndex = 1;
    in.parts[1].SampleTime = 120;
    in.parts[1].HasSample = true;
    r = IsCanIn(in);
    EXPECT_TRUE(r.allowed);
    EXPECT_TRUE(r.needShowSample);
    in.parts[1].SampleShowed = true;
    EXPECT_FALSE(IsCanIn(in).needShowSample);
    // An index of -1 fixes no next part, so the order rule lets the target through. The example is
    // again not shown yet, but with a SampleTime of 0 it is not asked for.
    in.nextGroupIndex = -1;
    in.parts[1].SampleShowed = false;
    in.parts[1].SampleTime = 0;
    r = IsCanIn(in);
    EXPECT_TRUE(r.allowed);
    EXPECT_FALSE(r.needShowSample);
    // The current part itself is always allowed.
    in.target = 0;
    // The fixed next part is 2 and the target is 0, which the order rule would refuse were it not
    // the current part.
    in.nextGroupIndex = 2;
    EXPECT_TRUE(IsCanIn(in).allowed);
}

TEST(Lists, NavigationButtonsAndPositions) {
    struct Nav {
        int n, k;
        bool prio, next;
    };
    // The first number is the count, the second the position counted from 1. A list of one
    // question disables both buttons.
    for (const Nav& c :
         {Nav{1, 1, false, false}, Nav{5, 1, false, true}, Nav{5, 5, true, false}, Nav{5, 3, true, true}}) {
        const TNavButtons b = NavButtons(c.n, c.k);
        EXPECT_EQ(b.prioEnabled, c.prio) << c.n << "/" << c.k;
        EXPECT_EQ(b.nextEnabled, c.next) << c.n << "/" << c.k;
    }
    // With the flag set the button sits 22 lower, at 57 instead of 35, and its left edge is
    // unchanged.
    EXPECT_EQ(PaperCheckButtonPos(8, true).left, 25);
    EXPECT_EQ(PaperCheckButtonPos(8, true).top, 57);
    EXPECT_EQ(PaperCheckButtonPos(8, false).left, 25);
    EXPECT_EQ(PaperCheckButtonPos(8, false).top, 35);
    // Index 11 is column 1 of row 2 in rows of five. Without the flag the left edge is 1 * 27 + 5
    // = 32, and the flag adds 3; the top is 2 * 30 + 5 = 65.
    EXPECT_EQ(QuestionListButtonPos(11, true).left, 35);
    EXPECT_EQ(QuestionListButtonPos(11, true).top, 65);
    EXPECT_EQ(QuestionListButtonPos(11, false).left, 32);
}

// The result holds the unanswered questions, but Index is the position in the whole list, counted
// from 1: "c" is 3 although it is the second entry returned.
TEST(Lists, PaperCheckCountsEveryQuestionOfItsList) {
    int total = 0;
    const auto r = CheckResults({{"a", false}, {"b", true}, {"c", false}}, &total);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Index, 1);
    EXPECT_EQ(r[1].Index, 3);
    EXPECT_EQ(r[1].questionId, "c");
    EXPECT_EQ(total, 3);
    // The total is overwritten by each call, not added to: 3 becomes 1. It is also set when the
    // result is empty.
    EXPECT_TRUE(CheckResults({{"a", true}}, &total).empty());
    EXPECT_EQ(total, 1);
}

TEST(Password, DefaultAndCaseOfAsciiLettersOnly) {
    // A password that is set wins; an empty one stands for the default handed in as the second
    // argument.
    EXPECT_EQ(EffectivePassword("", "mwzq"), "mwzq");
    EXPECT_EQ(EffectivePassword("", "site2026"), "site2026");
    EXPECT_EQ(EffectivePassword("Abc", "mwzq"), "Abc");
    struct Case {
        const char *typed, *pwd;
        bool ok;
    };
    // Upper and lower case are equal for A to Z alone, so the letter after the Chinese characters
    // may differ in case but "Ä" and "ä" do not match. A shorter, a longer or an empty entry is
    // refused.
    for (const Case& c : {Case{"MWZQ", "mwzq", true}, Case{"mWzQ", "mwzq", true}, Case{"mwz", "mwzq", false},
                          Case{"mwzqq", "mwzq", false}, Case{"", "mwzq", false}, Case{"监考A", "监考a", true},
                          Case{"Ä", "ä", false}})
        EXPECT_EQ(PasswordMatches(c.typed, c.pwd), c.ok) << c.typed;
    // The two leading spaces belong to the caption. A type without a caption gives an empty text.
    EXPECT_EQ(CallTypeCaption(1), "  监考员单机收卷");
    EXPECT_EQ(CallTypeCaption(4), "  监考员密码");
    EXPECT_EQ(CallTypeCaption(5), "");
}

// The command is a list of arguments, not a line for a shell. The caller's text is trimmed at its
// ends and stays one argument, with its inner spaces and semicolon as plain characters.
TEST(Password, CollectionToolStartsByAbsolutePathWithArguments) {
    EXPECT_EQ(CollectToolArgv("/opt/qvtm", "  2026 0001; rm -rf / "),
              (std::vector<std::string>{"/opt/qvtm/Quendra", "CallByExamStudent", "2026 0001; rm -rf /"}));
}

TEST(HintPath, FolderOfTheCurrentOperationQuestion) {
    test::ScratchDir d;
    std::filesystem::create_directories(d / "stu/0001");
    TExamineeFolder f;
    f.isVirtual = true;
    f.VirtualDisk = "E";
    f.realRoot = d / "stu/0001/";
    // Type 7 puts the folder under Colligate, type 5 directly under the root. The label is what
    // the examinee reads, with the virtual drive letter and backslashes; the folder is the real
    // path to open.
    THintPath p = OpeHintPath(f, "Q9", 7);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.label, "E:\\Colligate\\Q9");
    EXPECT_EQ(p.folder, d / "stu/0001/Colligate/Q9");
    p = OpeHintPath(f, "5001", 5);
    EXPECT_EQ(p.label, "E:\\5001");
    // Without a virtual disk the label is the real path itself.
    f.isVirtual = false;
    EXPECT_EQ(OpeHintPath(f, "5001", 5).label, d / "stu/0001/5001");

    // No current question, or an id that would lead elsewhere: nothing to show or open.
    for (const char* bad : {"0", "", "..", "../0002", "a/b", "/etc"})
        EXPECT_FALSE(OpeHintPath(f, bad, 5).valid) << bad;
    // A link inside the examinee folder that points out of it is refused too.
    std::filesystem::create_symlink("/tmp", d / "stu/0001/link");
    EXPECT_FALSE(OpeHintPath(f, "link", 5).valid);
    // The dots are resolved before the paths are compared, so a detour that ends inside counts as
    // inside.
    EXPECT_TRUE(PathInside(d / "stu/0001/", d / "stu/0001/x/../y"));
    // The root's text is a prefix of this path, yet the folder is a different one: whole path
    // components have to agree.
    EXPECT_FALSE(PathInside(d / "stu/0001/", d / "stu/00010"));
}

TEST(HintPath, WindowKeptOnScreen) {
    // The furthest position at which the window still fits is 1366 - 350 = 1016 and 768 - 348 =
    // 420. Negative positions are raised to 0.
    const TTilePos p = KeepInsideScreen(1200, 700, 350, 348, 1366, 768);
    EXPECT_EQ(p.left, 1016);
    EXPECT_EQ(p.top, 420);
    const TTilePos q = KeepInsideScreen(-20, -5, 350, 348, 1366, 768);
    EXPECT_EQ(q.left, 0);
    EXPECT_EQ(q.top, 0);
}

TEST(WorkedExample, CaptionAndCountdown) {
    EXPECT_EQ(SampleCaption("五、操作题", 4, true, 120), "请阅读五、操作题说明，阅读倒计时：00:02:00");
    // Without a title the part is named by its number, one more than its index, and without a
    // countdown the time is left off.
    EXPECT_EQ(SampleCaption("", 4, false, 0), "请阅读第5部分说明");
    // The second argument caps the first before one second is taken off: 120 against 30 gives 30 -
    // 1 = 29. A countdown at 0 stays there and does not go negative.
    EXPECT_EQ(SampleTick(120, 120), 119);
    EXPECT_EQ(SampleTick(120, 30), 29);  // never longer than the part's own time
    EXPECT_EQ(SampleTick(0, 30), 0);
}

}  // namespace
}  // namespace qx::mainwin

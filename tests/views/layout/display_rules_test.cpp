// The plain rules under the question views: word counts, editor key rules, zoom, captions,
// blank places, panel sizes, part ends and the pen-message batch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "model/exam/question.h"
#include "views/editors/key_rules.h"
#include "views/editors/word_count.h"
#include "views/layout/display_rules.h"
#include "views/support/sample_paper.h"

namespace {

using namespace qx;

TEST(WordCount, CountsEnglishWordsAndChineseCharacters) {
    struct Case {
        std::vector<std::string> lines;
        int en, cn;
    } cases[] = {
        {{"abc 中文 de,f"}, 2, 2},
        {{""}, 0, 0},
        {{"  a   b  "}, 2, 0},
        {{"a-b\tc"}, 1, 0},            // punctuation and tabs belong to the word
        {{"one", "two three"}, 3, 0},  // a line end ends a word
        {{"中文abc"}, 1, 2},
        {{"a、b"}, 1, 0},  // full-width punctuation of lead byte 0xA1 joins the letters
        {{"a，b"}, 2, 1},  // other full-width marks are characters of their own
    };
    for (const auto& c : cases) {
        int en = -1, cn = -1;
        EXPECT_EQ(QX_CalcWordQty(c.lines, en, cn), c.en + c.cn) << c.lines[0];
        EXPECT_EQ(en, c.en) << c.lines[0];
        EXPECT_EQ(cn, c.cn) << c.lines[0];
    }
    int en = 0, cn = 0;
    EXPECT_EQ(QX_CalcWordQty2({"a、b"}, en, cn), 3);  // here the mark is a Chinese character
    EXPECT_EQ(WordCountCaption(0), "已输入0个单词 ");
}

TEST(EditorKeyRules, EachEditorKindTakesItsKeys) {
    struct Case {
        TEditorRule rule;
        bool insert, ctrlC, ctrlV, enter, paste;
    } cases[] = {
        {TEditorRule::WrittenAnswer, true, false, false, false, true},
        {TEditorRule::Blank, true, true, true, true, false},
        {TEditorRule::BlankShowType2, true, false, false, true, true},
        {TEditorRule::GroupPair, true, false, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyDownSwallowed(c.rule, VK_INSERT, false), c.insert);
        EXPECT_EQ(KeyDownSwallowed(c.rule, VK_C, true), c.ctrlC);
        EXPECT_EQ(KeyDownSwallowed(c.rule, VK_V, true), c.ctrlV);
        EXPECT_EQ(KeyDownSwallowed(c.rule, VK_RETURN, false), c.enter);
        EXPECT_EQ(PasteAllowed(c.rule), c.paste);
        EXPECT_FALSE(KeyDownSwallowed(c.rule, VK_C, false));  // a plain "c" is typing
    }
    TKeySettings noCopy;
    noCopy.allowCopyPaste = false;
    EXPECT_TRUE(KeyDownSwallowed(TEditorRule::WrittenAnswer, VK_V, true, noCopy));
    EXPECT_FALSE(PasteAllowed(TEditorRule::WrittenAnswer, noCopy));
    EXPECT_TRUE(KeyPressSwallowed(3));
    EXPECT_TRUE(KeyPressSwallowed(22));
    EXPECT_FALSE(KeyPressSwallowed(U'-'));
}

TEST(Zoom, StepsWithinZeroToTwiceTheStep) {
    int zoom = 0, zoom0 = -1;
    EXPECT_FALSE(QX_ZoomStep(zoom, zoom0, 2, zmOut));
    EXPECT_EQ(zoom, 0);
    EXPECT_TRUE(QX_ZoomStep(zoom, zoom0, 2, zmIn));
    EXPECT_TRUE(QX_ZoomStep(zoom, zoom0, 2, zmIn));
    EXPECT_EQ(zoom, 4);
    EXPECT_FALSE(QX_ZoomStep(zoom, zoom0, 2, zmIn));
    EXPECT_EQ(zoom0, 4);
    zoom = 9;  // a view may set it directly; applying clamps it
    EXPECT_TRUE(QX_ZoomStep(zoom, zoom0, 2, zmNone));
    EXPECT_EQ(zoom, 4);

    TStyleZoom s{10, 100};
    s = ZoomStyle(s, 2);
    EXPECT_EQ(s.size, 12);
    EXPECT_EQ(s.charScale, 102);
    s = ZoomStyle(s, 0);
    EXPECT_EQ(s.size, 10);
    EXPECT_EQ(s.charScale, 100);

    EXPECT_EQ(QX_ChoiceHeight(6), 24);
    EXPECT_EQ(QX_ChoiceHeight(9), 26);
    EXPECT_EQ(QX_ChoiceHeight(4), 22);
}

TEST(Captions, TilesBlanksAndHeadings) {
    EXPECT_EQ(SubQuestionTileCaption(8), "09");
    EXPECT_EQ(SubQuestionTileCaption(9), "10");
    EXPECT_EQ(SubQuestionTileCaption(10), "11");
    EXPECT_EQ(FillBlankCaption(0, 2, 7), "(3)");
    EXPECT_EQ(FillBlankCaption(2, 0, 2), "2.错误");
    EXPECT_EQ(FillBlankCaption(2, 1, 2), "  正确");
    EXPECT_EQ(FillBlankCaption(2, 1, 18), "   正确");                              // pair 10: one more space
    EXPECT_EQ(FillBlankCaption(2, 1, 198), "    正确");                            // pair 100: two more
    EXPECT_EQ(WholeSubQuestionHeading(3, 1, 2.5, true), "【3】（第1小题  3分）");  // "%1.0f" of 2.5
    EXPECT_EQ(WholeSubQuestionHeading(3, 1, 2.5, false), "【3】");
}

TEST(BlankPlaces, ColumnsRowsAndRightToLeft) {
    // Three blanks in two columns: 0 and 1 share the first row, 2 starts one 35 lower.
    const TBlankPlace p0 = FillBlankPlace(0, 2, 1000, 40, 35, false);
    const TBlankPlace p1 = FillBlankPlace(1, 2, 1000, 40, 35, false);
    const TBlankPlace p2 = FillBlankPlace(2, 2, 1000, 40, 35, false);
    EXPECT_EQ(p0.top, 10);
    EXPECT_EQ(p1.top, 10);
    EXPECT_EQ(p2.top, 45);
    EXPECT_EQ(p0.labelLeft, 40);
    EXPECT_EQ(p1.labelLeft, 400 + 40 + 40);
    EXPECT_EQ(p0.editLeft, 80);
    EXPECT_EQ(p0.editWidth, 400 - 40 - 2);
    const TBlankPlace r0 = FillBlankPlace(0, 1, 1000, 40, 35, true);
    EXPECT_EQ(r0.editLeft + r0.editWidth, r0.labelLeft);  // the edit stands left of its caption
}

TEST(PanelSizes, WrittenAndPenPanels) {
    EXPECT_EQ(WrittenPanelHeight(300, 100), 400);
    EXPECT_EQ(WrittenPanelHeight(1000, 100), 850);
    EXPECT_EQ(PenPanelWidth(1900), 1024);
    EXPECT_EQ(PenPanelHeight(1024), 630);
    EXPECT_EQ(ScrollUpParagraphs(400), 10);
}

TEST(PartEnds, FirstAndLastQuestionsOfTheSamplePaper) {
    auto& s = qxtest::Sample();
    const TPaper& paper = *s.paper;
    bool lastGroup = true;
    ASSERT_NE(s.ByFlowId(0), nullptr);
    EXPECT_TRUE(IsFirstQuestInGroup(paper, *s.ByFlowId(0)));
    EXPECT_FALSE(IsLastQuestionInGroup(paper, *s.ByFlowId(0), lastGroup));
    EXPECT_FALSE(lastGroup);
    EXPECT_FALSE(IsFirstQuestInGroup(paper, *s.ByFlowId(1)));
    // The paper's last question closes the last part.
    int last = 0;
    while (s.ByFlowId(last + 1)) ++last;
    EXPECT_TRUE(IsLastQuestionInGroup(paper, *s.ByFlowId(last), lastGroup));
    EXPECT_TRUE(lastGroup);
}

}  // namespace

// The whole-paper view's texts: sub-item headings for every exam language id, the Arabic
// ordinals through the rich-text layer, and the full-score title.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "richtext/qt/rtf_text_document.h"
#include "views/whole/whole_headings.h"

namespace {

using qx::QX_GenCompQuestionOrderIDString;

// Checks heading and title text as plain values, and passes only the Arabic ordinals on to a
// document. One table of cases runs through a single loop that also demands a plain, non-RTF
// result, so Arabic items 1 to 3 have a test of their own, which loads the returned RTF and
// inspects its first block. Another test feeds the built-in language strings to the same heading
// function.
struct HeadingCase {
    int language;
    int k;
    const char* level;
    const char* cstring;
    const char* expected;  // plain text; nullptr for the Arabic RTF ordinals
};

TEST(WholeHeadings, EveryLanguageIdGivesItsHeading) {
    const HeadingCase cases[] = {
        {0, 1, "", "1", "（一）"},
        {0, 10, "", "1", "（十）"},
        {0, 11, "", "1", "（十一）"},
        {0, 20, "", "1", "（二十）"},
        {0, 21, "", "1", "（21）"},
        {1, 1, "", "1", "Passage One"},
        {1, 12, "", "1", "Passage Twelve"},
        {1, 20, "", "1", "Passage Twenty"},
        {1, 21, "", "1", "Passage 21"},
        {2, 3, "", "1", "文章3"},
        {3, 1, "一级", "1", "Message 1"},
        {3, 7, "", "1", "Message 7"},
        {3, 1, "二级", "1", "Premier paragraphe"},
        {3, 5, "二级", "1", "Cinquième paragraphe"},
        {3, 6, "二级", "1", "Paragraphe 6"},
        {4, 4, "", "1", "Passage 4"},
        {5, 2, "", "1", "Отрывок 2"},
        {6, 2, "", "", "Text 2"},
        {7, 3, "", "", "Diálogo 3"},
        {8, 2, "", "", "（二）"},
        {15, 1, "", "", "（一）"},
        {9, 2, "", "1x", "（二）"},
        // Switched off: an id outside the table, or a language row whose cstring is not "1...".
        {16, 1, "", "", ""},
        {-1, 1, "", "", ""},
        {6, 2, "", "0", ""},
        {7, 1, "", "0", ""},
        {0, 1, "", "2", ""},
    };
    for (const HeadingCase& c : cases) {
        // The level is not part of the trace, so the two language 3 rows with k = 1 both show as
        // 3/1/1; the differing text tells them apart.
        SCOPED_TRACE(std::to_string(c.language) + "/" + std::to_string(c.k) + "/" + c.cstring);
        // The item number goes before the language here, the reverse of the field order in the
        // table.
        const auto h = QX_GenCompQuestionOrderIDString(c.k, c.language, c.level, c.cstring);
        EXPECT_EQ(h.text, c.expected);
        EXPECT_FALSE(h.rtf);
    }
}

TEST(WholeHeadings, TheBuiltInLanguageTableSwitchesGermanAndSpanishOff) {
    for (int id = 0; id <= 15; ++id) {
        SCOPED_TRACE(id);
        const auto h = QX_GenCompQuestionOrderIDString(1, id, "", qx::QX_BuiltInLanguageCString(id));
        // Comparing the two booleans checks both directions: id 6 must give an empty text, and id
        // 5 must not.
        EXPECT_EQ(h.text.empty(), id == 6 || id == 7);
    }
}

TEST(WholeHeadings, ArabicOrdinalsAreRightToLeftRichTextInCodePage1256) {
    static int argc = 1;
    static char name[] = "whole_headings_test";
    static char* argv[] = {name, nullptr};
    // QGuiApplication keeps references to argc and argv, so these are static like the application
    // itself; it must exist before the document works with fonts.
    static QGuiApplication app(argc, argv);
    const char* words[] = {"الأول:", "الثاني:", "الثالث:"};
    const int sizes[] = {15, 15, 14};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const auto h = QX_GenCompQuestionOrderIDString(k, 4, "", "1");
        ASSERT_TRUE(h.rtf);
        QTextDocument doc;
        ASSERT_TRUE(qx::rtf::LoadRtf(h.text, &doc));
        EXPECT_EQ(doc.toPlainText().trimmed().toStdString(), words[k - 1]);
        const QTextBlock b = doc.begin();
        EXPECT_TRUE(b.blockFormat().alignment() & Qt::AlignRight);
        EXPECT_EQ(b.textDirection(), Qt::RightToLeft);
        const QTextCharFormat f = b.begin().fragment().charFormat();
        EXPECT_TRUE(f.font().bold());
        // The cast drops any fraction, so 14.5 points would also pass as 14.
        EXPECT_EQ(static_cast<int>(f.fontPointSize()), sizes[k - 1]);
    }
}

// Whole totals print without decimals, while 92.5 keeps its fraction.
TEST(WholeHeadings, TitleCarriesTheTotalScore) {
    EXPECT_EQ(qx::QX_WholePaperTitle(100), "(  满分100分)");
    EXPECT_EQ(qx::QX_WholePaperTitle(92.5), "(  满分92.5分)");
    EXPECT_EQ(qx::QX_WholePaperTitle(0), "(  满分0分)");
}

}  // namespace

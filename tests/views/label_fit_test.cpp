#include "views/label_fit.h"

#include "theme/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include <vector>

#include <dlfcn.h>

// Font engines made: Qt asks fontconfig for the settings of each engine it makes, so the
// matches are counted by standing in for fontconfig's own function.
int& fontMatches() {
    static int matches = 0;
    return matches;
}

extern "C" void* FcFontMatch(void* config, void* pattern, void* result) {
    using TFontMatch = void* (*)(void*, void*, void*);
    static const auto next = reinterpret_cast<TFontMatch>(dlsym(RTLD_NEXT, "FcFontMatch"));
    ++fontMatches();
    return next(config, pattern, result);
}

namespace {

QApplication& labelFitApp() {
    static int argc = 1;
    static char name[] = "label_fit_test";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

int widthAt(const QLabel& l, int points) {
    QFont f = l.font();
    f.setPointSize(points);
    return QFontMetrics(f).horizontalAdvance(l.text());
}

TEST(LabelFit, ShrinksUntilTheTextFitsButNotBelowSeven) {
    labelFitApp();
    const QString text = QStringLiteral("考生作答端 系统版本：V3.7.0.0");
    struct Case {
        int start;
        int widthAtPoints;  // label width: the text's width at this size (0: far too narrow)
        int want;
    } cases[] = {{14, 14, 14}, {14, 11, 11}, {14, 0, 7}, {8, 0, 7}, {6, 0, 6}, {7, 0, 7}};
    for (const auto& c : cases) {
        QLabel label(text);
        QFont f = label.font();
        f.setPointSize(c.start);
        label.setFont(f);
        label.resize(c.widthAtPoints ? widthAt(label, c.widthAtPoints) : 5, 20);
        qx::QX_AdjustLabelFontSize(&label);
        EXPECT_EQ(label.font().pointSize(), c.want) << c.start << " " << c.widthAtPoints;
    }
    qx::QX_AdjustLabelFontSize(nullptr);  // no label, no effect
}

// Fitted again with the same text, width and font, a label takes the size it got before; any
// change is fitted anew.
TEST(LabelFit, AFitIsRememberedUntilTextWidthOrFontChange) {
    labelFitApp();
    QLabel label(QStringLiteral("2026年度专业技术人员职业资格考试"));
    QFont f = label.font();
    f.setPointSize(20);
    label.setFont(f);
    label.resize(widthAt(label, 12), 30);
    qx::QX_AdjustLabelFontSize(&label);
    EXPECT_EQ(label.font().pointSize(), 12);
    label.setFont(f);  // as a window that lays its header out again
    qx::QX_AdjustLabelFontSize(&label);
    EXPECT_EQ(label.font().pointSize(), 12);
    label.setFont(f);
    label.setText(QStringLiteral("英语"));
    qx::QX_AdjustLabelFontSize(&label);
    EXPECT_EQ(label.font().pointSize(), 20) << "a short text fits at the start size";
    label.setText(QStringLiteral("2026年度专业技术人员职业资格考试"));
    label.setFont(f);
    label.resize(widthAt(label, 10), 30);
    qx::QX_AdjustLabelFontSize(&label);
    EXPECT_EQ(label.font().pointSize(), 10);
    QFont bold = f;
    bold.setBold(true);
    label.setFont(bold);
    int want = 20;
    while (want >= 8 && widthAt(label, want) > label.width()) --want;
    qx::QX_AdjustLabelFontSize(&label);
    EXPECT_EQ(label.font().pointSize(), want);
}

// Fits the text in a label of each width (every 7 px, and each size's own width and a pixel
// either side of it) and expects the size stepping down one point at a time gives.
void expectStepwiseSizesForEveryWidth(const QFont& f, const QString& text) {
    const int start = f.pointSize();
    QLabel label(text);
    const int full = QFontMetrics(f).horizontalAdvance(text) + 40;
    std::vector<int> labelWidths;
    for (int w = 1; w <= full; w += 7) labelWidths.push_back(w);
    for (int points = 7; points <= start; ++points) {
        QFont at = f;
        at.setPointSize(points);
        const int exact = QFontMetrics(at).horizontalAdvance(text);
        labelWidths.insert(labelWidths.end(), {exact - 1, exact, exact + 1});
    }
    for (const int w : labelWidths) {
        label.setFont(f);
        label.resize(w, 30);
        int want = start;
        while (want >= 8 && widthAt(label, want) > w) --want;
        qx::QX_AdjustLabelFontSize(&label);
        ASSERT_EQ(label.font().pointSize(), want)
            << f.toString().toStdString() << " " << text.toStdString() << " width " << w;
    }
}

// The fit measures one size and scales it, but lands where stepping down one point at a time
// would, for every label width, for Han, Latin and mixed text, with a measurement from another
// start size or width to hand.
TEST(LabelFit, LandsWhereStepwiseShrinkingWouldForEveryWidth) {
    labelFitApp();
    for (const QString& text :
         {QStringLiteral("2026年度专业技术人员职业资格考试"), QStringLiteral("Practice exam, module 050"),
          QStringLiteral("英语 English 050")}) {
        for (const int start : {26, 20, 13, 9}) {
            QFont f = QLabel().font();
            f.setPointSize(start);
            f.setBold(start == 20);
            expectStepwiseSizesForEveryWidth(f, text);
        }
    }
}

// A title too wide for its label is measured at one size, the one it is then drawn at (or that
// and a neighbour where the width is too close to tell): each size measured makes a font engine
// and loads every glyph of the text, only to be thrown away.
TEST(LabelFit, ATooWideTitleIsMeasuredAtNoMoreThanTwoSizes) {
    labelFitApp();
    qx::InstallCjkFontSubstitutions();
    const char* titles[] = {"2027年度全国会计专业技术资格考试", "考试信息初始化中，请耐心等候……",
                            "Exam 2027: accounting, module 051"};
    int weight = 610;  // a weight of its own per case, so that no engine is there from before
    for (const char* title : titles) {
        for (const int width : {160, 333, 500}) {
            QLabel label(QString::fromUtf8(title));
            QFont f = qx::QX_Font(QStringLiteral("微软雅黑"), 26);
            f.setWeight(QFont::Weight(weight += 10));
            label.setFont(f);
            label.resize(width, 40);
            fontMatches() = 0;
            qx::QX_AdjustLabelFontSize(&label);
            EXPECT_GE(fontMatches(), 1) << "the stand-in counts";
            EXPECT_LE(fontMatches(), 2) << title << " in " << width << " px";
            EXPECT_LT(label.font().pointSize(), 26) << title << " in " << width << " px";
        }
    }
}

// The same for the fonts and texts the windows fit on the way to the first question, in the
// system's family names as the windows set them.
TEST(LabelFit, LandsWhereStepwiseShrinkingWouldForTheWindowsTexts) {
    labelFitApp();
    qx::InstallCjkFontSubstitutions();
    const struct {
        const char* family;
        int points;
        bool bold;
        const char* text;
    } cases[] = {
        {"微软雅黑", 26, true, "考试信息初始化中,请稍候...."},
        {"微软雅黑", 26, true, "2026年度专业技术人员职业资格考试"},
        {"微软雅黑", 22, true, "2026年度专业技术人员职业资格考试"},
        {"微软雅黑", 20, true, "2026年度专业技术人员职业资格考试"},
        {"微软雅黑", 13, false, "计算机应用基础"},
        {"微软雅黑", 12, false, "证件号码：592038471625930847"},
        {"黑体", 16, true, "倒计时: 00:00:09"},
        {"黑体", 16, true, "已开考，试卷加载完成"},
    };
    for (const auto& c : cases)
        expectStepwiseSizesForEveryWidth(qx::QX_Font(QString::fromUtf8(c.family), c.points, c.bold),
                                         QString::fromUtf8(c.text));
}

}  // namespace

namespace {

// A label fitted with a least size stops there, though the text does not fit.
TEST(LabelFit, StopsAtTheLeastSizeItIsGiven) {
    labelFitApp();
    QLabel label(QStringLiteral("2026年度专业技术人员职业资格考试"));
    QFont f = label.font();
    f.setPointSize(20);
    label.setFont(f);
    label.resize(widthAt(label, 14), 30);
    qx::QX_AdjustLabelFontSize(&label, 10);
    EXPECT_EQ(label.font().pointSize(), 14) << "room for 14 points";
    label.setFont(f);
    label.resize(widthAt(label, 7), 30);
    qx::QX_AdjustLabelFontSize(&label, 10);
    EXPECT_EQ(label.font().pointSize(), 10) << "too narrow for 10 points: it stays at 10";
}

// A line wider than the label is elided, the whole text in the tooltip, the accessible name the
// shortened text; with room again it shows whole and the tooltip goes. text() stays whole.
TEST(ElidedLabel, ElidesWhatDoesNotFitAndTellsTheWholeTextInTheTooltip) {
    labelFitApp();
    const QString title = QStringLiteral("2026年度专业技术人员职业资格考试");
    const QString state = QStringLiteral("连接异常,请联系监考员\n离线时间 00:00:05");
    struct Case {
        QString text;
        int width;  // 0: the text's own widest line
        bool elided;
    } cases[] = {{title, 0, false}, {title, 90, true}, {state, 0, false}, {state, 90, true}, {"", 10, false}};
    for (const Case& c : cases) {
        qx::TElidedLabel label;
        label.show();  // a hidden widget gets its resize events only when it shows
        QFont f = label.font();
        f.setPointSize(12);
        label.setFont(f);
        label.SetFullText(c.text);
        const QFontMetrics fm(label.font());
        int own = 0;
        for (const QString& line : c.text.split('\n')) own = std::max(own, fm.horizontalAdvance(line));
        label.resize(c.width ? c.width : own, 60);
        const std::string what = c.text.toStdString() + " in " + std::to_string(label.width());
        EXPECT_EQ(label.Elided(), c.elided) << what;
        EXPECT_EQ(label.text(), c.text) << what;
        EXPECT_EQ(label.accessibleName(), label.Shown()) << what;
        for (const QString& line : label.Shown().split('\n'))
            EXPECT_LE(fm.horizontalAdvance(line), label.width()) << what;
        if (c.elided) {
            EXPECT_TRUE(label.Shown().contains(QChar(0x2026))) << what;
            EXPECT_EQ(label.toolTip(), c.text) << what;
            label.resize(own, 60);
            EXPECT_FALSE(label.Elided()) << what << ", then widened";
            EXPECT_EQ(label.Shown(), c.text);
        }
        EXPECT_TRUE(label.toolTip().isEmpty()) << what;
    }
}

// A smaller font fits again what a larger one had to elide; a text set with setText is elided
// when the label paints.
TEST(ElidedLabel, AFontChangeOrAPlainSetTextElidesAgain) {
    labelFitApp();
    qx::TElidedLabel label(QStringLiteral("计算机应用基础"));
    label.show();
    QFont f = label.font();
    f.setPointSize(10);
    label.setFont(f);
    label.resize(QFontMetrics(f).horizontalAdvance(label.text()), 30);
    EXPECT_FALSE(label.Elided());
    f.setPointSize(16);
    label.setFont(f);
    EXPECT_TRUE(label.Elided());
    f.setPointSize(10);
    label.setFont(f);
    EXPECT_FALSE(label.Elided());
    label.setText(QStringLiteral("计算机应用基础与办公软件综合应用"));
    label.grab();
    EXPECT_TRUE(label.Elided());
    EXPECT_EQ(label.toolTip(), label.text());
}

}  // namespace

#include "views/label_fit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <gtest/gtest.h>

#include <vector>

namespace {

QApplication& app() {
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
    app();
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
    app();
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

// The fit measures one size and scales it, but lands where stepping down one point at a time
// would, for every label width (each size's own width and a pixel either side of it among them),
// for Han, Latin and mixed text, with a measurement from another start size or width to hand.
TEST(LabelFit, LandsWhereStepwiseShrinkingWouldForEveryWidth) {
    app();
    for (const QString& text :
         {QStringLiteral("2026年度专业技术人员职业资格考试"), QStringLiteral("Practice exam, module 050"),
          QStringLiteral("英语 English 050")}) {
        for (const int start : {26, 20, 13, 9}) {
            QLabel label(text);
            QFont f = label.font();
            f.setPointSize(start);
            f.setBold(start == 20);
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
                    << text.toStdString() << " start " << start << " width " << w;
            }
        }
    }
}

}  // namespace

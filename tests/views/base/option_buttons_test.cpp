// Option buttons share the size a caption and font ask for: each must still ask for exactly what a
// plain button of its kind would, whatever caption or font it has and after either changes.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "theme/theme.h"
#include "views/kinds/option_buttons.h"
#include "views/support/view_fixture.h"

namespace {

template <class Shared, class Plain>
void ExpectSameSizes(const char* kind) {
    struct Case {
        const char* caption;
        int points;
        bool bold;
    };
    const Case cases[] = {{"A.", 14, false},   {"B.", 14, false},   {"A.", 20, false}, {"A.", 14, true},
                          {"正确", 14, false}, {"错误", 14, false}, {"", 14, false},   {"A.", 14, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kind) + " " + c.caption + " " + std::to_string(c.points) +
                     (c.bold ? " bold" : ""));
        Shared shared(QString::fromUtf8(c.caption));
        Plain plain(QString::fromUtf8(c.caption));
        const QFont f = qx::QX_Font("宋体", c.points, c.bold);
        shared.setFont(f);
        plain.setFont(f);
        EXPECT_EQ(shared.sizeHint(), plain.sizeHint());
        EXPECT_EQ(shared.minimumSizeHint(), plain.minimumSizeHint());
        // A button whose caption or font changes asks again, not the size it had.
        shared.setText(shared.text() + "长长的说明");
        plain.setText(plain.text() + "长长的说明");
        EXPECT_EQ(shared.sizeHint(), plain.sizeHint());
        shared.setFont(qx::QX_Font("宋体", c.points + 6, c.bold));
        plain.setFont(qx::QX_Font("宋体", c.points + 6, c.bold));
        EXPECT_EQ(shared.sizeHint(), plain.sizeHint());
    }
}

TEST(OptionButtonsTest, AskForTheSizeOfAPlainButtonOfTheirKind) {
    qxtest::App();
    ExpectSameSizes<qx::TQXOptionRadio, QRadioButton>("option radio");
    ExpectSameSizes<qx::TQXRadioButton, QRadioButton>("cancellable radio");
    ExpectSameSizes<qx::TQXOptionCheck, QCheckBox>("check box");
}

TEST(OptionButtonsTest, AButtonWithAnIconIsMeasuredOnItsOwn) {
    qxtest::App();
    qx::TQXOptionRadio shared("A.");
    QRadioButton plain("A.");
    QPixmap pm(40, 40);
    pm.fill(Qt::red);
    shared.setIcon(QIcon(pm));
    plain.setIcon(QIcon(pm));
    shared.setIconSize(QSize(40, 40));
    plain.setIconSize(QSize(40, 40));
    EXPECT_EQ(shared.sizeHint(), plain.sizeHint());
    EXPECT_GT(shared.sizeHint().height(), qx::TQXOptionRadio("A.").sizeHint().height());
}

}  // namespace

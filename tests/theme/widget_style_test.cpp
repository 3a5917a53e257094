#include "theme/widget_style.h"
#include "theme/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>

#include <functional>

namespace {

QApplication& widgetStyleApp() {
    static int argc = 1;
    static char name[] = "widget_style_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down after main has returned crashes in its font caches.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

class WidgetStyle : public ::testing::Test {
protected:
    void SetUp() override { widgetStyleApp(); }
};

// Each form a colour value comes in, with the value that shows which byte is which and that the
// high byte never leaks into a channel.
TEST_F(WidgetStyle, ColourValuesConvertByTheirByteOrder) {
    using Convert = std::function<QColor(uint32_t)>;
    const Convert rgb = [](uint32_t v) { return qx::rgbToQColor(v); };
    const Convert bgr = [](uint32_t v) { return qx::bgrToQColor(v); };
    const Convert half = [](uint32_t v) { return qx::bgrToQColor(v, 128); };
    const Convert tcolor = [](uint32_t v) { return qx::TColorToQColor(v); };
    struct Case {
        const char* form;
        Convert convert;
        uint32_t value;
        QColor expected;
    } cases[] = {
        {"#rrggbb", rgb, 0x1D7DCA, QColor(0x1D, 0x7D, 0xCA)},
        {"#rrggbb", rgb, 0xFF000000u | 0x123456, QColor(0x12, 0x34, 0x56)},
        {"#rrggbb", rgb, 0, QColor(0, 0, 0)},
        {"bgr", bgr, 0x0000FF, QColor(255, 0, 0)},
        {"bgr", bgr, 0xFF0000, QColor(0, 0, 255)},
        {"bgr", bgr, 0x80000005u, QColor(5, 0, 0)},  // no system colours here
        {"bgr with alpha", half, 0x00FF00, QColor(0, 255, 0, 128)},
        {"TColor", tcolor, 13927200, QColor(0x20, 0x83, 0xD4)},
        {"TColor", tcolor, 0x6B4A1E, QColor(0x1E, 0x4A, 0x6B)},
        {"TColor", tcolor, 0xFFFFFF, QColor(Qt::white)},
        {"TColor system clWindow", tcolor, 0x80000005u, QApplication::palette().color(QPalette::Base)},
        {"TColor system clBtnFace", tcolor, 0x8000000Fu, QApplication::palette().color(QPalette::Button)},
    };
    for (const Case& c : cases) {
        const QColor got = c.convert(c.value);
        EXPECT_EQ(got, c.expected) << c.form << " " << std::hex << c.value << " -> "
                                   << got.name(QColor::HexArgb).toStdString();
    }
}

TEST_F(WidgetStyle, Utf8TextKeepsEveryCharacter) {
    EXPECT_EQ(qx::toQString("准考证号：A-1"), QStringLiteral(u"准考证号：A-1"));
    EXPECT_EQ(qx::toQString(std::string("a\0b", 3)).size(), 3);
    EXPECT_TRUE(qx::toQString("").isEmpty());
}

// The helpers change only the roles they name, so a window keeps the rest of its palette.
TEST_F(WidgetStyle, FillAndTextColourSetOnlyTheirRoles) {
    QWidget w;
    const QPalette before = w.palette();
    qx::fillBackground(&w, QColor(0xF4, 0xF8, 0xFB));
    EXPECT_TRUE(w.autoFillBackground());
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0xF4, 0xF8, 0xFB));
    qx::setTextColour(&w, Qt::red);
    EXPECT_EQ(w.palette().color(QPalette::WindowText), QColor(Qt::red));
    qx::setColour(&w, QPalette::Base, Qt::blue);
    EXPECT_EQ(w.palette().color(QPalette::Base), QColor(Qt::blue));
    for (QPalette::ColorRole role :
         {QPalette::Button, QPalette::ButtonText, QPalette::Text, QPalette::Highlight})
        EXPECT_EQ(w.palette().color(role), before.color(role)) << role;
}

TEST_F(WidgetStyle, LabelTakesItsFontColourAndAlignment) {
    QWidget parent;
    const QFont font = qx::QX_Font("微软雅黑", 16, true);
    QLabel* plain = qx::makeLabel(&parent, "准考证号:", font, qx::TColorToQColor(0x6B4A1E));
    EXPECT_EQ(plain->parent(), &parent);
    EXPECT_EQ(plain->text(), QStringLiteral(u"准考证号:"));
    EXPECT_EQ(plain->font(), font);
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), QColor(0x1E, 0x4A, 0x6B));
    EXPECT_EQ(plain->alignment(), QLabel().alignment());  // left as Qt makes it
    EXPECT_FALSE(plain->autoFillBackground());
    QLabel* centred = qx::makeLabel(&parent, "", font, Qt::white, Qt::AlignCenter);
    EXPECT_EQ(centred->alignment(), Qt::AlignCenter);
    EXPECT_EQ(centred->palette().color(QPalette::WindowText), QColor(Qt::white));
}

}  // namespace

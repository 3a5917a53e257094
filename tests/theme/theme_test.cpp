#include "theme/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "theme_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down after main has returned crashes in its font caches.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

class Theme : public ::testing::Test {
protected:
    void SetUp() override { app(); }
};

TEST_F(Theme, TColorIsBlueGreenRed) {
    struct Case {
        uint32_t tcolor;
        QColor rgb;
    } cases[] = {
        {0x0000FF, QColor(255, 0, 0)},
        {0xFF0000, QColor(0, 0, 255)},
        {13927200, QColor(0x20, 0x83, 0xD4)},
        {30975, QColor(0xFF, 0x78, 0x00)},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::TColorToQColor(c.tcolor), c.rgb) << c.tcolor;
}

// The interface is Chinese whatever the process locale: Qt's own standard buttons too.
TEST_F(Theme, StandardButtonsSpeakChinese) {
    ASSERT_TRUE(qx::InstallInterfaceTranslations())
        << "Qt's Chinese translations are not installed (scripts/deps.sh)";
    QMessageBox box;
    const std::pair<QMessageBox::StandardButton, const char*> cases[] = {{QMessageBox::Yes, "是"},
                                                                         {QMessageBox::No, "否"},
                                                                         {QMessageBox::Ok, "确定"},
                                                                         {QMessageBox::Cancel, "取消"}};
    for (const auto& [button, text] : cases) {
        box.setStandardButtons(button);
        ASSERT_NE(box.button(button), nullptr);
        EXPECT_EQ(box.button(button)->text().remove('&').remove(QRegularExpression(R"(\(.\))")),
                  QString::fromUtf8(text));
    }
}

TEST_F(Theme, CjkFontNamesResolveToAnInstalledCjkFont) {
    qx::InstallCjkFontSubstitutions();
    for (const char* name : {"宋体", "微软雅黑", "楷体_GB2312"}) {
        QLabel l(QString::fromUtf8("考生端"));
        l.setFont(qx::QX_Font(QString::fromUtf8(name), 12));
        const QString family = QFontInfo(l.font()).family();
        EXPECT_TRUE(family.contains("CJK") || family.contains("WenQuanYi") || family.contains("AR PL"))
            << name << " -> " << family.toStdString();
    }
}

TEST_F(Theme, SpeckledDigitsAreFixedPerDigitAndDistinct) {
    const QImage seven = qx::QX_SpeckledDigit(7).toImage();
    EXPECT_EQ(seven.size(), QSize(32, 25));
    EXPECT_EQ(seven, qx::QX_SpeckledDigit(7).toImage());
    EXPECT_NE(seven, qx::QX_SpeckledDigit(1).toImage());
    EXPECT_EQ(qx::QX_SpeckledDigit(12).toImage(), qx::QX_SpeckledDigit(9).toImage());  // clamped
}

}  // namespace

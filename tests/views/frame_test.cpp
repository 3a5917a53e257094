#include "views/frame/screenshot.h"
#include "views/frame/theme.h"
#include "views/frame/window_factory.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "frame_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down after main has returned crashes in its font caches.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override { app(); }
};

TEST_F(Frame, TColorIsBlueGreenRed) {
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

TEST_F(Frame, CjkFontNamesResolveToAnInstalledCjkFont) {
    qx::InstallCjkFontSubstitutions();
    for (const char* name : {"宋体", "微软雅黑", "楷体_GB2312"}) {
        QLabel l(QString::fromUtf8("考生端"));
        l.setFont(qx::QX_Font(QString::fromUtf8(name), 12));
        const QString family = QFontInfo(l.font()).family();
        EXPECT_TRUE(family.contains("CJK") || family.contains("WenQuanYi") || family.contains("AR PL"))
            << name << " -> " << family.toStdString();
    }
}

TEST_F(Frame, SpeckledDigitsAreFixedPerDigitAndDistinct) {
    const QImage seven = qx::QX_SpeckledDigit(7).toImage();
    EXPECT_EQ(seven.size(), QSize(32, 25));
    EXPECT_EQ(seven, qx::QX_SpeckledDigit(7).toImage());
    EXPECT_NE(seven, qx::QX_SpeckledDigit(1).toImage());
    EXPECT_EQ(qx::QX_SpeckledDigit(12).toImage(), qx::QX_SpeckledDigit(9).toImage());  // clamped
}

TEST_F(Frame, ScriptedFactoryAnswersPerKindAndRecordsTheChain) {
    qx::TScriptedWindowFactory f;
    f.results["login"] = {1, 2};
    f.defaultResult = 7;
    EXPECT_EQ(f.Exec("login", nullptr), 1);
    EXPECT_EQ(f.Exec("confirm", nullptr), 7);
    EXPECT_EQ(f.Exec("login", nullptr), 2);
    EXPECT_EQ(f.calls, QStringList({"login", "confirm", "login"}));

    qx::TWindowFactory real;
    EXPECT_EQ(real.Exec("unknown", nullptr), -1);
}

TEST_F(Frame, ScreenshotsAreSavedAtBothDesktopSizes) {
    QDialog d;
    d.resize(300, 200);
    const QStringList paths = qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "frame_probe", [&](QSize s) {
        d.move(qx::QX_CentreOn(s, d.size()));
        return QList<QWidget*>{&d};
    });
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(QImage(paths[1]).size(), QSize(1920, 1080));
}

}  // namespace

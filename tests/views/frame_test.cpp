/*
 * Checks a scripted window factory by its answers and call record, and the screenshot helper by
 * the images it writes. The fixture's SetUp makes the one QApplication on first use, since widgets
 * cannot exist without it. Later tests share that instance.
 */
#include "views/frame/screenshot.h"
#include "views/frame/window_factory.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QTimer>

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

TEST_F(Frame, ScriptedFactoryAnswersPerKindAndRecordsTheChain) {
    qx::TScriptedWindowFactory f;
    // Queued answers are used in order, so login gives 1 and then 2, while confirm has no queue
    // and gets the default 7.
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
    const QStringList paths =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "frame_probe", [&](QSize s) {
            d.move(qx::QX_CentreOn(s, d.size()));
            return QList<QWidget*>{&d};
        });
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(QImage(paths[1]).size(), QSize(1920, 1080));
}

}  // namespace

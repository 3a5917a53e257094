#include "views/frame/screenshot.h"
#include "views/frame/theme.h"
#include "views/frame/wait_until.h"
#include "views/frame/window_factory.h"
#include "views/frame/window_messages.h"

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

TEST_F(Frame, WaitUntilReturnsWhenThePredicateHoldsWhileEventsRun) {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    qx::FakeClock clock;
    EXPECT_TRUE(qx::waitUntil([&] { return fired; }, 1000, clock, 1));
}

TEST_F(Frame, WaitUntilTimesOutOnTheInjectedClock) {
    qx::FakeClock clock;
    int polls = 0;
    // The fake clock moves 100 ms per poll: 1000 ms pass after ten polls whatever the real time.
    const bool ok = qx::waitUntil([&] { ++polls; clock.Advance(100); return false; }, 1000, clock, 1);
    EXPECT_FALSE(ok);
    EXPECT_GE(polls, 10);
    EXPECT_LE(polls, 12);
}

TEST_F(Frame, HandlersThatWaitAgainStopAtTheDepthLimit) {
    qx::FakeClock clock;
    bool done = false;
    int deepest = 0;
    // Each handler queues the next one and then waits, as a re-entered handler would.
    std::function<void()> handler = [&] {
        deepest = std::max(deepest, qx::waitDepth());
        if (done) return;
        QTimer::singleShot(0, handler);
        if (!qx::waitUntil([&] { return done; }, 60000, clock, 1) && qx::waitDepth() == qx::kMaxWaitDepth)
            done = true;  // refused at the limit without waiting
    };
    QTimer::singleShot(0, handler);
    EXPECT_TRUE(qx::waitUntil([&] { return done; }, 60000, clock, 1));
    EXPECT_EQ(deepest, qx::kMaxWaitDepth);
    EXPECT_EQ(qx::waitDepth(), 0);
}

class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (auto m = qx::asQxMessage(e)) {
            got.push_back({m->msg(), m->wParam(), m->lParam()});
            return true;
        }
        return QObject::event(e);
    }
    std::vector<std::array<int64_t, 3>> got;
};

TEST_F(Frame, PostedMessagesArriveInOrderWithTheirParameters) {
    Receiver r;
    EXPECT_TRUE(qx::QX_PostMessage(&r, qx::WM_QX_AddTime, 1, 1));
    EXPECT_TRUE(qx::QX_PostMessage(&r, qx::WM_HandPaper_QZ));
    EXPECT_TRUE(r.got.empty());  // posting never delivers at once
    QApplication::processEvents();
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[0], (std::array<int64_t, 3>{1127, 1, 1}));
    EXPECT_EQ(r.got[1], (std::array<int64_t, 3>{1129, 0, 0}));
    EXPECT_FALSE(qx::QX_PostMessage(nullptr, qx::WM_COMM, 1));
}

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

/*
 * Drives the pen pad widget in a running Qt application, with strokes from a replayed journal,
 * from a pen on a thread of its own and from tablet events on the drawing surface. Strokes pass
 * through the pad into its model and on to the data file, after which strokeSaved is emitted. That
 * happens while events are processed, so the tests wait on a condition instead of checking
 * straight after writing. The fixture gives each test a directory of its own and resets the last
 * pen page. Buttons and labels are found by object name, so renaming them breaks these tests.
 */
#include "views/pen/pen_pad.h"

#include "appcore/wait_until.h"
#include "base/durable_file.h"
#include "model/support/recording_log.h"
#include "views/frame/screenshot.h"
#include "views/support/tablet_pen.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {
using namespace qx::pen;
using namespace qx::platform;
namespace fs = std::filesystem;

// Qt allows one application object per process and keeps using argc and argv, so both are static.
// The object is never deleted, which keeps it out of the destruction of statics at exit.
QApplication& padApp() {
    static int argc = 1;
    static char name[] = "pen_pad_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

t_pen_msg padRec(int32_t kind, int x = 0, int y = 0) {
    t_pen_msg m;
    m.msg_tp = kind;
    m.px = x;
    m.py = y;
    return m;
}

// A journal as a pen writes it: a page, then strokes of handwriting-like curves.
std::vector<t_pen_msg> handwriting(const std::string& page, int strokes) {
    std::vector<t_pen_msg> j;
    t_pen_msg p;
    p.msg_tp = cst_pm_newpage;
    p.page_serial = page;
    j.push_back(p);
    for (int s = 0; s < strokes; ++s) {
        j.push_back(padRec(cst_pm_down));
        // Six strokes to a row. Stroke 7 starts at x 600 + 1 * 1100 = 1700 and y 700 + 1 * 1000 =
        // 1700; a stroke is 900 wide, so neighbours in a row do not touch.
        const int x0 = 600 + (s % 6) * 1100, y0 = 700 + (s / 6) * 1000;
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0;
            j.push_back(padRec(cst_pm_move, x0 + int(900 * t),
                               y0 + int(300 * std::sin(t * 6.28 * (1 + s % 3)) + 200 * t)));
        }
        j.push_back(padRec(cst_pm_up));
    }
    return j;
}

struct PadFixture : ::testing::Test {
    void SetUp() override {
        // The application must exist before a widget is constructed.
        padApp();
        // The last pen page belongs to the class, not to one pad. Left over from an earlier test,
        // it would decide which page a new pad opens.
        TfrmPen_TStudy::ResetLastPenPage();
        dir = fs::temp_directory_path() / ("qx_pen_pad_" + std::to_string(::getpid()) +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = QString::fromStdString((dir / "Q9.qtxd").string());
    }
    void TearDown() override { fs::remove_all(dir); }
    // A file that cannot be read gives an empty document, so the helper can also be used before
    // the first save.
    x_write_data onDisk() {
        std::string bytes;
        x_write_data d;
        if (qx::ReadFileBytes(file.toStdString(), bytes)) DecodeQtxd(bytes, d);
        return d;
    }
    fs::path dir;
    // The question views' log the pads are handed.
    std::shared_ptr<qx::test::RecordingLog> padLog = std::make_shared<qx::test::RecordingLog>();
    QString file;
};

TEST_F(PadFixture, AReplayedJournalIsDrawnAndEveryStrokeIsOnDisk) {
    auto journal = handwriting("1.2.3", 12);
    const auto page2 = handwriting("1.2.4", 2);
    journal.insert(journal.end(), page2.begin(), page2.end());
    QWidget host;
    host.resize(1366, 768);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    // The pad takes ownership below; this plain pointer only serves to ask Finished and is valid
    // as long as the pad.
    auto* device = new TJournalPenDevice(journal, 1);
    // Declared after host, so it is destroyed first and removes itself from its parent. The other
    // way round host would delete a pad that lives on the stack.
    TfrmPen_TStudy pad(&host, QSize(1366, 768), file, padLog, std::unique_ptr<IPenDevice>(device));
    int saved = 0;
    QObject::connect(&pad, &TfrmPen_TStudy::strokeSaved, [&] { ++saved; });
    host.show();
    // Each saved stroke is on disk when its signal comes.
    std::vector<size_t> strokesOnDisk;
    // Reads the file inside the handler: a signal sent before the save would show up as a count
    // that lags behind.
    QObject::connect(&pad, &TfrmPen_TStudy::strokeSaved, [&] {
        size_t n = 0;
        for (const auto& p : onDisk().pages) n += p.lines.size();
        strokesOnDisk.push_back(n);
    });
    ASSERT_TRUE(qx::waitUntil(
        [&] {
            // Finished only says that the device has sent its records; the pad may still have some
            // to process, so the resulting pages are part of the condition.
            return device->Finished() && saved >= 1 && pad.Model().Document().pages.size() == 2 &&
                   pad.Model().CurrentPage()->lines.size() == 2;
        },
        10000));
    ASSERT_FALSE(strokesOnDisk.empty());
    EXPECT_EQ(strokesOnDisk.back(), 14u);
    // The counts must rise, but 14 signals are not demanded: strokes handled together may share
    // one.
    for (size_t i = 1; i < strokesOnDisk.size(); ++i) EXPECT_GT(strokesOnDisk[i], strokesOnDisk[i - 1]);
    EXPECT_EQ(TfrmPen_TStudy::LastPenPage(), "1.2.4");
    // The pad's lines (each new page it made) go to the log it was handed.
    std::vector<std::string> padLines;
    for (const auto& l : padLog->lines)
        if (l.source == "TfrmPen_TStudy") padLines.push_back(l.text);
    EXPECT_NE(std::find(padLines.begin(), padLines.end(), "new page: create a new page: 1.2.4"),
              padLines.end());
    // The journal beside the file holds every record.
    std::vector<t_pen_msg> back;
    ASSERT_TRUE(TJournalPenDevice::FromFile((dir / "pen_data.msg").string(), back));
    // 517 records for the first page and 87 for the second, 604 in all.
    EXPECT_EQ(back.size(), journal.size());

    auto* prev = pad.findChild<QPushButton*>("bt_page_pre");
    auto* next = pad.findChild<QPushButton*>("bt_page_next");
    EXPECT_TRUE(prev->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    // The second page was the last one, so this goes back to the first, with its 12 strokes, for
    // the screenshots.
    prev->click();
    EXPECT_EQ(pad.Model().CurrentPage()->page_name, "1.2.3");
    const QStringList paths = qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "pen_pad", [&](QSize s) {
        // Called for each screenshot size. The layout is activated by hand because no event loop
        // runs here to do it, and the pad is resized afterwards so that it works from its final
        // geometry.
        host.setGeometry(QRect(QPoint(0, 0), s));
        host.layout()->activate();
        pad.QX_FormResize();
        return QList<QWidget*>{&host};
    });
    EXPECT_EQ(paths.size(), 2);
    // Zoomed, with the settings bar open.
    pad.findChild<QPushButton*>("bt_scale")->click();
    pad.findChild<QPushButton*>("btnSetup")->click();
    EXPECT_EQ(qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "pen_pad_zoomed",
                                     [&](QSize s) {
                                         host.setGeometry(QRect(QPoint(0, 0), s));
                                         host.layout()->activate();
                                         pad.QX_FormResize();
                                         return QList<QWidget*>{&host};
                                     })
                  .size(),
              2);
}

// A pen whose events the test sends from a thread of its own.
struct ManualPen : IPenDevice {
    // Null until Start and again after Stop, so WriteOnThread may only be called while a pad is
    // running the device.
    IPenEventSink* sink = nullptr;
    bool Start(IPenEventSink* s) override {
        sink = s;
        return true;
    }
    void Stop() override { sink = nullptr; }
    // Joins before returning, so the pad has been handed the whole stroke by then, though it
    // handles it later on its own thread. The page comes only with the coordinates; no separate
    // page event is sent.
    void WriteOnThread(const std::string& page, int points) {
        std::thread t([&] {
            sink->OnDown("pen", 1);
            for (int i = 0; i < points; ++i)
                sink->OnCoordinate("pen", 1, page, 500 + 40 * i, 500 + 30 * (i % 4), 90);
            sink->OnUp("pen", 1);
        });
        t.join();
    }
};

TEST_F(PadFixture, ReplayRunsToTheEndOrStopsAtAClickAndPenEventsWait) {
    QWidget host;
    new QVBoxLayout(&host);
    auto* pen = new ManualPen;
    TfrmPen_TStudy pad(&host, QSize(800, 500), file, padLog, std::unique_ptr<IPenDevice>(pen));
    host.resize(800, 500);
    host.show();
    // Strokes of 6, 2 and 5 points leave two lines, since the one of 2 is too short.
    pen->WriteOnThread("7", 6);
    pen->WriteOnThread("7", 2);  // a tap: dropped
    pen->WriteOnThread("7", 5);
    ASSERT_TRUE(qx::waitUntil(
        [&] { return pad.Model().CurrentPage() && pad.Model().CurrentPage()->lines.size() == 2; }, 5000));
    pad.bt_playClick();
    EXPECT_TRUE(pad.InPlay());
    // Nobody stops this first replay, so it has to end by itself.
    ASSERT_TRUE(qx::waitUntil([&] { return !pad.InPlay(); }, 10000));
    // Pen strokes written during a replay wait in the queue until it stops, here by a click.
    pad.bt_playClick();
    ASSERT_TRUE(pad.InPlay());
    pen->WriteOnThread("7", 4);
    // The condition is never true, so this just lets events run for 50 ms, time enough for the
    // waiting stroke to be taken wrongly.
    qx::waitUntil([] { return false; }, 50);
    EXPECT_EQ(pad.Model().CurrentPage()->lines.size(), 2u);
    QWidget* surface = pad.findChild<QWidget*>("Image1");
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(10, 10), surface->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the click before it returns. The checks below do not wait, so stopping
    // the replay must also take in the waiting stroke and save it within the same call.
    QApplication::sendEvent(surface, &click);
    EXPECT_FALSE(pad.InPlay());
    EXPECT_EQ(pad.Model().CurrentPage()->lines.size(), 3u);
    EXPECT_EQ(onDisk().pages.at(0).lines.size(), 3u);
}

TEST_F(PadFixture, ClearingTheOnlyPageEmptiesTheFileAndTheTabletWritesAgain) {
    QWidget host;
    host.resize(900, 600);
    new QVBoxLayout(&host);
    // No device is handed over here, so the strokes come from the surface itself.
    TfrmPen_TStudy pad(&host, QSize(900, 600), file, padLog);  // tablet events of the drawing surface
    host.show();
    QWidget* surface = pad.findChild<QWidget*>("Image1");
    ASSERT_NE(surface, nullptr);
    int saved = 0;
    QObject::connect(&pad, &TfrmPen_TStudy::strokeSaved, [&] { ++saved; });
    auto write = [&] { qxtest::TabletStroke(surface, qxtest::Zigzag(100, 100, 11, 20, 7)); };
    write();
    ASSERT_TRUE(qx::waitUntil([&] { return saved == 1; }, 5000));
    auto d = onDisk();
    ASSERT_EQ(d.pages.size(), 1u);
    // No page serial is given, and the pad uses "1", while the model left to itself names such a
    // page "0".
    EXPECT_EQ(d.pages[0].page_name, "1");
    ASSERT_EQ(d.pages[0].lines.size(), 1u);
    EXPECT_EQ(d.pages[0].lines[0].pcount, 12);

    bool asked = false;
    // The callback's answer stands in for the user's. A refusal must leave both the page and the
    // file alone.
    pad.SetConfirmClear([&] {
        asked = true;
        return false;
    });
    pad.bt_clearClick();
    EXPECT_TRUE(asked);
    EXPECT_EQ(onDisk().pages.size(), 1u);
    pad.SetConfirmClear([] { return true; });
    pad.bt_clearClick();
    EXPECT_TRUE(onDisk().pages.empty());
    EXPECT_EQ(pad.Model().current_page_inx, -1);
    // The next stroke opens the page again.
    write();
    ASSERT_TRUE(qx::waitUntil([&] { return saved == 2; }, 5000));
    EXPECT_EQ(onDisk().pages.size(), 1u);
}

TEST_F(PadFixture, FullScreenAndBackIntoTheHostPanel) {
    QWidget host;
    host.resize(700, 450);
    new QVBoxLayout(&host);
    TfrmPen_TStudy pad(&host, QSize(700, 450), file, padLog);
    host.show();
    auto* dock = pad.findChild<QPushButton*>("btnDock");
    // isHidden looks at the button's own state, so the answer does not depend on whether its
    // parents are shown.
    EXPECT_FALSE(dock->isHidden());
    EXPECT_TRUE(pad.findChild<QPushButton*>("bt_exit")->isHidden());
    dock->click();
    EXPECT_TRUE(pad.IsFullScreenPad());
    EXPECT_TRUE(pad.isWindow());
    EXPECT_EQ(dock->text(), QStringLiteral("退出全屏"));
    // The same button leads back. The pad must become a child of the host again, not stay a window
    // of its own.
    dock->click();
    EXPECT_FALSE(pad.IsFullScreenPad());
    EXPECT_EQ(pad.parentWidget(), &host);
    EXPECT_FALSE(pad.isWindow());
}

// By keys: the full-screen pad takes the keys on its button, Escape brings it back into the page,
// and the keys come back to the button in the page's window.
TEST_F(PadFixture, EscapeBringsTheFullScreenPadBackWithTheKeysOnItsButton) {
    QWidget host;
    host.resize(700, 450);
    new QVBoxLayout(&host);
    TfrmPen_TStudy pad(&host, QSize(700, 450), file, padLog);
    host.show();
    host.activateWindow();
    // Focus only takes effect in the active window, so the keys must wait until the system has
    // activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto* dock = pad.findChild<QPushButton*>("btnDock");
    dock->setFocus();
    // Space presses a focused button, so full screen is entered without the mouse.
    QTest::keyClick(dock, Qt::Key_Space);
    ASSERT_TRUE(pad.IsFullScreenPad());
    // The pad is now a separate window and has to be activated in its own right before it can hold
    // the focus.
    pad.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pad));
    EXPECT_TRUE(dock->hasFocus());
    QTest::keyClick(dock, Qt::Key_Escape);
    // The page's window takes the keys first, then the pad docks.
    EXPECT_TRUE(
        qx::waitUntil([&] { return !pad.isWindow() && host.isActiveWindow() && dock->hasFocus(); }, 5000))
        << "active " << QApplication::activeWindow() << " focus " << QApplication::focusWidget();
    EXPECT_FALSE(pad.IsFullScreenPad());
    EXPECT_EQ(pad.parentWidget(), &host);
}

TEST_F(PadFixture, ADamagedFileIsRefusedWithAMessage) {
    std::string bytes(108, '\0');
    // The highest of the four count bytes: 0x7F000000 is 2,130,706,432 pages. The pad must refuse
    // the number, not try to make room for it.
    bytes[103] = 0x7F;  // page count in the billions
    ASSERT_TRUE(qx::WriteFileDurable(file.toStdString(), bytes));
    // Without a parent the pad is a window of its own. The checks follow at once, so the
    // constructor has already tried to load the file.
    TfrmPen_TStudy pad(nullptr, QSize(600, 400), file, padLog);
    EXPECT_TRUE(pad.Model().Document().pages.empty());
    EXPECT_TRUE(fs::exists(file.toStdString() + ".damaged"));
    auto* label = pad.findChild<QLabel*>("Label1");
    ASSERT_NE(label, nullptr);
    // The label must tell the user that the file is damaged, not just show an empty pad.
    EXPECT_TRUE(label->text().contains(QStringLiteral("损坏")));
    // A stand-alone pad closes by its own button and has no full-screen button.
    EXPECT_FALSE(pad.findChild<QPushButton*>("bt_exit")->isHidden());
    EXPECT_TRUE(pad.findChild<QPushButton*>("btnDock")->isHidden());
}

}  // namespace

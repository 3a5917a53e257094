// The main exam window, its board, lists and small dialogs, offscreen against a fake model:
// clicks reach the model, model changes reach the tiles, a paper of any size draws, the worked
// example lands in the session's private folder, the password dialog accepts and refuses, and
// the hint window opens only folders inside the examinee folder.
#include "session/mainwin/call_alone_hand.h"
#include "session/mainwin/keep_awake_dbus.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/ope_hint.h"
#include "session/mainwin/paper_check.h"
#include "session/msgbox/qt_message_presenter.h"
#include "session/support/fake_main_form_model.h"

#include "appcore/wait_until.h"
#include "appcore/window_messages.h"
#include "common/process_services.h"
#include "files/service_registration.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/locator_test_support.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/support/scratch_dir.h"
#include "platform/system/desktop.h"
#include "platform/system/lockdown.h"
#include "richtext/qt/rules_page.h"
#include "session/mainwin/app_exception.h"
#include "theme/theme.h"
#include "views/example/worked_example.h"
#include "views/frame/screenshot.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace qx {
namespace {

namespace fs = std::filesystem;
using test::TFakeMainFormModel;

// The one application object for all tests of this program, made on the first call. The tests
// outside the two fixtures call it themselves before they use widgets or D-Bus.
QApplication& mainWindowApp() {
    static int argc = 1;
    static char name[] = "mainwin_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
        InstallCjkFontSubstitutions();
        return created;
    }();
    return *a;
}

// Holds the fake model and what a window borrows, but makes no window: a test first sets up the
// model and then builds its own. Those windows are locals of the test body, so they are gone
// before TearDown and before the members they point to.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindowApp();
        fs::create_directories(d / "tmp");
        fs::create_directories(d / "session");
        platform::SetTempFiles(&temps);
        SetMessagePresenter(&presenter);
        model.sessionFolder = d / "session/";
        // The worked examples are saved as the program saves them.
        mainSession.qx_SDGSaveToFileFunc = [](const std::string& zip, const std::string& file) {
            return qx::test::ProcessServices().QX_QuestinSampleSaveToFile(zip, file);
        };
    }
    void TearDown() override {
        // Both are process-wide pointers into this fixture and would dangle after the test.
        SetMessagePresenter(nullptr);
        platform::SetTempFiles(nullptr);
    }
    void clickTile(Tfrmmain& w, int part, int k) {
        // The click goes through Qt's mouse events to the tile, so the tile's own handling and its
        // link to the window are tested, not just the window's method.
        TQuestImage* t = w.panel(part)->tile(k);
        QTest::mouseClick(t, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    }
    // Rows and columns count as in the grid itself, with row 0 the header, so part i is clicked at
    // row i + 1.
    void clickGrid(Tfrmmain& w, int row, int col) {
        QTest::mouseClick(w.sgdSumView, Qt::LeftButton, Qt::NoModifier,
                          w.sgdSumView->cellRect(row, col).center());
    }

    test::ScratchDir d;
    platform::FakeTempFiles temps{d / "tmp/"};
    TRecordingMessagePresenter presenter;
    TFakeMainFormModel model;
    TSessionState mainSession;
    TWorkedExample workedExample;  // the run's
    // Hands out pointers to the members above, which outlive a window made in a test body. A test
    // may therefore change the session or the example while the window is up.
    TMainFormParts mainParts() { return {&mainSession, &presenter, &workedExample}; }
};

// The titles are fitted to the header's width as the window shows and on every change after:
// a long project title takes a smaller size that fits, a short one its full 20 points.
TEST_F(MainWindow, HeaderTitlesFitTheShownWidth) {
    test::FillSamplePractice(model);
    model.header.projectTitle = "2026年度全国专业技术人员职业资格统一考试计算机应用能力考试";
    Tfrmmain w(model, mainParts());
    w.resize(1366, 768);
    w.Init();
    w.show();
    // The labels have their real width once the window is laid out and shown; measuring before
    // that would compare the text with a provisional width.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Measures with the font the label has at the time of the call, so the same check can be used
    // after a refit.
    auto fits = [](QLabel* l) { return QFontMetrics(l->font()).horizontalAdvance(l->text()) <= l->width(); };
    // The upper bound proves that the title was really shrunk; the lower one keeps it readable.
    EXPECT_LT(w.RzLabel1->font().pointSize(), 20);
    EXPECT_GE(w.RzLabel1->font().pointSize(), 8);
    EXPECT_TRUE(fits(w.RzLabel1)) << w.RzLabel1->font().pointSize() << " in " << w.RzLabel1->width();
    EXPECT_TRUE(fits(w.RzLabel2));

    model.header.projectTitle = "考试";
    // No events are processed after the change, so the new size has to be set within the call
    // itself. From the smaller size the title must come back to the full 20 points, not stay where
    // the long one left it.
    w.Changed(mfcHeader);
    EXPECT_EQ(w.RzLabel1->font().pointSize(), 20);
    EXPECT_TRUE(fits(w.RzLabel1));
    EXPECT_TRUE(w.RzLabel1->toolTip().isEmpty());
}

// On a 1024-pixel screen the practice's title (its header as the practice shows it, "选择试卷"
// and "结束练习" beside "交 卷") has no room on one line even at a small size: it takes two
// lines, whole, at no less than 9 points; one too long for two lines is elided, the whole title
// in its tooltip; with room each shows whole on one line again.
TEST_F(MainWindow, HeaderTitleTooLongForANarrowScreenWrapsThenIsElidedWithItsTooltip) {
    test::FillSamplePractice(model);
    model.header.projectTitle = "2026年度专业技术人员职业资格考试";
    model.header.examineeName = "XXX";
    model.header.examineeNumber = "73920485162738";
    // This shows the button for choosing a paper, which takes width from the title. The assertion
    // after the start makes sure that both buttons are there; without them the title could have
    // room on one line.
    model.flags.selectPaper = true;
    Tfrmmain w(model, mainParts());
    w.resize(1024, 768);
    w.Init();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.btnSelectPaper->isVisible() && w.btnEndPreview->isVisible());
    // Valid for the checks up to the next title, as long as the label keeps this font; after the
    // change new metrics are taken.
    const QFontMetrics fm(w.RzLabel1->font());
    EXPECT_GE(w.RzLabel1->font().pointSize(), 9);
    EXPECT_GT(fm.horizontalAdvance(w.RzLabel1->text()), w.RzLabel1->width()) << "not on one line";
    EXPECT_FALSE(w.RzLabel1->Elided());
    EXPECT_TRUE(w.RzLabel1->toolTip().isEmpty());
    // Lays the text out with word wrap in the label's width and a height of 1000, which does not
    // limit it. The result is the room the wrapped text needs, to be compared with the room the
    // label has.
    const QRect two =
        fm.boundingRect(QRect(0, 0, w.RzLabel1->width(), 1000),
                        static_cast<int>(w.RzLabel1->alignment()) | Qt::TextWordWrap, w.RzLabel1->text());
    EXPECT_LE(two.height(), w.RzLabel1->contentsRect().height()) << "both lines within the label";
    EXPECT_LE(two.width(), w.RzLabel1->width());
    // Read as drawn: two lines, each within the label.
    const QStringList read = w.RzLabel1->accessibleName().split('\n');
    EXPECT_EQ(read.size(), 2) << w.RzLabel1->accessibleName().toStdString();
    EXPECT_EQ(read.join(""), w.RzLabel1->text());
    for (const QString& line : read) EXPECT_LE(fm.horizontalAdvance(line), w.RzLabel1->width());
    EXPECT_LE(w.RzLabel1->geometry().bottom(), w.RzLabel2->geometry().top()) << "clear of the module name";
    EXPECT_GE(w.RzLabel2->font().pointSize(), 10);

    model.header.projectTitle = "2026年度全国专业技术人员职业资格统一考试计算机应用能力考试";
    w.Changed(mfcHeader);
    EXPECT_TRUE(w.RzLabel1->Elided());
    // The label keeps the whole title as its text even when it draws less; Shown returns what is
    // drawn. That is how it can show the title in full again once there is room.
    EXPECT_EQ(w.RzLabel1->text().toStdString(), model.header.projectTitle);
    EXPECT_EQ(w.RzLabel1->toolTip().toStdString(), model.header.projectTitle);
    EXPECT_LE(QFontMetrics(w.RzLabel1->font()).horizontalAdvance(w.RzLabel1->Shown()), w.RzLabel1->width());

    // The fitting is not asked for here, it follows from the resize, so the events have to run
    // before the label is looked at.
    w.resize(1920, 1080);
    QApplication::processEvents();
    EXPECT_FALSE(w.RzLabel1->Elided());
    EXPECT_TRUE(w.RzLabel1->toolTip().isEmpty());
    EXPECT_FALSE(w.RzLabel1->wordWrap());
}

TEST_F(MainWindow, BoardDrawsThePaperAndTileClicksReachTheModel) {
    test::FillSamplePractice(model);
    // The paper is in the model before Init, which builds a panel per part and a tile per question
    // from it.
    Tfrmmain w(model, mainParts());
    w.resize(1366, 768);
    w.Init();
    w.show();
    ASSERT_EQ(w.panelCount(), static_cast<int>(model.parts.size()));
    // The composite question of the sample paper gives one tile per sub-question.
    int tiles = 0;
    // Counted over all the panels, because a tile may belong to a sub-question; the sum has to
    // equal the model's own count.
    for (int i = 0; i < w.panelCount(); ++i) tiles += w.panel(i)->questImageCnt();
    EXPECT_EQ(tiles, model.QuestionCount());
    EXPECT_EQ(w.panel(0)->lblDo->text(), "-");  // the current part is open
    // An open panel is as high as the shared geometry rule says for its number of tiles, so widget
    // and rule cannot drift apart unnoticed.
    EXPECT_EQ(w.panel(0)->height(), mainwin::PanelExpandedHeight(w.panel(0)->questImageCnt()));
    EXPECT_TRUE(w.panel(0)->tile(0)->selectMark());

    // In the first part the tile's index and the flow number are the same, so tile 2 asks for flow
    // 2. The selection follows because the fake model accepts the move and reports it back.
    clickTile(w, 0, 2);
    EXPECT_EQ(model.calls.back(), "GotoFlow(2)");
    EXPECT_TRUE(w.panel(0)->tile(2)->selectMark());
    EXPECT_FALSE(w.panel(0)->tile(0)->selectMark());

    // A refused move leaves the selection where it was.
    model.refuseMoves = true;
    // The window asks the model even though it will refuse, and takes over the selection from the
    // answer, not from the click.
    clickTile(w, 0, 1);
    EXPECT_EQ(model.calls.back(), "GotoFlow(1)");
    EXPECT_TRUE(w.panel(0)->tile(2)->selectMark());
    model.refuseMoves = false;

    // Answered and marked states come from the model.
    model.parts[0].questions[1].answered = true;
    model.parts[0].questions[1].marked = true;
    // Changing the model does not touch the tiles; the window reads the states again when it is
    // told that the board changed.
    w.Changed(mfcBoard);
    EXPECT_TRUE(w.panel(0)->tile(1)->doMark());
    EXPECT_TRUE(w.panel(0)->tile(1)->tagMark());

    // The width is remembered before the board is folded away. View 2 leaves a strip of 20 pixels
    // and view 1 has to bring back exactly the earlier width.
    const int boardWidth = w.pnlViewLeft->width();
    EXPECT_GE(boardWidth, w.panel(0)->width());
    w.onChangeViewStuInfo(2);
    EXPECT_EQ(w.pnlViewLeft->width(), 20);
    w.onChangeViewStuInfo(1);
    EXPECT_EQ(w.pnlViewLeft->width(), boardWidth);

    // Collapsing a panel by its sign hides its tiles.
    QTest::mouseClick(w.panel(0)->lblDo, Qt::LeftButton);
    // 35 is the height at which the first row of tiles would begin, so just the title bar is left.
    EXPECT_EQ(w.panel(0)->height(), 35);
    EXPECT_FALSE(w.panel(0)->tile(0)->isVisible());
}

// The exam window's start holds the form's changes while it puts the page together: nothing is
// drawn for them until they are applied, then the latest state is drawn once, and changes after
// that are drawn at once again.
TEST_F(MainWindow, HeldChangesAreDrawnOnceWithTheLatestStateWhenApplied) {
    test::FillSamplePractice(model);
    Tfrmmain w(model, mainParts());
    w.resize(1366, 768);
    // Holding starts before Init, so even the first drawing is put off: there are no panels and
    // the name label is empty, although the model has been full all along.
    w.HoldChanges();
    w.Init();
    model.parts[0].questions[1].answered = true;
    w.Changed(mfcBoard);
    EXPECT_EQ(w.panelCount(), 0);
    EXPECT_EQ(w.rzlblName->text(), "");

    w.ApplyHeldChanges();
    // The board comes with the answer that was given while the changes were held, and the current
    // tile is selected too. Nothing had to be changed again for it.
    ASSERT_EQ(w.panelCount(), static_cast<int>(model.parts.size()));
    EXPECT_EQ(w.rzlblName->text(), QString::fromStdString(model.header.examineeName));
    EXPECT_TRUE(w.panel(0)->tile(1)->doMark());
    EXPECT_TRUE(w.panel(0)->tile(0)->selectMark());

    // The hold is over after it was applied once: this change reaches its tile without another
    // call.
    model.parts[0].questions[2].answered = true;
    w.Changed(mfcBoard);
    EXPECT_TRUE(w.panel(0)->tile(2)->doMark());
    w.ApplyHeldChanges();  // nothing held: nothing more happens
    EXPECT_TRUE(w.panel(0)->tile(2)->doMark());
}

TEST_F(MainWindow, APaperOf250QuestionsDrawsEveryTile) {
    // The large paper is cut down to its first part, and the loop then adds the flows 60 to 249 to
    // it. That puts 250 questions into one panel, the hardest case for the board's layout.
    test::FillLargePaper(model, 250);
    model.parts.resize(1);
    for (int flow = 60; flow < 250; ++flow) {
        TMainFormQuestion q;
        q.flowId = flow;
        q.questionId = "Q" + std::to_string(flow + 1);
        model.parts[0].questions.push_back(q);
    }
    Tfrmmain w(model, mainParts());
    w.resize(1366, 768);
    w.Init();
    w.show();
    ASSERT_EQ(w.panel(0)->questImageCnt(), 250);
    TQuestImage* last = w.panel(0)->tile(249);
    // Index 249 lies in column 4 of row 49, so its top is 49 * 36 + 35 = 1799, far below the
    // window's height. The comparison is with the shared rule, not with numbers written here.
    EXPECT_EQ(last->pos(), QPoint(mainwin::TilePosition(249).left, mainwin::TilePosition(249).top));
    EXPECT_EQ(w.panel(0)->height(), mainwin::PanelExpandedHeight(250));
    // The board scrolls to the tile first, so the click goes to a place that is really in view.
    w.ScrollBox1->ensureWidgetVisible(last);
    clickTile(w, 0, 249);
    EXPECT_EQ(model.calls.back(), "GotoFlow(249)");
    EXPECT_TRUE(last->selectMark());
}

TEST_F(MainWindow, SummaryGridEntersPartsOnlyFromTheTitleColumn) {
    test::FillSamplePractice(model);
    Tfrmmain w(model, mainParts());
    w.resize(1366, 768);
    w.Init();
    w.show();
    // The part index -1 opens the page with the grid of parts; with a real index the same method
    // goes into that part.
    w.ShowClient(false, -1);
    EXPECT_EQ(w.pgcClient->currentIndex(), 1);
    EXPECT_EQ(w.lblAskSel->text(), "请选择一个部分进入作答！");
    ASSERT_EQ(w.sgdSumView->rowCount(), static_cast<int>(model.parts.size()) + 1);
    EXPECT_EQ(w.sgdSumView->cell(1, 3), "20分钟");

    // Init and the page change leave calls of their own in the list. After clearing it, the empty
    // list shows that none of the next three clicks reached the model.
    model.calls.clear();
    clickGrid(w, 0, 1);  // header
    clickGrid(w, 2, 0);  // number column
    clickGrid(w, 2, 4);  // status column
    EXPECT_TRUE(model.calls.empty());
    // Row 2 is the second part, index 1, since the header takes row 0.
    clickGrid(w, 2, 1);
    ASSERT_EQ(model.calls.size(), 1u);
    EXPECT_EQ(model.calls[0], "EnterPart(1)");
    // The flag tells whether the last click led into a part.
    EXPECT_TRUE(w.bSGDSumViewClickOK);
    EXPECT_EQ(w.pgcClient->currentIndex(), 0);  // the model showed the question page
    EXPECT_EQ(w.panel(1)->lblDo->text(), "-");

    model.allDone = true;
    model.parts[0].locked = true;
    // The page is opened again so that the heading and the status column are filled from the
    // changed model.
    w.ShowClient(false, -1);
    EXPECT_EQ(w.lblAskSel->text(), "所有部分已经作答完成。");
    EXPECT_EQ(w.sgdSumView->cell(1, 4), "已作答");
    w.sgdSumView->SetSumViewDone(99, true);  // beyond the rows: nothing
    // Undone by row, not by part index: row 1 is the first part, and its status cell becomes empty
    // again.
    w.sgdSumView->SetSumViewDone(1, false);
    EXPECT_EQ(w.sgdSumView->cell(1, 4), "");
    model.refuseMoves = true;
    // The click is on the title column, yet the model refuses the move, so the flag has to drop to
    // false again.
    clickGrid(w, 1, 1);
    EXPECT_FALSE(w.bSGDSumViewClickOK);
}

TEST_F(MainWindow, WorkedExampleIsUnpackedIntoTheSessionFolderAndCountsDown) {
    test::FillSamplePractice(model);
    // The saver set in SetUp goes through the process services, so these are emptied and the files
    // services registered before the example is unpacked.
    qx::test::ResetProcessServices();
    RegisterFilesServices(qx::test::ProcessServices(), platform::LockDown());
    // Takes the last part with a packed example; the assertion guards the index before it is used.
    int samplePart = -1;
    for (size_t i = 0; i < model.parts.size(); ++i)
        if (!model.parts[i].sampleBase64Zip.empty()) samplePart = static_cast<int>(i);
    ASSERT_GE(samplePart, 0);
    // Three seconds are short enough to be counted out by hand below.
    model.parts[static_cast<size_t>(samplePart)].sampleTime = 3;
    Tfrmmain w(model, mainParts());
    w.resize(1366, 768);
    w.Init();
    w.show();
    w.ShowClient(false, samplePart);
    // The page has a fixed name in the session's folder, and the file must really be there: the
    // pane reads it from disk.
    EXPECT_EQ(w.sQuestionSampleFile().toStdString(), d / "session/sample.html");
    EXPECT_TRUE(fs::exists(d / "session/sample.html"));
    EXPECT_TRUE(w.pnlWebBro->isVisible());
    // While the example shows, the board is hidden and the button to close the example is missing,
    // so the part is entered when the countdown ends.
    EXPECT_FALSE(w.pnlViewLeft->isVisible());
    EXPECT_TRUE(w.tmrSample.isActive());
    EXPECT_FALSE(w.btnCloseSample->isVisible());
    EXPECT_NE(w.WebBro->toPlainText().indexOf("操作题作答样例"), -1);
    EXPECT_EQ(w.lblQuestionSampleTimeing->text().toStdString(),
              "请阅读" + model.parts[static_cast<size_t>(samplePart)].title + "说明，阅读倒计时：00:00:03");
    EXPECT_EQ(model.calls.back(), "SampleShown(" + std::to_string(samplePart) + ")");

    // The ticks are called directly instead of waiting for the timer. No events are processed in
    // between, so the active timer adds none of its own: 3 goes to 2 and then to 1.
    w.tmrSampleTimer();
    w.tmrSampleTimer();
    EXPECT_EQ(w.sampleCountdown(), 1);
    EXPECT_EQ(w.lblQuestionSampleTimeing2->text(), "1");
    // The third tick reaches 0: the example closes, the board comes back and the model is asked to
    // enter the part, which had not happened so far.
    w.tmrSampleTimer();
    EXPECT_FALSE(w.pnlWebBro->isVisible());
    EXPECT_TRUE(w.pnlViewLeft->isVisible());
    EXPECT_EQ(model.calls.back(), "EnterPart(" + std::to_string(samplePart) + ")");

    // A part without a worked example is entered at once.
    model.calls.clear();
    // The list holds this one call, so no example was reported as shown on the way into the part.
    w.ShowClient(false, 0);
    EXPECT_EQ(model.calls, std::vector<std::string>{"EnterPart(0)"});
    // The fixture's TearDown does not clear the services, so the test does it before the next one
    // starts.
    qx::test::ResetProcessServices();
}

TEST_F(MainWindow, AViewsWorkedExampleShowsInThePaneAndAFailedOneHidesTheOlderPage) {
    test::FillSamplePractice(model);
    int samplePart = -1;
    for (size_t i = 0; i < model.parts.size(); ++i)
        if (!model.parts[i].sampleBase64Zip.empty()) samplePart = static_cast<int>(i);
    ASSERT_GE(samplePart, 0);
    Tfrmmain w(model, mainParts());
    w.resize(1366, 768);
    w.Init();
    w.show();
    // Views unpack into this window's private folder.
    ASSERT_TRUE(static_cast<bool>(workedExample.sampleFolder));
    EXPECT_EQ(workedExample.sampleFolder(), d / "session/");

    // A view put its page there and posts WM_QX (1, 1): the pane shows that page.
    const std::string page = d / "session/sample.html";
    { std::ofstream(page) << "<html><body>视图例题</body></html>"; }
    workedExample.sQuestionSampleFile = page;
    // Posted, not sent: the message waits in the queue until the events are processed, the way it
    // arrives from a view.
    QX_PostMessage(&w, WM_QX, 1, 1);
    QApplication::processEvents();
    EXPECT_TRUE(w.pnlWebBro->isVisible());
    // An example opened by a view has no countdown to end it, so the button to close it is there.
    EXPECT_TRUE(w.btnCloseSample->isVisible());
    EXPECT_EQ(w.sQuestionSampleFile().toStdString(), page);
    EXPECT_NE(w.WebBro->toPlainText().indexOf("视图例题"), -1);
    // Sent, so it has taken effect when the call returns. The last argument, 0 instead of 1,
    // closes the pane.
    QX_SendMessage(&w, WM_QX, 1, 0);
    EXPECT_FALSE(w.pnlWebBro->isVisible());

    // A part whose example cannot be saved does not show the page left by the view.
    w.sampleSaver = [](const std::string&, const std::string&) { return false; };
    w.ShowClientSample(samplePart, false);
    // The older page has to be gone even though no new one was written; if it stayed, the pane
    // could present it as the example of this part. The path the view had set is left alone.
    EXPECT_FALSE(fs::exists(page));
    EXPECT_FALSE(w.pnlWebBro->isVisible());
    EXPECT_EQ(workedExample.sQuestionSampleFile, page);
}

// One window gets the posted messages, the buttons and the close request in turn. It lives in a
// block of its own so that the release of the keep-awake can be checked after it is destroyed.
TEST_F(MainWindow, MessagesButtonsAndClose) {
    test::FillSamplePractice(model);
    platform::FakeKeepAwake awake;
    {
        Tfrmmain w(model, mainParts(), &awake);
        w.resize(1366, 768);
        w.Init();
        w.show();
        EXPECT_TRUE(awake.held);

        // In this message the first argument has to be 1, and the second one enables the button
        // with 1 and disables it with 0.
        QX_SendMessage(&w, WM_KY2, 1, 0);
        EXPECT_FALSE(w.btnHandPaper->isEnabled());
        QX_SendMessage(&w, WM_KY2, 2, 1);  // other wParam: ignored
        EXPECT_FALSE(w.btnHandPaper->isEnabled());
        QX_SendMessage(&w, WM_KY2, 1, 1);
        EXPECT_TRUE(w.btnHandPaper->isEnabled());

        // The same message that opens an example with a first argument of 1 enables or disables
        // the board with 0.
        QX_SendMessage(&w, WM_QX, 0, 0);
        EXPECT_FALSE(w.pnlViewLeft->isEnabled());
        QX_SendMessage(&w, WM_QX, 0, 1);
        EXPECT_TRUE(w.pnlViewLeft->isEnabled());

        // The offline notice: the box's "不再提醒" decides whether the views post it again.
        presenter.answers = {true};
        // The answer true stands for the ticked box, so the flag for repeating goes to false. The
        // notice names the minutes from the message and closes by itself after a delay of 10.
        QX_SendMessage(&w, WM_OFFLINE_MINUTES, 5);
        EXPECT_EQ(presenter.calls.back().text, "当前离线时间已超过5分钟，请联系监考员！");
        EXPECT_EQ(presenter.calls.back().delay, 10);
        EXPECT_FALSE(qx_OffLineMsgRepeat());
        // At this step of the session the notice is suppressed: the number of calls to the
        // presenter stays the same.
        mainSession.qx_step_current = 61;
        const size_t shown = presenter.calls.size();
        QX_SendMessage(&w, WM_OFFLINE_MINUTES, 6);
        EXPECT_EQ(presenter.calls.size(), shown);
        mainSession.qx_step_current = 0;
        // The function returns a reference to a flag that is shared across the process, so it is
        // set back for the tests that follow.
        qx_OffLineMsgRepeat() = true;

        model.calls.clear();
        QX_SendMessage(&w, WM_QX_AddTime, 1, 300);
        // The low 16 bits of each argument count: 0x10074 gives 0x74 = 116 and 0x20011 gives 0x11
        // = 17. The time message is passed on to the model with its number and both arguments
        // unchanged.
        QX_SendMessage(&w, WM_QX_HOTKEY, 0x10074, 0x20011);
        EXPECT_EQ(model.calls, (std::vector<std::string>{"Message(1127,1,300)", "KeyDown(116,17)"}));
        // A key the window sees reaches the model as its virtual key, as the hot keys do.
        model.calls.clear();
        // The key goes to the widget that has the focus, if it belongs to this window, as a real
        // key press would; otherwise to the window itself.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == &w ? focus : static_cast<QWidget*>(&w), Qt::Key_F6,
                        Qt::ControlModifier | Qt::ShiftModifier);
        // The modifier keys are reported as well, so the list may hold several calls and just the
        // last one is compared.
        ASSERT_FALSE(model.calls.empty());
        EXPECT_EQ(model.calls.back(), "KeyDown(117,17)");  // after the Shift and Ctrl keys themselves

        // The hand-in button is disabled while the hand-in runs and comes back afterwards.
        model.onHandIn = [&] { model.handInEnabledDuringHandIn = w.btnHandPaper->isEnabled(); };
        // The click runs the hand-in to its end before it returns. The callback set above notes
        // the button's state in the middle of it, which could not be seen from here.
        w.btnHandPaper->click();
        EXPECT_EQ(model.calls.back(), "HandIn");
        EXPECT_FALSE(model.handInEnabledDuringHandIn);
        EXPECT_TRUE(w.btnHandPaper->isEnabled());

        EXPECT_TRUE(w.btnEndPreview->isVisible());  // e-paper practice
        EXPECT_EQ(w.btnEndPreview->text(), "结束练习");
        EXPECT_EQ(w.BitBtn1, nullptr);  // no debug tools without the setting

        // The event is sent by hand to see whether the window accepts it. It must refuse, pass the
        // wish on to the model and stay open: the model decides about the end of the exam.
        QCloseEvent close;
        QApplication::sendEvent(&w, &close);
        EXPECT_FALSE(close.isAccepted());
        EXPECT_EQ(model.calls.back(), "CloseRequested");
        EXPECT_TRUE(w.isVisible());

        // The hand-in view takes the place of the exam page; Init2 for the next subject swaps them
        // back and tells the model.
        w.StartHandPaper();
        EXPECT_TRUE(w.HandInViewHost()->isVisible());
        EXPECT_FALSE(w.pnlClient->isVisible());
        w.Init2();
        EXPECT_FALSE(w.HandInViewHost()->isVisible());
        EXPECT_TRUE(w.pnlClient->isVisible());
        EXPECT_EQ(model.calls.back(), "Init2");
    }
    // The window gave the keep-awake back when it was destroyed at the end of the block.
    EXPECT_FALSE(awake.held);

    // The setting is read in the constructor: the button exists before Init is called.
    model.flags.debugTools = true;
    Tfrmmain dbg(model, mainParts());
    ASSERT_NE(dbg.BitBtn1, nullptr);
}

// An interpretation paper runs its questions by itself: neither the board nor the part
// description shows, not even after a worked example closed.
TEST_F(MainWindow, InterpretationPaperShowsNoBoardAndNoDescription) {
    test::FillSamplePractice(model);
    // The ordinary paper runs through the same steps first, which shows that the panes are hidden
    // because of the flag and not for another reason.
    for (const bool interp : {false, true}) {
        model.flags.interpretationPaper = interp;
        Tfrmmain w(model, mainParts());
        w.resize(1366, 768);
        w.Init();
        w.show();
        EXPECT_EQ(w.pnlViewLeft->isVisible(), !interp);
        EXPECT_EQ(w.ScrollBoxQuestDesc->isVisible(), !interp);
        // Showing an example hides the board for both kinds of paper. Closing it must not simply
        // show the board again but look at the kind of paper once more.
        w.QX_SetSampleShowStatus(true, false);
        EXPECT_FALSE(w.pnlViewLeft->isVisible());
        w.QX_SetSampleShowStatus(false, false);
        EXPECT_EQ(w.pnlViewLeft->isVisible(), !interp);
    }
}

// A whole-paper package shows no part description pane; the board stays.
TEST_F(MainWindow, WholePackageShowsNoDescriptionPane) {
    test::FillSamplePractice(model);
    // Just the value "Whole" hides the description; the other two layouts keep it, so the check
    // compares against that one name.
    for (const std::string way : {"Single", "Whole", "ab"}) {
        model.flags.packageShowWay = way;
        Tfrmmain w(model, mainParts());
        w.resize(1366, 768);
        w.Init();
        w.show();
        EXPECT_EQ(w.ScrollBoxQuestDesc->isVisible(), way != "Whole") << way;
        EXPECT_TRUE(w.pnlViewLeft->isVisible()) << way;
    }
}

TEST_F(MainWindow, OneQuestionLayoutNavigationButtons) {
    model.parts.resize(1);
    // The three values are the flow number, the question's id and a further number that is the
    // same for all questions here.
    model.parts[0].questions.push_back({0, "A", 1});
    model.flags.paperShowWay = "Single";
    Tfrmmain w(model, mainParts());
    w.Init();
    // One question has neither a previous nor a next one.
    EXPECT_FALSE(w.btnPrio->isEnabled());
    EXPECT_FALSE(w.btnNext->isEnabled());
    model.parts[0].questions.push_back({1, "B", 1});
    model.parts[0].questions.push_back({2, "C", 1});
    // The questions were added behind the window's back; this call makes it work out the buttons
    // again. The first of three questions has a next one and still no previous one.
    w.onQuestOrderChange();
    EXPECT_FALSE(w.btnPrio->isEnabled());
    EXPECT_TRUE(w.btnNext->isEnabled());
    w.btnNext->click();
    EXPECT_EQ(model.calls.back(), "NextQuestion");
}

TEST_F(MainWindow, PaperCheckListsUnansweredQuestionsAndGoesToThem) {
    model.flags.paperShowWay = "ab";
    model.parts.resize(1);
    // Ten obligatory questions come first, with the second one answered, then two elective ones
    // that are answered below. That leaves nine open questions in one list and none in the other.
    for (int i = 0; i < 12; ++i) {
        TMainFormQuestion q{i, "Q" + std::to_string(i + 1), 1};
        q.answered = i == 1;
        q.obligatory = i < 10;
        model.parts[0].questions.push_back(q);
    }
    model.parts[0].questions[10].answered = model.parts[0].questions[11].answered = true;
    // The lists are built in the constructor, so the dialog is checked without being shown.
    TfrmPaperCheck dlg(model);
    ASSERT_TRUE(dlg.twoLists());
    ASSERT_EQ(dlg.buttons1().size(), 9u);
    // The first open question is number 1 and the next one number 3, since 2 is answered. The
    // examinee sees the number the question has in the paper, not its place among the open ones.
    EXPECT_EQ(dlg.buttons1()[1]->text(), "3");  // positions count answered questions too
    EXPECT_EQ(dlg.buttons1()[8]->pos(), QPoint(25, 57));
    // The total counts the answered question too, so it is 10 while there are nine buttons.
    EXPECT_EQ(dlg.m_quest1Total, 10);
    EXPECT_TRUE(dlg.buttons2().empty());
    // An empty list shows a text that all is answered instead of a blank box.
    EXPECT_EQ(dlg.lblB_Ok->text(), "所有试题已经作答完成");
    dlg.buttons1()[1]->click();
    EXPECT_EQ(model.calls.back(), "GotoQuestion(Q3)");

    // Any split into obligatory and elective is ignored in this layout. The one list then begins
    // 22 pixels higher than in the box of the two-list form.
    model.flags.paperShowWay = "whole";
    TfrmPaperCheck one(model);
    EXPECT_FALSE(one.twoLists());
    // The dialog is not shown, so isVisible would be false in any case; isVisibleTo asks whether
    // the box would show together with the dialog.
    EXPECT_FALSE(one.gb2->isVisibleTo(&one));
    EXPECT_EQ(one.buttons1()[8]->pos(), QPoint(25, 35));
}

TEST_F(MainWindow, QuestionListShowsAnswersAndMarks) {
    model.flags.paperShowWay = "ab";
    model.parts.resize(1);
    for (int i = 0; i < 14; ++i) {
        TMainFormQuestion q{i, "Q" + std::to_string(i + 1), 1};
        q.obligatory = i < 12;
        model.parts[0].questions.push_back(q);
    }
    int changes = 0;
    // The callback counts how often the list reports a change of question to its owner.
    TfrmQuestionList list(model, [&] { ++changes; });
    // Unlike the paper check, this window fills its lists when ShowList is called.
    list.ShowList();
    list.show();
    ASSERT_EQ(list.buttons1().size(), 12u);
    ASSERT_EQ(list.buttons2().size(), 2u);
    // Index 11 is column 1 of row 2; with two lists the left edge is 3 more than with one, so 35
    // instead of 32.
    EXPECT_EQ(list.buttons1()[11]->pos(), QPoint(35, 65));
    model.parts[0].questions[4].answered = true;
    model.parts[0].questions[4].marked = true;
    // The existing buttons take their states from the model again; the list is not built anew for
    // it.
    list.RefreshBtnState();
    EXPECT_TRUE(list.buttons1()[4]->answered());
    EXPECT_EQ(list.buttons1()[4]->mark(), 1);
    // The second elective question follows the twelve obligatory ones and is therefore number 14.
    // The click reaches the model and is reported once to the owner.
    QTest::mouseClick(list.buttons2()[1], Qt::LeftButton);
    EXPECT_EQ(model.calls.back(), "GotoQuestion(Q14)");
    EXPECT_EQ(changes, 1);
    std::vector<int> views;
    // Lists of any length: a paper of 250 questions in both windows.
    test::FillLargePaper(model, 250);
    model.flags.paperShowWay = "whole";
    TfrmQuestionList big(model);
    big.ShowList();
    ASSERT_EQ(big.buttons1().size(), 250u);
    // The one-list rule for index 249: column 4 gives 4 * 27 + 5, row 49 gives 49 * 30 + 5.
    EXPECT_EQ(big.buttons1()[249]->pos(), QPoint(4 * 27 + 5, 49 * 30 + 5));
    TfrmPaperCheck bigCheck(model);
    // The answered ones are 1, 4, 7 and so on up to 250, which makes 84, and 250 - 84 = 166 stay
    // open.
    EXPECT_EQ(bigCheck.buttons1().size(), 166u);           // every third question is answered
    EXPECT_EQ(bigCheck.buttons1().back()->text(), "249");  // question 250 is answered

    list.ChangeView = [&](int m) { views.push_back(m); };
    // The two clicks switch between the views: first 2, the folded board in the exam window, then
    // 1, the full one.
    QTest::mouseClick(list.lblAutoMove, Qt::LeftButton);
    QTest::mouseClick(list.lblAutoMove, Qt::LeftButton);
    EXPECT_EQ(views, (std::vector<int>{2, 1}));
}

// ---- invigilator password dialog -------------------------------------------------------------

class PasswordDialog : public ::testing::Test {
protected:
    // Puts a fake behind every process-wide service the dialog and the quit sequence use, so a
    // test can start a tool or quit the program without either really happening.
    void SetUp() override {
        mainWindowApp();
        fs::create_directories(d / "app");
        procs.currentExePath = d / "app/QVTMPractice";
        platform::SetProcesses(&procs);
        platform::SetLockDown(&lock);
        test::SetSession(&session);
        SetMessagePresenter(&presenter);
        // The quit sequence ends in this hook: the exit code is noted and the test program goes on
        // running.
        SetQuitExitHook([this](int code) { exits.push_back(code); });
        // The settings are one object for the whole process, so they go back to their defaults
        // first. The program folder is where the collection tool is looked for.
        CallAloneHandSettings() = {};
        CallAloneHandSettings().programFolder = d / "app";
    }
    void TearDown() override {
        CallAloneHandSettings() = {};
        // The hook holds this fixture's address and must not be left in place after the test.
        SetQuitExitHook(nullptr);
        SetMessagePresenter(nullptr);
        test::SetSession(nullptr);
        platform::SetLockDown(nullptr);
        platform::SetProcesses(nullptr);
    }
    // Types into the open dialog and presses OK once it is shown.
    void typeWhenShown(const QString& text, std::function<void()> then = {}) {
        // The dialog runs its own event loop and blocks the caller, so the input has to be
        // arranged beforehand. A timer of 0 fires as soon as that loop turns. The text and the
        // callback are copied, since this function has returned by then.
        QTimer::singleShot(0, [text, then] {
            auto* dlg = dynamic_cast<TfrmCallAloneHand*>(QApplication::activeModalWidget());
            // Without this dialog on top there is nothing to type into.
            if (!dlg) return;
            dlg->edtPsw->setText(text);
            dlg->OkClick();
            if (then) then();
            // After a wrong password the dialog stays open; it is dismissed here, or the caller
            // would wait for ever.
            if (dlg->isVisible()) dlg->reject();
        });
    }

    test::ScratchDir d;
    platform::FakeProcesses procs;
    platform::FakeLockDown lock;
    TSessionState session;
    TRecordingMessagePresenter presenter;
    std::vector<int> exits;
    // The quit action that the entry routines receive: the real sequence run on the fakes of this
    // fixture, with the folder of the test as the program's.
    const std::function<void()> quit = [this] {
        QX_DoQuitStuExam({&session,
                          d / "app/",
                          &procs,
                          &platform::TempFiles(),
                          &lock,
                          &platform::FileSystem(),
                          session.Run(),
                          {}});
    };
};

TEST_F(PasswordDialog, AcceptsTheRightPasswordInAnyCaseAndRefusesOthers) {
    QLineEdit* keyboardFor = nullptr;
    // Notes which field the keyboard was asked for and returns false.
    const TKeyboardOpener keyboard = [&keyboardFor](QLineEdit* edit) {
        keyboardFor = edit;
        return false;
    };
    TfrmCallAloneHand dlg(presenter, keyboard, &procs);
    // The keyboard button opens the keyboard the dialog was handed, on the password.
    dlg.btnKeyboard->click();
    EXPECT_EQ(keyboardFor, dlg.edtPsw);
    dlg.CallType = 3;
    // An empty password makes the dialog fall back on the built-in one.
    dlg.SetPassword("");
    EXPECT_EQ(dlg.Password(), "mwzq");
    dlg.edtPsw->setText("mwzx");
    // A wrong password brings the message and leaves the dialog undecided: its result is still 0.
    dlg.OkClick();
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text, "密码错误！");
    EXPECT_EQ(presenter.calls[0].caption, "提示信息");
    EXPECT_EQ(dlg.result(), 0);
    // Enter in the password box presses OK once.
    dlg.show();
    dlg.edtPsw->setFocus();
    dlg.edtPsw->setText("mwz");
    // The key could reach OK in two ways, through the box and through the default button. The
    // count of 2, one more than before, shows that it was pressed once.
    QTest::keyClick(dlg.edtPsw, Qt::Key_Return);
    EXPECT_EQ(presenter.calls.size(), 2u);
    dlg.edtPsw->setText("MWZQ");
    QTest::keyClick(dlg.edtPsw, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // The built-in password is a setting.
    CallAloneHandSettings().defaultPassword = "Room7";
    TfrmCallAloneHand other(presenter, TKeyboardOpener{});
    other.SetPassword("");
    EXPECT_EQ(other.Password(), "Room7");
    other.SetPassword("jk2026");
    EXPECT_EQ(other.Password(), "jk2026");
}

// Opened to quit (Ctrl+F12) the dialog takes the password at once: the focus is on its field, not
// on 确定, and Tab goes on to the keyboard and 确定.
TEST_F(PasswordDialog, OpensOnItsPasswordField) {
    QWidget* focused = nullptr;
    QWidget* afterTab = nullptr;
    QWidget* afterTwoTabs = nullptr;
    QString caption;
    // Runs inside the dialog's own event loop. It just collects what it sees and dismisses the
    // dialog; the checks follow after the call has returned.
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<TfrmCallAloneHand*>(QApplication::activeModalWidget());
        if (!dlg) return;
        // Makes the dialog the active window, without which Qt reports no focus widget.
        QApplication::setActiveWindow(dlg);
        caption = dlg->lblCap->text();
        focused = QApplication::focusWidget();
        // If nothing has the focus, the key goes to the dialog, so a failure shows up in the
        // checks below and not as a null pointer.
        QTest::keyClick(focused ? focused : dlg, Qt::Key_Tab);
        afterTab = QApplication::focusWidget();
        QTest::keyClick(afterTab ? afterTab : dlg, Qt::Key_Tab);
        afterTwoTabs = QApplication::focusWidget();
        dlg->reject();
    });
    // The dialog is dismissed, so the quit action is not reached and the password given does not
    // matter.
    CallQuitStuExam(presenter, {}, quit, "abc");
    EXPECT_EQ(caption.trimmed(), "退出作答系统");
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), "edtPsw");
    ASSERT_NE(afterTab, nullptr);
    EXPECT_EQ(afterTab->objectName(), "btnKeyboard");
    ASSERT_NE(afterTwoTabs, nullptr);
    EXPECT_EQ(afterTwoTabs->objectName(), "bmpOk");
}

TEST_F(PasswordDialog, EntryRoutinesRunOneDialogAtATime) {
    // Both start with the opposite of what is expected, so the checks fail if the callback does
    // not run.
    bool nested = true, showing = false;
    // The callback runs while the first routine has not returned yet, which is the moment in which
    // a second one must be turned away without opening a dialog.
    typeWhenShown("abc", [&] {
        showing = frmCallAloneHandShowing();
        nested = CallDisableLimt(presenter, {}, "abc");  // a second dialog while one is open: refused at once
    });
    EXPECT_TRUE(CallDisableLimt(presenter, {}, "abc"));
    EXPECT_TRUE(showing);
    EXPECT_FALSE(nested);
    // The flag falls when the dialog is done; if it stayed up, the next routine would be refused.
    EXPECT_FALSE(frmCallAloneHandShowing());
    typeWhenShown("wrong");
    EXPECT_FALSE(QX_VerifyPasswordDialog(presenter, {}, "abc"));
}

// The program's password check (the re-listening rollback asks it) is this dialog, with its
// caption, the built-in password for an empty one and letters compared without case; a wrong
// password is told in the program's own message box.
TEST_F(PasswordDialog, ThePresentersPasswordCheckIsTheInvigilatorDialog) {
    // The program's own presenter, not the recording one of the fixture, so real message boxes
    // appear and have to be closed by the timer below.
    TQtMessagePresenter program(TKeyboardOpener{}, Clock());
    QString refusal;
    // The box for a wrong password blocks in a loop of its own. Every 20 milliseconds the timer
    // looks for one, notes its text and closes it.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&refusal] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            refusal = box->text();
            box->done(0);
        }
    });
    closer.start();
    struct Case {
        std::string expected;
        QString typed;
        bool accepted;
    };
    // An empty expected password stands for the built-in one, the second pair differs just in
    // case, and the third in a digit.
    const std::vector<Case> cases = {
        {"", "MWZQ", true}, {"573_KD,5837", "573_kd,5837", true}, {"573", "574", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        QString caption;
        // Queued before the typing, so that it runs first and reads the caption while the dialog
        // is still open.
        QTimer::singleShot(0, [&] {
            if (auto* dlg = dynamic_cast<TfrmCallAloneHand*>(QApplication::activeModalWidget()))
                caption = dlg->lblCap->text();
            else if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();  // another dialog: the check fails instead of waiting forever
        });
        typeWhenShown(c.typed);
        // Cleared for each case, or the text of an earlier refusal could pass for one of this
        // case.
        refusal.clear();
        EXPECT_EQ(program.VerifyPassword(c.expected), c.accepted);
        EXPECT_EQ(refusal, c.accepted ? QString() : QString("密码错误！"));
        EXPECT_EQ(caption, "  监考员密码");
        EXPECT_FALSE(frmCallAloneHandShowing());
    }
}

TEST_F(PasswordDialog, CollectionToolStartsByPathWithItsArgumentsThenQuits) {
    // The right password is accepted, but the folder holds no tool yet: the message says so and
    // the client does not quit.
    typeWhenShown("mwzq");
    CallAloneHandExecute(presenter, {}, &procs, quit, "", "0001");
    ASSERT_FALSE(presenter.calls.empty());
    EXPECT_EQ(presenter.calls.back().text, "找不到单机收卷工具");
    EXPECT_TRUE(exits.empty());

    const std::string tool = d / "app/Quendra";
    // A small executable file is enough for the tool to be found; the start itself goes to the
    // fake processes.
    std::ofstream(tool) << "#!/bin/sh\n";
    fs::permissions(tool, fs::perms::owner_all);
    // Empties the record, so that the first entry below is the start of this run.
    procs.calls.clear();
    // The dialog stays for the second the tool gets to come up; OK pressed again meanwhile (by
    // button or Enter) starts no second tool.
    QTimer::singleShot(0, [] {
        auto* dlg = dynamic_cast<TfrmCallAloneHand*>(QApplication::activeModalWidget());
        if (!dlg) return;
        // Bound to the dialog, so the timer is dropped if the dialog is destroyed earlier. At 300
        // milliseconds it falls within the second in which the dialog still waits.
        QTimer::singleShot(300, dlg, [dlg] {
            dlg->OkClick();
            QTest::keyClick(dlg->edtPsw, Qt::Key_Return);
        });
        dlg->edtPsw->setText("mwzq");
        dlg->OkClick();
    });
    CallAloneHandExecute(presenter, {}, &procs, quit, "", " 0001 ");
    ASSERT_FALSE(procs.calls.empty());
    // The spaces around the argument are gone, and the tool starts in the program's folder.
    EXPECT_EQ(procs.calls[0], "Start(" + tool + " CallByExamStudent 0001|" + d / "app/" + ")");
    const std::string startTool = "Start(" + tool + " ";
    // Counts the starts by the beginning of their text, whatever arguments follow. The button and
    // the Enter key pressed during the wait must not have added one.
    EXPECT_EQ(std::count_if(procs.calls.begin(), procs.calls.end(),
                            [&](const std::string& c) { return c.rfind(startTool, 0) == 0; }),
              1);
    EXPECT_EQ(exits, std::vector<int>{0});
    // Closed during that second, the dialog goes at once and the client still quits.
    exits.clear();
    // The helper dismisses the dialog right after OK when it is still visible, and that is the
    // early closing wanted here.
    typeWhenShown("mwzq");
    CallAloneHandExecute(presenter, {}, &procs, quit, "", "0001");
    // The call returns at once, before the quit; the exit comes later from the event loop, which
    // the wait below keeps turning.
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, 60000));
    EXPECT_EQ(exits, std::vector<int>{0});

    // The tool is there but cannot be started: another message than for a missing one, and again
    // no exit, so the examinee keeps the client.
    procs.startFails = true;
    exits.clear();
    typeWhenShown("mwzq");
    CallAloneHandExecute(presenter, {}, &procs, quit, "", "0001");
    EXPECT_EQ(presenter.calls.back().text, "启动单机收卷工具失败");
    EXPECT_TRUE(exits.empty());
}

TEST_F(PasswordDialog, QuitAsksFirst) {
    // The password comes first and the question after it. With the answer no the client stays
    // although the password was right; with yes the exit code 0 is noted.
    presenter.answers = {false};
    typeWhenShown("mwzq");
    CallQuitStuExam(presenter, {}, quit, "");
    EXPECT_EQ(presenter.calls.back().text, "确定要退出作答系统吗？");
    EXPECT_TRUE(exits.empty());
    presenter.answers = {true};
    typeWhenShown("mwzq");
    CallQuitStuExam(presenter, {}, quit, "");
    EXPECT_EQ(exits, std::vector<int>{0});
}

// ---- operation hint window and keep-awake ----------------------------------------------------

TEST_F(MainWindow, HintWindowOpensOnlyTheQuestionsFolderInsideTheExamineeFolder) {
    test::FillSamplePractice(model);
    fs::create_directories(d / "stu/0001/5001");
    model.folder.isVirtual = true;
    model.folder.VirtualDisk = "Y";
    model.folder.realRoot = d / "stu/0001/";
    model.leftSeconds = 3725;
    platform::FakeDesktop desktop;
    // The window opens folders through the function it is given; the fake desktop records the path
    // and returns the result set for it.
    const auto openWithDesktop = [&desktop](const std::string& folder) { return desktop.OpenFolder(folder); };
    Tfrmopehint hint(model, presenter, openWithDesktop);
    // The time is already there after construction: 3725 seconds are 01:02:05.
    EXPECT_EQ(hint.lblLeftTime->text(), "01:02:05");

    // An id of "0" means that there is no current operation question. The path stays empty, and
    // the button does nothing at all, not even show a message.
    model.curOpeQuestID = "0";
    hint.showquesthint("5001");
    EXPECT_EQ(hint.lblPath->text(), "");
    hint.OpenMaterialClick();
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_TRUE(presenter.calls.empty());

    model.curOpeQuestID = "5001";
    hint.showquesthint("5001");
    // The label shows the examinee's drive letter, while the folder opened below is the real one
    // on disk.
    EXPECT_EQ(hint.lblPath->text(), "Y:\\5001");
    EXPECT_NE(hint.rv->toPlainText().indexOf("5001"), -1);
    hint.OpenMaterialClick();
    EXPECT_EQ(desktop.calls, std::vector<std::string>{"OpenFolder(" + d / "stu/0001/5001" + ")"});

    // Neither a configured opener nor the desktop's: the examinee is told where the material lies.
    model.curOpeQuestID = "5001";
    // Each result has its own message, and both name the path as the examinee knows it.
    for (auto [result, text] :
         {std::pair{platform::DesktopResult::Unsupported, "没有可以打开素材文件夹的程序，素材在：Y:\\5001"},
          std::pair{platform::DesktopResult::Failed, "打开素材失败，素材在：Y:\\5001"}}) {
        desktop.result = result;
        hint.OpenMaterialClick();
        EXPECT_EQ(presenter.calls.back().text, text);
    }
    desktop.result = platform::DesktopResult::Ok;
    // Cuts the record back to the one successful opening, so the count at the end shows whether
    // the next two ids led to another.
    desktop.calls.resize(1);

    model.curOpeQuestID = "5002";  // no material folder
    // The id is a plain one, but no folder was made for it, so the examinee is told and nothing is
    // opened.
    hint.OpenMaterialClick();
    EXPECT_EQ(presenter.calls.back().text, "素材不存在");
    // This id points out of the examinee folder, so its path is not valid and the opener is not
    // called.
    model.curOpeQuestID = "../../etc";
    hint.OpenMaterialClick();
    EXPECT_EQ(desktop.calls.size(), 1u);

    // The hint takes the bottom-right corner of the room it is given (the exam window's room
    // between its header and its button bar) and goes back into it when dragged onto a bar; a
    // room too small for it leaves it the screen.
    {
        Tfrmopehint placed(model, presenter, openWithDesktop);
        const QRect screen = placed.screen()->geometry();
        // The screen less 87 pixels at the top and 91 at the bottom, in place of the exam window's
        // two bars.
        const QRect room = screen.adjusted(0, 87, 0, -91);
        placed.room = [room](const QRect&) { return room; };
        placed.show();
        placed.PlaceInRoom();  // its frame is known once it shows
        EXPECT_TRUE(room.contains(placed.frameGeometry())) << placed.y();
        // Two pixels stay free at the right and at the bottom of the room.
        EXPECT_EQ(placed.frameGeometry().bottom(), room.bottom() - 2);
        EXPECT_EQ(placed.frameGeometry().right(), room.right() - 2);
        // The first point lies on the upper bar, the second on the lower one. The tick of the
        // window's timer is called directly and has to bring the whole frame back into the room.
        for (const QPoint dragged : {QPoint(0, 0), QPoint(10, screen.bottom() - 20)}) {
            placed.move(dragged);
            placed.TimerTick();
            EXPECT_TRUE(room.contains(placed.frameGeometry())) << dragged.x() << "," << dragged.y();
        }
        // The room is now 100 pixels high, too low for the window. The tick then keeps it inside
        // the screen and does not force it into the room.
        placed.room = [room](const QRect&) { return room.adjusted(0, 0, 0, -room.height() + 100); };
        placed.move(10, screen.bottom() - 20);
        placed.TimerTick();
        EXPECT_TRUE(screen.contains(placed.frameGeometry()));
        placed.hide();
    }

    QWidget appWindow;
    Tfrmopehint switcher(model, presenter, openWithDesktop, &appWindow);
    appWindow.show();
    // The button switches between working in the exam window and working outside it: the first
    // press minimises the window, the second brings the state back.
    switcher.ChangeClick();
    EXPECT_FALSE(switcher.appState());
    EXPECT_TRUE(appWindow.isMinimized());
    switcher.ChangeClick();
    EXPECT_TRUE(switcher.appState());
    // A window without a way to open folders is refused when it is built, not at the first press
    // of the button.
    EXPECT_THROW(Tfrmopehint(model, presenter, nullptr), std::invalid_argument);
}

TEST(KeepAwake, WithoutAScreenSaverServiceItIsUnsupported) {
    mainWindowApp();
    // Nothing listens at this address, so the connection exists as an object but is not connected,
    // as on a machine without a session bus.
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/qx-no-bus", "qx-no-bus");
    TDBusKeepAwake awake(none);
    EXPECT_EQ(awake.Inhibit("考生端", "考试进行中"), platform::DesktopResult::Unsupported);
    EXPECT_FALSE(awake.held());
    // Releasing when nothing is held must do no harm, since the window may do so whenever it
    // closes.
    awake.Release();
    QDBusConnection::disconnectFromBus("qx-no-bus");
}

// A screen-saver service of our own on a private session bus: the window's keep-awake asks it,
// holds the cookie and gives it back.
class TFakeScreenSaver : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        // Describes the two methods to D-Bus: Inhibit takes two strings and returns an unsigned
        // number, the cookie, which UnInhibit takes back.
        return "<interface name=\"org.freedesktop.ScreenSaver\">"
               "<method name=\"Inhibit\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
               "<arg type=\"u\" direction=\"out\"/></method>"
               "<method name=\"UnInhibit\"><arg type=\"u\" direction=\"in\"/></method></interface>";
    }
    // Called on the service's thread while the test reads the calls on its own, hence the lock. A
    // return of false tells Qt that the message was not handled here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard<std::mutex> g(lock);
        if (message.member() == "Inhibit") {
            calls.push_back("Inhibit(" + message.arguments().value(0).toString().toStdString() + "|" +
                            message.arguments().value(1).toString().toStdString() + ")");
            // The reply has to carry an unsigned value, as the description promises; a plain 42
            // would go out as a signed one.
            connection.send(message.createReply(QVariant::fromValue<uint>(42)));
            return true;
        }
        if (message.member() == "UnInhibit") {
            calls.push_back("UnInhibit(" + std::to_string(message.arguments().value(0).toUInt()) + ")");
            // The sender may have asked for no answer, and then none is sent.
            if (!message.isReplyRequired()) return true;
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    // Returns a copy made under the lock, so the caller can compare it while the service goes on
    // adding to the list.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }

private:
    std::mutex lock;
    std::vector<std::string> calls;
};

TEST(KeepAwake, AsksTheScreenSaverServiceAndGivesTheCookieBack) {
    mainWindowApp();
    // The test needs a bus of its own and must not talk to the desktop's. Without the daemon it is
    // skipped, not failed.
    if (platform::FindOnPath("dbus-daemon").empty())
        GTEST_SKIP() << "dbus-daemon is not installed: no private bus";
    QProcess daemon;
    // The daemon stays in the foreground so that the process object can end it, and writes its
    // address to standard output, where it is read below.
    daemon.start(QString::fromStdString(platform::FindOnPath("dbus-daemon")),
                 {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    {
        // Service and client each get a named connection to the same bus, so the call really goes
        // over the bus.
        QDBusConnection service = QDBusConnection::connectToBus(address, "qx-fake-screensaver");
        ASSERT_TRUE(service.isConnected());
        // The service answers from a thread of its own while the client's call blocks.
        QThread serviceThread;
        serviceThread.start();
        auto* savedObject = new TFakeScreenSaver;
        TFakeScreenSaver& saver = *savedObject;
        // Moved before it is registered, so the messages are handled on the other thread from the
        // first one on.
        saver.moveToThread(&serviceThread);
        // Ends the thread, waits for it and only then deletes the object that lives there. As a
        // destructor it also runs when an assertion leaves the test early; a thread object
        // destroyed while its thread runs would abort the program.
        struct Stop {
            QThread& t;
            TFakeScreenSaver* o;
            ~Stop() {
                t.quit();
                t.wait();
                delete o;
            }
        } stop{serviceThread, savedObject};
        // The object is registered before the name, so a client that finds the service also finds
        // the object.
        ASSERT_TRUE(service.registerVirtualObject(TDBusKeepAwake::kPath, &saver));
        ASSERT_TRUE(service.registerService(TDBusKeepAwake::kService));
        QDBusConnection client = QDBusConnection::connectToBus(address, "qx-keep-awake");
        {
            TDBusKeepAwake awake(client);
            // This call waits for the reply with the cookie, so held is settled when it returns.
            EXPECT_EQ(awake.Inhibit("考生端", "考试进行中"), platform::DesktopResult::Ok);
            EXPECT_TRUE(awake.held());
            awake.Release();
            EXPECT_FALSE(awake.held());
        }
        // The release may return before the service has handled it, so the test waits for both
        // calls before it compares them.
        EXPECT_TRUE(waitUntil([&] { return saver.snapshot().size() == 2; }, 5000));
        EXPECT_EQ(saver.snapshot(),
                  (std::vector<std::string>{"Inhibit(考生端|考试进行中)", "UnInhibit(42)"}));
        // Taken off the bus while the object still exists; the block's end deletes it.
        service.unregisterObject(TDBusKeepAwake::kPath);
    }
    // The named connections are closed after the objects that use them are gone, and before the
    // daemon is ended.
    QDBusConnection::disconnectFromBus("qx-keep-awake");
    QDBusConnection::disconnectFromBus("qx-fake-screensaver");
    daemon.terminate();
    daemon.waitForFinished(5000);
}

TEST(AppExceptions, AreLoggedAndTheEventLoopGoesOn) {
    mainWindowApp();
    auto log = std::make_shared<test::TRecLog>();
    // The handler is called directly with an exception, in place of one thrown from an event. That
    // it returns is part of the check, as the event loop could not go on otherwise.
    appEventException(log, std::runtime_error("socket closed"));
    // The entry consists of the level, the place and the exception's own text, with a bar between
    // them.
    EXPECT_TRUE(log->Has("Error|TfrmQxPublic.appEventException|appEvent :socket closed"));
}

}  // namespace
}  // namespace qx

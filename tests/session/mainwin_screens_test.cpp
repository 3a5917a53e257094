// Screenshots of the main exam window on the sample practice paper and of its dialogs, at the
// two desktop sizes, for a person to look at; at each size the controls they show are checked to
// be there, shown and wholly on the screen.
#include "session/mainwin/call_alone_hand.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/ope_hint.h"
#include "session/mainwin/paper_check.h"
#include "session/support/fake_main_form_model.h"
#include "views/example/worked_example.h"

#include "common/process_services.h"
#include "files/service_registration.h"
#include "fixtures/sample_bank.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/temp_files.h"
#include "platform/support/scratch_dir.h"
#include "platform/system/lockdown.h"
#include "theme/theme.h"
#include "views/frame/screenshot.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace qx {
namespace {

namespace fs = std::filesystem;

// x is shown and lies wholly on a screen of size s.
void ExpectOnScreen(const QWidget* x, QSize s, const char* what) {
    // A fatal assertion leaves just this helper, so a null widget is reported without being
    // dereferenced and the caller goes on with its next check.
    ASSERT_NE(x, nullptr) << what;
    EXPECT_TRUE(x->isVisible()) << what;
    // The rectangle is in global coordinates and is compared with a screen that begins at 0,0.
    // That works for the exam window's controls because shoot places the window at the origin.
    const QRect r(x->mapToGlobal(QPoint(0, 0)), x->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), s).contains(r))
        << what << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " on "
        << s.width() << "x" << s.height();
}

// Qt needs one application object before the first widget is made, and allows just one per
// process. The function's static creates it on the first call. QApplication keeps references to
// argc and argv, so these are static as well.
QApplication& app() {
    static int argc = 1;
    static char name[] = "mainwin_screens_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);
        InstallCjkFontSubstitutions();
        return created;
    }();
    return *a;
}

// Every test gets the exam window on the sample practice, already initialised and shown. The test
// brings it to the state it wants and calls shoot, which repeats layout, check and picture at each
// size.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        fs::create_directories(d / "tmp");
        // The temp files and the presenter are installed as process-wide pointers to members of
        // this fixture, so TearDown must take them out again before the members go.
        platform::SetTempFiles(&temps);
        SetMessagePresenter(&presenter);
        // Clearing first drops what an earlier test registered. The files services have to be in
        // place because saving a worked example to disk goes through them.
        qx::test::ResetProcessServices();
        RegisterFilesServices(qx::test::ProcessServices(), platform::LockDown());
        test::FillSamplePractice(model);
        model.sessionFolder = d / "session/";
        // Some answers and a mark, so that every tile look shows.
        model.parts[0].questions[0].answered = true;
        model.parts[0].questions[1].answered = true;
        model.parts[0].questions[1].marked = true;
        model.parts[1].questions[0].answered = true;
        // Tile 2 is neither answered nor marked, so the current tile is a different one from the
        // two looks set above.
        model.currentFlow = 2;
        // The window gets pointers to the model, the presenter and the example, all of them
        // members of the fixture. The model is filled before that, so Init has a paper to draw.
        w = std::make_unique<Tfrmmain>(model, TMainFormParts{&test::Session(), &presenter, &screensExample});
        // The question views come from the view layer; a stand-in shows where they go.
        auto* stand = new QLabel(
            "1. 下列设备中，属于输出设备的是（　）。\n\nA. 键盘    B. 鼠标    C. 打印机    D. 扫描仪",
            w->QuestionViewHost());
        stand->setFont(QX_Font("宋体", 14));
        stand->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        stand->setContentsMargins(24, 24, 24, 24);
        w->QuestionViewHost()->layout()->addWidget(stand);
        w->Init();
        w->show();
    }
    void TearDown() override {
        // The window goes first, while the services, the presenter and the temp files it may use
        // are still installed.
        w.reset();
        qx::test::ResetProcessServices();
        SetMessagePresenter(nullptr);
        platform::SetTempFiles(nullptr);
    }
    // check runs at each size once the window and the extra widgets are laid out.
    void shoot(const QString& name, const std::function<QList<QWidget*>(QSize)>& extra,
               const std::function<void(QSize)>& check) {
        // The lambda runs once for each desktop size and returns the widgets to draw into that
        // picture. The checks sit inside it because the window has this size just for the length
        // of the call.
        const QStringList paths = QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", name, [&](QSize s) {
            w->setGeometry(QRect(QPoint(0, 0), s));
            QApplication::processEvents();
            // The whole form is told to redraw after the resize, so the picture shows the model at
            // the new size.
            w->Changed(mfcAll);
            // Let the deferred fitting and the layouts it asks for run, as the event loop would.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            // The window comes first and the dialogs after it. A test without dialogs passes an
            // empty function, which must not be called.
            QList<QWidget*> list{w.get()};
            if (extra) list += extra(s);
            // The extra widgets may just have been moved; their events have to be handled before
            // check reads their positions.
            QApplication::processEvents();
            check(s);
            return list;
        });
        // One path per picture is expected back: two sizes, two files.
        EXPECT_EQ(paths.size(), 2) << name.toStdString();
    }
    // The header and the hand-in button of the exam window.
    void expectHeader(QSize s) {
        ExpectOnScreen(w->lblLeftTime, s, "time left");
        ExpectOnScreen(w->btnHandPaper, s, "hand-in button");
    }

    test::ScratchDir d;
    // Built from the path of d, so d has to be declared above it: members are initialised in the
    // order of their declaration.
    platform::FakeTempFiles temps{d / "tmp/"};
    TRecordingMessagePresenter presenter;
    test::TFakeMainFormModel model;
    TWorkedExample screensExample;  // the run's
    std::unique_ptr<Tfrmmain> w;
};

TEST_F(Screens, BoardAndQuestionPage) {
    shoot("mainwin_board", {}, [&](QSize s) {
        expectHeader(s);
        EXPECT_EQ(w->panelCount(), static_cast<int>(model.parts.size()));
        ExpectOnScreen(w->ScrollBox1, s, "board");
        ExpectOnScreen(w->QuestionViewHost(), s, "question view");
        // The two widgets may have different parents, so both rectangles are mapped to global
        // coordinates before they are tested for overlap.
        const QRect board(w->ScrollBox1->mapToGlobal(QPoint(0, 0)), w->ScrollBox1->size());
        const QRect view(w->QuestionViewHost()->mapToGlobal(QPoint(0, 0)), w->QuestionViewHost()->size());
        EXPECT_FALSE(board.intersects(view)) << "the board and the question view lie side by side";
    });
}

TEST_F(Screens, PartsPageWithTheSummaryGrid) {
    // The lock is set before the page opens, so that the grid is filled with one part already
    // done. The part index -1 asks for the page of parts instead of one part.
    model.parts[0].locked = true;
    w->ShowClient(false, -1);
    shoot("mainwin_parts", {}, [&](QSize s) {
        EXPECT_TRUE(w->PartsPageShown());
        ExpectOnScreen(w->sgdSumView, s, "summary grid");
        // A header row, then one row per part with its title.
        ASSERT_EQ(w->sgdSumView->rowCount(), static_cast<int>(model.parts.size()) + 1);
        for (size_t i = 0; i < model.parts.size(); ++i) {
            // The title is looked for in all five columns, so the check holds wherever the grid
            // puts it. Row i + 1 belongs to part i because row 0 is the header.
            bool titled = false;
            for (int c = 0; c < 5; ++c)
                titled |= w->sgdSumView->cell(static_cast<int>(i) + 1, c) == model.parts[i].title;
            EXPECT_TRUE(titled) << "row of part " << i;
        }
    });
}

TEST_F(Screens, WorkedExample) {
    // Picks the last part that carries an example. The assertion stops the test if the sample has
    // none, as -1 would open the page of parts instead.
    int samplePart = -1;
    for (size_t i = 0; i < model.parts.size(); ++i)
        if (!model.parts[i].sampleBase64Zip.empty()) samplePart = static_cast<int>(i);
    ASSERT_GE(samplePart, 0);
    w->ShowClient(false, samplePart);
    ASSERT_TRUE(w->pnlWebBro->isVisible());
    shoot("mainwin_sample", {}, [&](QSize s) {
        ExpectOnScreen(w->pnlWebBro, s, "worked example");
        // Counting down: its caption shows, the close button comes when the time is up.
        ExpectOnScreen(w->lblQuestionSampleTimeing, s, "countdown caption");
        EXPECT_FALSE(w->lblQuestionSampleTimeing->text().isEmpty());
        EXPECT_FALSE(w->btnCloseSample->isVisible());
    });
    // The countdown started by ShowClient is stopped once the pictures are taken, so no further
    // tick changes the window.
    w->tmrSample.stop();
}

TEST_F(Screens, PaperCheck) {
    // This layout splits the questions into two lists. The first four parts are made obligatory
    // and the rest elective, before the dialog is built, because the dialog fills its lists in its
    // constructor.
    model.flags.paperShowWay = "ab";
    for (size_t i = 0; i < model.parts.size(); ++i)
        for (auto& q : model.parts[i].questions) q.obligatory = i < 4;
    TfrmPaperCheck dlg(model, w.get());
    dlg.show();
    ASSERT_TRUE(dlg.twoLists()) << "obligatory and elective questions apart";
    // Both lists must have buttons, or the loops below would run over nothing and check nothing.
    ASSERT_FALSE(dlg.buttons1().empty());
    ASSERT_FALSE(dlg.buttons2().empty());
    shoot(
        "mainwin_papercheck",
        [&](QSize s) {
            // The dialog is a window of its own and does not follow the exam window's size, so it
            // is centred anew for each one.
            dlg.move(QX_CentreOn(s, dlg.size()));
            return QList<QWidget*>{&dlg};
        },
        [&](QSize s) {
            ExpectOnScreen(&dlg, s, "paper check");
            for (auto* b : dlg.buttons1()) ExpectOnScreen(b, s, "an obligatory question");
            for (auto* b : dlg.buttons2()) ExpectOnScreen(b, s, "an elective question");
            ExpectOnScreen(dlg.btnCancel, s, "close button");
        });
}

TEST_F(Screens, PasswordDialog) {
    // An empty keyboard opener is enough here, since the keyboard button is not pressed.
    TfrmCallAloneHand dlg(presenter, TKeyboardOpener{});
    dlg.SetCaption("  监考员单机收卷");
    dlg.edtPsw->setText("mwzq");
    dlg.show();
    EXPECT_EQ(dlg.edtPsw->echoMode(), QLineEdit::Password) << "the password never shows";
    shoot(
        "mainwin_password",
        [&](QSize s) {
            dlg.move(QX_CentreOn(s, dlg.size()));
            return QList<QWidget*>{&dlg};
        },
        [&](QSize s) {
            ExpectOnScreen(&dlg, s, "password dialog");
            ExpectOnScreen(dlg.lblCap, s, "caption");
            ExpectOnScreen(dlg.edtPsw, s, "password box");
            ExpectOnScreen(dlg.bmpOk, s, "OK button");
        });
}

TEST_F(Screens, OperationHint) {
    fs::create_directories(d / "stu/0001/5001");
    model.folder.VirtualDisk = "Y";
    model.folder.realRoot = d / "stu/0001/";
    model.curOpeQuestID = "5001";
    model.leftSeconds = 3725;
    // The opener reports success without opening anything, so no file manager comes up beside the
    // picture.
    Tfrmopehint hint(
        model, presenter, [](const std::string&) { return platform::DesktopResult::Ok; }, w.get());
    hint.showquesthint("5001");
    // Set after showquesthint, which fills the same view with the question's own hint; the other
    // way round this text would be replaced.
    hint.rv->setHtml(QString::fromStdString(
        "<p>打开考生文件夹下的文档“通知.docx”，完成以下操作：</p><p>1. 将标题设置为黑体、二号、居中；</p>"
        "<p>2. 正文首行缩进 2 字符，行距 1.5 倍；</p><p>3. 保存文档。</p>"));
    hint.show();
    shoot(
        "mainwin_hint",
        [&](QSize s) {
            // The bottom-right corner, two pixels clear of both edges, worked out from the size
            // being drawn.
            hint.move(s.width() - hint.width() - 2, s.height() - hint.height() - 2);
            return QList<QWidget*>{&hint};
        },
        [&](QSize s) {
            ExpectOnScreen(&hint, s, "hint window");
            EXPECT_FALSE(hint.lblPath->text().isEmpty()) << "the question's folder is named";
            ExpectOnScreen(hint.btnOpenMaterial, s, "open-material button");
        });
}

}  // namespace
}  // namespace qx

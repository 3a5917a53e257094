#include "tools/keyboard/keyboard.h"
#include "appcore/keyboard_opener.h"
#include "views/frame/screenshot.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "keyboard_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

// A small login-like form with the edit box the keyboard types into.
struct AppFirst {
    AppFirst() { app(); }
};

struct Form : AppFirst, ::testing::Test {
    QWidget form;
    QLineEdit* edit = nullptr;
    void SetUp() override {
        form.setWindowTitle("考生登录");
        form.resize(520, 260);
        auto* l = new QVBoxLayout(&form);
        l->addWidget(new QLabel("准考证号："));
        edit = new QLineEdit;
        l->addWidget(edit);
        l->addStretch();
        form.move(300, 150);
        form.show();
        form.activateWindow();
        edit->setFocus();
        QApplication::processEvents();
    }
    void click(qx::TfrmKeyBoard& kb, int tag) { QTest::mouseClick(kb.key(tag), Qt::LeftButton); }
};

TEST_F(Form, TypesDigitsAndLettersWithoutTakingTheFocus) {
    qx::TfrmKeyBoard kb(edit);
    kb.ShowFor(QRect(0, 0, 1366, 768));
    QApplication::processEvents();
    EXPECT_EQ(kb.pos(), edit->mapToGlobal(QPoint(0, edit->height())) + QPoint(0, 10));  // under the edit
    for (int tag : {1, 2, 3}) click(kb, tag);
    click(kb, 11 + ('Q' - 'A'));
    EXPECT_EQ(edit->text(), "123q");
    click(kb, 38);  // Caps Lock
    EXPECT_TRUE(kb.bCapsLock);
    click(kb, 37);  // Backspace
    click(kb, 11 + ('Q' - 'A'));
    EXPECT_EQ(edit->text(), "123Q");
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_NE(QApplication::activeWindow(), &kb);

    edit->setCursorPosition(1);  // typing goes in at the caret
    click(kb, 9);
    EXPECT_EQ(edit->text(), "1923Q");
    click(kb, 37);
    EXPECT_EQ(edit->text(), "123Q");
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);

    kb.CloseKeyboard();
    kb.ShowFor(QRect(0, 0, 1366, 768));
    EXPECT_FALSE(kb.bCapsLock);  // off again at the next opening
    EXPECT_FALSE(kb.key(38)->isChecked());
    kb.CloseKeyboard();
}

// A release reported off the pressed key (a window manager that held the press lets it through
// with the pointer's new place) still types that key, once; a release on it types it once too.
TEST_F(Form, APressedKeyTypesOnceWhereverItsReleaseIsReported) {
    qx::TfrmKeyBoard kb(edit);
    kb.ShowFor(QRect(0, 0, 1366, 768));
    QApplication::processEvents();
    struct Case {
        int pressed, releasedOver;
        const char* typed;
    } cases[] = {{7, 3, "7"}, {3, 3, "73"}, {9, -1, "739"}, {38, 2, "739"}, {11 + ('Q' - 'A'), 37, "739Q"}};
    for (const Case& c : cases) {
        QPushButton* key = kb.key(c.pressed);
        // Over another key, or over the keyboard's title strip.
        const QPoint over =
            c.releasedOver >= 0 ? kb.key(c.releasedOver)->geometry().center() : QPoint(200, 10);
        QTest::mousePress(key, Qt::LeftButton, {}, key->rect().center());
        QTest::mouseRelease(key, Qt::LeftButton, {}, key->mapFrom(&kb, over));
        EXPECT_EQ(edit->text().toStdString(), c.typed)
            << "key " << c.pressed << " released over " << c.releasedOver;
    }
    EXPECT_TRUE(kb.bCapsLock);  // the lock key pressed once, released over the 2
    EXPECT_TRUE(kb.key(38)->isChecked());
    EXPECT_FALSE(kb.key(11 + ('Q' - 'A'))->isDown());  // shown up again
    kb.CloseKeyboard();
}

void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST_F(Form, EnterEscapeAndCloseButtonEndTheModalKeyboard) {
    for (int how = 0; how < 3; ++how) {
        edit->clear();
        int changes = 0;
        auto c = QObject::connect(edit, &QLineEdit::textChanged, [&] { ++changes; });
        const qx::TKeyboardOpener open = qx::ShowModalKeyBoard;  // as a window is handed it
        // The caller's handler returns at once; the keyboard stays open for the examinee.
        EXPECT_FALSE(open(edit));
        qx::TfrmKeyBoard* kb = qx::frmKeyBoard();
        ASSERT_NE(kb, nullptr);
        EXPECT_TRUE(kb->isVisible());
        QTest::mouseClick(kb->key(7), Qt::LeftButton);
        if (how == 0) QTest::keyClick(edit, Qt::Key_Return);
        else if (how == 1) QTest::keyClick(edit, Qt::Key_Escape);
        else QTest::mouseClick(kb->closeButton(), Qt::LeftButton);
        runDeferredDeletes();
        QObject::disconnect(c);
        EXPECT_EQ(edit->text(), "7") << how;  // the edit keeps what was typed
        EXPECT_EQ(qx::frmKeyBoard(), nullptr);
    }
}

// The form under an open keyboard may go away (the login closes on an automatic login): the
// keyboard goes with it, and a second keyboard replaces one still open.
TEST_F(Form, TheKeyboardGoesWithItsFormAndOneAtATime) {
    auto* login = new QWidget;
    auto* loginEdit = new QLineEdit(login);
    login->show();
    qx::ShowModalKeyBoard(loginEdit);
    qx::TfrmKeyBoard* first = qx::frmKeyBoard();
    ASSERT_NE(first, nullptr);
    qx::ShowModalKeyBoard(edit);  // the other edit's button
    runDeferredDeletes();
    EXPECT_NE(qx::frmKeyBoard(), nullptr);
    EXPECT_NE(qx::frmKeyBoard(), first);
    EXPECT_TRUE(qx::frmKeyBoard()->isVisible());
    qx::frmKeyBoard()->CloseKeyboard();
    runDeferredDeletes();

    qx::ShowModalKeyBoard(loginEdit);
    ASSERT_NE(qx::frmKeyBoard(), nullptr);
    QTimer::singleShot(0, login, &QObject::deleteLater);
    QTest::qWait(20);
    runDeferredDeletes();
    EXPECT_EQ(qx::frmKeyBoard(), nullptr);
    // The rest of the program takes clicks again.
    auto* button = new QPushButton("登录", &form);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// The keyboard serves edits of modal windows (the login, a password dialog). Clicks and taps that
// come through the window system (here its interface, where Qt applies modality) reach the keys,
// the hover state and the close button while the modal window runs.
TEST_F(Form, WorksThroughTheWindowSystemWhileAModalWindowRuns) {
    QDialog dialog;
    dialog.setWindowTitle("登录");
    dialog.resize(520, 200);
    auto* dialogEdit = new QLineEdit(&dialog);
    dialogEdit->setGeometry(20, 20, 300, 36);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialogEdit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(QGuiApplication::modalWindow(), dialog.windowHandle());
    qx::TfrmKeyBoard kb(dialogEdit);
    kb.ShowFor(QRect(0, 0, 1366, 768));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kb));
    QWindow* w = kb.windowHandle();
    auto centre = [&](QWidget* b) { return b->mapTo(&kb, b->rect().center()); };
    for (int tag : {7, 3, 9}) QTest::mouseClick(w, Qt::LeftButton, {}, centre(kb.key(tag)));
    EXPECT_EQ(dialogEdit->text(), "739");
    // A touch screen's tap comes the same way.
    static QPointingDevice* touch = QTest::createTouchDevice();
    QTest::touchEvent(w, touch).press(0, centre(kb.key(2)));
    QTest::touchEvent(w, touch).release(0, centre(kb.key(2)));
    QApplication::processEvents();
    EXPECT_EQ(dialogEdit->text(), "7392");
    QTest::mouseMove(w, centre(kb.key(5)));
    QApplication::processEvents();
    EXPECT_TRUE(kb.key(5)->underMouse()) << "the hover picture follows the pointer";
    QTest::mouseClick(w, Qt::LeftButton, {}, centre(kb.closeButton()));
    EXPECT_FALSE(kb.isVisible());
}

TEST_F(Form, OtherWindowsTakeNoClicksWhileItIsOpen) {
    auto* button = new QPushButton("登录", &form);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    qx::TfrmKeyBoard kb(edit);
    kb.ShowFor(QRect(0, 0, 1366, 768));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    kb.CloseKeyboard();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// The keyboard covers none of the box the edit sits in (the other fields and the button that
// logs in): below it where there is room, else above, right or left, on the screen.
TEST_F(Form, ItIsPlacedClearOfTheEditsBox) {
    QWidget window;
    window.setGeometry(0, 0, 1024, 768);
    auto* box = new QWidget(&window);
    auto* field = new QLineEdit(box);
    field->setGeometry(20, 20, 200, 30);
    (new QPushButton("登 录", box))->setGeometry(20, 100, 120, 40);
    window.show();
    const QSize kb(476, 207);
    struct Case {
        QRect box;
        const char* side;
    } cases[] = {
        {{200, 100, 400, 200}, "below"},
        {{200, 450, 400, 200}, "above"},
        {{100, 200, 400, 400}, "right"},
        {{520, 200, 400, 400}, "left"},
    };
    for (const Case& c : cases) {
        box->setGeometry(c.box);
        QApplication::processEvents();
        const QRect boxOnScreen(box->mapToGlobal(QPoint(0, 0)), box->size());
        const QRect screen(window.mapToGlobal(QPoint(0, 0)), window.size());
        const QRect placed(qx::TfrmKeyBoard::PlaceClearOf(screen, field, kb), kb);
        EXPECT_TRUE(screen.contains(placed)) << c.side;
        EXPECT_FALSE(placed.intersects(boxOnScreen)) << c.side;
        const QPoint d = placed.center() - boxOnScreen.center();
        const char* side = placed.top() > boxOnScreen.bottom()   ? "below"
                           : placed.bottom() < boxOnScreen.top() ? "above"
                           : d.x() > 0                           ? "right"
                                                                 : "left";
        EXPECT_STREQ(side, c.side);
    }
}

TEST_F(Form, Screenshots) {
    qx::TfrmKeyBoard kb(edit);
    kb.ShowFor(QRect(0, 0, 1366, 768));
    for (int tag : {1, 2, 3, 38, 11 + ('Q' - 'A')}) click(kb, tag);
    ASSERT_EQ(edit->text(), "123Q");
    const auto paths = qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "keyboard_123Q", [&](QSize s) {
        form.move(qx::QX_CentreOn(s, form.size()) - QPoint(0, 120));
        QApplication::processEvents();
        kb.ShowFor(QRect(QPoint(0, 0), s));
        kb.key(38)->setChecked(true);
        kb.bCapsLock = true;
        return QList<QWidget*>{&form, &kb};
    });
    EXPECT_EQ(paths.size(), 2);
    kb.CloseKeyboard();
}

}  // namespace

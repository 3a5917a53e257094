// The calculator window: clicks and typed keys reach the model, the notepad is loaded from and
// saved to its store, an overflow closes it for a restart; screenshots of both pages.
#include "tools/calc/calc_window.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "tools/support/qt_app.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace qx::calc;

namespace {

class CalcWindow : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::qtApp();
        ASSERT_TRUE(dir.isValid());
        notePath = dir.filePath("note.qtx").toStdString();
    }
    void clicks(Tfm_calc_main& w, std::initializer_list<CalcKey> keys) {
        for (CalcKey k : keys) {
            QAbstractButton* b = w.button(k);
            ASSERT_NE(b, nullptr);
            b->click();
        }
    }
    static QString labelText(Tfm_calc_main& w, const std::string& text) {
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->text() == QString::fromStdString(text)) return l->text();
        return {};
    }

    QTemporaryDir dir;
    std::string notePath;
    qx::TRecordingMessagePresenter calcMessages;
    qx::TSessionState calcSession;
};

}  // namespace

TEST_F(CalcWindow, ClicksAndTypedKeysReachTheModelAndTheNotepadIsKept) {
    TCalcNoteFile store(notePath);
    ASSERT_TRUE(store.SaveNote({"earlier = 1"}));
    TCadCal engine;
    Tfm_calc_main w(&store, "1", calcMessages, &calcSession, nullptr, engine);
    EXPECT_EQ(w.width(), 480);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.NoteLines(), std::vector<std::string>{"earlier = 1"});

    clicks(w, {CalcKey::D2, CalcKey::Add, CalcKey::D3, CalcKey::Equal});
    EXPECT_EQ(labelText(w, "5"), "5");
    w.show();
    w.setFocus();
    QTest::keyClicks(&w, "4*2");
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_EQ(w.model().st_input, "8");

    bool closed = false, restart = true;
    w.onClosed = [&](bool r) {
        closed = true;
        restart = r;
    };
    w.close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(restart);
    EXPECT_EQ(store.LoadNote(), (std::vector<std::string>{"earlier = 1", " 2 + 3 = 5", " 4 * 2 = 8"}));
}

TEST_F(CalcWindow, OverflowClosesTheWindowForARestart) {
    TCalcNoteFile store(notePath);
    TCadCal engine;
    Tfm_calc_main w(&store, "1", calcMessages, &calcSession, nullptr, engine);
    bool restart = false;
    w.onClosed = [&](bool r) { restart = r; };
    w.show();
    clicks(w, {CalcKey::D2, CalcKey::D0, CalcKey::D0, CalcKey::D0, CalcKey::Fact});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 60000));
    EXPECT_TRUE(restart);
    EXPECT_TRUE(calcSession.qx_bNeedRestartCalc);
    // Why it closes is shown in the window's message boxes for six seconds.
    ASSERT_EQ(calcMessages.calls.size(), 1u);
    EXPECT_EQ(calcMessages.calls[0].kind, "ShowDelayMsg");
    EXPECT_EQ(calcMessages.calls[0].delay, 6);
    EXPECT_FALSE(calcMessages.calls[0].text.empty());
}

TEST_F(CalcWindow, InvSwitchesTheFunctionCaptions) {
    TCadCal engine;
    Tfm_calc_main w(nullptr, "1", calcMessages, &calcSession, nullptr, engine);
    EXPECT_EQ(w.button(CalcKey::Int)->text(), "Int");
    clicks(w, {CalcKey::Inv});
    EXPECT_EQ(w.button(CalcKey::Int)->text(), "Frac");
    EXPECT_EQ(w.button(CalcKey::Dms)->text(), "deg");
    clicks(w, {CalcKey::D1, CalcKey::Sin});  // disarms
    EXPECT_EQ(w.button(CalcKey::Int)->text(), "Int");
}

TEST_F(CalcWindow, FitsTheBandBetweenTheExamWindowsHeaderAndBottomBar) {
    // The exam window's header ends at 87 px; its bottom bar begins 70 px above the screen's foot.
    struct Case {
        QRect screen, band;
        bool notepadShrinks;
        bool insideBand;
    } cases[] = {
        {QRect(0, 0, 1366, 768), QRect(0, 87, 1366, 768 - 87 - 70), true, true},
        {QRect(0, 0, 1920, 1080), QRect(0, 87, 1920, 1080 - 87 - 70), false, true},
        {QRect(0, 0, 1280, 1024), QRect(0, 87, 1280, 1024 - 87 - 70), false, true},
        // A band too low even for the smallest notepad: the window stays on the screen.
        {QRect(0, 0, 1024, 600), QRect(0, 87, 1024, 600 - 87 - 70), true, false},
        // No header or bar shown: the band is the screen.
        {QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 768), false, true},
    };
    for (const Case& c : cases) {
        TCadCal engine;
        TCalcNoteFile store(notePath);
        Tfm_calc_main w(&store, "1", calcMessages, &calcSession, nullptr, engine);
        const int fullHeight = w.height();
        // Placed twice, as a reopened window may be: the result does not depend on the last place.
        w.PlaceOnScreen(QRect(0, 0, 640, 400), QRect(0, 0, 640, 400));
        w.PlaceOnScreen(c.screen, c.band);
        SCOPED_TRACE(c.screen.height());
        EXPECT_TRUE(c.screen.contains(w.geometry()));
        EXPECT_EQ(c.band.contains(w.geometry()), c.insideBand);
        if (c.notepadShrinks) {
            EXPECT_LT(w.NoteHeight(), Tfm_calc_main::kNoteHeightPx);
            EXPECT_GE(w.NoteHeight(), Tfm_calc_main::kMinNoteHeightPx);
        } else {
            EXPECT_EQ(w.NoteHeight(), Tfm_calc_main::kNoteHeightPx);
            EXPECT_EQ(w.height(), fullHeight);
        }
        EXPECT_EQ(w.height(), fullHeight - (Tfm_calc_main::kNoteHeightPx - w.NoteHeight()));
        EXPECT_EQ(w.width(), 480);
        // Shown, the laid-out notepad has the height it was given and ends above the window's foot.
        w.show();
        QTest::qWait(1);
        EXPECT_EQ(w.findChild<QPlainTextEdit*>()->height(), w.NoteHeight());
        EXPECT_LE(w.findChild<QPlainTextEdit*>()->geometry().bottom(), w.height() - 16);
        w.close();
    }
}

TEST_F(CalcWindow, ScreenshotsOfBothPages) {
    for (auto [sw, sh] : {std::pair{1366, 768}, std::pair{1920, 1080}}) {
        TCadCal engine;
        TCalcNoteFile store(notePath);
        store.SaveNote({" 12 * 3 = 36", "Σx = 40"});
        Tfm_calc_main w(&store, "1", calcMessages, &calcSession, nullptr, engine);
        w.show();
        // As over the exam window: between its header and its bottom bar.
        const QRect band(0, 87, sw, sh - 87 - 70);
        w.PlaceOnScreen(QRect(0, 0, sw, sh), band);
        EXPECT_TRUE(band.contains(w.geometry())) << sw;
        clicks(w, {CalcKey::D2, CalcKey::Mul, CalcKey::LBracket, CalcKey::D3, CalcKey::Add, CalcKey::D4,
                   CalcKey::RBracket, CalcKey::Add, CalcKey::D9, CalcKey::Sqrt, CalcKey::MS});
        EXPECT_FALSE(qxtest::saveScreenShot(w, "calc_keypad", sw, sh).isEmpty());

        // A long expression line and an error text in the entry.
        clicks(w, {CalcKey::C});
        for (int i = 0; i < 30; ++i) clicks(w, {CalcKey::D7, CalcKey::D7, CalcKey::Mul});
        clicks(w, {CalcKey::D1, CalcKey::Div, CalcKey::D0, CalcKey::Equal});
        EXPECT_EQ(w.model().st_input, kErrDivZero);
        EXPECT_FALSE(qxtest::saveScreenShot(w, "calc_error", sw, sh).isEmpty());

        clicks(w, {CalcKey::ToStatistics});
        for (CalcKey k : {CalcKey::D2, CalcKey::D4, CalcKey::D4, CalcKey::D4, CalcKey::D5, CalcKey::D5,
                          CalcKey::D7, CalcKey::D9})
            clicks(w, {k, CalcKey::AddValue});
        clicks(w, {CalcKey::DevPopulation});
        EXPECT_EQ(w.model().edt1, "2");
        EXPECT_FALSE(qxtest::saveScreenShot(w, "calc_statistics", sw, sh).isEmpty());
        w.close();
    }
}

// A keyboard-only examinee: Tab goes round every key, the close button and the notepad, Tab
// leaves the notepad while Ctrl+Tab types a tab into it, and Escape closes the window from
// anywhere, the notepad kept.
TEST_F(CalcWindow, TheKeyboardReachesEveryKeyAndLeavesTheWindow) {
    TCalcNoteFile store(notePath);
    TCadCal engine;
    Tfm_calc_main w(&store, "1", calcMessages, &calcSession, nullptr, engine);
    w.show();
    auto* note = w.findChild<QPlainTextEdit*>();
    ASSERT_NE(note, nullptr);
    std::set<QWidget*> chain;
    for (QWidget* f = note->nextInFocusChain(); f != note; f = f->nextInFocusChain())
        if (f->window() == &w && (f->focusPolicy() & Qt::TabFocus) && f->isVisibleTo(&w)) chain.insert(f);
    for (CalcKey k : {CalcKey::D7, CalcKey::Equal, CalcKey::Inv, CalcKey::ToStatistics, CalcKey::MC})
        EXPECT_TRUE(chain.count(w.button(k))) << "a key is no Tab stop";
    bool closeReached = false;
    for (QWidget* f : chain)
        if (auto* b = qobject_cast<QAbstractButton*>(f); b && b->text() == "✕") closeReached = true;
    EXPECT_TRUE(closeReached);

    QApplication::setActiveWindow(&w);
    note->setFocus();
    QTest::keyClicks(note, "a");
    QTest::keyClick(note, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClicks(note, "b");
    EXPECT_EQ(note->toPlainText(), "a\tb");
    QTest::keyClick(note, Qt::Key_Tab);
    EXPECT_EQ(note->toPlainText(), "a\tb");
    if (QApplication::focusWidget()) {
        EXPECT_NE(QApplication::focusWidget(), note);
    }

    bool closed = false;
    w.onClosed = [&](bool) { closed = true; };
    note->setFocus();
    QTest::keyClick(note, Qt::Key_Escape);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(store.LoadNote(), std::vector<std::string>{"a\tb"});
}

// The answer editors as the examinee meets them: which keys and pastes each kind takes, the
// length limit, input-method commits, and the written-answer toolbar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

#include "views/editors/rich_editor.h"
#include "views/support/view_fixture.h"

namespace {

using namespace qx;

// Sends the editors the same events a user's typing, pasting and input method would produce, then
// checks the resulting text, the word count and whether an edit was reported. Events are delivered
// synchronously, so a result can be read straight after the call. Each key goes out as a press
// followed by a release, because an editor may act on either half. Input-method commits bypass
// this helper and are sent as events of their own, so they test a separate way into the text.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::App();
        // Known clipboard text makes a paste that slips through visible in the editor.
        QApplication::clipboard()->setText("pasted");
    }
};

TEST_F(EditorTest, BlankRefusesEveryWayOfPastingButTakesInputMethodText) {
    TQXRichEdit e(TEditorRule::Blank, kBlankMaxLength);
    e.show();
    int edits = 0;
    QObject::connect(&e, &TQXRichEdit::userEdited, [&] { ++edits; });
    Key(&e, Qt::Key_V, Qt::ControlModifier, "\x16");
    Key(&e, Qt::Key_Insert, Qt::ShiftModifier);
    // A scroll area gets its mouse events through the viewport, so the middle click, which pastes
    // on some platforms, is sent there.
    QMouseEvent middle(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::MiddleButton,
                       Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(e.viewport(), &middle);
    QMimeData dropped;
    dropped.setText("dropped");
    EXPECT_FALSE(e.acceptDrops());
    EXPECT_EQ(e.toPlainText(), "");
    EXPECT_EQ(edits, 0);

    QInputMethodEvent ime;
    ime.setCommitString("中文");
    QApplication::sendEvent(&e, &ime);
    EXPECT_EQ(e.toPlainText(), "中文");
    Key(&e, Qt::Key_Minus, Qt::NoModifier, "-");
    EXPECT_EQ(e.toPlainText(), "中文-");
    Key(&e, Qt::Key_Return, Qt::NoModifier, "\r");  // Enter does nothing in a blank
    EXPECT_EQ(e.document()->blockCount(), 1);
    // One edit for the whole commit of two characters and one for the minus sign; the refused
    // pastes and Enter add none.
    EXPECT_EQ(edits, 2);
}

TEST_F(EditorTest, WrittenAnswerTakesPasteAndEnterAndStopsAtItsLimit) {
    TWrittenAnswerEditor w;
    w.show();
    TQXRichEdit* e = w.edit();
    Key(e, Qt::Key_V, Qt::ControlModifier, "\x16");
    EXPECT_EQ(e->toPlainText(), "pasted");
    Key(e, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(e->document()->blockCount(), 2);
    // Insert never switches to overwriting.
    Key(e, Qt::Key_Insert);
    EXPECT_FALSE(e->overwriteMode());

    // The box already holds 7 characters, "pasted" and the line break, which counts too. The part
    // of the text that fits is taken and the rest dropped, so the size ends exactly at the limit.
    e->TypeText(QString(kWrittenAnswerMaxLength + 5, QChar('x')));
    EXPECT_EQ(e->toPlainText().size(), kWrittenAnswerMaxLength);
    Key(e, Qt::Key_Y, Qt::NoModifier, "y");
    EXPECT_EQ(e->toPlainText().size(), kWrittenAnswerMaxLength);
    QInputMethodEvent ime;
    ime.setCommitString("多");
    QApplication::sendEvent(e, &ime);
    EXPECT_EQ(e->toPlainText().size(), kWrittenAnswerMaxLength);
}

TEST_F(EditorTest, WordCountFollowsEachKeyAndBoldToggles) {
    TWrittenAnswerEditor w;
    w.show();
    Key(w.edit(), Qt::Key_Shift);
    EXPECT_EQ(w.wordCountLabel()->text(), "已输入0个单词 ");
    w.edit()->TypeText("hello world 中文");
    Key(w.edit(), Qt::Key_Space, Qt::NoModifier, " ");
    // Each Chinese character counts as a word of its own: hello, world, 中 and 文 make 4, and the
    // trailing space adds nothing. The two committed below raise it to 6.
    EXPECT_EQ(w.wordCountLabel()->text(), "已输入4个单词 ");
    // Text an input method commits comes without key releases and is counted all the same.
    QInputMethodEvent ime;
    ime.setCommitString("考生");
    QApplication::sendEvent(w.edit(), &ime);
    EXPECT_EQ(w.wordCountLabel()->text(), "已输入6个单词 ");
    // So is an answer the view puts into the box (a question shown again, a resumed paper).
    w.edit()->setPlainText("one two three");
    EXPECT_EQ(w.wordCountLabel()->text(), "已输入3个单词 ");
    w.edit()->selectAll();
    w.boldButton()->click();
    EXPECT_GT(w.edit()->textCursor().charFormat().fontWeight(), QFont::Normal);
    w.boldButton()->click();
    EXPECT_EQ(w.edit()->textCursor().charFormat().fontWeight(), QFont::Normal);
}

TEST_F(EditorTest, RestoringIsNotReportedTypingIs) {
    TQXRichEdit e(TEditorRule::WrittenAnswer, 100);
    int edits = 0;
    QObject::connect(&e, &TQXRichEdit::userEdited, [&] { ++edits; });
    // Changes made inside the callback are not reported as the user's edits; the typing after it
    // shows that reporting resumes once the callback has returned.
    e.RestoreHtml([&] { e.setPlainText("saved"); });
    EXPECT_EQ(edits, 0);
    e.TypeText("typed");
    EXPECT_GT(edits, 0);
}

}  // namespace

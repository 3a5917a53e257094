// The question views on the sample paper: clicks and typing reach the session as exactly the
// reported calls, restoring answers reports nothing, and the automatic answerers' controls go
// the examinee's way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLayout>
#include <QMenu>
#include <QPushButton>

#include <fstream>

#include "model/exam/question.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/rich_editor.h"
#include "views/support/view_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace qxtest;

// Adds two lookups to the shared view fixture. Controls are found by the question's key, so a test
// shows a question first and asks for its controls afterwards, and asks again after showing it
// anew.
class QuestionViewTest : public ViewFixture {
protected:
    // EXPECT_NE is used because the fatal ASSERT macros return without a value and so cannot stand
    // in a function that returns a reference.
    qx::TQuestionControls& Controls(qx::TQuestion* q) {
        qx::TQuestionControls* c = view->ControlsOf(q->Get_QuestionKey());
        EXPECT_NE(c, nullptr);
        return *c;
    }
    std::string Key(qx::TQuestion* q) { return q->Get_QuestionKey(); }
};

// Choosing C unchecks A, but that side effect must not be reported: two clicks give exactly two
// answer reports, each preceded by one refresh of the answer board.
TEST_F(QuestionViewTest, SingleChoiceReportsTheChosenLetterAndKeepsOneChosen) {
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    auto& c = Controls(q);
    ASSERT_EQ(c.OptionCount(), 4);
    c.options[0]->click();
    c.options[2]->click();
    // Each recorded call reads as operation, question key, action number, value. Action 0 carries
    // an answer, here the letter alone.
    EXPECT_THAT(Calls(), ElementsAre("OnDoSetImageBackColor", "OnDoCurrentQuestion " + Key(q) + " 0 A",
                                     "OnDoSetImageBackColor", "OnDoCurrentQuestion " + Key(q) + " 0 C"));
    EXPECT_FALSE(c.options[0]->isChecked());
    EXPECT_TRUE(c.options[2]->isChecked());
    // The saved value is the current choice only, "C", while the answer log below keeps both
    // clicks in order.
    EXPECT_EQ(saving->EditorAnswer().value, "C");
    // The answer log: two entries "letter=HHMMSS".
    EXPECT_THAT(saving->AnswerLog(), ::testing::MatchesRegex("A=[0-9]{6};C=[0-9]{6}"));
    EXPECT_EQ(sample->AnswerOf(q)->StuAnswer, "C");
}

// Each click reports the whole answer, not the letter clicked. Clicking D, A, B and A again gives
// "D", "AD", "ABD", "BD": letters follow option order rather than click order, and the second
// click on A removes it.
TEST_F(QuestionViewTest, MultipleChoiceReportsLettersInOptionOrder) {
    qx::TQuestion* q = sample->OfKind(2);
    Show(q);
    auto& c = Controls(q);
    c.options[3]->click();
    c.options[0]->click();
    c.options[1]->click();
    c.options[0]->click();
    std::vector<std::string> values;
    // Board refreshes are left out, so only the sequence of answer values is compared here.
    for (const auto& call : event->calls)
        if (call.op == "OnDoCurrentQuestion") values.push_back(call.value);
    EXPECT_THAT(values, ElementsAre("D", "AD", "ABD", "BD"));
    // The type saved with the answer is not always the number passed to OfKind: this question is
    // fetched as 2 and saved as 1, while the blanks (4) and the group (10) further down keep their
    // number.
    EXPECT_EQ(saving->EditorAnswer().questionType, 1);
}

TEST_F(QuestionViewTest, JudgeReportsOneForTheRightTextAndZeroForTheOther) {
    // Set before Show, because the option captions are made when the question is shown. With this
    // value the right option reads "正确"; the right-to-left test below, which does not set it, sees
    // the shorter "错" on the other one.
    view->Package.JudgeQuestDescType = 1;
    qx::TQuestion* q = sample->OfKind(3);
    Show(q);
    auto& c = Controls(q);
    ASSERT_EQ(c.OptionCount(), 2);
    EXPECT_EQ(c.options[0]->text(), "正确");
    // The reported value is not the option index: index 1 is the wrong text and reports 0, index 0
    // is the right text and reports 1.
    c.options[1]->click();
    c.options[0]->click();
    EXPECT_THAT(Calls(), ElementsAre("OnDoSetImageBackColor", "OnDoCurrentQuestion " + Key(q) + " 0 0",
                                     "OnDoSetImageBackColor", "OnDoCurrentQuestion " + Key(q) + " 0 1"));
    EXPECT_FALSE(c.options[1]->isChecked());
}

TEST_F(QuestionViewTest, RightToLeftJudgePutsTheWrongTextFirstAndStillReportsZero) {
    // Must be in place before Show, which lays the options out.
    session.qx_bArab12 = true;
    qx::TQuestion* q = sample->OfKind(3);
    Show(q);
    auto& c = Controls(q);
    // Positions are only meaningful once the layout has run, so it is activated and pending events
    // are handled before any x is read.
    view->page->layout()->activate();
    QApplication::processEvents();
    EXPECT_EQ(c.options[1]->text(), "错");
    // Both points are mapped into the view, so they compare directly whatever widgets lie between.
    // Only the placing changes: the wrong text sits further right, where right-to-left reading
    // starts, but it is still options[1] and still reports 0.
    EXPECT_GT(c.options[1]->mapTo(view.get(), QPoint()).x(), c.options[0]->mapTo(view.get(), QPoint()).x());
    c.options[1]->click();
    EXPECT_EQ(Calls().back(), "OnDoCurrentQuestion " + Key(q) + " 0 0");
    session.qx_bArab12 = false;
}

TEST_F(QuestionViewTest, TypingInABlankReportsEveryBlankJoinedByDollar) {
    qx::TQuestion* q = sample->OfKind(4);
    Show(q);
    auto& c = Controls(q);
    ASSERT_EQ(c.BlankCount(), 2);
    // Only the second blank is filled, which shows that an empty blank keeps its place in the
    // joined value.
    c.blanks[1]->TypeText("1024");
    // The expected text is built by asking the view for the editor's value again, so the same
    // content has to give the same value each time.
    const std::string second = view->EditorValue(c.blanks[1]);
    // An empty value would let the comparisons below pass without proving anything, and back() on
    // an empty list is undefined, so both are ruled out first.
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(Calls().empty());
    // An empty first blank, the separator and the second value make "$" + second. The saved editor
    // answer puts one more "$" in front of that, giving "$$" + second.
    EXPECT_EQ(Calls().back(), "OnDoCurrentQuestion " + Key(q) + " 0 $" + second);
    EXPECT_EQ(saving->EditorAnswer().value, "$$" + second);
    EXPECT_EQ(saving->EditorAnswer().questionType, 4);
    // Enciphered: the plain text is nowhere in the value.
    EXPECT_EQ(second.find("1024"), std::string::npos);
}

TEST_F(QuestionViewTest, WrittenAnswerReportsTheEnciphertextAndACleareditorReportsEmpty) {
    qx::TQuestion* q = sample->OfKind(9);
    Show(q);
    auto& c = Controls(q);
    ASSERT_EQ(c.EditorCount(), 1);
    c.editors[0]->TypeText("运算器 controller");
    const std::string typed = view->EditorValue(c.editors[0]);
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(Calls().back(), "OnDoCurrentQuestion " + Key(q) + " 0 " + typed);
    c.editors[0]->TypeText("  ");
    // Two spaces count as no answer: the report ends with an empty value, and the stored answer
    // becomes empty instead of holding an enciphered pair of spaces.
    EXPECT_EQ(Calls().back(), "OnDoCurrentQuestion " + Key(q) + " 0 ");
    EXPECT_EQ(sample->AnswerOf(q)->StuAnswer, "");
}

TEST_F(QuestionViewTest, OperationRowReportsOpenDoneAndRedo) {
    qx::TQuestion* q = sample->OfKind(5);
    Show(q);
    auto& c = Controls(q);
    ASSERT_TRUE(c.icon && c.doneBox && c.redoButton);
    // Emitting the signal runs the connected handlers at once, so the calls can be checked on the
    // next line.
    emit c.icon->clicked();
    // Opening gives two reports in this order: action 2 with true, which is the done state, then
    // action 4 with true.
    EXPECT_THAT(Calls(), ElementsAre("OnDoCurrentQuestion " + Key(q) + " 2 true",
                                     "OnDoCurrentQuestion " + Key(q) + " 4 true"));
    ClearCalls();
    // The first click on the box reports false, which shows that opening the question had already
    // ticked it.
    c.doneBox->click();
    EXPECT_THAT(Calls(), ElementsAre("OnDoCurrentQuestion " + Key(q) + " 2 false"));
    // Ticks the box again so that redo starts from a done question; the report this makes is
    // cleared.
    c.doneBox->click();
    ClearCalls();
    c.redoButton->click();
    // Redo first withdraws the done state (action 2, false) and then reports action 1. The button
    // stays enabled, so redo can be asked for again.
    EXPECT_THAT(Calls(), ElementsAre("OnDoCurrentQuestion " + Key(q) + " 2 false",
                                     "OnDoCurrentQuestion " + Key(q) + " 1 false"));
    EXPECT_TRUE(c.redoButton->isEnabled());
}

TEST_F(QuestionViewTest, OperationHintShowsWholeBesideTheBoxAndButton) {
    // The typing hint is much longer than the usual one: neither may be cut or covered.
    auto* q = static_cast<qx::TOperationQuestion*>(sample->OfKind(5));
    for (int opType : {6, 11}) {
        SCOPED_TRACE(opType);
        // The type is changed on the same question object and takes effect through the Show that
        // follows, so the row and its hint are looked up afresh in each round.
        q->OpType = opType;
        Show(q);
        auto& c = Controls(q);
        ASSERT_TRUE(c.doneBox && c.redoButton);
        QWidget* row = c.doneBox->parentWidget();
        QLabel* hint = nullptr;
        // The hint has no member of its own to reach it by, so it is found among the row's direct
        // children by a word in its text.
        for (QLabel* l : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->text().contains(QString::fromUtf8("图标"))) hint = l;
        ASSERT_NE(hint, nullptr);
        // The first check compares the label's width with the full advance of its text, so a cut
        // hint fails. The next ones run from left to right: hint, box, button, end of the row.
        EXPECT_GE(hint->width(), hint->fontMetrics().horizontalAdvance(hint->text()));
        EXPECT_LE(hint->geometry().right(), c.doneBox->x());
        EXPECT_LE(c.doneBox->geometry().right(), c.redoButton->x());
        EXPECT_LE(c.redoButton->geometry().right(), row->width());
    }
}

// Opening through the icon gives the same two reports, in the same order, as for an operation
// question.
TEST_F(QuestionViewTest, SubjectiveIconReportsOpenWithTrue) {
    qx::TQuestion* q = sample->OfKind(8);
    Show(q);
    emit Controls(q).icon->clicked();
    EXPECT_THAT(Calls(), ElementsAre("OnDoCurrentQuestion " + Key(q) + " 2 true",
                                     "OnDoCurrentQuestion " + Key(q) + " 4 true"));
}

TEST_F(QuestionViewTest, MarkAndCollectReportTheirActions) {
    config->UpdateTKConfigParam("", "", "", "", "", "");
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    ASSERT_TRUE(view->btnMark);
    EXPECT_EQ(view->btnMark->Picture(), qx::TViewPicture::img00);
    emit view->btnMark->clicked();
    EXPECT_THAT(Calls(), ElementsAre("OnDoCurrentQuestion " + Key(q) + " 3 "));
    // The test writes the mark into the stored answer itself; after the next click the button
    // shows img02 instead of img00.
    sample->AnswerOf(q)->Mark = 1;
    emit view->btnMark->clicked();
    EXPECT_EQ(view->btnMark->Picture(), qx::TViewPicture::img02);
}

TEST_F(QuestionViewTest, CompositeShownWholeUsesCancellableOptionsAndColoursTheTiles) {
    qx::TQuestion* q = sample->OfKind(7);
    ASSERT_NE(q, nullptr);
    auto* comp = static_cast<qx::TCompagesQuestion*>(q);
    // The rest of the test holds only for a group that is shown whole, so that show type is
    // checked before anything else.
    ASSERT_EQ(view->qx_getQuestionGroupShowType(q->QPartID), 2);
    Show(q);
    // Showing a composite refreshes the answer board once and reports no answer.
    EXPECT_THAT(Calls(), ElementsAre("OnDoSetImageBackColor"));
    ClearCalls();
    // Sub-questions have controls and a key of their own, and the answers below are reported under
    // the sub-question's key, not the composite's.
    qx::TExternalQuestion* first = comp->SubQuestionList[0].get();
    auto& c = Controls(first);
    ASSERT_EQ(c.OptionCount(), 4);
    c.options[1]->click();
    c.options[1]->click();  // a second click takes the choice back
    EXPECT_THAT(Calls(), ElementsAre("OnDoSetImageBackColor", "OnDoCurrentQuestion " + Key(first) + " 0 B",
                                     "OnDoSetImageBackColor", "OnDoCurrentQuestion " + Key(first) + " 0 "));
    EXPECT_EQ(view->qx_pnlQuestionID[0]->text(),
              QString::fromStdString(qx::SubQuestionTileCaption(first->QFlowID)));
    // The tile follows the answer. It has the pale colour here because the second click emptied
    // the answer, turns to the darker blue when C is chosen, and goes pale again when C is
    // cleared.
    EXPECT_EQ(view->qx_pnlQuestionID[0]->palette().color(QPalette::Window), QColor(166, 202, 240));
    c.options[2]->click();
    EXPECT_EQ(view->qx_pnlQuestionID[0]->palette().color(QPalette::Window), QColor(29, 125, 202));
    // Clicking the chosen option's text clears the choice too.
    ClearCalls();
    // The page holds the text blocks of many options, so the block is picked by owning question
    // and option index; index 2 is C. A block without the property reads as 0 and cannot match.
    for (auto* text : view->page->findChildren<qx::TRichTextBlock*>())
        if (view->QuestionOf(text) == first && text->property("optionIndex").toInt() == 2)
            emit text->clicked();
    EXPECT_THAT(Calls(), ElementsAre("OnDoSetImageBackColor", "OnDoCurrentQuestion " + Key(first) + " 0 "));
    EXPECT_EQ(view->qx_pnlQuestionID[0]->palette().color(QPalette::Window), QColor(166, 202, 240));
    // Checkpoints of the sub-questions, and the current sub-question defaults to the first.
    EXPECT_TRUE(view->page->HasCheckpoint("S" + std::to_string(first->QFlowID)));
}

TEST_F(QuestionViewTest, RestoringEveryKindReportsNothingAndShowsTheAnswer) {
    // Saved answers for every kind, as a resume brings them back.
    qx::TQuestion* single = sample->OfKind(1);
    qx::TQuestion* multi = sample->OfKind(2);
    qx::TQuestion* judge = sample->OfKind(3);
    qx::TQuestion* fill = sample->OfKind(4);
    qx::TQuestion* op = sample->OfKind(5);
    qx::TQuestion* subj = sample->OfKind(8);
    qx::TQuestion* written = sample->OfKind(9);
    // The spaces around "B", and around "1" below, must not stop the option from being found on
    // restoring.
    sample->AnswerOf(single)->StuAnswer = " B ";
    sample->AnswerOf(multi)->StuAnswer = "AC";
    sample->AnswerOf(judge)->StuAnswer = " 1 ";
    // The two done-box kinds are restored from different texts, "TRUE" here and "x" below, and
    // both must come back ticked.
    sample->AnswerOf(op)->StuAnswer = "TRUE";
    sample->AnswerOf(subj)->StuAnswer = "x";
    // Editor values made by an editor of the same view (enciphered RTF).
    qx::TQXRichEdit scratch(qx::TEditorRule::Blank, 100);
    // Blank and written answers are stored in enciphered form, so a scratch editor makes the
    // values rather than plain text being written into the answers.
    scratch.setPlainText("1024");
    const std::string v1024 = view->EditorValue(&scratch);
    scratch.setPlainText("五大部件");
    const std::string vText = view->EditorValue(&scratch);
    sample->AnswerOf(fill)->StuAnswer = "x$" + v1024;  // without a leading "$" too
    sample->AnswerOf(written)->StuAnswer = vText;

    // The first pass shows each kind once and checks for silence after each, so the trace names
    // the question that reported. The second pass shows them again and looks at the controls.
    for (qx::TQuestion* q : {single, multi, judge, fill, op, subj, written}) {
        SCOPED_TRACE(Key(q));
        Show(q);
        EXPECT_THAT(Calls(), IsEmpty());
    }
    Show(single);
    EXPECT_TRUE(Controls(single).options[1]->isChecked());
    Show(multi);
    EXPECT_EQ(Controls(multi).CurrentAnswer(), "AC");
    Show(judge);
    EXPECT_TRUE(Controls(judge).options[0]->isChecked());
    Show(fill);
    // The stored "x$" + value splits into two items, so the enciphered "1024" belongs to the
    // second blank, index 1.
    EXPECT_EQ(Controls(fill).blanks[1]->toPlainText(), "1024");
    Show(op);
    EXPECT_TRUE(Controls(op).doneBox->isChecked());
    Show(subj);
    EXPECT_TRUE(Controls(subj).doneBox->isChecked());
    Show(written);
    EXPECT_EQ(Controls(written).editors[0]->toPlainText(), "五大部件");
    // The calls were never cleared, so this covers all fourteen showings.
    EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(QuestionViewTest, CancellableCheckBoxChoiceKeepsOneAndReportsTheClearedAnswer) {
    // Set before Show, since it decides which kind of button the options are made as; the cast
    // below returns null for anything but a check box.
    view->qx_bCanCancel_h = true;
    auto* comp = static_cast<qx::TCompagesQuestion*>(sample->OfKind(7));
    Show(comp);
    ClearCalls();
    qx::TExternalQuestion* first = comp->SubQuestionList[0].get();
    auto& c = Controls(first);
    ASSERT_TRUE(qobject_cast<QCheckBox*>(c.options[1].data()));
    c.options[1]->click();
    c.options[2]->click();
    c.options[2]->click();
    std::vector<std::string> values;
    for (const auto& call : event->calls)
        if (call.op == "OnDoCurrentQuestion") values.push_back(call.value);
    // Moving from B to C gives one report, "C", with none for B being unchecked. The second click
    // on C takes it back and reports an empty answer, leaving no option checked.
    EXPECT_THAT(values, ElementsAre("B", "C", ""));
    for (const auto& b : c.options) EXPECT_FALSE(b->isChecked());
}

TEST_F(QuestionViewTest, PasteThroughTheViewFollowsTheEditorsRules) {
    QApplication::clipboard()->setText("粘贴");
    qx::TQuestion* fill = sample->OfKind(4);
    Show(fill);
    // A blank refuses the paste: its text stays empty and nothing is reported. The written-answer
    // editor further down accepts the same clipboard text and reports it.
    view->QX_Paste(Controls(fill).blanks[0]);
    EXPECT_EQ(Controls(fill).blanks[0]->toPlainText(), "");
    EXPECT_THAT(Calls(), IsEmpty());
    qx::TQuestion* written = sample->OfKind(9);
    Show(written);
    view->QX_Paste(Controls(written).editors[0]);
    EXPECT_EQ(Controls(written).editors[0]->toPlainText(), "粘贴");
    EXPECT_FALSE(Calls().empty());
    // Without a control the editor used last takes the paste.
    view->QX_Paste(nullptr);
    // The second paste is added after the first, so the text appears twice.
    EXPECT_EQ(Controls(written).editors[0]->toPlainText(), "粘贴粘贴");
}

TEST_F(QuestionViewTest, InsertStateLabelNeverShowsOverwriting) {
    QLabel state;
    // The view only borrows this local label, so the pointer is set back to null at the end,
    // before the label goes out of scope.
    view->qx_lblInsertKeyState = &state;
    qx::TQuestion* written = sample->OfKind(9);
    Show(written);
    qx::TQXRichEdit* e = Controls(written).editors[0];
    e->setFocus();
    // Emitted directly, so the handler runs whether or not the test window gets real focus. It
    // also makes this editor the one used last, as checked below.
    emit e->entered();
    EXPECT_EQ(state.text(), "【插入】");
    // Releasing Insert must change neither the label nor the editor's mode.
    emit e->keyReleased(qx::VK_INSERT);
    EXPECT_EQ(state.text(), "【插入】");
    EXPECT_FALSE(e->overwriteMode());
    EXPECT_EQ(view->qx_LastEditObject, e);
    view->qx_lblInsertKeyState = nullptr;
}

TEST_F(QuestionViewTest, MenuExtDataAndHostDefaults) {
    // The two handlers are opposites and the last one called wins: after N2Click switching is off
    // and iAutoManu is 1, after N1Click it is on and 0.
    view->N1Click();
    view->N2Click();
    EXPECT_FALSE(view->IsAutoSwitch);
    EXPECT_EQ(view->iAutoManu, 1);
    view->N1Click();
    EXPECT_TRUE(view->IsAutoSwitch);
    EXPECT_EQ(view->iAutoManu, 0);
    // Counting the ticks shows that the menu entries exclude each other, rather than one merely
    // being ticked.
    int checked = 0;
    for (QAction* a : view->PopupMenu()->actions())
        if (a->text().contains("切换到下一题") && a->isChecked()) ++checked;
    EXPECT_EQ(checked, 1);

    // Text that is not JSON gets an empty reply and leaves the debug flag alone. The value 2
    // leaves it alone too, while 1 flips it: on the first time, off the second.
    EXPECT_EQ(view->SetExtData("Free"), "");
    EXPECT_FALSE(view->bPaperShowDebug);
    view->SetExtData(R"({"QX_Debug":2})");
    EXPECT_FALSE(view->bPaperShowDebug);
    view->SetExtData(R"({"QX_Debug":1})");
    EXPECT_TRUE(view->bPaperShowDebug);
    view->SetExtData(R"({"QX_Debug":1})");
    EXPECT_FALSE(view->bPaperShowDebug);

    EXPECT_EQ(view->GetCurQuestOrderID(), 0);
    EXPECT_EQ(view->CanAutoHandPaper(), 3);
    EXPECT_TRUE(view->CanSwitchQuestion());
    view->IsAutoSwitching = true;
    EXPECT_FALSE(view->CanSwitchQuestion());
    // The shared pointer handed out must be the view's own, not a copy of its value, so that a
    // caller holding it sees later changes to the flag.
    std::shared_ptr<bool> changing;
    view->GetQuestionChangeTag(changing);
    EXPECT_EQ(changing, view->m_Changing);
    EXPECT_FALSE(view->ExamRollback("1", "1", 0, 0));

    // The zoom menu hands the chosen offset to the view.
    std::vector<int> zooms;
    QObject::connect(view.get(), &qx::TfrmQuestShowBase::zoomRequested, [&](int z) { zooms.push_back(z); });
    // Entries are picked by caption and triggered in menu order, so the expected list fixes both
    // the offsets and their order in the menu.
    for (QAction* a : view->PopupMenu()->actions())
        if (a->text().startsWith("放大") || a->text() == "原始大小" || a->text() == "缩小50%") a->trigger();
    EXPECT_THAT(zooms, ElementsAre(0, -3, 3, 6, 9));

    QLabel label("【插入】");
    // Leaving the label sets a fixed colour; it does not bring back the colour the label had
    // before the mouse entered.
    qx::TfrmQuestShowBase::QX_LabelMouseEnter(&label);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
    qx::TfrmQuestShowBase::QX_LabelMouseLeave(&label);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(22, 115, 190));
}

TEST_F(QuestionViewTest, GroupBlanksAreRestoredFromTheGroupsOwnItems) {
    qx::TQuestion* group = sample->OfKind(10);
    ASSERT_NE(group, nullptr);
    auto* comp = static_cast<qx::TCompagesQuestion*>(group);
    qx::TExternalQuestion* blankSub = nullptr;
    for (auto& s : comp->SubQuestionList)
        if (s->QuestionType == 4) blankSub = s.get();
    ASSERT_NE(blankSub, nullptr);
    // Changed before Show, because the blanks are built from these fields: one sub-question with
    // two items gives the group two blanks.
    blankSub->ShowType = 2;  // correction pairs
    blankSub->Choiceitemcount = 2;
    // Blanks are counted from 0 within the group, so looking an item up by flow id would restore
    // the wrong one. A flow id above 0 makes that mistake visible.
    ASSERT_GT(blankSub->QFlowID, 0);  // the flow id is not the group's blank index
    qx::TQXRichEdit scratch(qx::TEditorRule::Blank, 100);
    scratch.setPlainText("错的");
    const std::string wrong = view->EditorValue(&scratch);
    scratch.setPlainText("zip");
    const std::string right = view->EditorValue(&scratch);
    // The leading "$" only opens the list, so the items are the wrong text for blank 0 and the
    // right text for blank 1.
    sample->AnswerOf(group)->StuAnswer = "$" + wrong + "$" + right;
    Show(group);
    EXPECT_THAT(Calls(), IsEmpty());
    auto& c = Controls(group);
    ASSERT_EQ(c.BlankCount(), 2);
    EXPECT_EQ(c.blanks[0]->toPlainText(), "错的");
    EXPECT_EQ(c.blanks[1]->toPlainText(), "zip");
    // Typing reports the group's whole value under the group's key.
    c.blanks[1]->TypeText("rar");
    const std::string rar = view->EditorValue(c.blanks[1]);
    // The untouched first blank is sent along with the new second one, and this time without the
    // leading "$" that the stored answer had.
    EXPECT_EQ(Calls().back(), "OnDoCurrentQuestion " + Key(group) + " 0 " + wrong + "$" + rar);
    EXPECT_EQ(saving->EditorAnswer().questionType, 10);
}

TEST_F(QuestionViewTest, AnswerControlsAnswerAsTheExamineeWould) {
    qx::TQuestion* multi = sample->OfKind(2);
    Show(multi);
    // This pointer belongs to the question on show, so it is fetched again after each Show below.
    qx::IAnswerControls* c = view->CurrentAnswerControls();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->QuestionId(), Key(multi));
    EXPECT_TRUE(c->MultipleChoice());
    c->ChooseOptions({0, 2});
    EXPECT_EQ(c->CurrentAnswer(), "AC");
    // The list replaces the choice instead of adding to it: after {0, 2} gives "AC", {1} gives "B"
    // and not "ABC".
    c->ChooseOptions({1});
    EXPECT_EQ(c->CurrentAnswer(), "B");
    EXPECT_EQ(sample->AnswerOf(multi)->StuAnswer, "B");

    qx::TQuestion* op = sample->OfKind(6);
    Show(op);
    c = view->CurrentAnswerControls();
    ASSERT_TRUE(c && c->HasDoneBox());
    ClearCalls();
    // The box starts unticked, so the first call changes it and reports once.
    c->SetDone(true);
    c->SetDone(true);  // already done: no second report
    EXPECT_THAT(Calls(), ElementsAre("OnDoCurrentQuestion " + Key(op) + " 2 true"));

    qx::TQuestion* fill = sample->OfKind(4);
    Show(fill);
    c = view->CurrentAnswerControls();
    c->SetBlank(0, "1024");
    // Filling a blank through the interface must reach the stored answer just as typing does.
    EXPECT_EQ(c->CurrentAnswer(), sample->AnswerOf(fill)->StuAnswer);
}

TEST_F(QuestionViewTest, HandlersReportNothingBeforeThePaperIsShown) {
    // A second view on the same parts, given its question directly instead of through the
    // fixture's Show. The option can be clicked, but its handler must stay silent.
    TestView bare(Parts());
    bare.resize(800, 600);
    bare.ShowQuestion(sample->OfKind(1), bare.page);
    auto* c = bare.ControlsOf(Key(sample->OfKind(1)));
    ASSERT_NE(c, nullptr);
    c->options[0]->click();
    EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(QuestionViewTest, NavigationPicturesFollowThePaperEnds) {
    // The paper's first question: "first of the paper" in every pointer state.
    qx::TQuestion* first = sample->ByFlowId(0);
    Show(first);
    ASSERT_TRUE(view->btnPrio && view->btnNext);
    EXPECT_EQ(view->btnPrio->Picture(), qx::TViewPicture::imgPrioGroup03);
    // Other pictures may change as the pointer enters and leaves; at the first question this one
    // must stay the same through both.
    view->DoOnMouseEnterPri();
    EXPECT_EQ(view->btnPrio->Picture(), qx::TViewPicture::imgPrioGroup03);
    view->DoOnMouseLeavePri();
    EXPECT_EQ(view->btnPrio->Picture(), qx::TViewPicture::imgPrioGroup03);
    int calls = 0;
    // The callback captures a local counter by reference, so it may only run while this test does.
    view->m_nextEvent = [&](QObject*) { ++calls; };
    emit view->btnNext->clicked();
    EXPECT_EQ(calls, 1);
    // The connection picture does nothing on a double click while the link is up.
    emit view->btnConn->doubleClicked();
    // This also shows that the click on the next button went to the callback alone and was not
    // reported to the session.
    EXPECT_THAT(Calls(), IsEmpty());
    // With a connection state other than 0 the same double click is reported, as "AloneHand".
    view->m_ConnectState = 1;
    emit view->btnConn->doubleClicked();
    EXPECT_THAT(Calls(), ElementsAre("AloneHand"));
    ClearCalls();
    emit view->btnCalc->clicked();
    EXPECT_THAT(Calls(), ElementsAre("pdShowC"));
}

TEST_F(QuestionViewTest, CollectAndAnswerButtonsSitSideBySide) {
    const std::string ini = dataDir + "/Config_epaper.ini";
    {
        // The inner block closes the stream, so the text is on disk before the file is loaded.
        std::ofstream f(ini);
        f << "[comm]\nProductClassify=Personal\nCanSeeAnswerAndAnalyze=1\n";
    }
    // Loaded before Show, because the configuration decides whether the collect and answer buttons
    // are created.
    ASSERT_TRUE(config->Load(ini));
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    ASSERT_TRUE(view->btnCollect && view->btnStdAnswer);
    EXPECT_EQ(view->btnCollect->text(), "收藏");
    EXPECT_EQ(view->btnStdAnswer->text(), "答案");
    view->page->layout()->activate();
    QApplication::processEvents();
    // The buttons and options may have different parents, so each rectangle is moved into the
    // view's coordinates before they are tested for overlap.
    auto rectIn = [&](QWidget* w) { return QRect(w->mapTo(view.get(), QPoint()), w->size()); };
    EXPECT_FALSE(rectIn(view->btnCollect).intersects(rectIn(view->btnStdAnswer)));
    for (const auto& o : Controls(q).options) {
        EXPECT_FALSE(rectIn(view->btnCollect).intersects(rectIn(o)));
        EXPECT_FALSE(rectIn(view->btnStdAnswer).intersects(rectIn(o)));
    }
    view->btnCollect->click();
    // Collecting is reported as action 5 with an empty value, while the answer button below
    // reports nothing to the session.
    EXPECT_THAT(Calls(), ElementsAre("OnDoCurrentQuestion " + Key(q) + " 5 "));
    ClearCalls();
    view->btnStdAnswer->click();
    EXPECT_THAT(Calls(), IsEmpty());
}

}  // namespace

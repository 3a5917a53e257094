// The whole-paper view on the sample paper: what it lays out, moving by flow id under the
// session's rules, answering, zooming the widgets it has, and the papers it must survive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "appcore/window_messages.h"
#include "base/clock.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "platform/input/keyboard_state.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/editor_box.h"
#include "views/editors/rich_editor.h"
#include "views/show/quest_show_registry.h"
#include "views/support/whole_fixture.h"
#include "views/whole/whole_headings.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace qxtest;

class WholeViewTest : public WholeFixture {
protected:
    // Answerable items of the sample paper, in flow order.
    std::vector<qx::TQuestion*> Items() const {
        std::vector<qx::TQuestion*> out;
        for (const auto& part : sample->paper->ClassifyList) {
            auto it = sample->paper->OrderList.find(part->ID);
            if (it == sample->paper->OrderList.end()) continue;
            for (int i : it->second) {
                qx::TQuestion* q = sample->paper->QuestionList[i].get();
                if (q->QuestionType == 7)
                    for (auto& sub : static_cast<qx::TCompagesQuestion*>(q)->SubQuestionList)
                        out.push_back(sub.get());
                else out.push_back(q);
            }
        }
        return out;
    }
    std::vector<std::string> NavigationCalls() const {
        std::vector<std::string> out;
        for (const auto& c : event->calls)
            if (c.op == "CanGotoQuest" || c.op == "AskLockGroup") out.push_back(c.op + " " + c.key);
        return out;
    }
};

TEST_F(WholeViewTest, LaysOutEveryItemWithPartCheckpointsHeadingsAndTitle) {
    MakeView();
    const auto items = Items();
    ASSERT_EQ(view->m_questlist2, items);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->QFlowID, static_cast<int>(i));
    ASSERT_EQ(view->lstNamedCheckpoint.size(), items.size());
    // The first item of each part starts at the part's checkpoint, the others at "S" + n (a
    // composite's further sub-questions keep theirs empty).
    const auto& parts = sample->paper->ClassifyList;
    EXPECT_EQ(view->lstNamedCheckpoint[0], "T" + parts.front()->ID);
    EXPECT_TRUE(view->rv->HasCheckpoint("T" + parts.front()->ID));
    EXPECT_EQ(view->lstNamedCheckpoint[1], "S2");
    EXPECT_TRUE(view->rv->HasCheckpoint("S2"));
    EXPECT_THAT(Headings(), Contains("【1】"));
    EXPECT_THAT(Headings(), Contains("【2】"));
    // The last item only is the last; the title carries the total of the part sums.
    EXPECT_TRUE(items.back()->IsLastQuestion);
    EXPECT_FALSE(items.front()->IsLastQuestion);
    double sum = 0;
    for (const auto& [id, s] : view->m_ScoreSumList) sum += s;
    EXPECT_DOUBLE_EQ(view->m_ScoreAll, sum);
    EXPECT_EQ(view->lblATitle->text().toStdString(), qx::QX_WholePaperTitle(view->m_ScoreAll));
    // Every item has a place, and the first item is current with the button row for it.
    EXPECT_EQ(Flow(), 0);
    ASSERT_TRUE(view->btnPrio && view->btnNext && view->btnMark);
    EXPECT_FALSE(view->btnPrio->isEnabled());
    EXPECT_TRUE(view->btnNext->isEnabled());
    EXPECT_TRUE(view->btnMark->isVisibleTo(view.get()));
}

TEST_F(WholeViewTest, NextAndPreviousMoveByFlowIdThroughCompositesAndStopAtTheEnds) {
    MakeView();
    const auto items = Items();
    int seenSub = 0;
    for (size_t f = 1; f < items.size(); ++f) {
        view->NNextQuest();
        ASSERT_EQ(Flow(), static_cast<int>(f));
        EXPECT_EQ(view->m_subquestindex, static_cast<int>(f));
        if (view->m_issubQuestion) {
            ++seenSub;
            EXPECT_EQ(view->m_masterquestion, items[f]->ParentQuestion);
        }
        // The place of the item is at the top of the paper's scroll area (unless the paper
        // cannot scroll that far).
        const int max = view->scroll->verticalScrollBar()->maximum();
        EXPECT_LE(view->scroll->verticalScrollBar()->value(), max);
    }
    EXPECT_GT(seenSub, 0);
    EXPECT_FALSE(view->btnNext->isEnabled());
    event->calls.clear();
    view->NNextQuest();  // nothing after the last item
    EXPECT_EQ(Flow(), static_cast<int>(items.size()) - 1);
    EXPECT_THAT(NavigationCalls(), IsEmpty());
    EXPECT_FALSE(*view->m_Changing);
    for (int f = static_cast<int>(items.size()) - 2; f >= 0; --f) {
        view->NPrioQuest();
        ASSERT_EQ(Flow(), f);
    }
    EXPECT_FALSE(view->btnPrio->isEnabled());
    // Each move asked the session first, and the move saved the timer for two minutes.
    EXPECT_TRUE(view->tmrAutoSave.isActive());
    EXPECT_EQ(view->tmrAutoSave.interval(), 120000);
}

// By Space alone on the focused button, as a keyboard user pages, the view in its window before
// the hand-in button: one item on (back) at every press, the focus on the button pressed while it
// leads on; at the paper's last item on the hand-in, at its first on 下一题.
TEST_F(WholeViewTest, SpaceOnTheFocusedPagingButtonMovesOneItemEveryTime) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* handIn = new QPushButton("交  卷", &window);
    const struct Unhost {
        std::unique_ptr<qx::TfrmAllQuestShow>& v;
        ~Unhost() {
            if (v) v->setParent(nullptr);
        }
    } unhost{view};
    MakeView();
    layout->addWidget(view.get());
    layout->addWidget(handIn);
    window.resize(1000, 760);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const int items = static_cast<int>(Items().size());
    ASSERT_GE(items, 10);
    const auto page = [&](qx::TPictureButton* start, int step) {
        start->setFocus(Qt::TabFocusReason);
        std::vector<int> seen = {Flow()};
        std::vector<std::string> focus;
        for (int i = 0; i < items + 2 && static_cast<int>(seen.size()) < items; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QApplication::processEvents();
            seen.push_back(Flow());
            QWidget* f = QApplication::focusWidget();
            focus.push_back(f == handIn ? "hand-in" : f ? f->accessibleName().toStdString() : "none");
        }
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + step) << "press " << i;
        return focus;
    };
    const std::vector<std::string> forward = page(view->btnNext, +1);
    ASSERT_EQ(Flow(), items - 1);
    for (size_t i = 0; i + 1 < forward.size(); ++i)
        EXPECT_THAT(forward[i], ::testing::AnyOf("下一题", "下一部分")) << "after press " << i + 1;
    EXPECT_EQ(forward.back(), "hand-in");
    const std::vector<std::string> back = page(view->btnPrio, -1);
    ASSERT_EQ(Flow(), 0);
    for (size_t i = 0; i + 1 < back.size(); ++i)
        EXPECT_THAT(back[i], ::testing::AnyOf("上一题", "上一部分")) << "after press " << i + 1;
    EXPECT_EQ(back.back(), "下一题");
}

TEST_F(WholeViewTest, AMoveTheSessionRefusesLeavesTheCurrentItemAndClearsTheFlag) {
    MakeView();
    const auto items = Items();
    event->canGotoAnswers = {false};
    view->NNextQuest();
    EXPECT_EQ(Flow(), 0);
    EXPECT_THAT(NavigationCalls(), ElementsAre("CanGotoQuest " + items[1]->Get_QuestionKey()));
    EXPECT_FALSE(*view->m_Changing);
    event->calls.clear();
    event->askLockAnswers = {false};  // a locked part the examinee declines to enter
    view->NNextQuest();
    EXPECT_EQ(Flow(), 0);
    EXPECT_THAT(NavigationCalls(), ElementsAre("CanGotoQuest " + items[1]->Get_QuestionKey(),
                                               "AskLockGroup " + items[1]->Get_QuestionKey()));
    // A move while another one runs is dropped.
    *view->m_Changing = true;
    view->NNextQuest();
    EXPECT_EQ(Flow(), 0);
    *view->m_Changing = false;
}

TEST_F(WholeViewTest, GoToQuestScrollsToTheItem) {
    MakeView();
    view->resize(1000, 400);
    QApplication::processEvents();
    const auto items = Items();
    qx::TQuestion* last = items.back();
    const std::string topId = last->ParentQuestion && last->ParentQuestion->QuestionType == 7
                                  ? last->ParentQuestion->QuestionID
                                  : last->QuestionID;
    view->m_subquestindex = last->QFlowID;
    view->GoToQuest(topId);
    EXPECT_EQ(view->fnGetCurrentQuestion(), last);
    EXPECT_GT(view->scroll->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(view->btnNext->isEnabled());
    // An unknown question moves nothing.
    view->GoToQuest("no-such-question");
    EXPECT_EQ(view->fnGetCurrentQuestion(), last);
}

TEST_F(WholeViewTest, AnsweringReportsMakesTheItemCurrentAndSavesWhenAnotherQuestionIsClicked) {
    MakeView();
    qx::TQuestion* single = sample->OfKind(1);
    qx::TQuestion* multi = sample->OfKind(2);
    qx::TQuestionControls* c = view->ControlsOf(single->Get_QuestionKey());
    ASSERT_NE(c, nullptr);
    ASSERT_GE(c->OptionCount(), 2);
    c->options[1]->click();
    EXPECT_THAT(Answers(), ElementsAre(single->Get_QuestionKey() + " 0 B"));
    EXPECT_EQ(view->fnGetCurrentQuestion(), single);
    EXPECT_EQ(sample->AnswerOf(single)->StuAnswer, "B");
    // Answering alone starts no auto-save.
    EXPECT_FALSE(view->tmrAutoSave.isActive());
    event->calls.clear();
    qx::TQuestionControls* m = view->ControlsOf(multi->Get_QuestionKey());
    ASSERT_NE(m, nullptr);
    m->options[0]->click();
    EXPECT_THAT(Answers(), ElementsAre(multi->Get_QuestionKey() + " 0 A"));
    EXPECT_EQ(view->fnGetCurrentQuestion(), multi);
    // The row follows the clicked item.
    EXPECT_EQ(view->btnPrio->isEnabled(), multi->QFlowID > 0);
}

TEST_F(WholeViewTest, ZoomResizesTheWidgetsItHasKeepsAnswersAndTheCurrentItemAndReportsNothing) {
    MakeView();
    qx::TQuestion* single = sample->OfKind(1);
    view->ControlsOf(single->Get_QuestionKey())->options[2]->click();
    for (int i = 0; i < 3; ++i) view->NNextQuest();
    const int flow = Flow();
    event->calls.clear();
    const int blocks = view->rv->BlockCount();
    QPointer<qx::TQuestionPage> old = view->rv;
    // Every widget of the paper, to be found again after the zoom.
    std::vector<QPointer<QWidget>> before;
    for (QWidget* w : view->rv->findChildren<QWidget*>()) before.emplace_back(w);
    qx::TRichTextBlock* stem = nullptr;
    QLabel* heading = nullptr;
    for (auto* b : view->rv->findChildren<qx::TRichTextBlock*>())
        if (!stem && !b->toPlainText().isEmpty() && !b->property("optionIndex").isValid()) stem = b;
    for (auto* l : view->rv->findChildren<QLabel*>())
        if (!heading && l->text() == "【1】") heading = l;
    ASSERT_TRUE(stem && heading);
    const int stemHeight = stem->height();

    EXPECT_TRUE(view->Image4Click());
    AwaitZoom();
    EXPECT_EQ(view->m_VZoomParam, 2);
    // Nothing was made anew: the same page holds the same widgets, only larger.
    EXPECT_EQ(view->rv, old.data());
    EXPECT_EQ(view->rv->BlockCount(), blocks);
    EXPECT_EQ(view->rv->findChildren<QWidget*>().size(), static_cast<qsizetype>(before.size()));
    EXPECT_TRUE(
        std::all_of(before.begin(), before.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
    EXPECT_EQ(stem->AppliedZoom(), 2);
    EXPECT_GT(stem->height(), stemHeight);
    EXPECT_EQ(heading->font().pointSize(), 14);
    EXPECT_EQ(Flow(), flow);
    EXPECT_FALSE(view->pnlMask->isVisible());
    EXPECT_TRUE(view->pnlButton->isEnabled());
    // The current item is where the paper scrolled to (unless the paper cannot scroll that far).
    {
        const std::string& named = view->lstNamedCheckpoint[static_cast<size_t>(Flow())];
        const int top = view->rv->CheckpointTop(named.empty() ? "S" + std::to_string(Flow() + 1) : named);
        QScrollBar* bar = view->scroll->verticalScrollBar();
        ASSERT_GE(top, 0);
        EXPECT_EQ(bar->value(), std::min(top, bar->maximum()));
    }
    // Zooming reports nothing to the session; the answer given stays shown.
    EXPECT_THAT(Answers(), IsEmpty());
    qx::TQuestionControls* c = view->ControlsOf(single->Get_QuestionKey());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->options[2]->isChecked());
    EXPECT_EQ(c->options[2]->font().pointSize(), 16);
    // The buttons of the row move on.
    view->NNextQuest();
    EXPECT_EQ(Flow(), flow + 1);

    EXPECT_TRUE(view->Image4Click());
    AwaitZoom();
    EXPECT_EQ(view->m_VZoomParam, 4);
    EXPECT_EQ(c->options[2]->font().pointSize(), 18);
    EXPECT_FALSE(view->Image4Click());  // capped: nothing changes
    EXPECT_EQ(c->options[2]->font().pointSize(), 18);
    EXPECT_TRUE(view->Image5Click());
    AwaitZoom();
    EXPECT_EQ(view->m_VZoomParam, 2);
    EXPECT_EQ(stem->AppliedZoom(), 2);
    EXPECT_EQ(c->options[2]->font().pointSize(), 16);
    EXPECT_EQ(view->rv, old.data());
    // The zoom menu only sets the size of the next rendering.
    view->DoZoomShowClick(9);
    EXPECT_EQ(view->m_VZoomParam, 9);
    EXPECT_EQ(c->options[2]->font().pointSize(), 16);
}

// A zoom leaves the last editor answer to the question it was typed for: were it moved to the
// item current after the zoom, a save of that item would take another question's text.
TEST_F(WholeViewTest, AZoomLeavesTheLastEditorAnswerToItsQuestion) {
    MakeView();
    qx::TQuestion* written = sample->OfKind(9);
    qx::TQuestion* other = sample->OfKind(1);
    ASSERT_TRUE(written && other);
    qx::TQuestionControls* wc = view->ControlsOf(written->Get_QuestionKey());
    ASSERT_NE(wc, nullptr);
    wc->EnsureEditors();
    ASSERT_FALSE(wc->editors.empty());
    wc->editors.front()->TypeText("五大部件");
    auto* saving = dynamic_cast<qx::TSessionAnswerSaving*>(view->AnswerSaving());
    ASSERT_NE(saving, nullptr);
    ASSERT_EQ(saving->EditorAnswer().questionId, written->QFlowID);
    view->m_subquestindex = other->QFlowID;
    view->GoToQuest(other->QuestionID);
    ASSERT_EQ(Flow(), other->QFlowID);
    ASSERT_TRUE(view->Image4Click());
    AwaitZoom();
    EXPECT_EQ(Flow(), other->QFlowID);
    EXPECT_EQ(saving->EditorAnswer().questionId, written->QFlowID);
    EXPECT_EQ(saving->EditorAnswer().questionType, 9);
}

TEST_F(WholeViewTest, WhatIsTypedBeforeAZoomStaysInItsEditorWithTheFocusAndTheCaret) {
    MakeView();
    QApplication::setActiveWindow(view.get());
    qx::TQuestion* written = sample->OfKind(9);
    qx::TQuestion* fill = sample->OfKind(4);
    ASSERT_TRUE(written && fill);
    qx::TQuestionControls* wc = view->ControlsOf(written->Get_QuestionKey());
    qx::TQuestionControls* fc = view->ControlsOf(fill->Get_QuestionKey());
    ASSERT_TRUE(wc && fc);
    // Empty editors are made on first use; these are used now.
    wc->EnsureEditors();
    fc->EnsureEditors();
    ASSERT_TRUE(!wc->editors.empty() && !fc->blanks.empty());
    QPointer<qx::TQXRichEdit> blank = fc->blanks.front().data();
    QPointer<qx::TQXRichEdit> editor = wc->editors.front().data();
    blank->setFocus();
    for (QChar ch : QString("xyz")) {
        QKeyEvent press(QEvent::KeyPress, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(blank, &press);
    }
    editor->setFocus();
    for (QChar ch : QString("abcd")) {
        QKeyEvent press(QEvent::KeyPress, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(editor, &press);
    }
    QTextCursor caret = editor->textCursor();
    caret.setPosition(2);
    editor->setTextCursor(caret);
    ASSERT_EQ(editor->toPlainText(), "abcd");
    ASSERT_EQ(QApplication::focusWidget(), editor.data());

    ASSERT_TRUE(view->Image4Click());
    AwaitZoom();
    // The very same editors, with what was typed, the caret where it was and the focus.
    ASSERT_FALSE(editor.isNull());
    ASSERT_FALSE(blank.isNull());
    EXPECT_EQ(editor->toPlainText(), "abcd");
    EXPECT_EQ(blank->toPlainText(), "xyz");
    EXPECT_EQ(editor->textCursor().position(), 2);
    EXPECT_EQ(QApplication::focusWidget(), editor.data());
    // Typing goes on where it stopped.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ShiftModifier, "Z");
    QApplication::sendEvent(editor, &press);
    EXPECT_EQ(editor->toPlainText(), "abZcd");
}

// A paper of two parts with many single-choice (or other) questions.
class LargePaperTest : public WholeFixture {
protected:
    void Make(int questions, int kind = 1) {
        auto paper = std::make_unique<qx::TPaper>();
        for (const char* id : {"1", "2"}) {
            auto part = std::make_unique<qx::TClassify>();
            part->ID = id;
            part->descInfo = "{\\rtf1\\ansi part\\par}";
            part->QuestionGroupDescIsVisible = true;
            paper->ClassifyList.push_back(std::move(part));
        }
        for (int i = 0; i < questions; ++i) {
            auto q = std::make_unique<qx::TExternalQuestion>();
            q->QuestionType = kind;
            q->QuestionID = "q" + std::to_string(i);
            q->ClassifyID = i < questions / 2 ? "1" : "2";
            q->QuestionTypeID = "A";
            q->questiondescription = "{\\rtf1\\ansi stem " + std::to_string(i) + "\\par}";
            if (kind == 1) q->Options = {"x", "y", "z"};
            paper->OrderList[q->ClassifyID].push_back(i);
            paper->QuestionList.push_back(std::move(q));
        }
        sample->paper = std::move(paper);
        sample->answers.Clear();
        NumberAsSession(*sample);
    }
};

TEST_F(LargePaperTest, AZoomGoesABandPerTurnOfTheLoopAndWhatIsGivenMeanwhileIsReported) {
    Make(45);  // three bands
    MakeView();
    AwaitBuild();
    qx::TQuestion* first = view->m_questlist.front();
    qx::TQuestion* last = view->m_questlist.back();
    qx::TQuestionControls* fc = view->ControlsOf(first->Get_QuestionKey());
    qx::TQuestionControls* lc = view->ControlsOf(last->Get_QuestionKey());
    ASSERT_TRUE(fc && lc);
    int turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
    tick.start(0);
    ASSERT_TRUE(view->Image4Click());
    EXPECT_TRUE(view->Zooming());
    EXPECT_TRUE(view->pnlMask->isVisible());
    EXPECT_FALSE(view->pnlButton->isEnabled());
    EXPECT_FALSE(view->Image4Click());  // one step at a time
    // The first band is done before the last: the loop ran in between.
    EXPECT_EQ(fc->options[0]->font().pointSize(), 16);
    EXPECT_EQ(lc->options[0]->font().pointSize(), 14);
    // An answer given meanwhile (the paper is covered; the keyboard still reaches a focused
    // editor) goes to the session as ever.
    lc->options[1]->click();
    EXPECT_THAT(Answers(), ElementsAre(last->Get_QuestionKey() + " 0 B"));
    // The session moves to another item meanwhile: the zoom ends there.
    qx::TQuestion* target = view->m_questlist[40];
    view->m_subquestindex = target->QFlowID;
    view->GoToQuest(target->QuestionID);
    AwaitZoom();
    EXPECT_EQ(view->fnGetCurrentQuestion(), target);
    EXPECT_EQ(view->scroll->verticalScrollBar()->value(),
              std::min(view->rv->CheckpointTop("S41"), view->scroll->verticalScrollBar()->maximum()));
    EXPECT_GE(turns, 2);
    EXPECT_EQ(lc->options[0]->font().pointSize(), 16);
    EXPECT_TRUE(lc->options[1]->isChecked());
    EXPECT_FALSE(view->pnlMask->isVisible());
    EXPECT_TRUE(view->pnlButton->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A new paper shown during a zoom ends it where it stands.
    ASSERT_TRUE(view->Image4Click());
    ASSERT_TRUE(view->Zooming());
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    EXPECT_FALSE(view->Zooming());
    EXPECT_FALSE(view->pnlMask->isVisible());
    EXPECT_TRUE(view->pnlButton->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(view->Zooming());
}

TEST_F(LargePaperTest, EachQuestionLivesInItsOwnPageAndNoPageHoldsMoreThanABandOfThem) {
    Make(45);
    MakeView();
    AwaitBuild();
    ASSERT_EQ(view->m_questlist.size(), 45u);
    std::set<QWidget*> pages;
    for (qx::TQuestion* q : view->m_questlist) {
        SCOPED_TRACE(q->QuestionID);
        QWidget* page = view->QuestionPageOf(q);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(pages.insert(page).second);
        // Its answer widgets, its stem and its heading are all inside it.
        qx::TQuestionControls* c = view->ControlsOf(q->Get_QuestionKey());
        ASSERT_TRUE(c && c->OptionCount() == 3);
        for (auto& o : c->options) EXPECT_TRUE(page->isAncestorOf(o));
        int stems = 0;
        for (auto* b : page->findChildren<qx::TRichTextBlock*>())
            if (b->toPlainText().startsWith("stem ")) {
                ++stems;
                EXPECT_EQ(b->toPlainText().trimmed().toStdString(), "stem " + q->QuestionID.substr(1));
            }
        EXPECT_EQ(stems, 1);
    }
    // No page has more than a few dozen children: the paper holds bands of question pages. How
    // many bands depends on how fast they are made (a band below the first screen ends after its
    // time), so the paper is checked for holding bands, not for a number of them.
    std::set<QWidget*> bands;
    for (QWidget* page : pages) bands.insert(page->parentWidget());
    for (QWidget* band : bands) {
        EXPECT_EQ(band->parentWidget(), view->rv);
        EXPECT_LE(band->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 20);
    }
    int besideBands = 0;
    for (QWidget* w : view->rv->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        besideBands += !bands.count(w);
    EXPECT_LE(besideBands, 2);
    // The second part's checkpoint and the items inside the question pages are found from the
    // paper, and a move scrolls to the item.
    EXPECT_TRUE(view->rv->HasCheckpoint("T2"));
    EXPECT_TRUE(view->rv->HasCheckpoint("S45"));
    view->resize(1000, 300);
    QApplication::processEvents();
    for (int i = 0; i < 30; ++i) view->NNextQuest();
    EXPECT_EQ(Flow(), 30);
    EXPECT_EQ(view->scroll->verticalScrollBar()->value(),
              std::min(view->rv->CheckpointTop("S31"), view->scroll->verticalScrollBar()->maximum()));
    EXPECT_GT(view->scroll->verticalScrollBar()->value(), 0);
}

// The first screen comes at once; the questions below it are built on the turns of the loop that
// follow. Every question is listed from the start, and whatever needs one not built yet builds it.
TEST_F(LargePaperTest, QuestionsBelowTheFirstScreenAreBuiltAfterItAndAtOnceWhenNeeded) {
    Make(65);  // four bands
    // Answers given before are put back in questions built later.
    for (int i : {2, 50, 64}) {
        qx::TQuestion* q = sample->paper->QuestionList[i].get();
        auto a = std::make_unique<qx::TQuestionAnswer>(q->Get_QuestionKey());
        a->Question = q;
        a->StuAnswer = "C";
        sample->answers.AddAnswer(std::move(a));
    }
    view.reset();
    view = std::make_unique<qx::TfrmAllQuestShow>(nullptr, Parts());
    view->SetEncryptFactory(factory);
    view->resize(1000, 700);
    view->show();
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    ASSERT_TRUE(view->Building());
    ASSERT_EQ(view->m_questlist.size(), 65u);
    ASSERT_EQ(view->m_questlist2.size(), 65u);
    EXPECT_TRUE(view->m_questlist2.back()->IsLastQuestion);
    const auto built = [&](int i) { return view->QuestionPageOf(view->m_questlist[i]) != nullptr; };
    // The first screen is built, and no more than what fills it.
    int first = 0;
    while (first < 65 && built(first)) ++first;
    ASSERT_GT(first, 2);
    EXPECT_LT(first, 20);
    for (int i = first; i < 65; ++i) EXPECT_FALSE(built(i)) << i;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* lastBuilt = view->QuestionPageOf(view->m_questlist[first - 1]);
    EXPECT_GE(lastBuilt->mapTo(view->rv, QPoint(0, lastBuilt->height())).y(),
              view->scroll->viewport()->height());
    qx::TQuestionControls* c2 = view->ControlsOf(view->m_questlist[2]->Get_QuestionKey());
    ASSERT_TRUE(c2);
    EXPECT_TRUE(c2->options[2]->isChecked());

    // A jump to a question not built yet builds the paper as far as it and scrolls there.
    qx::TQuestion* target = view->m_questlist[50];
    view->m_subquestindex = target->QFlowID;
    view->GoToQuest(target->QuestionID);
    EXPECT_TRUE(built(50));
    EXPECT_EQ(view->fnGetCurrentQuestion(), target);
    EXPECT_GT(view->scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->scroll->verticalScrollBar()->value(),
              std::min(view->rv->CheckpointTop("S51"), view->scroll->verticalScrollBar()->maximum()));
    qx::TQuestionControls* c50 = view->ControlsOf(target->Get_QuestionKey());
    ASSERT_TRUE(c50);
    EXPECT_TRUE(c50->options[2]->isChecked());
    // Building reports nothing to the session.
    EXPECT_THAT(Answers(), IsEmpty());

    // The controls of every question (the mock exam answers through them) are all there.
    EXPECT_EQ(view->AllAnswerControls().size(), 65u);
    EXPECT_FALSE(view->Building());
    EXPECT_TRUE(view->ControlsOf(view->m_questlist[64]->Get_QuestionKey())->options[2]->isChecked());

    // Left to the loop, the build ends by itself, a band per turn; a new paper stops the old one.
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    ASSERT_TRUE(view->Building());
    int turns = 0;
    while (view->Building()) {
        QApplication::processEvents();
        ++turns;
    }
    EXPECT_GE(turns, 3);
    for (int i = 0; i < 65; ++i) EXPECT_TRUE(built(i)) << i;
    EXPECT_TRUE(view->rv->HasCheckpoint("T2"));
    EXPECT_TRUE(view->rv->HasCheckpoint("S65"));
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    ASSERT_TRUE(view->Building());
    // A zoom right away zooms the whole paper.
    ASSERT_TRUE(view->Image4Click());
    EXPECT_FALSE(view->Building());
    AwaitZoom();
    EXPECT_EQ(view->ControlsOf(view->m_questlist[64]->Get_QuestionKey())->options[0]->font().pointSize(), 16);
}

// Counts resize events: per text block those that change its width (each lays its text out
// again), and the resize and paint events of any widget in a watched set.
class ResizeCounter : public QObject {
public:
    std::map<const QObject*, int> widthChanges;
    std::set<const QObject*> watched;
    int watchedResizes = 0, watchedPaints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && watched.count(o)) ++watchedPaints;
        if (e->type() != QEvent::Resize) return false;
        const auto* r = static_cast<QResizeEvent*>(e);
        if (qobject_cast<qx::TRichTextBlock*>(o) && r->size().width() != r->oldSize().width())
            ++widthChanges[o];
        if (watched.count(o)) ++watchedResizes;
        return false;
    }
};

TEST_F(LargePaperTest, TextsAreLaidOutAtOneWidthAndTheFirstScreenStaysAsDrawnWhileTheRestIsBuilt) {
    Make(65);  // four bands: longer than the screen, so the scroll bar takes its width from the start
    view.reset();
    view = std::make_unique<qx::TfrmAllQuestShow>(nullptr, Parts());
    view->SetEncryptFactory(factory);
    view->resize(1000, 700);
    view->show();
    QApplication::processEvents();
    ResizeCounter counter;
    qApp->installEventFilter(&counter);
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(view->Building());
    // The first screen's questions, where they stand once laid out.
    std::map<QWidget*, QRect> shown;
    for (int i = 0; i < 65; ++i) {
        QWidget* page = view->QuestionPageOf(view->m_questlist[i]);
        if (!page) break;
        shown[page] = QRect(page->mapTo(view->rv, QPoint()), page->size());
        for (QWidget* w : page->findChildren<QWidget*>())
            shown[w] = QRect(w->mapTo(view->rv, QPoint()), w->size());
    }
    for (const auto& [w, r] : shown) counter.watched.insert(w);
    view->repaint();
    ASSERT_GT(counter.watchedPaints, 0);
    counter.watchedPaints = 0;
    AwaitBuild();
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    qApp->removeEventFilter(&counter);

    EXPECT_TRUE(view->scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(view->rv->width(), view->scroll->viewport()->width());
    // Every stem and option was laid out once, at the width it has.
    const auto blocks = view->rv->findChildren<qx::TRichTextBlock*>();
    ASSERT_EQ(blocks.size(), 2 + 65 * 4);
    for (qx::TRichTextBlock* b : blocks)
        EXPECT_EQ(counter.widthChanges[b], 1) << b->toPlainText().toStdString();
    // Adding the bands below moved, resized or drew again nothing on the first screen.
    EXPECT_EQ(counter.watchedResizes, 0);
    EXPECT_EQ(counter.watchedPaints, 0);
    for (const auto& [w, r] : shown)
        EXPECT_EQ(QRect(w->mapTo(view->rv, QPoint()), w->size()), r) << w->metaObject()->className();
}

TEST_F(LargePaperTest, WrittenAnswersBelowTheFirstBandAreAsTallAsThoseInIt) {
    Make(65, 9);  // four bands of written answers
    MakeView();
    AwaitBuild();
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    std::vector<int> heights;
    for (int i = 0; i < 65; ++i) {
        QWidget* page = view->QuestionPageOf(view->m_questlist[i]);
        ASSERT_TRUE(page);
        QWidget* panel = page->findChild<QWidget*>("writtenPanel");
        ASSERT_TRUE(panel) << i;
        heights.push_back(panel->height());
    }
    // Each panel's height came from the band it was built in, and a band built later stood as tall
    // as all the paper above it: panels grew band by band, up to the largest height a widget has.
    for (int i = 0; i < 65; ++i) EXPECT_EQ(heights[i], heights[0]) << i;
    EXPECT_LT(view->rv->height(), 65 * (heights[0] + 200));
}

TEST_F(WholeViewTest, ASecondPaperStartsFromEmptyLists) {
    MakeView();
    const size_t items = view->m_questlist2.size();
    const size_t questions = view->m_questlist.size();
    view->NNextQuest();
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    EXPECT_EQ(view->m_questlist2.size(), items);
    EXPECT_EQ(view->m_questlist.size(), questions);
    EXPECT_EQ(Flow(), 0);
    EXPECT_EQ(view->lstNamedCheckpoint[0], "T" + sample->paper->ClassifyList.front()->ID);
}

TEST_F(WholeViewTest, APaperWithNothingToAnswerShowsItsMessage) {
    auto empty = std::make_unique<qx::TPaper>();
    auto part = std::make_unique<qx::TClassify>();
    part->ID = "1";
    empty->ClassifyList.push_back(std::move(part));
    sample->paper = std::move(empty);
    MakeView();
    EXPECT_TRUE(view->m_questlist2.empty());
    EXPECT_FALSE(view->sEmptyPaperMsg.empty());
    EXPECT_THAT(Headings(), Contains(view->sEmptyPaperMsg));
    EXPECT_EQ(view->fnGetCurrentQuestion(), nullptr);
    view->NNextQuest();
    view->NPrioQuest();
    view->NextQuest();
    view->PrioQuest();
    view->SaveAnsFileFirst(true, "");
    EXPECT_TRUE(view->Image4Click());
    AwaitZoom();
    EXPECT_EQ(view->fnGetCurrentQuestion(), nullptr);
    EXPECT_THAT(Headings(), Contains(view->sEmptyPaperMsg));
}

TEST_F(WholeViewTest, AnOrderListPointingPastTheQuestionsStopsWithItsMessage) {
    sample->paper->OrderList.begin()->second.push_back(9999);
    MakeView();
    ASSERT_FALSE(messages.calls.empty());
    EXPECT_EQ(messages.calls.back().kind, "ShowMessageBox");
    EXPECT_EQ(messages.calls.back().text, "试卷分类数据有误");
    EXPECT_EQ(messages.calls.back().caption, "提示");
    EXPECT_TRUE(view->m_questlist2.empty());
    EXPECT_TRUE(view->sEmptyPaperMsg.empty());
    view->NNextQuest();
}

// The view goes by the way it was made with, whatever way its session state was settled with.
TEST_F(WholeViewTest, OutsideThePracticePathThePaperIsCopiedBesideTheAnswerCopiesInTheProgramFolder) {
    qx::TRunRules examRoom;
    ASSERT_TRUE(examRoom.Settle(qx::TRunWay::ExamRoom, false));
    viewWay = &examRoom;
    namespace fs = std::filesystem;
    const fs::path source = fs::path(dataDir) / "data" / "UpPath" / "A1001" / "Paper.qtx";
    fs::create_directories(source.parent_path());
    std::ofstream(source) << "paper";
    MakeView();
    const fs::path answers = fs::path(dataDir) / "prog" / "UpPath" / "7" / "A1001" / "Paper.qtx";
    const fs::path backup = fs::path(dataDir) / "prog" / "AnsPath" / "7" / "S01" / "Paper.qtx";
    EXPECT_TRUE(fs::exists(answers));
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_EQ(view->AnsRec.m_answerpath,
              (fs::path(dataDir) / "prog" / "UpPath" / "7" / "A1001").string() + "/");
}

TEST_F(WholeViewTest, KeyStateLabelsFollowSetExtDataAndInsertStaysOn) {
    MakeView();
    struct Case {
        const char* json;
        const char* caps;
        const char* insert;
    };
    for (const Case& c : {Case{R"({"VK_CAPITAL":1})", "【小写】", "【插入】"},
                          Case{R"({"VK_CAPITAL":0})", "【大写】", "【插入】"},
                          Case{R"({"VK_INSERT":0})", "【大写】", "【插入】"},
                          Case{R"({"VK_INSERT":1,"VK_CAPITAL":1})", "【小写】", "【插入】"},
                          Case{"not json", "【小写】", "【插入】"}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(view->SetExtData(c.json), "");
        EXPECT_EQ(view->lblCapKeyState->text().toStdString(), c.caps);
        EXPECT_EQ(view->lblInsertKeyState->text().toStdString(), c.insert);
    }
}

TEST_F(WholeViewTest, HighlightColoursTheSelectedStemTextOnly) {
    MakeView();
    EXPECT_FALSE(view->Image2Click());  // no selection: nothing
    qx::TRichTextBlock* stem = nullptr;
    for (auto* b : view->rv->findChildren<qx::TRichTextBlock*>())
        if (!b->toPlainText().isEmpty()) {
            stem = b;
            break;
        }
    ASSERT_NE(stem, nullptr);
    QTextCursor c(stem->document());
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    stem->setTextCursor(c);
    EXPECT_TRUE(view->Image2Click());
    QTextCursor at(stem->document());
    at.setPosition(1);
    EXPECT_EQ(at.charFormat().background().color(), QColor(255, 255, 0));
    EXPECT_TRUE(view->Image3Click());
    at.setPosition(1);
    EXPECT_NE(at.charFormat().background().color(), QColor(255, 255, 0));
}

TEST_F(WholeViewTest, HostOperationsAnswerSafely) {
    MakeView();
    std::shared_ptr<bool> tag;
    view->GetQuestionChangeTag(tag);
    EXPECT_EQ(tag, view->m_Changing);
    EXPECT_EQ(view->CanAutoHandPaper(), 3);
    EXPECT_TRUE(view->CanSwitchQuestion());
    view->SetExamPause(true);
    EXPECT_TRUE(view->qx_bPause);
    EXPECT_EQ(view->GetCurQuestOrderID(), 0);
    view->DoOnMinProcess();
    view->RefreshCurQuest();
    // The top-level steps move without asking the session.
    view->NextQuest();
    EXPECT_EQ(view->m_questIndex, 1);
    EXPECT_THAT(NavigationCalls(), IsEmpty());
    view->PrioQuest();
    view->PrioQuest();
    EXPECT_EQ(view->m_questIndex, 0);
}

TEST_F(WholeViewTest, TheRegistryMakesThisViewForTheWholePaperKind) {
    qx::QX_RegisterQuestShows(Parts());
    std::unique_ptr<qx::TfrmQuestShowBase> v(qx::QX_NewQuestShow(qx::kQuestShowWhole, nullptr));
    EXPECT_NE(dynamic_cast<qx::TfrmAllQuestShow*>(v.get()), nullptr);
    qx::QX_ForgetQuestShows();
}

// Each paper view is refused when a part it uses is missing, and says which; only the A/B view
// does without the keyboard state.
TEST_F(WholeViewTest, ARegisteredViewWithoutAPartItUsesIsRefusedByName) {
    struct Case {
        const char* missing;
        void (*drop)(qx::TQuestShowParts&);
    };
    const std::vector<Case> cases = {
        {"session state", [](qx::TQuestShowParts& p) { p.session = nullptr; }},
        {"run way", [](qx::TQuestShowParts& p) { p.way = nullptr; }},
        {"run way",  // one never settled
         [](qx::TQuestShowParts& p) {
             static const qx::TRunRules unsettled;
             p.way = &unsettled;
         }},
        {"clock", [](qx::TQuestShowParts& p) { p.clock = nullptr; }},
        {"message boxes", [](qx::TQuestShowParts& p) { p.messages = nullptr; }},
        {"keyboard state", [](qx::TQuestShowParts& p) { p.keyboard = nullptr; }},
        {"answer log", [](qx::TQuestShowParts& p) { p.answerLog = nullptr; }},
        {"integrity factor", [](qx::TQuestShowParts& p) { p.integrityFactor = nullptr; }},
    };
    for (const int kind : {qx::kQuestShowAB, qx::kQuestShowWhole, qx::kQuestShowOne}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(kind) + " without its " + c.missing);
            qx::TQuestShowParts parts = Parts();
            c.drop(parts);
            qx::QX_RegisterQuestShows(parts);
            if (kind == qx::kQuestShowAB && std::string(c.missing) == "keyboard state") {
                std::unique_ptr<qx::TfrmQuestShowBase> v(qx::QX_NewQuestShow(kind, nullptr));
                EXPECT_NE(v, nullptr);
                continue;
            }
            try {
                std::unique_ptr<qx::TfrmQuestShowBase> v(qx::QX_NewQuestShow(kind, nullptr));
                ADD_FAILURE() << "made";
            } catch (const std::logic_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
            }
        }
    }
    qx::QX_ForgetQuestShows();
}

// ---- sub-item headings of composite runs -------------------------------------------------------------

// A paper of one part: composites of types A, A, A, B, then a choice question, then one
// composite of type A alone.
class CompositeRunTest : public WholeFixture {
protected:
    void SetUp() override {
        WholeFixture::SetUp();
        auto paper = std::make_unique<qx::TPaper>();
        auto part = std::make_unique<qx::TClassify>();
        part->ID = "1";
        paper->ClassifyList.push_back(std::move(part));
        const char* stem = "{\\rtf1\\ansi stem\\par}";
        auto composite = [&](const std::string& id, const std::string& type) {
            auto c = std::make_unique<qx::TCompagesQuestion>();
            c->QuestionType = 7;
            c->QuestionID = id;
            c->ClassifyID = "1";
            c->QuestionTypeID = type;
            c->questiondescription = stem;
            auto sub = std::make_unique<qx::TExternalQuestion>();
            sub->QuestionType = 1;
            sub->QuestionID = id + "1";
            sub->subquestionid = id;
            sub->SmallID = "1";
            sub->ClassifyID = "1";
            sub->questiondescription = stem;
            sub->Options = {"x", "y"};
            c->AddSubQuestion(std::move(sub));
            return c;
        };
        paper->QuestionList.push_back(composite("c1", "A"));
        paper->QuestionList.push_back(composite("c2", "A"));
        paper->QuestionList.push_back(composite("c3", "A"));
        paper->QuestionList.push_back(composite("c4", "B"));
        auto single = std::make_unique<qx::TExternalQuestion>();
        single->QuestionType = 1;
        single->QuestionID = "s1";
        single->ClassifyID = "1";
        single->QuestionTypeID = "C";
        single->questiondescription = stem;
        single->Options = {"x", "y"};
        paper->QuestionList.push_back(std::move(single));
        paper->QuestionList.push_back(composite("c5", "A"));
        paper->OrderList["1"] = {0, 1, 2, 3, 4, 5};
        sample->paper = std::move(paper);
        sample->answers.Clear();
        NumberAsSession(*sample);
    }
};

TEST_F(CompositeRunTest, ARunIsNumberedUntilANonCompositeAndALoneCompositeHasNoHeading) {
    MakeView();
    // The sub-questions carry their own "【n】" headings.
    EXPECT_THAT(Headings(), ElementsAre("（一）", "【1】", "（二）", "【2】", "（三）", "【3】", "（四）",
                                        "【4】", "【5】", "【6】"));
    EXPECT_EQ(view->m_questlist2.size(), 6u);
    EXPECT_EQ(view->lstNamedCheckpoint, (std::vector<std::string>{"T1", "S2", "S3", "S4", "S5", "S6"}));
    // Every item has its own place to scroll to, and the part's bookmark leads back up.
    view->resize(1000, 250);
    QApplication::processEvents();
    int last = -1;
    for (int f = 1; f < 6; ++f) {
        view->NNextQuest();
        EXPECT_EQ(Flow(), f);
        EXPECT_GE(view->scroll->verticalScrollBar()->value(), last);
        last = view->scroll->verticalScrollBar()->value();
    }
    EXPECT_GT(last, 0);
    view->GoToBookmark(1);
    EXPECT_EQ(view->scroll->verticalScrollBar()->value(), view->rv->CheckpointTop("T1"));
    EXPECT_LT(view->scroll->verticalScrollBar()->value(), last);
}

TEST_F(CompositeRunTest, HeadingsFollowTheExamLanguage) {
    session.g_StuExamInfo->languageid = 1;
    MakeView();
    EXPECT_THAT(Headings(), ElementsAre("Passage One", "【1】", "Passage Two", "【2】", "Passage Three",
                                        "【3】", "Passage Four", "【4】", "【5】", "【6】"));
    session.g_StuExamInfo->languageid = 6;  // switched off in the built-in language table
    MakeView();
    EXPECT_THAT(Headings(), ElementsAre("【1】", "【2】", "【3】", "【4】", "【5】", "【6】"));
    session.g_StuExamInfo->languageid = 4;  // Arabic ordinals load as rich text
    MakeView();
    EXPECT_THAT(Headings(), ElementsAre("【1】", "【2】", "【3】", "Passage 4", "【4】", "【5】", "【6】"));
    int arabic = 0;
    for (auto* b : view->rv->findChildren<qx::TRichTextBlock*>())
        if (b->toPlainText().startsWith(QString::fromUtf8("ال"))) ++arabic;
    EXPECT_EQ(arabic, 3);
}

}  // namespace

namespace {

// The main window the view sits in: it records the view's messages.
class MainWindowRecorder : public QWidget {
public:
    bool event(QEvent* e) override {
        if (const qx::TQxMessageEvent* m = qx::asQxMessage(e)) {
            got.push_back(std::to_string(m->msg()) + " " + std::to_string(m->wParam()) + " " +
                          std::to_string(m->lParam()));
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<std::string> got;
};

TEST_F(WholeViewTest, AZoomStepDisablesTheMainWindowsLeftPanelMeanwhile) {
    MainWindowRecorder main;
    main.resize(1000, 700);
    view = std::make_unique<qx::TfrmAllQuestShow>(&main, Parts());
    view->QuitSequence = [this] { ++quits; };
    view->resize(1000, 700);
    main.show();
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    QApplication::processEvents();
    main.got.clear();
    ASSERT_TRUE(view->Image4Click());
    AwaitZoom();
    QApplication::processEvents();
    EXPECT_THAT(main.got, ElementsAre("2126 0 0", "2126 0 1"));
    view.reset();  // before its parent
}

// ---- editors made on first use ----------------------------------------------------------------

class WholeEditorBoxTest : public WholeFixture {
protected:
    // The boxes standing in for the editors of an item, in focus order.
    std::vector<qx::TEditorBox*> BoxesOf(const qx::TQuestion* q) const {
        std::vector<qx::TEditorBox*> out;
        if (QWidget* page = view->QuestionPageOf(q))
            for (auto* b : page->findChildren<qx::TEditorBox*>())
                if (b->isVisible()) out.push_back(b);
        return out;
    }
    void Show(qx::TQuestion* q) {
        view->m_subquestindex = q->QFlowID;
        view->GoToQuest(q->QuestionID);
        QApplication::processEvents();
    }
};

TEST_F(WholeEditorBoxTest, EmptyBlanksAndWrittenAnswersAreBoxesThatLookLikeTheEditorsTheyBecome) {
    for (int kind : {4, 9}) {
        SCOPED_TRACE(kind);
        MakeView();
        QApplication::setActiveWindow(view.get());
        AwaitBuild();
        qx::TQuestion* q = sample->OfKind(kind);
        ASSERT_TRUE(q);
        Show(q);
        qx::TQuestionControls* c = view->ControlsOf(q->Get_QuestionKey());
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->blanks.empty() && c->editors.empty());
        const auto boxes = BoxesOf(q);
        const int blanks = static_cast<qx::TExternalQuestion*>(q)->Choiceitemcount;
        ASSERT_EQ(boxes.size(), kind == 4 ? static_cast<size_t>(blanks) : 1u);
        // To accessibility (and so to the walks from outside) a box is a text field.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(boxes.front());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::EditableText);
        const QRect reported = a->rect();
        QWidget* page = view->QuestionPageOf(q);
        const QImage drawn = page->grab().toImage();
        // Asking for the item's editors (the mock exam, a save, the hand-in) makes them.
        EXPECT_EQ(kind == 4 ? c->BlankCount() : c->EditorCount(), static_cast<int>(boxes.size()));
        QApplication::processEvents();
        EXPECT_TRUE(BoxesOf(q).empty());
        EXPECT_EQ(page->grab().toImage(), drawn) << "the editors look otherwise than their boxes";
        // The box was reported where the editor's text now lies (a click there lands in it).
        qx::TQXRichEdit* text = kind == 4 ? c->blanks.front().data() : c->editors.front().data();
        ASSERT_TRUE(text);
        EXPECT_EQ(reported, QRect(text->mapToGlobal(QPoint(0, 0)), text->size()));
        EXPECT_THAT(Answers(), IsEmpty());
    }
}

TEST_F(WholeEditorBoxTest, AClickOrTheKeyboardFocusMakesTheEditorsAndTypingIsAnswered) {
    struct Case {
        const char* what;
        int kind;
        Qt::FocusReason reason;
        bool click;
        bool focusOnBold;  // Tab into a written answer stops on its bold button first, as before
    };
    const Case cases[] = {
        {"blank clicked", 4, Qt::MouseFocusReason, true, false},
        {"blank tabbed into", 4, Qt::TabFocusReason, false, false},
        {"written clicked", 9, Qt::MouseFocusReason, true, false},
        {"written tabbed into", 9, Qt::TabFocusReason, false, true},
        {"written back-tabbed into", 9, Qt::BacktabFocusReason, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        qx::TQuestion* q = sample->OfKind(k.kind);
        ASSERT_TRUE(q);
        sample->AnswerOf(q)->StuAnswer.clear();  // what the case before typed
        MakeView();
        QApplication::setActiveWindow(view.get());
        AwaitBuild();
        Show(q);
        auto boxes = BoxesOf(q);
        ASSERT_FALSE(boxes.empty());
        qx::TEditorBox* box = boxes.front();
        // The press gives the box the focus first, as a click does.
        box->setFocus(k.reason);
        if (k.click) {
            const QPoint at(box->width() / 2, box->height() - 8);
            const QPoint global = box->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(box, &release);
        }
        QApplication::processEvents();
        qx::TQuestionControls* c = view->ControlsOf(q->Get_QuestionKey());
        ASSERT_TRUE(c);
        const auto& made = k.kind == 4 ? c->blanks : c->editors;
        ASSERT_FALSE(made.empty());
        qx::TQXRichEdit* edit = made.front();
        EXPECT_TRUE(BoxesOf(q).empty());
        if (k.focusOnBold) {
            auto* writer = qobject_cast<qx::TWrittenAnswerEditor*>(edit->parentWidget());
            ASSERT_TRUE(writer);
            EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(writer->boldButton()));
            edit->setFocus();
        }
        ASSERT_EQ(QApplication::focusWidget(), edit);
        for (QChar ch : QString("ab")) {
            QKeyEvent key(QEvent::KeyPress, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(QApplication::focusWidget(), &key);
        }
        EXPECT_EQ(edit->toPlainText(), "ab");
        const auto answers = Answers();
        ASSERT_FALSE(answers.empty());
        EXPECT_THAT(answers.back(), ::testing::StartsWith(q->Get_QuestionKey() + " 0 "));
        EXPECT_EQ(answers.back(), q->Get_QuestionKey() + " 0 " + c->CurrentAnswer());
    }
}

TEST_F(WholeEditorBoxTest, AnswersOnRecordAreShownInRealEditorsAtOnce) {
    qx::TQuestion* fill = sample->OfKind(4);
    qx::TQuestion* written = sample->OfKind(9);
    ASSERT_TRUE(fill && written);
    MakeView();
    // Editor values as an editor of the view stores them (enciphered rich text).
    qx::TQXRichEdit scratch(qx::TEditorRule::Blank, 100);
    scratch.setPlainText("1024");
    const std::string v1024 = view->EditorValue(&scratch);
    scratch.setPlainText("on record");
    const std::string vText = view->EditorValue(&scratch);
    sample->AnswerOf(written)->StuAnswer = vText;
    MakeView();
    AwaitBuild();
    qx::TQuestionControls* w = view->ControlsOf(written->Get_QuestionKey());
    ASSERT_TRUE(w && !w->editors.empty() && w->editors.front());
    EXPECT_EQ(w->editors.front()->toPlainText(), "on record");
    EXPECT_TRUE(BoxesOf(written).empty());
    // An item without an answer keeps its boxes; with one blank answered, all are editors.
    EXPECT_FALSE(BoxesOf(fill).empty());
    sample->AnswerOf(fill)->StuAnswer = "x$" + v1024;
    MakeView();
    AwaitBuild();
    qx::TQuestionControls* f = view->ControlsOf(fill->Get_QuestionKey());
    ASSERT_TRUE(f && f->blanks.size() >= 2u);
    EXPECT_EQ(f->blanks[1]->toPlainText(), "1024");
    EXPECT_TRUE(BoxesOf(fill).empty());
    EXPECT_THAT(Answers(), IsEmpty());
}

}  // namespace

// The one-question view on the sample practice paper, numbered as the session numbers it (a
// kind-10 group is one item): moving by flow id under the session's consent, the stem area,
// answering every kind through the controls an automatic answerer uses, the automatic move,
// zooming, the connection state, the key and save-error texts, copy, the worked example, the
// fatal paths, and screenshots at both desktop sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "base/clock.h"
#include "files/answers/answer_log.h"
#include "files/results/integrity_factor.h"
#include "model/config/qx_config.h"
#include "model/exam/classify.h"
#include "model/exam/question.h"
#include "model/services/message_presenter.h"
#include "platform/input/keyboard_state.h"
#include "platform/storage/file_system.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/connstate/conn_state_display.h"
#include "views/editors/rich_editor.h"
#include "views/example/worked_example.h"
#include "views/frame/screenshot.h"
#include "views/menu_popup.h"
#include "views/one/one_quest_navigator.h"
#include "views/one/quest_show_one.h"
#include "views/show/quest_show_registry.h"
#include "views/support/view_fixture.h"

namespace {

using namespace qx;
using ::testing::ElementsAre;

// The session's numbering: kind-7 sub-questions and every other question get the running flow
// number; a kind-10 group is one item whose blanks count inside the group.
int SessionNumbering(TPaper& paper) {
    int flow = 0;
    for (const auto& part : paper.ClassifyList) {
        auto it = paper.OrderList.find(part->ID);
        if (it == paper.OrderList.end()) continue;
        int counter = 0;
        for (int index : it->second) {
            TQuestion* q = paper.QuestionList[index].get();
            auto* c = dynamic_cast<TCompagesQuestion*>(q);
            if (q->QuestionType == 7 && c) {
                c->SubQuestIndexInGp = ++counter;
                for (auto& s : c->SubQuestionList) s->QFlowID = flow++;
                c->QFlowID = 0;
            } else {
                q->QFlowID = flow++;
                if (q->QuestionType == 10 && c) {
                    c->SubQuestIndexInGp = ++counter;
                    int f = 0;
                    for (auto& s : c->SubQuestionList) {
                        s->QFlowID = f;
                        s->ShowType = 2;
                        f += s->Choiceitemcount;
                    }
                }
            }
        }
    }
    return flow;
}

// Flow id of the current item as the session sees it.
int FlowOf(const TQuestion* q) {
    if (!q) return -1;
    if (q->ParentQuestion && q->ParentQuestion->QuestionType == 10) return q->ParentQuestion->QFlowID;
    return q->QFlowID;
}

class OneViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::App();
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxone.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dataDir = tmpl;
        sample = qxtest::MakeSamplePaper();
        items = SessionNumbering(*sample->paper);
        session.SettleRun(qx::TRunWay::Practice, false);
        config = std::make_unique<TQXConfig>(factory.get(), dataDir + "/", qx::platform::FileSystem(),
                                             qx::Clock());
        config->SetClientDataPath(dataDir + "/data");
        event->answers = &sample->answers;
        event->saveAnswerParams = {{"StudentNo", "S01"},
                                   {"SvrChCID", "7"},
                                   {"serverstarttime", "20261214090000"},
                                   {"StuPermitcardId", "A1001"},
                                   {"ProgramFolder", dataDir + "/prog"}};
        SetMessagePresenter(&presenter);
        platform::SetKeyboardState(&keys);
        MakeView();
    }
    // What the fixture's views are made with: the run's answer log, factor and worked example.
    TQuestShowParts Parts() {
        return {&session, &session.Run(), &clock,     &presenter,      &keys,
                {},       &workedExample, &answerLog, &integrityFactor};
    }
    // The view on the session's way as it is now (a view keeps the way it was made with).
    void MakeView() {
        view.reset();
        view = std::make_unique<TfrmQuestShowOne>(nullptr, Parts());
        view->SetEncryptFactory(factory);
        view->QuitStuExam = [this] { ++quits; };
        view->m_AutoNextDelayMs = 0;
        view->resize(1366, 700);
    }
    void TearDown() override {
        view.reset();
        SetMessagePresenter(nullptr);
        platform::SetKeyboardState(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
    }
    void Open() {
        view->show();
        view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
        QApplication::processEvents();
        event->calls.clear();
    }
    TQuestion* Current() { return view->fnGetCurrentQuestion(); }
    std::vector<std::string> Ops() {
        std::vector<std::string> out;
        for (const auto& c : event->calls)
            if (c.op != "fnGetGroupID" && c.op != "fnGetSaveAnswerParams") out.push_back(c.op);
        return out;
    }
    // The flow ids the moves stop at, in order. A composite of a part of show type 2 is one stop:
    // entered at its first sub-question going forward, at its last going back.
    std::vector<int> Stops(bool forward) {
        std::vector<int> stops;
        for (int f = 0; f < items; ++f) {
            TQuestion* item = FindByFlowId(*sample->paper, f);
            if (!item) continue;
            TCompagesQuestion* c = item->ParentQuestion;
            const bool whole = c && c->QuestionType == 7 && PartShowType(*sample->paper, *c) == 2;
            if (!whole || item == (forward ? c->SubQuestionList.front() : c->SubQuestionList.back()).get())
                stops.push_back(f);
        }
        if (!forward) std::reverse(stops.begin(), stops.end());
        return stops;
    }
    // Every question and sub-question with its flow id, to see that nothing changes them.
    std::map<const TQuestion*, int> Flows() {
        std::map<const TQuestion*, int> m;
        for (const auto& q : sample->paper->QuestionList) {
            m[q.get()] = q->QFlowID;
            if (auto* c = dynamic_cast<TCompagesQuestion*>(q.get()))
                for (const auto& s : c->SubQuestionList) m[s.get()] = s->QFlowID;
        }
        return m;
    }

    std::string dataDir;
    std::unique_ptr<qxtest::SamplePaper> sample;
    int items = 0;
    TSessionState session;
    FakeClock clock;
    std::shared_ptr<TEncryptFactory> factory = std::make_shared<TEncryptFactory>();
    std::unique_ptr<TQXConfig> config;
    std::shared_ptr<TScriptedPaperEvent> event = std::make_shared<TScriptedPaperEvent>();
    TRecordingMessagePresenter presenter;
    TAnswerLogState answerLog;  // the run's
    TIntegrityFactor integrityFactor;
    platform::FakeKeyboardState keys;
    TWorkedExample workedExample;  // the run's
    int quits = 0;
    std::unique_ptr<TfrmQuestShowOne> view;
};

TEST_F(OneViewTest, RegisteredAsShowModeTwo) {
    qxtest::App();
    QX_RegisterQuestShows(Parts());
    std::unique_ptr<TfrmQuestShowBase> v(QX_NewQuestShow(kQuestShowOne, nullptr));
    EXPECT_NE(dynamic_cast<TfrmQuestShowOne*>(v.get()), nullptr);
    QX_ForgetQuestShows();
}

TEST_F(OneViewTest, OpensOnTheFirstQuestionWithItsButtonsAndTheAutoSave) {
    Open();
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(FlowOf(Current()), 0);
    EXPECT_EQ(view->GetCurQuestOrderID(), 1);
    ASSERT_TRUE(view->btnNext);
    EXPECT_EQ(view->btnNext->parentWidget()->objectName(), "rvNext");
    ASSERT_TRUE(view->btnConn);
    EXPECT_EQ(view->btnConn->parentWidget(), view->pnlNetState->SlotHolder());
    EXPECT_TRUE(view->tmrAutoSave.isActive());
    EXPECT_TRUE(view->tmrAutoSave.isSingleShot());
    EXPECT_EQ(view->tmrAutoSave.interval(), 120000);
    EXPECT_EQ(view->pnlNetState->Label()->text(), "连接正常");
    EXPECT_EQ(quits, 0);
    // The sample paper has blanks and written answers: the input-method button and key states.
    EXPECT_TRUE(view->btnIME->isVisible());
    EXPECT_EQ(view->lblCapKeyState->text(), "【小写】");
}

TEST_F(OneViewTest, NextWalksEveryItemByFlowIdAndPreviousWalksBack) {
    Open();
    const auto before = Flows();
    for (int f = 0; f < items; ++f) ASSERT_NE(FindByFlowId(*sample->paper, f), nullptr) << f;
    const std::vector<int> forwardExpected = Stops(true), backExpected = Stops(false);
    std::vector<int> forward = {FlowOf(Current())};
    for (int i = 0; i < items + 2; ++i) {
        view->NNextQuest();
        if (FlowOf(Current()) == forward.back()) break;
        forward.push_back(FlowOf(Current()));
    }
    EXPECT_EQ(forward, forwardExpected);
    EXPECT_FALSE(view->btnNext->isEnabled());  // nothing after the last item
    std::vector<int> back = {FlowOf(Current())};
    for (int i = 0; i < items + 2; ++i) {
        view->NPrioQuest();
        if (FlowOf(Current()) == back.back()) break;
        back.push_back(FlowOf(Current()));
    }
    EXPECT_EQ(back, backExpected);
    EXPECT_EQ(Flows(), before);
    // Every move asked the session first; showing reported no answer.
    int asks = 0;
    for (const auto& c : event->calls) {
        EXPECT_NE(c.op, "OnDoCurrentQuestion");
        if (c.op == "CanGotoQuest") ++asks;
    }
    EXPECT_EQ(asks, static_cast<int>(forward.size() + back.size()) - 2);
}

// Only composite questions show the sub-question tiles: the view makes its fifty with the first
// composite question shown, in its tile column, and shows those of the question's sub-questions.
TEST_F(OneViewTest, SubQuestionTilesAreMadeWithTheFirstCompositeShown) {
    Open();
    EXPECT_TRUE(view->qx_pnlQuestionID.empty());
    TCompagesQuestion* composite = nullptr;
    for (int i = 0; i < items && !composite; ++i) {
        composite = Current()->ParentQuestion;
        if (!composite) view->NNextQuest();
    }
    ASSERT_NE(composite, nullptr) << "the sample paper has a composite question";
    ASSERT_EQ(view->qx_pnlQuestionID.size(), 50u);
    QLabel* first = view->qx_pnlQuestionID[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), view->qx_subpanel.data());
    EXPECT_EQ(first->x(), 0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->text(),
              QString::fromStdString(SubQuestionTileCaption(composite->SubQuestionList.front()->QFlowID)));
    const size_t subs = composite->SubQuestionList.size();
    if (subs < 50) {
        EXPECT_FALSE(view->qx_pnlQuestionID[subs]->isVisible());
    }
}

TEST_F(OneViewTest, ARefusedMoveStaysWhereItIs) {
    Open();
    event->canGotoAnswers = {false};
    view->NNextQuest();
    EXPECT_EQ(FlowOf(Current()), 0);
    event->askLockAnswers = {false};
    view->NNextQuest();
    EXPECT_EQ(FlowOf(Current()), 0);
    view->NNextQuest();
    EXPECT_EQ(FlowOf(Current()), 1);
    // A move under way drops a second one.
    *view->m_Changing = true;
    view->NNextQuest();
    EXPECT_EQ(FlowOf(Current()), 1);
}

TEST_F(OneViewTest, AnswersEveryKindThroughTheShownQuestionsControls) {
    Open();
    std::set<int> kinds;
    for (int i = 0; i < items; ++i) {
        TQuestion* q = Current();
        ASSERT_NE(q, nullptr);
        IAnswerControls* c = view->CurrentAnswerControls();
        ASSERT_NE(c, nullptr) << q->QuestionKey();
        const size_t before = event->calls.size();
        if (c->OptionCount() > 0) c->ChooseOptions({1});
        else if (c->BlankCount() > 0) c->SetBlank(0, "答案");
        else if (c->EditorCount() > 0) c->SetEditorText(0, "作答内容");
        else if (c->HasDoneBox()) c->SetDone(true);
        bool reported = false;
        for (size_t k = before; k < event->calls.size(); ++k)
            if (event->calls[k].op == "OnDoCurrentQuestion") reported = true;
        EXPECT_TRUE(reported) << q->QuestionKey();
        kinds.insert(q->QuestionType);
        if (q->ParentQuestion) kinds.insert(q->ParentQuestion->QuestionType);
        view->NNextQuest();
    }
    for (int k = 1; k <= 10; ++k) EXPECT_TRUE(kinds.count(k)) << "kind " << k;
    // A whole-composite answerer sees every registered question.
    EXPECT_FALSE(view->AllAnswerControls().empty());
}

TEST_F(OneViewTest, StemAreaOrdinalAndKindTenTools) {
    TQuestion* comp = sample->OfKind(7);
    TQuestion* group = sample->OfKind(10);
    ASSERT_TRUE(comp && group);
    sample->paper->ClassifyList[comp->QPartID]->QuestionGroupShowType = 0;  // sub-questions one by one
    Open();
    view->GoToQuest(comp->QuestionID);
    EXPECT_EQ(Current(), static_cast<TCompagesQuestion*>(comp)->SubQuestionList.front().get());
    EXPECT_FALSE(view->pnlTop->isHidden());
    EXPECT_FALSE(view->rvMaster->toPlainText().isEmpty());
    EXPECT_FALSE(view->pnlQuestionIndex->isHidden());
    EXPECT_EQ(view->lblNum->text(), QString::fromStdString(ShowNum(comp->SubQuestIndexInGp)));
    EXPECT_TRUE(view->lblQuestSample->isHidden());
    EXPECT_TRUE(view->m_isHScroll);  // show type 0: side by side
    EXPECT_EQ(view->splMstSub->orientation(), Qt::Horizontal);

    view->GoToQuest(group->QuestionID);
    EXPECT_EQ(Current(), group);
    EXPECT_FALSE(view->lblQuestSample->isHidden());
    EXPECT_FALSE(view->imgPaste->isHidden());

    view->GoToQuest(sample->OfKind(1)->QuestionID);
    EXPECT_TRUE(view->pnlTop->isHidden());
    EXPECT_TRUE(view->pnlQuestionIndex->isHidden());
    // Going to a question never moves by itself.
    EXPECT_FALSE(view->IsGoToQuest);
}

TEST_F(OneViewTest, ACompositeInAPartOfShowTypeTwoIsShownWholeAndLeftAsAWhole) {
    auto* comp = static_cast<TCompagesQuestion*>(sample->OfKind(7));
    ASSERT_GE(comp->SubQuestionList.size(), 2u);
    sample->paper->ClassifyList[comp->QPartID]->QuestionGroupShowType = 2;
    Open();
    const auto before = Flows();
    TQuestion* first = comp->SubQuestionList.front().get();
    TQuestion* last = comp->SubQuestionList.back().get();
    // Step to the item before the composite, then into it.
    view->GoToQuest(comp->QuestionID);
    EXPECT_EQ(Current(), first);
    EXPECT_FALSE(view->m_isHScroll);  // stacked
    EXPECT_EQ(view->splMstSub->orientation(), Qt::Vertical);
    // Every sub-question's controls are on the page at once.
    for (const auto& s : comp->SubQuestionList) EXPECT_NE(view->ControlsOf(s->QuestionKey()), nullptr);
    // Shown again: one material link, not one more per showing.
    ASSERT_TRUE(comp->HaveMaterial);
    view->GoToQuest(comp->QuestionID);
    int links = 0;
    for (QWidget* w : view->RVSub->findChildren<QWidget*>("materialRow"))
        if (!w->isHidden()) ++links;
    EXPECT_EQ(links, 1);
    EXPECT_EQ(Current(), first);
    view->NNextQuest();
    EXPECT_EQ(FlowOf(Current()), last->QFlowID + 1);
    view->NPrioQuest();
    EXPECT_EQ(Current()->ParentQuestion, comp);
    view->NPrioQuest();
    EXPECT_EQ(FlowOf(Current()), first->QFlowID - 1);
    EXPECT_EQ(Flows(), before);  // the composite's own number is untouched
}

TEST_F(OneViewTest, AutomaticNextAfterASingleChoice) {
    Open();
    ASSERT_EQ(Current()->QuestionType, 1);
    auto choose = [&](int option) {
        auto* c = static_cast<TQuestionControls*>(view->CurrentAnswerControls());
        c->options[option]->click();
        QApplication::processEvents();
    };
    {
        SCOPED_TRACE("manual switching: no move");
        choose(0);
        EXPECT_EQ(FlowOf(Current()), 0);
    }
    view->N1Click();  // 自动切换到下一题
    {
        SCOPED_TRACE("automatic switching: the view moves on");
        choose(1);
        EXPECT_EQ(FlowOf(Current()), 1);
        EXPECT_FALSE(view->IsAutoSwitching);
        EXPECT_THAT(Ops(), ::testing::Contains("pdSetExpandGP"));
    }
    {
        SCOPED_TRACE("last of its part with parts one after the other: no move");
        view->GoToQuest(sample->OfKind(1)->QuestionID);
        view->AnzControlWay = "1";
        view->m_bIsLstInGroup = true;
        view->SetAutoNext();
        QApplication::processEvents();
        EXPECT_EQ(FlowOf(Current()), 0);
        view->AnzControlWay = "0";
        view->SetAutoNext();
        QApplication::processEvents();
        EXPECT_EQ(FlowOf(Current()), 1);
    }
}

// The automatic move waits a moment after the click. A second answer clicked during that moment
// (a double click, or a change of mind) is taken on the same question and moves on once: the
// view never skips the question after it.
TEST_F(OneViewTest, AnAnswerClickedDuringTheAutomaticPauseMovesOnce) {
    Open();
    view->N1Click();  // 自动切换到下一题
    view->m_AutoNextDelayMs = 150;
    TQuestion* first = Current();
    ASSERT_EQ(first->QuestionType, 1);
    auto* controls = static_cast<TQuestionControls*>(view->CurrentAnswerControls());
    controls->options[0]->click();
    EXPECT_EQ(Current(), first);
    EXPECT_FALSE(view->CanSwitchQuestion());  // no other move while the pause runs
    QTimer::singleShot(40, view.get(), [&] { controls->options[1]->click(); });
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 600) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(FlowOf(Current()), 1);
    EXPECT_TRUE(view->CanSwitchQuestion());
    EXPECT_EQ(sample->AnswerOf(first)->StuAnswer, "B");
}

// By keys through the paper: 下一题 pressed with Space up to the last question leaves the focus on
// a button that leads somewhere (上一题), never on the connection picture; at the first question
// the greyed "已是第一题" is no Tab stop, and the connection picture never is.
void pressSpace(QWidget* w) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(w, &up);
}

TEST_F(OneViewTest, TheFocusNeverRestsOnAPictureOrAGreyedButton) {
    Open();
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(view->btnPrio && view->btnNext && view->btnConn);
    EXPECT_FALSE(view->btnPrio->isEnabled()) << "已是第一题";
    EXPECT_EQ(view->btnConn->focusPolicy(), Qt::NoFocus);
    view->btnNext->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), view->btnNext);
    for (int i = 0; i < items + 2 && view->btnNext->isEnabled(); ++i) {
        auto* focused = qobject_cast<TPictureButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr) << "the focus left the navigation at step " << i << ": "
                                    << (QApplication::focusWidget()
                                            ? QApplication::focusWidget()->metaObject()->className()
                                            : "none");
        pressSpace(focused);
        QApplication::processEvents();
    }
    EXPECT_FALSE(view->btnNext->isEnabled()) << "the last question was reached";
    QWidget* last = QApplication::focusWidget();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->objectName().toStdString(), "btnPrio") << last->metaObject()->className();
    EXPECT_NE(last, view->btnConn.data());
    EXPECT_TRUE(last->isEnabled());
    EXPECT_EQ(last, view->btnPrio.data());
    // Going back by key to the first question gives the focus to 下一题 at the end.
    for (int i = 0; i < items + 2 && view->btnPrio->isEnabled(); ++i) {
        pressSpace(QApplication::focusWidget());
        QApplication::processEvents();
    }
    EXPECT_FALSE(view->btnPrio->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), view->btnNext.data());
}

// A keyboard user pages with Space alone, the view in its window before the hand-in button, the
// parts' first and last questions marked as the session marks them. Every press on the focused
// button moves one stop on (back), and the focus stays on that button, or on 下一部分 / 上一部分
// that replaces it, while it leads on; at the paper's last question it goes to the hand-in, at the
// first to 下一题.
TEST_F(OneViewTest, SpaceOnTheFocusedPagingButtonMovesOneStopEveryTime) {
    for (const auto& part : sample->paper->ClassifyList) {
        const auto order = sample->paper->OrderList.find(part->ID);
        if (order == sample->paper->OrderList.end()) continue;
        for (size_t k = 0; k < order->second.size(); ++k) {
            TQuestion* q = sample->paper->QuestionList[order->second[k]].get();
            q->IsFirstQuestion = k == 0;
            q->IsLastQuestion = k + 1 == order->second.size();
        }
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view.get());
    auto* handIn = new QPushButton("交  卷", &window);
    layout->addWidget(handIn);
    const struct Unhost {
        TfrmQuestShowOne* v;
        ~Unhost() { v->setParent(nullptr); }
    } unhost{view.get()};
    window.resize(1366, 760);
    window.show();
    Open();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const std::vector<int> forwardStops = Stops(true), backStops = Stops(false);
    ASSERT_GE(forwardStops.size(), 10u) << "a paper of at least 10 stops";
    const auto page = [&](bool forward, const std::vector<int>& stops) {
        std::vector<int> seen = {FlowOf(Current())};
        std::vector<std::string> focus;
        for (size_t i = 1; i < stops.size() + 3 && seen.size() < stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QApplication::processEvents();
            seen.push_back(FlowOf(Current()));
            QWidget* f = QApplication::focusWidget();
            focus.push_back(f == handIn ? "hand-in" : f ? f->accessibleName().toStdString() : "none");
        }
        EXPECT_EQ(seen, stops) << (forward ? "forward" : "back");
        return focus;
    };
    view->btnNext->setFocus(Qt::TabFocusReason);
    const std::vector<std::string> forwardFocus = page(true, forwardStops);
    ASSERT_FALSE(view->btnNext->isEnabled()) << "the last question was reached";
    for (size_t i = 0; i + 1 < forwardFocus.size(); ++i)
        EXPECT_THAT(forwardFocus[i], ::testing::AnyOf("下一题", "下一部分")) << "after press " << i + 1;
    EXPECT_EQ(forwardFocus.back(), "hand-in");

    view->btnPrio->setFocus(Qt::TabFocusReason);
    const std::vector<std::string> backFocus = page(false, backStops);
    EXPECT_FALSE(view->btnPrio->isEnabled()) << "the first question was reached";
    for (size_t i = 0; i + 1 < backFocus.size(); ++i)
        EXPECT_THAT(backFocus[i], ::testing::AnyOf("上一题", "上一部分")) << "after press " << i + 1;
    EXPECT_EQ(backFocus.back(), "下一题");
}

// "切换输入法" with no input method says so and opens nothing that would hold the keys; with one it
// opens at its button, its first item highlighted. 设置's menu too.
TEST_F(OneViewTest, MenusOpenAtTheirButtonsAndAnEmptyOneSaysSo) {
    Open();
    // The buttons on the test's screen, room for a menu below them.
    view->resize(view->screen()->geometry().width(), 640);
    QApplication::processEvents();
    ASSERT_TRUE(view->btnIME->isVisible());
    view->btnIME->click();
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text, kNoImeToSwitchText);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    const auto besideItsButton = [](QMenu* menu, QWidget* button) {
        const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect m = menu->geometry();
        return (m.top() == b.bottom() + 1 || m.bottom() + 1 == b.top()) && m.left() <= b.right() &&
               m.right() >= b.left();
    };
    struct Menus {
        const char* name;
        QAbstractButton* button;
        std::function<QMenu*()> menu;
    };
    QMenu* imeMenu = view->pmIme;
    ASSERT_TRUE(imeMenu->isEmpty());
    imeMenu->addAction("拼音");
    imeMenu->addAction("英文");
    for (const Menus& c : {Menus{"切换输入法", view->btnIME, [&] { return imeMenu; }},
                           Menus{"设置", view->RzBmpSet, [&] { return view->PopupMenu(); }}}) {
        SCOPED_TRACE(c.name);
        QCursor::setPos(QPoint(5, 5));  // the pointer far from the button
        c.button->click();
        QMenu* menu = c.menu();
        ASSERT_TRUE(menu->isVisible());
        EXPECT_TRUE(besideItsButton(menu, c.button))
            << "menu at " << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->width()
            << "x" << menu->height() << ", button at " << c.button->mapToGlobal(QPoint(0, 0)).x() << ","
            << c.button->mapToGlobal(QPoint(0, 0)).y() << " " << c.button->width() << "x"
            << c.button->height() << ", screen " << c.button->screen()->geometry().width() << "x"
            << c.button->screen()->geometry().height();
        ASSERT_NE(menu->activeAction(), nullptr);
        EXPECT_FALSE(menu->activeAction()->isSeparator());
        menu->close();
    }
    EXPECT_EQ(presenter.calls.size(), 1u);
}

TEST_F(OneViewTest, ZoomMenuAndPictures) {
    Open();
    view->GoToQuest(sample->OfKind(7)->QuestionID);
    view->DoZoomShowClick(9);
    EXPECT_EQ(view->m_VZoomParam, 9);
    EXPECT_EQ(view->rvMaster->AppliedZoom(), 9);
    EXPECT_FALSE(view->Image4->isEnabled());
    EXPECT_TRUE(view->Image5->isEnabled());
    view->Image5Click();
    EXPECT_EQ(view->m_VZoomParam, 7);
    view->DoZoomShowClick(-3);
    EXPECT_EQ(view->rvMaster->AppliedZoom(), -3);
    EXPECT_TRUE(view->Image4->isEnabled());
    EXPECT_FALSE(view->Image5->isEnabled());
    view->Image4Click();
    EXPECT_EQ(view->m_VZoomParam, -1);
    EXPECT_TRUE(view->Image5->isEnabled());
    // Zooming keeps the question and its answer.
    EXPECT_EQ(Current()->ParentQuestion, static_cast<TCompagesQuestion*>(sample->OfKind(7)));
    // The base menu offers the zoom steps.
    emit view->zoomRequested(3);
    EXPECT_EQ(view->m_VZoomParam, 3);
}

TEST_F(OneViewTest, HighlightColoursTheSelectedStemText) {
    Open();
    view->GoToQuest(sample->OfKind(7)->QuestionID);
    QTextCursor c(view->rvMaster->document());
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 2);
    view->rvMaster->setTextCursor(c);
    view->Image2Click();
    QTextCursor probe(view->rvMaster->document());
    probe.setPosition(1);
    EXPECT_EQ(probe.charFormat().background().color(), QColor(255, 255, 0));
    view->Image3Click();
    probe.setPosition(1);
    EXPECT_NE(probe.charFormat().background().color(), QColor(255, 255, 0));
}

TEST_F(OneViewTest, ConnectionStateOutsideAndInsideTheEpaperPath) {
    Open();
    view->ChangeConnState(1);
    EXPECT_EQ(view->pnlNetState->Label()->text(), "连接正常");  // e-paper: always connected
    EXPECT_EQ(view->m_ConnectState, 0);
    session = qx::TSessionState{};  // a fresh session for another way
    session.SettleRun(qx::TRunWay::ExamRoom, false);
    MakeView();
    Open();
    view->ChangeConnState(1);
    EXPECT_TRUE(view->pnlNetState->Label()->text().startsWith("连接异常,请联系监考员"));
    EXPECT_EQ(view->m_saveErr, "not");
    EXPECT_EQ(view->m_ConnectState, 1);
    // A double click on the connection picture or the label while offline: stand-alone hand-in.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(view->pnlNetState->Label(), &dbl);
    EXPECT_THAT(Ops(), ElementsAre("AloneHand"));
    view->ChangeConnState(0);
    EXPECT_EQ(view->m_saveErr, "");
    QApplication::sendEvent(view->pnlNetState->Label(), &dbl);
    EXPECT_THAT(Ops(), ElementsAre("AloneHand"));
}

TEST_F(OneViewTest, ExtDataKeyStatesAndSaveError) {
    Open();
    view->SetExtData(R"({"datatype":"saveerr","saveerr":"连接异常"})");
    EXPECT_EQ(view->pnlNetState->Label()->text(), "连接异常");
    EXPECT_EQ(view->m_saveErr, "连接异常");
    view->SetExtData(R"({"VK_CAPITAL":0,"VK_INSERT":0})");
    EXPECT_EQ(view->lblCapKeyState->text(), "【大写】");
    EXPECT_EQ(view->lblInsertKeyState->text(), "【插入】");
    EXPECT_EQ(view->m_saveErr, "连接异常");  // only "datatype" changes the save error
    view->SetExtData(R"({"VK_CAPITAL":1,"datatype":"other"})");
    EXPECT_EQ(view->lblCapKeyState->text(), "【小写】");
    EXPECT_EQ(view->m_saveErr, "");
    EXPECT_EQ(view->SetExtData("not json"), "");
    // The Caps Lock label presses the key through the platform and shows the new state.
    view->lblCapKeyStateClick();
    EXPECT_EQ(keys.presses, 1);
    EXPECT_EQ(view->lblCapKeyState->text(), "【大写】");
}

TEST_F(OneViewTest, CtrlCCopiesTheSelectedQuestionTextWithItsNotice) {
    Open();
    auto blocks = view->RVSub->findChildren<TRichTextBlock*>();
    ASSERT_FALSE(blocks.isEmpty());
    TRichTextBlock* b = blocks.front();
    QTextCursor c(b->document());
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 3);
    b->setTextCursor(c);
    QApplication::clipboard()->clear();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(b, &key);
    EXPECT_EQ(QApplication::clipboard()->text(), c.selectedText());
    ASSERT_FALSE(presenter.calls.empty());
    EXPECT_EQ(presenter.calls.back().text, "复制成功");
    EXPECT_EQ(presenter.calls.back().delay, 2);
}

TEST_F(OneViewTest, WorkedExampleOfTheGroupsPart) {
    Open();
    TQuestion* group = sample->OfKind(10);
    std::vector<std::pair<std::string, std::string>> saved;
    session.qx_SDGSaveToFileFunc = [&](const std::string& text, const std::string& file) {
        saved.emplace_back(text, file);
        return true;
    };
    workedExample.sampleFolder = [this] { return dataDir; };
    view->GoToQuest(sample->OfKind(1)->QuestionID);
    view->QX_ShowSDGSample();
    EXPECT_TRUE(saved.empty());  // not a kind-10 question
    view->GoToQuest(group->QuestionID);
    auto& part = *sample->paper->ClassifyList[group->QPartID];
    const std::string sampleText = part.QuestionGroupSampleDesc;
    part.QuestionGroupSampleDesc.clear();
    view->QX_ShowSDGSample();
    EXPECT_TRUE(saved.empty());  // no sample: nothing written
    part.QuestionGroupSampleDesc = sampleText.empty() ? "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==" : sampleText;
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view->lblQuestSample, &click);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, part.QuestionGroupSampleDesc);
    EXPECT_EQ(saved[0].second, dataDir + "/sample.html");
}

TEST_F(OneViewTest, AShowPaperFailureEndsTheExamWithItsMessage) {
    view->show();
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), nullptr);
    EXPECT_EQ(quits, 1);
    ASSERT_FALSE(presenter.calls.empty());
    EXPECT_EQ(presenter.calls.back().text, "显示试卷出错，系统即将退出。");
    EXPECT_EQ(presenter.calls.back().delay, 15);
}

TEST_F(OneViewTest, HostSteppingAndTheAnswersTheSessionAsksFor) {
    Open();
    view->NextQuest();
    EXPECT_EQ(view->GetCurQuestOrderID(), 2);
    view->PrioQuest();
    view->PrioQuest();
    EXPECT_EQ(view->GetCurQuestOrderID(), 1);
    EXPECT_EQ(view->CanAutoHandPaper(), 3);
    EXPECT_FALSE(view->ExamRollback("Q", "1", 10, 30));  // to a question: nothing here to roll back
    EXPECT_TRUE(view->ExamRollback("all", "1", 10, 0));  // by seconds: the host's time stands
    view->SetExamPause(true);
    EXPECT_TRUE(view->qx_bPause);
    EXPECT_FALSE(view->tmrAutoSave.isActive());
    view->SetExamPause(false);
    EXPECT_TRUE(view->tmrAutoSave.isActive());
    view->IsAutoSwitching = true;
    EXPECT_FALSE(view->CanSwitchQuestion());
    view->IsAutoSwitching = false;
    EXPECT_TRUE(view->CanSwitchQuestion());
    TQuestion* written = sample->OfKind(9);
    written->ClassifyID = "77";
    view->GoToBookmark(77);
    EXPECT_EQ(Current(), written);
}

TEST_F(OneViewTest, Screenshots) {
    session = qx::TSessionState{};  // a fresh session for another way
    session.SettleRun(qx::TRunWay::ExamRoom, false);
    MakeView();
    Open();
    struct Shot {
        const char* name;
        TQuestion* q;
        bool offline;
    };
    const Shot shots[] = {{"one_question_choice", sample->OfKind(1), false},
                          {"one_question_composite", sample->OfKind(7), true},
                          {"one_question_kind10", sample->OfKind(10), false},
                          {"one_question_written", sample->OfKind(9), false}};
    for (const Shot& s : shots) {
        ASSERT_NE(s.q, nullptr) << s.name;
        const QStringList saved = QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", s.name, [&](QSize screen) {
            view->resize(screen);
            view->move(0, 0);
            view->ChangeConnState(s.offline ? 1 : 0);
            QApplication::processEvents();
            view->GoToQuest(s.q->QuestionID);
            QApplication::processEvents();
            return QList<QWidget*>{view.get()};
        });
        EXPECT_EQ(saved.size(), 2) << s.name;
    }
}

}  // namespace

/*
 * Fills the five holder widgets given to SetButtonGroupSlots with the mark, previous, next,
 * connection and calculator buttons of one question, and runs the pop-up menu.
 * CreateExtBtnGroup_Whole makes the mark button and then hands over to CreateNextPrioButton_Whole,
 * which either remakes the other four or, on a refresh, only updates those that exist. The hover
 * handlers choose their pictures from m_currentquestion and the group flags left by that step, so
 * they depend on it having run. Moves go out through m_nextEvent and m_priEvent; since a move may
 * replace the very button that was pressed, keyboard focus is noted before each change and given
 * back afterwards.
 */
#include "views/base/quest_show_base.h"
// The question views' button group (the extension buttons, next and previous with their hover
// looks) and the pop-up menu.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "appcore/window_messages.h"
#include "base/clock.h"
#include "base/datetime.h"
#include "files/answers/answer_log.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "records/answer_record_routes.h"
#include "records/answer_values.h"
#include "theme/theme.h"
#include "views/base/pen_dispatch.h"
#include "views/base/picture_button.h"
#include "views/base/pictures.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/rich_edit_value.h"
#include "views/editors/rich_editor.h"
#include "views/menu_popup.h"
#include "views/pen/pen_pad.h"

namespace qx {

// ---- button group --------------------------------------------------------------------------------

void TfrmQuestShowBase::SetButtonGroupSlots(const std::array<QWidget*, 5>& holders) {
    // The index fixes what a holder receives: 0 mark, 1 previous, 2 next, 3 connection state, 4
    // calculator. A null holder is allowed, as the slot helpers test for it.
    for (int i = 0; i < 5; ++i) m_rvGroup[i] = holders[i];
}

QWidget* TfrmQuestShowBase::SlotHolder(int i) const { return m_rvGroup[i]; }

namespace {

// Takes out the widgets of a slot but leaves its layout, which is a child object and no widget,
// for the next button.
void EmptySlot(QWidget* slot) {
    if (!slot) return;
    for (QObject* c : slot->children())
        if (auto* w = qobject_cast<QWidget*>(c)) {
            // Hidden at once, since the old button lives on until the event loop runs and would
            // show beside its successor. Deletion has to wait because this can run inside that
            // button's own click handler.
            w->hide();
            w->deleteLater();
        }
}

// The slot becomes the button's parent and so its owner. setParent hides a widget, hence the
// show() at the end.
void PutInSlot(QWidget* slot, QWidget* w) {
    if (!slot) return;
    w->setParent(slot);
    if (slot->layout()) slot->layout()->addWidget(w);
    w->show();
}

// True when a widget inside the slot has the focus; the slot itself does not count. Ask before
// EmptySlot, because hiding the focused button sends the focus elsewhere.
bool HoldsFocus(QWidget* slot) {
    const QWidget* f = QApplication::focusWidget();
    return slot && f && slot->isAncestorOf(f);
}

}  // namespace

void TfrmQuestShowBase::CreateExtBtnGroup(QWidget* pnl, int nLeft, int nTop, TQuestion* quest,
                                          TQuestionAnswer* answer) {
    // Papers shown whole get nothing from this entry; their buttons come from
    // CreateExtBtnGroup_Whole called directly.
    if (Package.PaperShowWay == "Whole" || !pnl) return;
    m_currentquestion = nullptr;
    CreateExtBtnGroup_Whole(pnl, nLeft, nTop, quest, answer, false);
}

// With bRefresh the mark button and the collect row stay as they are and only the navigation
// buttons are brought up to date. Otherwise the group is built anew for quest. nTop places
// nothing; nLeft only indents the collect row.
void TfrmQuestShowBase::CreateExtBtnGroup_Whole(QWidget* pnl, int nLeft, int nTop, TQuestion* quest,
                                                TQuestionAnswer* answer, bool bRefresh) {
    if (bRefresh) {
        if (!bShowPaper) CreateNextPrioButton_Whole(nLeft, nTop, quest, answer, true);
        return;
    }
    if (!pnl) return;
    const bool markFocused = HoldsFocus(SlotHolder(0));
    EmptySlot(SlotHolder(0));
    btnMark = new TPictureButton;
    btnMark->setFixedSize(94, 42);
    m_currentquestion = quest;
    // A question without an answer record counts as unmarked. img00 and img01 are the unmarked
    // pair (plain, hover), img02 and img03 the marked one.
    btnMark->SetPicture(answer && answer->Mark == 1 ? TViewPicture::img02 : TViewPicture::img00);
    Bind(btnMark, quest, Register(quest));
    // The handler reads the btnMark member when the click comes, so it passes on whichever button
    // is current then.
    connect(btnMark, &TPictureButton::clicked, this, [this] { DoMarkClick(btnMark); });
    connect(btnMark, &TPictureButton::entered, this, &TfrmQuestShowBase::DoOnMouseEnter);
    connect(btnMark, &TPictureButton::left, this, &TfrmQuestShowBase::DoOnMouseLeave);
    PutInSlot(SlotHolder(0), btnMark);
    if (markFocused) btnMark->setFocus(Qt::TabFocusReason);
    // Both branches end in CreateNextPrioButton_Whole with bRefresh false; the other one merely
    // goes through CreateNextPrioButton.
    if (Package.PaperShowWay == "Whole") CreateNextPrioButton_Whole(nLeft, nTop, quest, answer, false);
    else CreateNextPrioButton(nLeft, nTop, quest, answer);

    if (m_Config && QString::fromStdString(m_Config->ProductClassify()).toLower() == "personal") {
        // The collect and answer buttons sit side by side in a row below the question's
        // widgets, so they hide neither each other nor an option.
        auto* row = new QWidget;
        row->setObjectName("collectRow");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(nLeft, 4, 0, 4);
        h->setSpacing(10);
        auto make = [&](const char* caption) {
            auto* b = new QPushButton(QString::fromUtf8(caption), row);
            b->setFont(QX_Font("宋体", 14));
            b->setIcon(QIcon(QX_ViewPicture(TViewPicture::imgCollect)));
            b->setFixedSize(120, 40);
            h->addWidget(b);
            Bind(b, quest, Register(quest));
            return b;
        };
        btnCollect = make("收藏");
        connect(btnCollect, &QPushButton::clicked, this, [this] { DoCollectClick(btnCollect); });
        if (m_Config->CanSeeAnswerAndAnalyze()) {
            btnStdAnswer = make("答案");
            connect(btnStdAnswer, &QPushButton::clicked, this, [this] { DoShowStdAnswer(btnStdAnswer); });
        }
        h->addStretch(1);
        if (auto* grid = qobject_cast<QGridLayout*>(pnl->layout())) {
            // Rows count from 0, so rowCount() is the first free one: a grid with rows 0 to 3 gets
            // the buttons in row 4. The span of -1 stretches them to the right edge.
            grid->addWidget(row, grid->rowCount(), 0, 1, -1);
        } else if (auto* box = qobject_cast<QBoxLayout*>(pnl->layout())) {
            if (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop) {
                box->addWidget(row);
            } else {
                // A row of its own widgets: the buttons go below it.
                row->setParent(pnl->parentWidget());
                // The row is put directly after pnl in the outer box. This needs the parent to
                // have a box layout of its own.
                if (auto* outer = pnl->parentWidget()
                                      ? qobject_cast<QBoxLayout*>(pnl->parentWidget()->layout())
                                      : nullptr)
                    outer->insertWidget(outer->indexOf(pnl) + 1, row);
            }
        } else {
            // Widgets placed by position: the panel grows by the row.
            const int top = pnl->height();
            row->setParent(pnl);
            // 48 is the button height of 40 plus the margins of 4 above and below. A panel 200
            // high gets the row at y 200 and grows to 248.
            row->setGeometry(0, top, std::max(pnl->width(), 400), 48);
            // A panel of fixed height would ignore resize(), so its fixed height itself has to be
            // raised.
            if (pnl->minimumHeight() == pnl->maximumHeight()) pnl->setFixedHeight(top + 48);
            else pnl->resize(pnl->width(), top + 48);
        }
        // A child added to a parent that is already on screen stays hidden until it is shown.
        row->show();
    }
}

void TfrmQuestShowBase::CreateNextPrioButton(int nLeft, int nTop, TQuestion* quest, TQuestionAnswer* answer) {
    CreateNextPrioButton_Whole(nLeft, nTop, quest, answer, false);
}

// Works in two ways: a refresh changes pictures and enabled states on the existing buttons, a
// build empties slots 1 to 4 and fills them again. Without a question neither happens.
void TfrmQuestShowBase::CreateNextPrioButton_Whole(int, int, TQuestion* quest, TQuestionAnswer*,
                                                   bool bRefresh) {
    if (!quest) return;
    // Both flags are kept in members because the hover handlers need them long after this call.
    // The second call also sets m_bIsLstPart, through its reference parameter.
    m_bIsFstInGroup = IsFirstQuestInGroup(quest);
    m_bIsLstInGroup = IsLastQuestionInGroup(quest, m_bIsLstPart);
    const auto prioPicture = [&] {
        // QFlowID 0 is the paper's first question. It is tested before the group flag, as that
        // question also opens its group and would otherwise get the group picture.
        if (quest->QFlowID == 0) return TViewPicture::imgPrioGroup03;
        return m_bIsFstInGroup ? TViewPicture::imgPrioGroup01 : TViewPicture::Img04;
    };
    const auto nextPicture = [&] {
        if (m_bIsLstInGroup)
            return m_bIsLstPart ? TViewPicture::imgNextGroup03 : TViewPicture::imgNextGroup01;
        return TViewPicture::Img06;
    };
    if (bRefresh) {
        // Read before setEnabled below: disabling the focused button makes it lose the focus, and
        // the answer would then be false.
        const bool prioFocused = btnPrio && btnPrio->hasFocus(), nextFocused = btnNext && btnNext->hasFocus();
        if (btnPrio) {
            btnPrio->SetPicture(prioPicture());
            // Pictures follow quest, but the enabled states follow m_currentquestion. With no
            // current question btnPrio is greyed and btnNext stays enabled.
            btnPrio->setEnabled(m_currentquestion && m_currentquestion->QFlowID > 0);
        }
        if (btnNext) {
            btnNext->SetPicture(nextPicture());
            btnNext->setEnabled(!(m_currentquestion && m_currentquestion->IsLastQuestion));
        }
        keepNavigationFocus(prioFocused, nextFocused);
        // The picture tells whether a save error text is held: img10 for none, img11 otherwise.
        if (btnConn) btnConn->SetPicture(m_saveErr.empty() ? TViewPicture::img10 : TViewPicture::img11);
        // Called for its effect on the mark button, which gets its plain picture again according
        // to the current Mark.
        DoOnMouseLeave();
        return;
    }
    // A button pressed by key is made again for the question it opens: the new one keeps the focus.
    const bool prioFocused = HoldsFocus(SlotHolder(1)), nextFocused = HoldsFocus(SlotHolder(2));
    EmptySlot(SlotHolder(1));
    btnPrio = new TPictureButton;
    btnPrio->setObjectName("btnPrio");
    btnPrio->setFixedSize(130, 40);
    btnPrio->SetPicture(prioPicture());
    Bind(btnPrio, quest, Register(quest));
    connect(btnPrio, &TPictureButton::clicked, this, [this] { GoToPrioQuestion(btnPrio); });
    connect(btnPrio, &TPictureButton::entered, this, &TfrmQuestShowBase::DoOnMouseEnterPri);
    connect(btnPrio, &TPictureButton::left, this, &TfrmQuestShowBase::DoOnMouseLeavePri);
    // "已是第一题" leads nowhere: greyed, and no Tab stop.
    btnPrio->setEnabled(quest->QFlowID > 0);
    PutInSlot(SlotHolder(1), btnPrio);

    EmptySlot(SlotHolder(2));
    btnNext = new TPictureButton;
    btnNext->setObjectName("btnnext");
    btnNext->setFixedSize(130, 40);
    btnNext->SetPicture(nextPicture());
    Bind(btnNext, quest, Register(quest));
    connect(btnNext, &TPictureButton::clicked, this, [this] { GoToNextQuestion(btnNext); });
    connect(btnNext, &TPictureButton::entered, this, &TfrmQuestShowBase::DoOnMouseEnterNext);
    connect(btnNext, &TPictureButton::left, this, &TfrmQuestShowBase::DoOnMouseLeaveNext);
    btnNext->setEnabled(!quest->IsLastQuestion);
    PutInSlot(SlotHolder(2), btnNext);

    EmptySlot(SlotHolder(3));
    btnConn = new TPictureButton;
    btnConn->setObjectName("btnConn");
    btnConn->setFixedSize(58, 28);
    btnConn->SetPicture(m_saveErr.empty() ? TViewPicture::img10 : TViewPicture::img11);
    // A state shown, with no key of its own (its double click is the pointer's): no Tab stop.
    btnConn->setFocusPolicy(Qt::NoFocus);
    connect(btnConn, &TPictureButton::doubleClicked, this, [this] { DoOffLineClick(btnConn); });
    PutInSlot(SlotHolder(3), btnConn);

    EmptySlot(SlotHolder(4));
    btnCalc = new TPictureButton;
    btnCalc->setObjectName("btnCalc");
    btnCalc->setFixedSize(94, 42);
    btnCalc->SetPicture(TViewPicture::img16);
    connect(btnCalc, &TPictureButton::clicked, this, &TfrmQuestShowBase::showCalc);
    connect(btnCalc, &TPictureButton::entered, this, [this] { btnCalc->SetPicture(TViewPicture::img17); });
    connect(btnCalc, &TPictureButton::left, this, [this] { btnCalc->SetPicture(TViewPicture::img16); });
    PutInSlot(SlotHolder(4), btnCalc);
    // Has to come last: both navigation buttons must exist with their enabled state set, since
    // either may have to take the focus from the other.
    keepNavigationFocus(prioFocused, nextFocused);
}

void TfrmQuestShowBase::keepNavigationFocus(bool prioFocused, bool nextFocused) {
    // A button pressed by key keeps the focus for the question it opens; where that button now
    // leads nowhere (the paper's first or last question) its partner takes it.
    TPictureButton* wanted = prioFocused ? btnPrio : nextFocused ? btnNext : nullptr;
    // Neither button had the focus, so it stays where it is, for example in an editor the
    // candidate is typing in.
    if (!wanted) return;
    TPictureButton* partner = wanted == btnPrio ? btnNext : btnPrio;
    // Example: 下一题 pressed by key opens the last question, btnNext is now disabled, and btnPrio
    // takes the focus. If both are disabled, no focus is set.
    if (!wanted->isEnabled() && partner && partner->isEnabled()) wanted = partner;
    if (wanted->isEnabled()) wanted->setFocus(Qt::TabFocusReason);
}

// Use this to switch one navigation button instead of calling setEnabled directly, which would
// drop the focus of a button being greyed.
void TfrmQuestShowBase::SetNavigationEnabled(TPictureButton* button, bool on) {
    if (!button) return;
    const bool prioFocused = btnPrio && btnPrio->hasFocus(), nextFocused = btnNext && btnNext->hasFocus();
    button->setEnabled(on);
    keepNavigationFocus(prioFocused, nextFocused);
}

// The message stands in for the menu in two cases: the sender is no widget to place it at, or
// QX_PopupAtButton returns false.
void TfrmQuestShowBase::ShowImeMenuAt(QMenu& menu, QObject* sender) {
    auto* button = qobject_cast<QWidget*>(sender);
    if (!button || !QX_PopupAtButton(menu, *button))
        Messages().ShowMessageBox(kNoImeToSwitchText, "提示", TMsgIcon::Information);
}

bool TfrmQuestShowBase::IsFirstQuestInGroup(TQuestion* quest) const {
    // The qx:: prefix is needed: inside this member the bare name would find the member itself and
    // not the free function.
    return m_paperInfo && quest && qx::IsFirstQuestInGroup(*m_paperInfo, *quest);
}

bool TfrmQuestShowBase::IsLastQuestionInGroup(TQuestion* quest, bool& isLastGroup) const {
    // Cleared first, so that the caller reads false and no leftover value when the paper or the
    // question is missing.
    isLastGroup = false;
    return m_paperInfo && quest && qx::IsLastQuestionInGroup(*m_paperInfo, *quest, isLastGroup);
}

namespace {

bool HasKeyFocus(QObject* sender) {
    auto* w = qobject_cast<QWidget*>(sender);
    return w && w->hasFocus();
}

// A widget that takes the focus by click alone fails the policy test, as does btnConn with its
// NoFocus.
bool TakesTabFocus(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

}  // namespace

void TfrmQuestShowBase::GoToNextQuestion(QObject* sender) {
    // Noted before the event runs, because the move can remake the buttons. After it the sender's
    // focus says nothing about how the move began.
    const bool byKey = HasKeyFocus(sender);
    if (m_nextEvent) m_nextEvent(sender);
    if (byKey) settleNavigationFocus(true);
}

void TfrmQuestShowBase::GoToPrioQuestion(QObject* sender) {
    const bool byKey = HasKeyFocus(sender);
    if (m_priEvent) m_priEvent(sender);
    if (byKey) settleNavigationFocus(false);
}

void TfrmQuestShowBase::settleNavigationFocus(bool forward) {
    // The move remade or greyed the buttons on its way, and the focus may have been handed along
    // the Tab order meanwhile: once the move is over, the button pressed by key (or the one that
    // replaced it) takes it again, so the next press goes the same way.
    TPictureButton* pressed = forward ? btnNext : btnPrio;
    // btnNext or btnPrio is read after the move, so this is the new button if the old one was
    // replaced.
    if (pressed && TakesTabFocus(pressed)) {
        pressed->setFocus(Qt::TabFocusReason);
        return;
    }
    // At the paper's first question, 下一题 leads on. At its last, the first control after this
    // view in the window's Tab order does (the hand-in); the view's own tools do not.
    QWidget* onward = nullptr;
    // Going back ends at the first question, where btnNext is the only candidate; there is no
    // further fallback in this direction.
    if (!forward) onward = btnNext;
    else if (pressed)
        for (QWidget* w = pressed->nextInFocusChain(); w && w != pressed; w = w->nextInFocusChain()) {
            if (w->window() != window()) break;
            // Skips the view and all inside it, so the focus lands on a control outside, the first
            // that accepts Tab.
            if (!isAncestorOf(w) && w != this && TakesTabFocus(w)) {
                onward = w;
                break;
            }
        }
    // Going forward with nothing usable outside the view, the focus falls back to btnPrio, so that
    // keyboard users are not left without a place.
    if (!onward || !TakesTabFocus(onward)) onward = forward ? btnPrio : nullptr;
    if (onward && TakesTabFocus(onward)) onward->setFocus(Qt::TabFocusReason);
}

// Mark is looked up on each hover, so a mark set or removed since the button was made shows in the
// right pair of pictures.
void TfrmQuestShowBase::DoOnMouseEnter() {
    if (!btnMark || !m_currentquestion) return;
    TQuestionAnswer* a = AnswerOf(m_currentquestion);
    btnMark->SetPicture(a && a->Mark == 1 ? TViewPicture::img03 : TViewPicture::img01);
}

void TfrmQuestShowBase::DoOnMouseLeave() {
    if (!btnMark || !m_currentquestion) return;
    TQuestionAnswer* a = AnswerOf(m_currentquestion);
    btnMark->SetPicture(a && a->Mark == 1 ? TViewPicture::img02 : TViewPicture::img00);
}

// m_bIsLstPart counts only for the last question of a group. At the end of the last part the same
// picture serves for entering and leaving, so no hover shows.
void TfrmQuestShowBase::DoOnMouseEnterNext() {
    if (!btnNext) return;
    if (m_bIsLstInGroup)
        btnNext->SetPicture(m_bIsLstPart ? TViewPicture::imgNextGroup03 : TViewPicture::imgNextGroup01);
    else btnNext->SetPicture(TViewPicture::Img07);
}

void TfrmQuestShowBase::DoOnMouseLeaveNext() {
    if (!btnNext) return;
    if (m_bIsLstInGroup)
        btnNext->SetPicture(m_bIsLstPart ? TViewPicture::imgNextGroup03 : TViewPicture::imgNextGroup02);
    else btnNext->SetPicture(TViewPicture::Img06);
}

void TfrmQuestShowBase::DoOnMouseEnterPri() {
    if (!btnPrio) return;
    // Asks the button for its question instead of using m_currentquestion. The paper's first
    // question keeps one picture for both entering and leaving, as the button leads nowhere there.
    TQuestion* q = QuestionOf(btnPrio);
    if (q && q->QFlowID == 0) btnPrio->SetPicture(TViewPicture::imgPrioGroup03);
    else btnPrio->SetPicture(m_bIsFstInGroup ? TViewPicture::imgPrioGroup01 : TViewPicture::Img05);
}

void TfrmQuestShowBase::DoOnMouseLeavePri() {
    if (!btnPrio) return;
    TQuestion* q = QuestionOf(btnPrio);
    if (q && q->QFlowID == 0) btnPrio->SetPicture(TViewPicture::imgPrioGroup03);
    else btnPrio->SetPicture(m_bIsFstInGroup ? TViewPicture::imgPrioGroup02 : TViewPicture::Img04);
}

void TfrmQuestShowBase::showCalc() {
    if (m_paperEvent) m_paperEvent->pdShowC();
}

void TfrmQuestShowBase::DoOffLineClick(QObject*) {
    // With m_ConnectState at 0 the double click does nothing; any other value passes it on to
    // AloneHand.
    if (m_ConnectState != 0 && m_paperEvent) m_paperEvent->AloneHand();
}

// ---- menu ----------------------------------------------------------------------------------------

void TfrmQuestShowBase::N1Click() {
    // N1 and N2 are kept exclusive by hand. The choice is stored twice and both must agree:
    // IsAutoSwitch true goes with iAutoManu 0, false with 1.
    N2->setChecked(false);
    N1->setChecked(true);
    IsAutoSwitch = true;
    iAutoManu = 0;
}

void TfrmQuestShowBase::N2Click() {
    N2->setChecked(true);
    N1->setChecked(false);
    IsAutoSwitch = false;
    iAutoManu = 1;
}

void TfrmQuestShowBase::showmenu(QWidget& button) {
    // Item and caption are set at each opening, since the state may have changed since the last
    // one. Outside a mock exam the item is left as it was.
    if (qx_bMockExam) {
        miMockAutoExam->setVisible(qx_bAutoExam());
        if (qx_bAutoExam())
            miMockAutoExam->setText(qx_bAutoExam2() ? "暂停模考自动作答" : "继续模考自动作答");
    }
    QX_PopupAtButton(*PopupMenu1, button);
}

void TfrmQuestShowBase::miMockAutoExamClick() {
    // Flips the state through the setter, and does nothing if none is given. The caption follows
    // when showmenu next runs.
    if (Set_qx_bAutoExam2) Set_qx_bAutoExam2(!qx_bAutoExam2());
}

}  // namespace qx

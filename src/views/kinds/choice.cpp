// Choice and judge questions: their renderers and answer handlers.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "base/clock.h"
#include "base/strings.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/services/session_state.h"
#include "records/answer_values.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/base/quest_show_base.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/kinds/option_buttons.h"

namespace qx {

namespace {

// An option without text shows as an empty line.
const char* kEmptyOptionRtf =
    "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflangcl1033\\deflangfe2052{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 "
    "Times New "
    "Roman;}{\\f1\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}{\\*\\generator Msftedit "
    "5.41.21.2510;}\\viewkind4\\uc1\\pard\\kerning2\\f0\\fs21 \\lang2052\\kerning0\\f1\\par}";

// The panel has no parent yet, so the caller must hand it to a page or a layout.
QWidget* ColouredPanel(const QColor& c) {
    auto* p = new QWidget;
    fillBackground(p, c);
    return p;
}

// Text of blanks only counts as empty too; other text is passed on untrimmed.
std::string OptionRtf(const std::string& text) { return Trim(text).empty() ? kEmptyOptionRtf : text; }

// An index without a letter gives an empty caption rather than a lone dot.
QString OptionCaption(int i) {
    const std::string l = OptionLetter(i);
    return l.empty() ? QString() : QString::fromStdString(l + ".");
}

}  // namespace

// ---- single and multiple choice, vertical ----------------------------------------------------------

void TfrmQuestShowBase::ShowChoiceQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowChoiceQuestion", " in ");
    const int z = m_VZoomParam;
    // The question's type decides here, not the method that was called: ShowAnyChoiceQuestion
    // forwards to this one, and any type other than 2 gets radio buttons and a single letter as
    // its answer.
    const bool multi = q->QuestionType == 2;
    const bool rtl = State().qx_bArab12;
    QWidget* main = ColouredPanel(TColorToQColor(kOptionColor));
    main->setObjectName("choicePanel");
    auto* grid = new QGridLayout(main);
    grid->setContentsMargins(8, 8, 8, Package.PaperShowWay == "Whole" ? 8 : 50);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(6);
    TQuestionControls& c = Register(q);
    c.optionKind = multi ? TOptionKind::Multi : TOptionKind::Single;
    // The list must start empty so that a button's place in it equals its option index.
    // OnOptionRichViewClick and DoAnyChoiceClick_base both index it that way.
    c.options.clear();
    const QString saved = a ? QString::fromStdString(Trim(a->StuAnswer)) : QString();
    for (int i = 0; i < static_cast<int>(q->Options.size()); ++i) {
        QAbstractButton* b = multi
                                 ? static_cast<QAbstractButton*>(new TQXOptionCheck(OptionCaption(i), main))
                                 : static_cast<QAbstractButton*>(new TQXOptionRadio(OptionCaption(i), main));
        b->setFont(QX_Font("宋体", 14 + z));
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(QString::fromStdString(OptionLetter(i)));
        b->setMinimumSize(z + 60, z + 22);
        // The numbers repeat the base font size, width and height used above before z is added, so
        // the two sets have to be changed together.
        QX_AddZoomedWidget(b, 14, 60, 22);
        if (rtl) b->setLayoutDirection(Qt::RightToLeft);
        auto* text = new TRichTextBlock(main);
        text->SetBackground(TColorToQColor(kOptionColor));
        text->LoadRtfOrText(OptionRtf(q->Options[i]));
        text->ApplyZoom(z);
        if (rtl) text->setLayoutDirection(Qt::RightToLeft);
        QX_AddToRichEditList(text);
        // Right to left swaps the two columns, and the column stretch set after the loop follows
        // the text to its new column.
        grid->addWidget(b, i, rtl ? 1 : 0, Qt::AlignTop);
        grid->addWidget(text, i, rtl ? 0 : 1);
        // Restore before binding: a saved answer is shown, never reported.
        const QString letter = QString::fromStdString(OptionLetter(i));
        // A saved "AC" ticks the options lettered A and C, while a single choice needs the whole
        // saved value to equal the letter. The isEmpty test matters in both cases: every string
        // contains an empty string, and an empty letter would equal an empty saved answer, so
        // without it an option with no letter would come up checked.
        if (multi) b->setChecked(a && !letter.isEmpty() && saved.contains(letter));
        else b->setChecked(a && !letter.isEmpty() && letter == saved);
        c.options.emplace_back(b);
        Bind(b, q, c);
        Bind(text, q, c);
        // OnOptionRichViewClick reads this index to find the button that belongs to the text.
        text->setProperty("optionIndex", i);
        // The signal is clicked and not toggled because setChecked does not emit clicked.
        // Restoring a saved answer and clearing the other options therefore never enter the
        // handlers; only a user's click or a call of click() does.
        connect(b, &QAbstractButton::clicked, this, [this, b, multi] {
            if (multi) DoAnyChoiceClick(b);
            else DoChoiceClick(b);
        });
        if (State().qx_bTouchMode)
            connect(text, &TRichTextBlock::clicked, this, [this, text] { OnOptionRichViewClick(text); });
    }
    grid->setColumnStretch(rtl ? 0 : 1, 1);
    rv->AddBlock(main);
    CreateExtBtnGroup(main, 5, 0, q, a);
}

void TfrmQuestShowBase::ShowAnyChoiceQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    ShowChoiceQuestion(q, a, rv);
}

// ---- horizontal layouts ---------------------------------------------------------------------------

namespace {

// Cancellable uses check boxes that act as one choice, so a second click on the ticked box takes
// the answer back.
enum class THorizontal { Single, Cancellable, Multi };

}  // namespace

// Builds the row shared by the three horizontal layouts. It creates the buttons and texts and
// restores the saved answer, then calls bind once per option in index order. The caller's bind
// stores the button, ties both widgets to the question and connects the clicks, so the handlers
// are attached only after the restored state is set.
static void BuildHorizontal(TfrmQuestShowBase& v, TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                            THorizontal kind,
                            const std::function<void(QAbstractButton*, QWidget*, int)>& bind) {
    const int z = v.m_VZoomParam;
    const QColor back =
        kind == THorizontal::Cancellable ? TColorToQColor(kOptionColor) : v.qx_BackGround_Color;
    QWidget* main = ColouredPanel(back);
    main->setObjectName("choicePanelH");
    auto* h = new QHBoxLayout(main);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(6);
    const int n = static_cast<int>(q->Options.size());
    const int maxWidth = v.State().iShowType2ChoiceMaxWidth;
    // Caps the row so that a few options do not spread over a wide page. With 4 options and a
    // maximum of 150 the row needs 600: on a page 800 wide, 600 < 750 holds and the cap applies;
    // on one 640 wide, 600 < 590 fails and the row stays free to fill the page. A maximum of 0
    // turns the cap off.
    if (maxWidth > 0 && n * maxWidth < rv->width() - 50) main->setMaximumWidth(n * maxWidth);
    const QString saved = a ? QString::fromStdString(Trim(a->StuAnswer)) : QString();
    for (int i = 0; i < n; ++i) {
        // Made without a parent; h->addWidget below puts it under main, because h is main's
        // layout.
        QWidget* column = ColouredPanel(back);
        auto* ch = new QHBoxLayout(column);
        ch->setContentsMargins(0, 0, 0, 0);
        ch->setSpacing(2);
        QAbstractButton* b = nullptr;
        if (kind == THorizontal::Single) b = new TQXRadioButton(OptionCaption(i), column);
        else b = new TQXOptionCheck(OptionCaption(i), column);
        b->setFont(QX_Font("宋体", 14 + z));
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(QString::fromStdString(OptionLetter(i)));
        b->setFixedHeight(kind == THorizontal::Cancellable ? 22 : v.QX_ChoiceHeight() + 6);
        b->setMinimumWidth(50 + z);
        v.QX_AddZoomedWidget(b, 14, 50, -1, kind != THorizontal::Cancellable);
        auto* text = new TRichTextBlock(column);
        text->SetBackground(back);
        text->LoadRtfOrText(OptionRtf(q->Options[i]));
        text->ApplyZoom(z);
        text->setProperty("optionIndex", i);
        ch->addWidget(b, 0, Qt::AlignTop);
        ch->addWidget(text, 1);
        h->addWidget(column, 1);
        const QString letter = QString::fromStdString(OptionLetter(i));
        // Cancellable is restored like Single, by equality, because its check boxes still hold at
        // most one letter.
        if (kind == THorizontal::Multi) b->setChecked(a && !letter.isEmpty() && saved.contains(letter));
        else b->setChecked(a && !letter.isEmpty() && letter == saved);
        bind(b, text, i);
    }
    rv->AddBlock(main);
}

void TfrmQuestShowBase::ShowChoiceQuestion_h(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                             bool bAutoSize) {
    // DoChoiceClick_base reads the same flag, which is what pairs these check boxes with
    // DoChoiceClick_base_h2.
    if (qx_bCanCancel_h) return ShowChoiceQuestion_h2(q, a, rv, bAutoSize);
    if (Log) Log->Debug("TfrmQuestShowBase.ShowChoiceQuestion_h", " in ");
    TQuestionControls& c = Register(q);
    c.optionKind = TOptionKind::Single;
    c.options.clear();
    // The reference captures are used only while BuildHorizontal runs. The click lambda outlives
    // this call and therefore captures b by value.
    BuildHorizontal(*this, q, a, rv, THorizontal::Single, [&](QAbstractButton* b, QWidget* text, int) {
        c.options.emplace_back(b);
        Bind(b, q, c);
        Bind(text, q, c);
        connect(b, &QAbstractButton::clicked, this, [this, b] { DoChoiceClick_h(b); });
        // A click on the text becomes a click on the button, so it changes the checked state and
        // reaches the handler by the same route as a direct click.
        connect(static_cast<TRichTextBlock*>(text), &TRichTextBlock::clicked, b, &QAbstractButton::click);
    });
}

void TfrmQuestShowBase::ShowChoiceQuestion_h2(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                              bool) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowChoiceQuestion_h2", " in ");
    TQuestionControls& c = Register(q);
    c.optionKind = TOptionKind::Single;
    c.options.clear();
    BuildHorizontal(*this, q, a, rv, THorizontal::Cancellable, [&](QAbstractButton* b, QWidget* text, int) {
        c.options.emplace_back(b);
        Bind(b, q, c);
        Bind(text, q, c);
        connect(b, &QAbstractButton::clicked, this, [this, b] { DoChoiceClick_h(b); });
        connect(static_cast<TRichTextBlock*>(text), &TRichTextBlock::clicked, b, &QAbstractButton::click);
    });
}

void TfrmQuestShowBase::ShowAnyChoiceQuestion_h(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                                bool) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowAnyChoiceQuestion_h", " in ");
    TQuestionControls& c = Register(q);
    c.optionKind = TOptionKind::Multi;
    c.options.clear();
    // The boxes stay independent of each other here; DoAnyChoiceClick_base rebuilds the whole
    // answer from all of them on each click.
    BuildHorizontal(*this, q, a, rv, THorizontal::Multi, [&](QAbstractButton* b, QWidget* text, int) {
        c.options.emplace_back(b);
        Bind(b, q, c);
        Bind(text, q, c);
        connect(b, &QAbstractButton::clicked, this, [this, b] { DoAnyChoiceClick_h(b); });
        connect(static_cast<TRichTextBlock*>(text), &TRichTextBlock::clicked, b, &QAbstractButton::click);
    });
}

// ---- judge ---------------------------------------------------------------------------------------

void TfrmQuestShowBase::ShowAdjustQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (Package.PaperShowWay == "Whole") return ShowAdjustQuestion_4(q, a, rv);
    ShowAdjustQuestion_4(q, a, rv);
}

void TfrmQuestShowBase::ShowAdjustQuestion_4(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowAdjustQuestion", " in ");
    const bool rtl = State().qx_bArab12;
    QWidget* row = ColouredPanel(rv->PageColor());
    row->setObjectName("judgeRow");
    row->setFixedHeight(48);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(5, 0, 5, 0);
    h->setSpacing(40);
    if (rtl) row->setLayoutDirection(Qt::RightToLeft);
    // A value outside 0 to 3, such as -1 or 4, falls back to caption set 0, which keeps the table
    // index in range.
    const int type =
        Package.JudgeQuestDescType >= 0 && Package.JudgeQuestDescType < 4 ? Package.JudgeQuestDescType : 0;
    const std::string saved = a ? Trim(a->StuAnswer) : std::string();
    TQuestionControls& c = Register(q);
    c.optionKind = TOptionKind::Judge;
    c.options.clear();
    // Sized in advance because the buttons are stored by meaning and not by screen order: slot 0
    // is right, slot 1 is wrong. Right to left, the first pass has i = 0 and j = 1, so slot 1 is
    // filled before slot 0.
    c.options.resize(2);
    for (int i = 0; i < 2; ++i) {
        // Right to left, the second text stands first (rightmost); it still means "wrong".
        const int j = rtl ? (i + 1) % 2 : i;
        const char* caption = j == 0 ? CST_JudgeDesc[type].right : CST_JudgeDesc[type].wrong;
        auto* b = new TQXOptionRadio(QString::fromUtf8(caption), row);
        b->setFont(QX_Font("宋体", 14));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumSize(80, 40);
        // Saved "1" checks right and "0" checks wrong; no answer, or any other value, leaves both
        // clear.
        b->setChecked((j == 0 && saved == "1") || (j == 1 && saved == "0"));
        h->addWidget(b);
        c.options[j] = b;
        Bind(b, q, c);
        connect(b, &QAbstractButton::clicked, this, [this, b] { DoJudgeClick(b); });
    }
    h->addStretch(1);
    rv->AddBlock(row);
    CreateExtBtnGroup(row, 370, 0, q, a);
}

// ---- handlers -------------------------------------------------------------------------------------

void TfrmQuestShowBase::DoChoiceClick(QObject* sender) {
    DoClick(sender);
    DoChoiceClick_base(sender, false);
    DoClick2(sender);
}

// The horizontal handlers do not call DoClick and DoClick2. With bHorizon set, the base handler
// itself saves the question being left and refreshes the remark button.
void TfrmQuestShowBase::DoChoiceClick_h(QObject* sender) { DoChoiceClick_base(sender, true); }

void TfrmQuestShowBase::DoAnyChoiceClick(QObject* sender) {
    DoClick(sender);
    DoAnyChoiceClick_base(sender, false);
    DoClick2(sender);
}

void TfrmQuestShowBase::DoAnyChoiceClick_h(QObject* sender) { DoAnyChoiceClick_base(sender, true); }

void TfrmQuestShowBase::OnOptionRichViewClick(QObject* sender) {
    TQuestionControls* c = ControlsOfWidget(sender);
    if (!c || !m_currentquestion) return;
    // A missing property would read as 0 and pick the first option, so each text block connected
    // to this handler must carry optionIndex.
    const int k = sender->property("optionIndex").toInt();
    // Uses click() and not setChecked, since only click() emits the signal that records the
    // answer.
    if (k >= 0 && k < c->OptionCount() && c->options[k]) c->options[k]->click();
}

TAnswerChange TfrmQuestShowBase::SingleChoiceChange(TQuestion* q, QAbstractButton* button) const {
    // The option's letter by its place among the question's options.
    TAnswerChange change;
    change.question = q;
    change.optionIndex = OptionIndexOf(button, q);
    change.optionChecked = button->isChecked();
    // An unchecked button leaves value empty, which is how a choice that was taken back is
    // reported.
    if (change.optionChecked) change.value = OptionLetter(change.optionIndex);
    change.kept = true;
    change.logged = true;
    change.recordValue = change.value;
    change.recordKind = 0;
    return change;
}

void TfrmQuestShowBase::DoChoiceClick_base(QObject* sender, bool bHorizon) {
    // Has to come before b_click_doing is set: the other handler tests the same flag and would
    // return at once without recording anything.
    if (bHorizon && qx_bCanCancel_h) return DoChoiceClick_base_h2(sender, bHorizon);
    if (b_click_doing) return;
    b_click_doing = true;
    // Resets the flag on every way out, including the early returns below; a flag left set would
    // block all later single-choice clicks.
    struct Guard {
        bool& f;
        ~Guard() { f = false; }
    } guard{b_click_doing};
    if (!m_paperEvent) return;
    auto* button = qobject_cast<QAbstractButton*>(sender);
    TQuestion* q = QuestionOf(button);
    if (!button || !q) return;
    // Runs while m_currentquestion still names the question being left, so it must stay ahead of
    // the assignment below.
    if (bHorizon && m_currentquestion != q) DoSaveAns();
    // Stays null while the change is applied and is set to the clicked button only after
    // ChangeAnswer has returned.
    m_CurrentAnsObj = nullptr;
    m_currentquestion = q;
    // Depends only on the clicked button's own state, so it can be built before the other options
    // are cleared.
    const TAnswerChange change = SingleChoiceChange(q, button);
    SetImageBackColor();
    if (bHorizon) qx_refreshRemarkButton();
    ChangeAnswer(change);
    if (TQuestionControls* c = ControlsOf(KeyOf(q)))
        for (auto& b : c->options)
            if (b && b != button) b->setChecked(false);
    if (bHorizon) ColourTile(q, !Trim(change.value).empty());
    m_CurrentAnsObj = sender;
    if (m_SetTimerEnable) m_SetTimerEnable();
    if (m_SetAutoNext) m_SetAutoNext();
}

void TfrmQuestShowBase::DoChoiceClick_base_h2(QObject* sender, bool) {
    // Check boxes that act as one choice: a click chooses its option or takes the choice back,
    // and the value reported is what the boxes then hold.
    if (b_click_doing) return;
    b_click_doing = true;
    struct Guard {
        bool& f;
        ~Guard() { f = false; }
    } guard{b_click_doing};
    if (!m_paperEvent) return;
    auto* button = qobject_cast<QAbstractButton*>(sender);
    TQuestion* q = QuestionOf(button);
    if (!button || !q) return;
    if (m_currentquestion != q) DoSaveAns();
    m_CurrentAnsObj = nullptr;
    m_currentquestion = q;
    // Clears the other boxes before the change is built. With A ticked, a click on B clears A and
    // reports B; a second click on B leaves every box clear and reports an empty value.
    if (TQuestionControls* c = ControlsOf(KeyOf(q)))
        for (auto& b : c->options)
            if (b && b != button) b->setChecked(false);
    const TAnswerChange change = SingleChoiceChange(q, button);
    SetImageBackColor();
    qx_refreshRemarkButton();
    ChangeAnswer(change);
    m_CurrentAnsObj = sender;
    if (m_SetTimerEnable) m_SetTimerEnable();
    if (m_SetAutoNext) m_SetAutoNext();
}

// The answer is computed from the state of all boxes and not from the clicked one, so each click
// reports the complete set. The clicked box only supplies optionIndex and optionChecked.
void TfrmQuestShowBase::DoAnyChoiceClick_base(QObject* sender, bool bHorizon) {
    if (!m_paperEvent) return;
    auto* box = qobject_cast<QAbstractButton*>(sender);
    TQuestion* q = QuestionOf(box);
    if (!box || !q) return;
    if (bHorizon && m_currentquestion != q) DoSaveAns();
    m_CurrentAnsObj = nullptr;
    m_currentquestion = q;
    std::vector<bool> checked;
    TQuestionControls* c = ControlsOf(KeyOf(q));
    // Entries follow option order, and a null button counts as unchecked: the first and third of
    // three boxes ticked give true, false, true.
    if (c)
        for (auto& b : c->options) checked.push_back(b && b->isChecked());
    const std::string value = MultiChoiceValue(checked);
    // An option without a letter cannot be part of the answer: its box is cleared again.
    if (c)
        for (int i = 0; i < c->OptionCount(); ++i)
            if (c->options[i] && OptionLetter(i).empty()) c->options[i]->setChecked(false);
    SetImageBackColor();
    if (bHorizon) qx_refreshRemarkButton();
    TAnswerChange change;
    change.question = q;
    change.value = value;
    change.kept = true;
    change.logged = true;
    change.optionIndex = OptionIndexOf(box, q);
    // Read after the boxes without a letter were cleared, so a click on such a box is reported as
    // unchecked.
    change.optionChecked = box->isChecked();
    change.recordValue = value;
    change.recordKind = 1;
    ChangeAnswer(change);
    if (bHorizon) ColourTile(q, !value.empty());
    m_CurrentAnsObj = sender;
    // Unlike the single-choice handlers, this one does not call m_SetAutoNext, as more boxes may
    // still be ticked for the same question.
    if (m_SetTimerEnable) m_SetTimerEnable();
}

// The partner button is cleared last, so both may still be checked while DoJudgeClick_base reports
// the answer. That does no harm to the value, which is taken from the clicked button alone.
void TfrmQuestShowBase::DoJudgeClick(QObject* sender) {
    DoJudgeClick1(sender);
    DoJudgeClick_base(sender);
    DoJudgeClick2(sender);
}

void TfrmQuestShowBase::DoJudgeClick_base(QObject* sender) {
    if (!m_paperEvent) return;
    DoClick(sender);
    auto* button = qobject_cast<QAbstractButton*>(sender);
    TQuestion* q = QuestionOf(sender);
    if (!button || !q) return;
    // Needs the old m_currentquestion, so it comes before the assignment.
    SavePendingAnswerOfOther(q);
    m_currentquestion = q;
    TAnswerChange change;
    change.question = q;
    // The value is derived from the caption and not from the button's place, so the swapped order
    // of a right-to-left row does not affect it. JudgeValue has to recognise the captions
    // ShowAdjustQuestion_4 puts on the buttons.
    change.value = JudgeValue(button->text().toStdString(), Package.JudgeQuestDescType);
    change.kept = true;
    change.recordValue = change.value;
    change.recordKind = 3;
    m_CurrentAnsObj = sender;
    SetImageBackColor();
    ChangeAnswer(change);
    if (m_SetAutoNext) m_SetAutoNext();
}

void TfrmQuestShowBase::DoJudgeClick2(QObject* sender) {
    // The two options are not grouped by Qt: the partner is cleared here.
    auto* button = qobject_cast<QAbstractButton*>(sender);
    TQuestionControls* c = ControlsOfWidget(sender);
    if (!button || !c) return;
    // The partner takes the opposite state of the clicked button, so the pair never ends with both
    // checked.
    for (auto& b : c->options)
        if (b && b != button) b->setChecked(!button->isChecked());
}

}  // namespace qx

// Fill-in questions: blanks laid out in columns below the stem, and the correction pairs of a
// group with a worked example.
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <memory>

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
#include "views/editors/editor_box.h"
#include "views/editors/rich_editor.h"

namespace qx {

// Draws the blanks of fill-in questions, restores their saved texts and reports them when edited.
// Ordinary questions get a panel of columns, while the pairs of a kind 10 group get full-width
// rows that share the group's controls and answer. In both, the blanks list of TQuestionControls
// holds the editors in answer order, and DoFillClick reads the whole list on each edit. An
// unanswered ordinary question may start with light boxes, whose editors are made together once
// one is needed.
void TfrmQuestShowBase::ShowFillQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    ShowFillQuestion_4_2(q, a, rv);
}

namespace {

// The loader cuts the bank's count to what a question can have.
int blankCount(const TExternalQuestion* q) { return std::max(q->Choiceitemcount, 0); }

// Show type 2 alone is not enough: outside a kind 10 group it changes just the caption and the
// editor rule.
bool IsGroupPairBlank(const TExternalQuestion* q) {
    return q->ParentQuestion && q->ParentQuestion->QuestionType == 10 && q->ShowType == 2;
}

}  // namespace

void TfrmQuestShowBase::ShowFillQuestion_4_2(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (IsGroupPairBlank(q)) return ShowFillQuestion_4_3(q, a, rv);
    if (Log) Log->Debug("TfrmQuestShowBase.ShowFillQuestion_4_2", " in ");
    auto* panel = new QWidget;
    panel->setObjectName("blankPanel");
    fillBackground(panel, rv->PageColor());
    const int columns = std::max(Package.FillQustChoiceColumns, 1);
    // In a "Whole" paper a page 1000 wide gives 800 and one of 700 gives 600. Otherwise 200 is not
    // taken off but 40, so 700 gives 660, again with 600 as the least.
    const int width =
        Package.PaperShowWay == "Whole" ? std::max(rv->width(), 800) - 200 : std::max(rv->width() - 40, 600);
    const std::vector<std::string> items = SplitFillAnswer(a ? a->StuAnswer : std::string());
    TQuestionControls& c = Register(q);
    c.blanks.clear();
    const TEditorRule rule = q->ShowType == 2 ? TEditorRule::BlankShowType2 : TEditorRule::Blank;
    // Copied now because the editors may be made much later, when the session flag already belongs
    // to another question.
    const bool rtl = State().qx_bArab12;
    const int count = blankCount(q);
    std::vector<QRect> places;
    int bottom = 0;
    for (int i = 0; i < count; ++i) {
        const TBlankPlace p = FillBlankPlace(i, columns, width, 40, 35, rtl);
        auto* label = new QLabel(QString::fromStdString(FillBlankCaption(q->ShowType, i, q->QFlowID)), panel);
        label->setFont(QX_Font("宋体", 10));
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(p.labelLeft, p.top, 40, 25);
        places.emplace_back(p.editLeft, p.top, p.editWidth, 25);
        bottom = p.top + 25;
    }
    // Used for the real editors and for the sample a box is given, so that both look alike. A
    // blank is a single line without scroll bars.
    auto style = [rtl](TQXRichEdit* e) {
        e->setFont(QX_Font("宋体", 10));
        e->setLineWrapMode(QTextEdit::NoWrap);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (rtl) e->setLayoutDirection(Qt::RightToLeft);
    };
    // The blanks, each in its place (where its box stood, when drawn with boxes first).
    auto boxes = std::make_shared<std::vector<QPointer<TEditorBox>>>();
    // The panel can be gone by the time the editors are asked for; the guarded pointer then turns
    // the call into nothing.
    QPointer<QWidget> holder(panel);
    TQuestionControls* controls = &c;
    // Makes all blanks at once even if just one box was entered, because DoFillClick_2 builds the
    // answer from the full list and a partial one would lose positions.
    auto make = [this, q, controls, holder, places, rule, style, boxes] {
        if (!holder) return;
        controls->blanks.clear();
        for (size_t i = 0; i < places.size(); ++i) {
            auto* e = new TQXRichEdit(rule, kBlankMaxLength, holder);
            style(e);
            e->setGeometry(places[i]);
            e->blankIndex = static_cast<int>(i);
            controls->blanks.emplace_back(e);
            Bind(e, q, *controls);
            connect(e, &TQXRichEdit::userEdited, this, [this, e] { DoFillClick(e); });
            connect(e, &TQXRichEdit::entered, this, [this, e] { QX_RichEditOnEnter(e); });
            connect(e, &TQXRichEdit::keyReleased, this, [this, e](int key) { QX_RichEditOnKeyUp(e, key); });
            // The box list is shared, so this function sees boxes added after it was created. When
            // editors are made directly the list is empty and this step is skipped.
            if (i < boxes->size() && (*boxes)[i]) {
                TEditorBox* box = (*boxes)[i];
                // The editor follows its box in the tab order and so keeps the box's place once
                // that is gone. It needs its own show() because the panel may already be visible.
                QWidget::setTabOrder(box, e);
                e->show();
                // A box with the focus hands it over before it goes.
                if (!box->hasFocus()) {
                    box->hide();
                    box->deleteLater();
                }
            }
        }
    };
    // One filled blank is enough: "" and "x" count as answered, two empty texts do not.
    const bool answered =
        std::any_of(items.begin(), items.end(), [](const std::string& t) { return !t.empty(); });
    if (m_lazyEditors && !answered && count > 0) {
        const std::string key = KeyOf(q);
        for (int i = 0; i < count; ++i) {
            auto* box = new TEditorBox(
                "blank",
                [rule, style](QWidget* parent) {
                    auto* e = new TQXRichEdit(rule, kBlankMaxLength, parent);
                    style(e);
                    return static_cast<QWidget*>(e);
                },
                [this, key, controls, i]() -> QWidget* {
                    // If the question was registered anew since, this box belongs to an old
                    // drawing and must not touch the new controls. The key is compared first,
                    // before the stored pointer is used.
                    if (ControlsOf(key) != controls) return nullptr;
                    controls->EnsureEditors();
                    // The index is checked because no blanks are made when the panel is gone.
                    const bool made = i < static_cast<int>(controls->blanks.size());
                    return made ? controls->blanks[i].data() : nullptr;
                },
                panel);
            box->setGeometry(places[i]);
            boxes->emplace_back(box);
        }
        c.makeEditors = make;
    } else {
        // Clears a maker left by an earlier drawing, which could otherwise build a second set of
        // editors.
        c.makeEditors = nullptr;
        make();
        // Restored after the edit signals are bound, without reporting (RestoreHtml).
        for (size_t i = 0; i < c.blanks.size(); ++i) {
            const std::string item = FillBlankText(items, i);
            if (!item.empty()) SetEditorValue(c.blanks[i], item);
        }
    }
    // With the last blank's top at 80, bottom is 105 and the panel 125 high. A question without
    // blanks keeps a strip of 40.
    panel->setFixedHeight(count > 0 ? bottom + 20 : 40);
    panel->setMinimumWidth(std::min(width, 600));
    rv->AddBlock(panel);
    CreateExtBtnGroup(panel, 370, 30, q, a);
}

// Registers the group instead of the sub-question, so the pairs of all its sub-questions gather in
// one list. That list must not be cleared here; ShowCompQuestion_5 does it once before the first
// pair.
void TfrmQuestShowBase::ShowFillQuestion_4_3(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowFillQuestion_4_3", " in ");
    TQuestion* group = q->ParentQuestion;
    auto* panel = new QWidget;
    panel->setObjectName("pairPanel");
    const int width = std::max(rv->width() - 40, 600);
    // The group's answer holds the blanks of all its sub-questions in order; this sub-question's
    // first blank is the number of blanks the group's earlier sub-questions hold.
    const std::vector<std::string> items = SplitFillAnswer(a ? a->StuAnswer : std::string());
    TQuestionControls& c = Register(group);
    // After sub-questions with 2 and 3 blanks the offset is 5, so this one's second blank has
    // index 6 and takes item 6 of the group's answer.
    const size_t offset = c.blanks.size();
    const bool rtl = State().qx_bArab12;
    int y = 10;
    for (int i = 0; i < blankCount(q); ++i) {
        auto* label = new QLabel(QString::fromStdString(FillBlankCaption(2, i, q->QFlowID)), panel);
        label->setFont(QX_Font("宋体", 12));
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(0, y, 60, 50);
        auto* e = new TQXRichEdit(TEditorRule::GroupPair, kBlankMaxLength, panel);
        e->setFont(QX_Font("宋体", 12));
        e->setLineWrapMode(QTextEdit::WidgetWidth);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        e->setGeometry(60, y, width - 20 - 62, 50);
        e->blankIndex = static_cast<int>(offset) + i;
        if (rtl) e->setLayoutDirection(Qt::RightToLeft);
        const std::string item = FillBlankText(items, offset + i);
        // The text goes in before the signals are connected below, so restoring it cannot report
        // an edit.
        if (!item.empty()) SetEditorValue(e, item);
        c.blanks.emplace_back(e);
        // Bound to the group, so an edit is reported as the group's answer.
        Bind(e, group, c);
        connect(e, &TQXRichEdit::userEdited, this, [this, e] { DoFillClick(e); });
        connect(e, &TQXRichEdit::entered, this, [this, e] { QX_RichEditOnEnter(e); });
        connect(e, &TQXRichEdit::keyReleased, this, [this, e](int key) { QX_RichEditOnKeyUp(e, key); });
        y += 60;
    }
    // Rows are 50 high and 60 apart from 10: two blanks stand at 10 and 70, y ends at 130 and the
    // panel is 140 high.
    panel->setFixedHeight(y + 10);
    rv->AddBlock(panel);
    CreateExtBtnGroup(panel, 370, 30, q, a);
}

void TfrmQuestShowBase::DoFillClick(QObject* sender) {
    DoFillClick1(sender);
    DoFillClick_2(sender);
    DoFillClick2(sender);
}

// Reports the texts of all blanks of the question, or of the whole group for a pair, whichever
// blank was edited.
void TfrmQuestShowBase::DoFillClick_2(QObject* sender) {
    if (!m_paperEvent) return;
    DoClick(sender);
    TQuestion* q = QuestionOf(sender);
    TQuestionControls* c = ControlsOfWidget(sender);
    if (!q || !c) return;
    // Another question's waiting answer has to be saved before the current question and answer
    // object are replaced.
    SavePendingAnswerOfOther(q);
    m_currentquestion = q;
    std::vector<std::string> texts;
    // An editor that no longer exists counts as empty instead of being left out, so "a", gone, "c"
    // stays three items and "c" remains third.
    for (auto& e : c->blanks) texts.push_back(e ? EditorValue(e) : std::string());
    m_CurrentAnsObj = sender;
    TAnswerChange change;
    change.question = q;
    change.value = FillReportedValue(texts);
    change.kept = true;
    change.recordValue = FillCurrentAnswer(texts);
    // For a pair this is the group's kind, 10, since its editors are bound to the group; an
    // ordinary blank gives 4.
    change.recordKind = q->QuestionType;
    change.recordFlowId = q->QFlowID;
    SetImageBackColor();
    ChangeAnswer(change);
}

}  // namespace qx

// Fill-in questions: blanks laid out in columns below the stem, and the correction pairs of a
// group with a worked example.
#include <QLabel>

#include "base/strings.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/services/session_state.h"
#include "records/answer_values.h"
#include "views/base/quest_show_base.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/rich_editor.h"
#include "theme/theme.h"
#include "theme/widget_style.h"

namespace qx {

void TfrmQuestShowBase::ShowFillQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    ShowFillQuestion_4_2(q, a, rv);
}

namespace {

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
    const int width = Package.PaperShowWay == "Whole" ? std::max(rv->width(), 800) - 200 : std::max(rv->width() - 40, 600);
    const std::vector<std::string> items = SplitFillAnswer(a ? a->StuAnswer : std::string());
    TQuestionControls& c = Register(q);
    c.blanks.clear();
    const TEditorRule rule = q->ShowType == 2 ? TEditorRule::BlankShowType2 : TEditorRule::Blank;
    const bool rtl = State().qx_bArab12;
    int bottom = 0;
    for (int i = 0; i < q->Choiceitemcount; ++i) {
        const TBlankPlace p = FillBlankPlace(i, columns, width, 40, 35, rtl);
        auto* label = new QLabel(QString::fromStdString(FillBlankCaption(q->ShowType, i, q->QFlowID)), panel);
        label->setFont(QX_Font("宋体", 10));
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(p.labelLeft, p.top, 40, 25);
        auto* e = new TQXRichEdit(rule, kBlankMaxLength, panel);
        e->setFont(QX_Font("宋体", 10));
        e->setLineWrapMode(QTextEdit::NoWrap);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setGeometry(p.editLeft, p.top, p.editWidth, 25);
        e->blankIndex = i;
        if (rtl) e->setLayoutDirection(Qt::RightToLeft);
        // Restore before binding the edit signal: nothing is reported.
        const std::string item = FillBlankText(items, i);
        if (!item.empty()) SetEditorValue(e, item);
        c.blanks.emplace_back(e);
        Bind(e, q, c);
        connect(e, &TQXRichEdit::userEdited, this, [this, e] { DoFillClick(e); });
        connect(e, &TQXRichEdit::entered, this, [this, e] { QX_RichEditOnEnter(e); });
        connect(e, &TQXRichEdit::keyReleased, this, [this, e](int key) { QX_RichEditOnKeyUp(e, key); });
        bottom = p.top + 25;
    }
    panel->setFixedHeight(q->Choiceitemcount > 0 ? bottom + 20 : 40);
    panel->setMinimumWidth(std::min(width, 600));
    rv->AddBlock(panel);
    CreateExtBtnGroup(panel, 370, 30, q, a);
}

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
    const size_t offset = c.blanks.size();
    const bool rtl = State().qx_bArab12;
    int y = 10;
    for (int i = 0; i < q->Choiceitemcount; ++i) {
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
        if (!item.empty()) SetEditorValue(e, item);
        c.blanks.emplace_back(e);
        Bind(e, group, c);
        connect(e, &TQXRichEdit::userEdited, this, [this, e] { DoFillClick(e); });
        connect(e, &TQXRichEdit::entered, this, [this, e] { QX_RichEditOnEnter(e); });
        connect(e, &TQXRichEdit::keyReleased, this, [this, e](int key) { QX_RichEditOnKeyUp(e, key); });
        y += 60;
    }
    panel->setFixedHeight(y + 10);
    rv->AddBlock(panel);
    CreateExtBtnGroup(panel, 370, 30, q, a);
}

void TfrmQuestShowBase::DoFillClick(QObject* sender) {
    DoFillClick1(sender);
    DoFillClick_2(sender);
    DoFillClick2(sender);
}

void TfrmQuestShowBase::DoFillClick_2(QObject* sender) {
    if (!m_paperEvent) return;
    DoClick(sender);
    TQuestion* q = QuestionOf(sender);
    TQuestionControls* c = ControlsOfWidget(sender);
    if (!q || !c) return;
    SavePendingAnswerOfOther(q);
    m_currentquestion = q;
    std::vector<std::string> texts;
    for (auto& e : c->blanks) texts.push_back(e ? EditorValue(e) : std::string());
    m_CurrentAnsObj = sender;
    m_CurrentAns = FillCurrentAnswer(texts);
    m_CurrentQuesType = q->QuestionType;
    m_CurrentQuesID = q->QFlowID;
    SetImageBackColor();
    ReportAnswer(q, CmdType_Result, FillReportedValue(texts));
}

}  // namespace qx

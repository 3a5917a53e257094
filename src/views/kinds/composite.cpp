// Composite questions (kind 7) and groups with a worked example (kind 10), the dispatch by kind,
// and the buttons every kind shares (mark, collect, standard answer, material).
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "base/strings.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/services/session_state.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/base/picture_button.h"
#include "views/base/quest_show_base.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"

namespace qx {

// Draws a question by its kind number and answers the buttons the kinds share. ShowQuestion looks
// up the answer and hands both to the drawing method of the kind; a group (7 or 10) adds its stems
// to the page and runs its sub-questions through the methods of kinds 1 to 4. Group layouts that
// skip needless redraws compare the group with qx_lastquestion, and qx_bForceRefresh overrides
// that. The mark, collect and material handlers report through ReportAction and do nothing without
// a paper event.
void TfrmQuestShowBase::ShowQuestion(TQuestion* q, TQuestionPage* rv, QLabel* numberPanel) {
    if (!q || !rv) return;
    TQuestionAnswer* a = AnswerOf(q);
    switch (q->QuestionType) {
    case 1: ShowChoiceQuestion(static_cast<TExternalQuestion*>(q), a, rv); break;
    case 2: ShowAnyChoiceQuestion(static_cast<TExternalQuestion*>(q), a, rv); break;
    case 3: ShowAdjustQuestion(static_cast<TExternalQuestion*>(q), a, rv); break;
    case 4: ShowFillQuestion(static_cast<TExternalQuestion*>(q), a, rv); break;
    case 5:
    case 6: ShowOperateQuestion(static_cast<TOperationQuestion*>(q), a, rv); break;
    case 7: ShowCompQuestion(static_cast<TCompagesQuestion*>(q), a, rv, numberPanel); break;
    case 8: ShowSubjectiveQuestion(static_cast<TSubjectiveQuestion*>(q), a, rv); break;
    case 9: ShowSimpleQuestion(q, a, rv); break;
    case 10: ShowCompQuestion_5(static_cast<TCompagesQuestion*>(q), a, rv, numberPanel); break;
    default: break;
    }
}

namespace {

// A sub-question of a kind other than 1 to 4 gets no controls here, so just its stem shows.
void DrawSubVertical(TfrmQuestShowBase& v, TExternalQuestion* sub, TQuestionAnswer* a, TQuestionPage* rv) {
    switch (sub->QuestionType) {
    case 1: v.ShowChoiceQuestion(sub, a, rv); break;
    case 2: v.ShowAnyChoiceQuestion(sub, a, rv); break;
    case 3: v.ShowAdjustQuestion(sub, a, rv); break;
    case 4: v.ShowFillQuestion(sub, a, rv); break;
    default: break;
    }
}

// The choice kinds have a horizontal form; adjusting and fill-in sub-questions are drawn as in the
// vertical layout.
void DrawSubHorizontal(TfrmQuestShowBase& v, TExternalQuestion* sub, TQuestionAnswer* a, TQuestionPage* rv) {
    switch (sub->QuestionType) {
    case 1: v.ShowChoiceQuestion_h(sub, a, rv, true); break;
    case 2: v.ShowAnyChoiceQuestion_h(sub, a, rv, true); break;
    case 3: v.ShowAdjustQuestion(sub, a, rv); break;
    case 4: v.ShowFillQuestion(sub, a, rv); break;
    default: break;
    }
}

}  // namespace

// The current zoom is applied at once, so a stem drawn after a zoom change matches those already
// shown. The block is returned so that callers can test whether its text loaded.
TRichTextBlock* TfrmQuestShowBase::AddStem(TQuestionPage* rv, const std::string& rtf) {
    TRichTextBlock* stem = rv->AddText(rtf);
    QX_AddToRichEditList(stem);
    stem->ApplyZoom(m_VZoomParam);
    return stem;
}

// The "Whole" way leaves before anything is drawn, because ShowCompQuestion_4 adds the material
// row itself. Otherwise show type 2 puts the whole group on one page, and any other type shows the
// one sub-question that m_subquestindex names.
void TfrmQuestShowBase::ShowCompQuestion(TCompagesQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                         QLabel* panel) {
    if (Package.PaperShowWay == "Whole") return ShowCompQuestion_4(q, a, rv, panel);
    if (Log) Log->Debug("TfrmQuestShowBase.ShowCompQuestion", " in ");
    if (q->HaveMaterial) ShowOpenMaterial(rv, q);
    const int t = qx_getQuestionGroupShowType(q->QPartID);
    State().iQuestionGroupShowType = t;
    if (t == 2) {
        ShowCompQuestion_3(q, a, rv, panel);
        QX_GenLastQuestionScrollUpArea(rv);
        return;
    }
    for (auto& sub : q->SubQuestionList) {
        // With sub-questions 11, 12 and 13 and m_subquestindex 12, just 12 is drawn. An index
        // outside the group draws no sub-question.
        if (sub->QFlowID != m_subquestindex) continue;
        AddStem(rv, FitQuestion(*sub, panel));
        DrawSubVertical(*this, sub.get(), AnswerOf(sub.get()), rv);
    }
}

// Draws the group once, then on each call settles which sub-question is current. The group's own
// answer is not used: each sub-question reads the answer kept under itself.
void TfrmQuestShowBase::ShowCompQuestion_3(TCompagesQuestion* q, TQuestionAnswer*, TQuestionPage* rv,
                                           QLabel* panel) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowCompQuestion_3", " in ");
    qx_pnlQuestionID_Need();
    if (q->SubQuestionList.empty()) return;
    qx_SubQuestionList0_QFlowID = q->SubQuestionList.front()->QFlowID;
    // A repeated call for the same group keeps the page, with its editors and their contents, and
    // goes on to the scroll position and current question below. The block count catches a page
    // that is still empty although the group was the last one drawn.
    if (qx_lastquestion != q || qx_bForceRefresh || rv->BlockCount() == 0) {
        qx_lastquestion = q;
        qx_bForceRefresh = false;
        int k = 0;
        for (auto& sub : q->SubQuestionList) {
            ++k;
            sub->IsLastSubQuestion = sub == q->SubQuestionList.back();
            // The checkpoint goes in before the sub-page so that it marks its top. Its name uses
            // the plain QFlowID, "S5" for 5, and the lookups below build the same name.
            rv->AddCheckpoint("S" + std::to_string(sub->QFlowID));
            // k counts from 1 and the tiles from 0. A group with more sub-questions than tiles
            // still draws the rest, without a tile.
            if (k - 1 < static_cast<int>(qx_pnlQuestionID.size()) && qx_pnlQuestionID[k - 1]) {
                qx_pnlQuestionID[k - 1]->setText(
                    QString::fromStdString(SubQuestionTileCaption(sub->QFlowID)));
                qx_pnlQuestionID[k - 1]->show();
            }
            // Odd positions take the first colour and even ones the second. The colour stays set
            // while the sub-question is drawn and is put back after the loop, which a break also
            // reaches.
            qx_BackGround_Color = TColorToQColor(k % 2 == 1 ? kOptionColor : kOptionColor2);
            // Each sub-question on a page of its own colour inside the question's page.
            auto* subPage = new TQuestionPage;
            subPage->SetPageColor(qx_BackGround_Color);
            // The width is set before drawing because the fill-in layout measures the page it is
            // given. A page 900 wide gives 880, and one of 300 gives the least width, 400.
            subPage->resize(std::max(rv->width() - 20, 400), 100);
            rv->AddBlock(subPage);
            TRichTextBlock* stem = AddStem(subPage, FitQuestion(*sub, panel));
            // No visible text from a description that is not empty means the stem did not load.
            // The loop stops there, so this sub-question gets no controls and the later ones are
            // not drawn.
            if (stem->toPlainText().isEmpty() && !sub->questiondescription.empty()) {
                if (Log) Log->Error("TfrmQuestShowBase.ShowCompQuestion_3", "加载RTF文件出错：not RTF");
                break;
            }
            TQuestionAnswer* sa = AnswerOf(sub.get());
            // An answer of blanks alone counts as unanswered for the tile's colour.
            ColourTile(sub.get(), sa && !Trim(sa->StuAnswer).empty());
            DrawSubHorizontal(*this, sub.get(), sa, subPage);
        }
        qx_BackGround_Color = TColorToQColor(kOptionColor);
        // Each tile stands beside its sub-question: the first at the top, the others at their
        // checkpoints.
        rv->layout()->activate();
        int bottom = 0;
        for (size_t i = 0; i < q->SubQuestionList.size() && i < qx_pnlQuestionID.size(); ++i) {
            QLabel* tile = qx_pnlQuestionID[i];
            if (!tile) continue;
            // The tops are valid because the layout was activated just before; until then the new
            // blocks have no final position. A checkpoint at 240 puts its tile at 235, and one at
            // 3 puts it at 0.
            const int top =
                i == 0 ? 0
                       : std::max(rv->CheckpointTop("S" + std::to_string(q->SubQuestionList[i]->QFlowID)) - 5,
                                  0);
            tile->move(tile->x(), top);
            bottom = std::max(bottom, top + tile->height() + 2);
        }
        // The panel is only ever raised here, so a shorter group leaves it at its earlier height.
        if (qx_subpanel && qx_subpanel->minimumHeight() < bottom) qx_subpanel->setMinimumHeight(bottom);
    }
    // From here on the code also runs when the redraw was skipped, which is how moving to another
    // sub-question of the same group takes effect.
    qx_iTop = std::max(rv->CheckpointTop("S" + std::to_string(m_subquestindex)), 0);
    TQuestion* current = nullptr;
    for (auto& sub : q->SubQuestionList)
        if (sub->QFlowID == m_subquestindex) current = sub.get();
    // An index that belongs to no sub-question falls back to the first, and m_subquestindex
    // follows so that both agree. The list cannot be empty here, as that case returned at the
    // start.
    if (!current) {
        current = q->SubQuestionList.front().get();
        m_subquestindex = current->QFlowID;
    }
    // The sub-question becomes current, not the group, so DoMarkClick marks it alone.
    m_currentquestion = current;
    SetImageBackColor();
    qx_refreshRemarkButton();
}

// The group within a whole paper: each sub-question gets a numbered heading, its stem and its
// controls directly on the page, unless show type 2 sends the group to ShowCompQuestion_3.
void TfrmQuestShowBase::ShowCompQuestion_4(TCompagesQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                           QLabel* panel) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowCompQuestion_4", " in ");
    if (q->HaveMaterial) ShowOpenMaterial(rv, q);
    const int t = qx_getQuestionGroupShowType(q->QPartID);
    State().iQuestionGroupShowType = t;
    if (t == 2) {
        ShowCompQuestion_3(q, a, rv, panel);
        QX_GenLastQuestionScrollUpArea(rv);
        return;
    }
    int j = 0;
    for (auto& sub : q->SubQuestionList) {
        ++j;
        sub->IsLastSubQuestion = sub == q->SubQuestionList.back();
        // An index of 0 or less draws all sub-questions. Since j is counted before the skip, it
        // stays the position within the group: with flow ids 4, 5, 6 and index 5, the one drawn
        // has j = 2.
        if (m_subquestindex > 0 && sub->QFlowID != m_subquestindex) continue;
        // Checkpoints here carry the shown number, one above QFlowID: flow id 4 gives "S5", where
        // ShowCompQuestion_3 would name it "S4". A lookup has to use the numbering of the layout
        // that drew the page.
        const int no = sub->QFlowID + 1;
        // Both flags are session-wide and must be set before this sub-question is drawn: the
        // heading takes the first, and the fill-in blanks read the second for their direction.
        State().qx_bArab11 = sub->ShowDirection == 1;
        State().qx_bArab12 = sub->InputDirection == 1;
        rv->AddCheckpoint("S" + std::to_string(no));
        rv->AddHeading(
            QString::fromStdString(WholeSubQuestionHeading(no, j, sub->Score, Package.ShowQuestScore == 1)),
            State().qx_bArab11);
        AddStem(rv, FitQuestion(*sub, panel));
        DrawSubVertical(*this, sub.get(), AnswerOf(sub.get()), rv);
    }
}

// Draws a kind 10 group as one unit: all sub-questions stand directly on the page under a single
// checkpoint and a single tile.
void TfrmQuestShowBase::ShowCompQuestion_5(TCompagesQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                           QLabel* panel) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowCompQuestion_5", " in ");
    qx_pnlQuestionID_Need();
    if (q->HaveMaterial) ShowOpenMaterial(rv, q);
    if (qx_lastquestion == q && !qx_bForceRefresh && rv->BlockCount() > 0) return;
    qx_lastquestion = q;
    qx_bForceRefresh = false;
    if (q->SubQuestionList.empty()) return;
    TQuestionAnswer* groupAnswer = AnswerOf(q);
    // The whole page follows the direction of the first sub-question, whatever the later ones
    // have.
    rv->setLayoutDirection(q->SubQuestionList.front()->ShowDirection == 1 ? Qt::RightToLeft
                                                                          : Qt::LeftToRight);
    // ShowFillQuestion_4_3 appends to this list and takes its size as the next blank's number.
    // Three blanks left from an earlier drawing would make the first new one number 3 instead of
    // 0. On a first drawing there may be no controls yet.
    if (TQuestionControls* c = ControlsOf(KeyOf(q))) c->blanks.clear();
    for (auto& sub : q->SubQuestionList) {
        sub->IsLastSubQuestion = sub == q->SubQuestionList.back();
        State().qx_bArab11 = sub->ShowDirection == 1;
        State().qx_bArab12 = sub->InputDirection == 1;
        if (sub == q->SubQuestionList.front()) {
            rv->AddCheckpoint("S" + std::to_string(sub->QFlowID));
            if (!qx_pnlQuestionID.empty() && qx_pnlQuestionID[0]) {
                qx_pnlQuestionID[0]->setText(QString::fromStdString(SubQuestionTileCaption(sub->QFlowID)));
                qx_pnlQuestionID[0]->show();
            }
        }
        TRichTextBlock* stem = AddStem(rv, FitQuestion(*sub, panel));
        if (stem->toPlainText().isEmpty() && !sub->questiondescription.empty()) {
            if (Log) Log->Error("TfrmQuestShowBase.ShowCompQuestion_5", "加载RTF文件出错：not RTF");
            break;
        }
        // The correction pairs share the group's answer; every other sub-question keeps its own,
        // as its clicks report it under its own key.
        const bool pairs = sub->QuestionType == 4 && sub->ShowType == 2;
        // The test for pairs must match IsGroupPairBlank in the fill-in code, which counts blanks
        // through the whole group; with a sub-question's own answer those positions would find the
        // wrong texts.
        DrawSubHorizontal(*this, sub.get(), pairs ? groupAnswer : AnswerOf(sub.get()), rv);
    }
}

// Bind ties the icon to the question, which is how DoOpenMaterialClick finds it again from the
// sender.
void TfrmQuestShowBase::ShowOpenMaterial(TQuestionPage* rv, TQuestion* q) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowOpenMaterial", " in ");
    auto* row = new QWidget;
    row->setObjectName("materialRow");
    fillBackground(row, Qt::white);
    row->setFixedSize(680, 34);
    auto* icon = new TPictureButton(row);
    icon->setPixmap(QX_OpTypeIcon(25));
    icon->setGeometry(5, 2, 30, 30);
    auto* label = new QLabel("单击图标打开相关的素材", row);
    label->setFont(QX_Font("宋体", 14));
    label->setStyleSheet("color: blue");
    label->setGeometry(40, 2, 300, 30);
    Bind(icon, q, Register(q));
    connect(icon, &TPictureButton::clicked, this, [this, icon] { DoOpenMaterialClick(icon); });
    rv->AddBlock(row);
    if (Log) Log->Debug("TfrmQuestShowBase.ShowOpenMaterial", " out ");
}

// Works on the current question, not on the sender. A sub-question of a kind 10 group passes the
// mark to its group, while one of kind 7 is marked by itself.
void TfrmQuestShowBase::DoMarkClick(QObject*) {
    if (!m_paperEvent || !m_currentquestion) return;
    TQuestion* q = m_currentquestion;
    if (q->ParentQuestion && q->ParentQuestion->QuestionType == 10) q = q->ParentQuestion;
    ReportAction(q, CmdType_Mark, "");
    // The answer is read after the report, so the button shows the mark as it then stands; without
    // an answer it shows as unmarked.
    TQuestionAnswer* a = AnswerOf(q);
    if (btnMark) btnMark->SetPicture(a && a->Mark == 1 ? TViewPicture::img02 : TViewPicture::img00);
}

void TfrmQuestShowBase::qx_refreshRemarkButton() { DoOnMouseEnter(); }

// Unlike marking, collecting acts on the question bound to the clicked button.
void TfrmQuestShowBase::DoCollectClick(QObject* sender) {
    if (!m_paperEvent) return;
    ReportAction(QuestionOf(sender), CmdType_Collect, "");
}

// The label is found by name among the button's direct siblings: question id "A12" needs
// "ShowStdAnswerA12" under the same parent. It is only shown, so a second click does not hide it.
void TfrmQuestShowBase::DoShowStdAnswer(QObject* sender) {
    TQuestion* q = QuestionOf(sender);
    auto* w = qobject_cast<QWidget*>(sender);
    if (!q || !w || !w->parentWidget()) return;
    if (auto* l = w->parentWidget()->findChild<QLabel*>(
            QString::fromStdString("ShowStdAnswer" + q->QuestionID), Qt::FindDirectChildrenOnly))
        l->setVisible(true);
}

void TfrmQuestShowBase::DoOpenMaterialClick(QObject* sender) {
    if (!m_paperEvent) return;
    ReportAction(QuestionOf(sender), CmdType_Open, "");
}

}  // namespace qx

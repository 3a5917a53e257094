/*
 * Shows a paper one question at a time by flattening it into a list of stops and redrawing the
 * page for the stop that is wanted. ShowPaper builds the list and leaves no stop chosen;
 * GoToQuest, NextQuest, PrioQuest and RefreshCurQuest then only pick an index and hand it to
 * showStop, which does the drawing. The stops are plain pointers into the paper, so the paper must
 * stay alive until ShowPaper is called with another or with null.
 */
#include "startup/examwin/support/stand_in_view.h"

#include "base/clock.h"
#include "common/process_session.h"
#include "files/answers/answer_log.h"
#include "files/results/integrity_factor.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/keyboard_state.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"
#include "views/base/question_page.h"
#include "views/show/quest_show_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qxtest {

// The two statics are shared by all callers, while the other parts are looked up anew on each
// call; views made from an earlier result keep the earlier pointers.
qx::TQuestShowParts ProcessQuestShowParts() {
    // The walks' views outside a run object keep one answer log and factor for the test program.
    static qx::TAnswerLogState answerLog;
    static qx::TIntegrityFactor integrityFactor;
    return {&qx::test::Session(),
            &qx::test::Session().Run(),
            &qx::Clock(),
            &qx::MessagePresenter(),
            &qx::platform::KeyboardState(),
            {},
            nullptr,
            &answerLog,
            &integrityFactor};
}

TStandInOneView::TStandInOneView(QWidget* parent, const qx::TQuestShowParts& parts)
    : TfrmQuestShowBase(parent, parts) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* body = new QHBoxLayout;
    qx_subpanel = new QWidget(this);
    qx_subpanel->setFixedWidth(50);
    m_number = new QLabel(this);
    m_number->setFont(qx::QX_Font("微软雅黑", 14, true));
    m_number->setFixedWidth(50);
    m_number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_page = new qx::TQuestionPage;
    m_scroll->setWidget(m_page);
    body->addWidget(m_number);
    body->addWidget(qx_subpanel);
    body->addWidget(m_scroll, 1);
    v->addLayout(body, 1);
    qx_pnlQuestionID_Init(false);
    // The number panels stand in one column, 45 pixels apart: panel 0 at y 4, panel 2 at y 94.
    for (int i = 0; i < 50; ++i) qx_pnlQuestionID[i]->move(4, 4 + i * 45);
}

void TStandInOneView::ShowPaper(qx::TPaper* paper, qx::TPaperAnswer* answers, qx::TQXConfig* config,
                                qx::IPaperEventPtr paperEvent) {
    TfrmQuestShowBase::ShowPaper(paper, answers, config, std::move(paperEvent));
    m_stops.clear();
    // With no stop chosen, NextQuest goes to stop 0, while PrioQuest and RefreshCurQuest do
    // nothing.
    m_stop = -1;
    if (!paper) return;
    for (const auto& part : paper->ClassifyList) {
        auto it = paper->OrderList.find(part->ID);
        if (it == paper->OrderList.end()) continue;
        for (int index : it->second) {
            qx::TQuestion* q = paper->QuestionList[static_cast<size_t>(index)].get();
            // A type 7 question with three sub-questions gives three stops and none for itself;
            // one without sub-questions is a stop of its own.
            auto* comp = q->QuestionType == 7 ? dynamic_cast<qx::TCompagesQuestion*>(q) : nullptr;
            if (comp && !comp->SubQuestionList.empty())
                for (const auto& sub : comp->SubQuestionList) m_stops.push_back(sub.get());
            else m_stops.push_back(q);
        }
    }
}

// The first pass wants the stop whose flow number is m_subquestindex and which is the question or
// one of its sub-questions, so a composite's id can lead to a chosen sub-question. The second pass
// goes by the stop's own id alone. If neither finds one, the view stays where it is.
void TStandInOneView::GoToQuest(const std::string& questId) {
    int found = -1;
    for (size_t i = 0; i < m_stops.size() && found < 0; ++i)
        if (m_stops[i]->QFlowID == m_subquestindex &&
            (m_stops[i]->QuestionID == questId ||
             (m_stops[i]->ParentQuestion && m_stops[i]->ParentQuestion->QuestionID == questId)))
            found = static_cast<int>(i);
    for (size_t i = 0; i < m_stops.size() && found < 0; ++i)
        if (m_stops[i]->QuestionID == questId) found = static_cast<int>(i);
    if (found >= 0) showStop(found);
}

void TStandInOneView::NextQuest() {
    if (m_stop + 1 < static_cast<int>(m_stops.size())) showStop(m_stop + 1);
}

void TStandInOneView::PrioQuest() {
    if (m_stop > 0) showStop(m_stop - 1);
}

void TStandInOneView::RefreshCurQuest() {
    if (m_stop >= 0) showStop(m_stop);
}

// The index must lie inside m_stops; the callers check that. A sub-question is drawn through its
// parent, so the whole composite appears on the page.
void TStandInOneView::showStop(int stop) {
    qx::TQuestion* q = m_stops[static_cast<size_t>(stop)];
    qx::TQuestion* shown = q->ParentQuestion ? static_cast<qx::TQuestion*>(q->ParentQuestion) : q;
    m_stop = stop;
    ClearQuestionControls();
    m_page->Clear();
    qx_pnlQuestionID_Init(true);
    qx_lastquestion = nullptr;
    m_IsCompQuestion = shown->QuestionType == 7 || shown->QuestionType == 9 || shown->QuestionType == 10;
    m_page->resize(m_scroll->viewport()->width(), m_page->height());
    if (shown->QuestionType != 7 && shown->QuestionType != 10) {
        AddStem(m_page, qx::FitQuestion(*shown, m_number));
    } else {
        m_number->clear();
        AddStem(m_page, shown->questiondescription);
        m_subquestindex = q->QFlowID;
    }
    ShowQuestion(shown, m_page, m_number);
    // The current question is the stop itself, a sub-question where there is one, even though its
    // parent was drawn.
    m_currentquestion = q;
}

// The parts are copied into the factory, but the objects they point to must outlive each view made
// from it.
bool RegisterStandInOneViewIfMissing(const qx::TQuestShowParts& parts) {
    if (qx::QX_HasQuestShow(qx::kQuestShowOne)) return false;
    qx::QX_RegisterQuestShow(qx::kQuestShowOne,
                             [parts](QWidget* parent) { return new TStandInOneView(parent, parts); });
    return true;
}

}  // namespace qxtest

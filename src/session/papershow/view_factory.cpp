/*
 * Forwards the paper show's calls to a Qt question view, and builds and places such views. The
 * factory creates the view, gives it a log and an answer saving of its own, and then wraps it, so
 * saving is in place before the first ShowPaper. From then on control runs from the interface
 * through the wrapper to the view. Qt can destroy the widget along with its parent, so the wrapper
 * holds it weakly and falls back to fixed answers once it is gone.
 */
#include "session/papershow/view_factory.h"

#include "session/papershow/answer_saving.h"
#include "views/base/quest_show_base.h"
#include "views/show/quest_show_registry.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace qx {

TQtQuestShow::TQtQuestShow(TfrmQuestShowBase* view) : m_view(view) {}

// The pointer reads null once Qt has destroyed the view, and deleting null does nothing, so the
// view is not deleted twice.
TQtQuestShow::~TQtQuestShow() { delete m_view.data(); }

// Runs ahead of ShowPaper, GoToBookmark and GoToQuest. A field changed at another time reaches the
// view with the next of these three calls.
void TQtQuestShow::push() {
    if (!m_view) return;
    m_view->AnzControlWay = AnzControlWay;
    m_view->CalculatorType = CalculatorType;
    m_view->m_subquestindex = m_subquestindex;
}

void TQtQuestShow::ShowPaper(TPaper* paperInfo, TPaperAnswer* answerInfo, TQXConfig* QXConfig,
                             IPaperEventPtr paperEvent) {
    push();
    if (m_view) m_view->ShowPaper(paperInfo, answerInfo, QXConfig, std::move(paperEvent));
}
void TQtQuestShow::GoToBookmark(int questionType) {
    push();
    if (m_view) m_view->GoToBookmark(questionType);
}
void TQtQuestShow::GoToQuest(const std::string& QuestID) {
    push();
    if (m_view) m_view->GoToQuest(QuestID);
}
void TQtQuestShow::RefreshCurQuest() {
    if (m_view) m_view->RefreshCurQuest();
}
void TQtQuestShow::NextQuest() {
    if (m_view) m_view->NextQuest();
}
void TQtQuestShow::PrioQuest() {
    if (m_view) m_view->PrioQuest();
}
// The main window's buttons are not the view's own: the view sees no sender.
void TQtQuestShow::GoToNextQuestion(void*) {
    if (m_view) m_view->GoToNextQuestion(static_cast<QObject*>(nullptr));
}
void TQtQuestShow::GoToPrioQuestion(void*) {
    if (m_view) m_view->GoToPrioQuestion(static_cast<QObject*>(nullptr));
}
void TQtQuestShow::SaveAnsFileFirst(bool bSave, const std::string& sLogList) {
    if (m_view) m_view->SaveAnsFileFirst(bSave, sLogList);
}
void TQtQuestShow::SaveAnsFileExt(TQuestion* quest) {
    if (m_view) m_view->SaveAnsFileExt(quest);
}
void TQtQuestShow::DoSaveAns() {
    if (m_view) m_view->DoSaveAns();
}
void TQtQuestShow::GetQuestionChangeTag(std::shared_ptr<bool>& AChanging) {
    if (m_view) m_view->GetQuestionChangeTag(AChanging);
    else TQuestShowBase::GetQuestionChangeTag(AChanging);
}
int TQtQuestShow::GetCurQuestOrderID() { return m_view ? m_view->GetCurQuestOrderID() : 0; }
TQuestion* TQtQuestShow::fnGetCurrentQuestion() { return m_view ? m_view->fnGetCurrentQuestion() : nullptr; }
bool TQtQuestShow::CanSwitchQuestion() { return m_view ? m_view->CanSwitchQuestion() : false; }
// Without a view the answer is 3, the value TStateReporter::OnTimer2 takes as leave to hand in, so
// a destroyed view does not hold up the hand-in at time 0.
int TQtQuestShow::CanAutoHandPaper() { return m_view ? m_view->CanAutoHandPaper() : 3; }
void TQtQuestShow::SetExamPause(bool bPause) {
    qx_bPause = bPause;
    if (m_view) m_view->SetExamPause(bPause);
}
bool TQtQuestShow::ExamRollback(const std::string& sRollbackQuestID, const std::string& sRollbackQuestType,
                                int iRollbackTime, int iActualAddTime) {
    return m_view &&
           m_view->ExamRollback(sRollbackQuestID, sRollbackQuestType, iRollbackTime, iActualAddTime);
}
void TQtQuestShow::DoOnMinProcess() {
    if (m_view) m_view->DoOnMinProcess();
}
void TQtQuestShow::ChangeConnState(int iState) {
    if (m_view) m_view->ChangeConnState(iState);
}
void TQtQuestShow::SaveNullAns() {
    if (m_view) m_view->SaveNullAns();
}
std::string TQtQuestShow::SetExtData(const std::string& jsData) {
    return m_view ? m_view->SetExtData(jsData) : std::string();
}

std::unique_ptr<TQuestShowBase> TQtQuestShowFactory::CreateView(TQuestShowKind kind, TWinControl* owner) {
    TfrmQuestShowBase* view = QX_NewQuestShow(static_cast<int>(kind), QX_AsWidget(owner));
    if (!view)
        throw EPaperShowError("没有可用的试题显示方式（" + std::to_string(static_cast<int>(kind)) + "）");
    view->Log = m_log;
    // The saving is built from the view's own state, answer log, factor and run rules, so the view
    // has to exist first.
    view->SetAnswerSaving(std::make_shared<TSessionAnswerSaving>(view->State(), view->AnswerLog(),
                                                                 view->IntegrityFactor(), view->RunRules(),
                                                                 m_clock, m_writes, m_log));
    return std::make_unique<TQtQuestShow>(view);
}

void TQtQuestShowFactory::PlaceView(TQuestShowBase& view, TWinControl* parent) {
    auto* qt = dynamic_cast<TQtQuestShow*>(&view);
    // Null for another implementation of the interface as well as for a view Qt has already
    // destroyed; both leave the layout untouched.
    QWidget* w = qt ? qt->View() : nullptr;
    if (!w) return;
    QWidget* p = QX_AsWidget(parent);
    if (!p) {
        // A widget without a parent is a window of its own, so it is hidden before it is detached.
        w->hide();
        if (QWidget* old = w->parentWidget(); old && old->layout()) old->layout()->removeWidget(w);
        w->setParent(nullptr);
        return;
    }
    // Qt hides a widget when its parent changes, which is why show() comes last. A view already in
    // place skips the change.
    if (w->parentWidget() != p) w->setParent(p);
    QLayout* layout = p->layout();
    if (!layout) {
        // Constructing the layout with p installs it there, and p then owns it.
        layout = new QVBoxLayout(p);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // indexOf gives -1 for a widget the layout does not hold, so placing the view twice in the
    // same parent adds it once.
    if (layout->indexOf(w) < 0) layout->addWidget(w);
    w->show();
}

}  // namespace qx

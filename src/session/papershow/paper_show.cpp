/*
 * Keeps at most one question view for the session, creates and places it through the factory and
 * forwards calls to it. SetParams must come first, then ShowPaper, which checks the parameters and
 * remembers the parent; ChangeShowMode needs that parent to put the next view in. A placed view is
 * detached before it is destroyed, and m_viewPlaced tells whether there is anything to detach.
 * While there is no view, the forwarded calls do nothing or return a fixed value.
 */
#include "session/papershow/paper_show.h"

#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/services/session_state.h"

namespace qx {

// ---- recording factory ----

std::unique_ptr<TQuestShowBase> TRecordingQuestShowFactory::CreateView(TQuestShowKind kind,
                                                                       TWinControl* owner) {
    auto view = std::make_unique<TRecordingQuestShow>();
    // The caller owns the view and made keeps a bare pointer, so an entry may be used only while
    // its view lives; Index merely compares addresses.
    made.push_back(view.get());
    // Kind One without an owner is noted as Create(2,none).
    calls.push_back("Create(" + std::to_string(static_cast<int>(kind)) + (owner ? ",owner" : ",none") + ")");
    return view;
}

void TRecordingQuestShowFactory::PlaceView(TQuestShowBase& view, TWinControl* parent) {
    calls.push_back("Place(" + std::to_string(Index(&view)) + (parent ? ",parent" : ",none") + ")");
}

int TRecordingQuestShowFactory::Index(const TQuestShowBase* view) const {
    for (size_t i = 0; i < made.size(); ++i)
        if (made[i] == view) return static_cast<int>(i);
    return -1;
}

// ---- paper show ----

TPaperShow::TPaperShow(IQuestShowFactory& factory, TSessionState& session)
    : m_factory(factory), m_session(&session) {}

TPaperShow::~TPaperShow() {
    // The factory is called here, so it must outlive this object, and the view is detached while
    // it still exists.
    if (m_QuestShow && m_viewPlaced) m_factory.PlaceView(*m_QuestShow, nullptr);
    m_QuestShow.reset();
}

void TPaperShow::debug(const std::string& text, const std::string& stage) {
    if (m_Log) m_Log->Debug(text, stage);
}

// Paper types 1 and 2 count; without config info the answer is false and the show mode picks the
// view.
bool TPaperShow::isInterpretationPaper() const {
    const auto& tk = m_session->g_LocalParam.TkConfigInfo();
    return tk && (tk->PaperType == 1 || tk->PaperType == 2);
}

ILogServicePtr TPaperShow::Get_LogService() { return m_Log; }
void TPaperShow::Set_LogService(ILogServicePtr Value) { m_Log = std::move(Value); }

void TPaperShow::SetParams(TPaper* paperInfo, TPaperAnswer* answerInfo, IPaperEventPtr paperEvent,
                           TQXConfig* config, TStuExamInfo* StuExamInfo) {
    m_Paper = paperInfo;
    m_PaperAnser = answerInfo;
    m_paperEvent = std::move(paperEvent);
    m_Config = config;
    m_StuExamInfo = StuExamInfo;
    // Forgetting the parent makes ChangeShowMode throw until ShowPaper has given a new one. The
    // other bare pointers are borrowed and must stay valid while they are in use here.
    m_ParentControl = nullptr;
}

void TPaperShow::SetEncryptFactory(std::shared_ptr<IEncryptFactory> EncryptFactory) {
    m_Encrypt = std::move(EncryptFactory);
}

void TPaperShow::ShowPaper(TWinControl* parentControl, int aMode, const std::string& ACalculatorType,
                           const std::string& AAnzControlWay) {
    debug("TPaperShow.ShowPaper", "in");
    // Checked before the view or the mode changes, so a refused call leaves the old view in place.
    if (!m_Paper || !m_Config || !m_paperEvent || aMode > 2 || aMode < 0)
        throw EPaperShowError(Msg_ShowPaperParams);
    m_ParentControl = parentControl;
    if (m_QuestShow) {
        m_factory.PlaceView(*m_QuestShow, nullptr);
        m_viewPlaced = false;
        // The same mode reuses the view: shown in mode 1, a call with 1 only places it again,
        // while 2 destroys it and makes a new one below.
        if (m_Mode != aMode) m_QuestShow.reset();
    }
    m_Mode = aMode;
    if (!m_QuestShow) {
        // A view made here for an interpretation paper is of its own kind whatever the mode;
        // m_Mode still holds the mode asked for.
        const TQuestShowKind kind =
            isInterpretationPaper() ? TQuestShowKind::Interpretation : static_cast<TQuestShowKind>(aMode);
        m_QuestShow = m_factory.CreateView(kind, parentControl);
    }
    m_factory.PlaceView(*m_QuestShow, parentControl);
    m_viewPlaced = parentControl != nullptr;
    // Both are set before the view's ShowPaper, so they are in place while it runs.
    m_QuestShow->AnzControlWay = AAnzControlWay;
    m_QuestShow->CalculatorType = ACalculatorType;
    m_QuestShow->ShowPaper(m_Paper, m_PaperAnser, m_Config, m_paperEvent);
    // This first save follows the view's ShowPaper, which gives it the paper; the automatic test
    // skips it.
    if (!m_session->IsTesting) {
        debug("TfrmQuestShowBase.SaveAnsFileFirst", "in");
        m_QuestShow->SaveAnsFileFirst(false, {});
        debug("TfrmQuestShowBase.SaveAnsFileFirst", "out");
    }
    debug("TPaperShow.ShowPaper", "out");
}

void TPaperShow::ChangeShowMode(int mode) {
    debug("TPaperShow.ChangeShowMode", " in");
    if (!m_Paper || !m_Config || !m_paperEvent || !m_ParentControl || mode >= 3 || mode < 0)
        throw EPaperShowError(Msg_ChangeShowModeParams);
    // The same mode counts as done only while a view exists; after SetExtData has freed it, the
    // call goes on and makes a new one.
    if (mode == m_Mode && m_QuestShow) return;
    if (m_QuestShow) {
        m_factory.PlaceView(*m_QuestShow, nullptr);
        m_QuestShow.reset();
    }
    m_Mode = mode;
    m_QuestShow = m_factory.CreateView(static_cast<TQuestShowKind>(mode), nullptr);
    m_factory.PlaceView(*m_QuestShow, m_ParentControl);
    m_viewPlaced = true;
    m_QuestShow->ShowPaper(m_Paper, m_PaperAnser, m_Config, m_paperEvent);
    debug("TPaperShow.ChangeShowMode", " out ");
}

void TPaperShow::GoToBookmark(int questionType) {
    if (m_QuestShow) m_QuestShow->GoToBookmark(questionType);
}

void TPaperShow::GoToQuest(const std::string& QuestID) {
    if (!m_QuestShow) return;
    // The index from Set_SubQuestionIndex reaches the view only here, so it has to be set before
    // the jump, and it stays for later ones.
    m_QuestShow->m_subquestindex = m_subquestionindex;
    m_QuestShow->GoToQuest(QuestID);
}

void TPaperShow::GetQuestionChangeTag(std::shared_ptr<bool>& AChanging) {
    if (m_QuestShow) m_QuestShow->GetQuestionChangeTag(AChanging);
}

void TPaperShow::RefreshCurQuest() {
    if (m_QuestShow) m_QuestShow->RefreshCurQuest();
}
void TPaperShow::NextQuest() {
    if (m_QuestShow) m_QuestShow->NextQuest();
}
void TPaperShow::PrioQuest() {
    if (m_QuestShow) m_QuestShow->PrioQuest();
}

int TPaperShow::GetCurQuestOrderID() {
    // Without a view there is no current question: 0 as for the other layouts.
    if (!m_QuestShow || !m_Config) return 0;
    if (!SameText(m_Config->PaperShowWay(), "single")) return 0;
    return m_QuestShow->GetCurQuestOrderID();
}

void TPaperShow::Set_SubQuestionIndex(int value) { m_subquestionindex = value; }

void TPaperShow::GoToNextQuestion(void* sender) {
    if (m_QuestShow) m_QuestShow->GoToNextQuestion(sender);
}
void TPaperShow::GoToPrioQuestion(void* sender) {
    if (m_QuestShow) m_QuestShow->GoToPrioQuestion(sender);
}

TQuestion* TPaperShow::fnGetCurrentQuestion() {
    return m_QuestShow ? m_QuestShow->fnGetCurrentQuestion() : nullptr;
}
bool TPaperShow::CanSwitchQuestion() { return m_QuestShow ? m_QuestShow->CanSwitchQuestion() : false; }
int TPaperShow::CanAutoHandPaper() { return m_QuestShow ? m_QuestShow->CanAutoHandPaper() : 3; }

void TPaperShow::SetExamPause(bool bPause) {
    if (m_QuestShow) m_QuestShow->SetExamPause(bPause);
}

bool TPaperShow::ExamRollback(const std::string& sRollbackQuestID, const std::string& sRollbackQuestType,
                              int iRollbackTime, int iActualAddTime) {
    // Without a view nothing was rolled back.
    if (!m_QuestShow) return false;
    return m_QuestShow->ExamRollback(sRollbackQuestID, sRollbackQuestType, iRollbackTime, iActualAddTime);
}

void TPaperShow::DoOnMinProcess() {
    if (m_QuestShow) m_QuestShow->DoOnMinProcess();
}
void TPaperShow::DoSaveAns() {
    if (m_QuestShow) m_QuestShow->DoSaveAns();
}
void TPaperShow::ChangeConnState(int iState) {
    if (m_QuestShow) m_QuestShow->ChangeConnState(iState);
}
void TPaperShow::SaveNullAns() {}

std::string TPaperShow::SetExtData(const std::string& jsData) {
    if (!m_QuestShow) return {};
    // The view handles the text first and its result is kept in a local, since Free then destroys
    // the view. The mode and the parameters stay, so a later ShowPaper can make a new one. A
    // second Free finds no view and returns an empty string.
    std::string result = m_QuestShow->SetExtData(jsData);
    if (jsData == "Free") {
        if (m_viewPlaced) m_factory.PlaceView(*m_QuestShow, nullptr);
        m_viewPlaced = false;
        m_QuestShow.reset();
    }
    return result;
}

}  // namespace qx

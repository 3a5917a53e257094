#pragma once
// TPaperShow: the one object through which the session drives the question view. It picks the
// view that suits the paper and the layout, places it, hands it the paper and forwards every
// navigation, saving and state call. Views come from an injected factory, so the driver runs
// without windows in tests. Main thread only.
#include "model/contracts/neighbour_intf.h"
#include "model/contracts/paper_show_intf.h"

#include <memory>
#include <string>
#include <vector>

namespace qx {

class TSessionState;

// The kinds of view; the first three are the show modes.
enum class TQuestShowKind { AB = 0, Whole = 1, One = 2, Interpretation = 3 };

class IQuestShowFactory {
public:
    virtual ~IQuestShowFactory() = default;
    // A new view of that kind; owner is the control that would own it (nullptr: none).
    virtual std::unique_ptr<TQuestShowBase> CreateView(TQuestShowKind kind, TWinControl* owner) = 0;
    // Places the view in parent at 0,0 filling it, borderless and maximised; nullptr detaches it.
    virtual void PlaceView(TQuestShowBase& view, TWinControl* parent) = 0;
};

// For tests: makes TRecordingQuestShow views and records each call.
class TRecordingQuestShowFactory : public IQuestShowFactory {
public:
    std::unique_ptr<TQuestShowBase> CreateView(TQuestShowKind kind, TWinControl* owner) override;
    void PlaceView(TQuestShowBase& view, TWinControl* parent) override;

    std::vector<std::string> calls;          // "Create(2)", "Place(<view#>,parent|none)"
    std::vector<TRecordingQuestShow*> made;  // every view made, in order (not owned)
    int Index(const TQuestShowBase* view) const;
};

class TPaperShow : public TPaperShowBase {
public:
    // session: where the paper type and the automatic-test flag are read; it outlives the show.
    TPaperShow(IQuestShowFactory& factory, TSessionState& session);
    ~TPaperShow() override;
    TPaperShow(const TPaperShow&) = delete;
    TPaperShow& operator=(const TPaperShow&) = delete;

    ILogServicePtr Get_LogService() override;
    void Set_LogService(ILogServicePtr Value) override;
    void SetParams(TPaper* paperInfo, TPaperAnswer* answerInfo, IPaperEventPtr paperEvent, TQXConfig* config,
                   TStuExamInfo* StuExamInfo) override;
    void SetEncryptFactory(std::shared_ptr<IEncryptFactory> EncryptFactory) override;
    void ShowPaper(TWinControl* parentControl, int aMode, const std::string& ACalculatorType,
                   const std::string& AAnzControlWay) override;
    void ChangeShowMode(int mode) override;
    void GoToBookmark(int questionType) override;
    void GoToQuest(const std::string& QuestID) override;
    void GetQuestionChangeTag(std::shared_ptr<bool>& AChanging) override;
    void RefreshCurQuest() override;
    void NextQuest() override;
    void PrioQuest() override;
    int GetCurQuestOrderID() override;
    void Set_SubQuestionIndex(int value) override;
    void GoToNextQuestion(void* sender) override;
    void GoToPrioQuestion(void* sender) override;
    TQuestion* fnGetCurrentQuestion() override;
    bool CanSwitchQuestion() override;
    int CanAutoHandPaper() override;
    void SetExamPause(bool bPause) override;
    bool ExamRollback(const std::string& sRollbackQuestID, const std::string& sRollbackQuestType,
                      int iRollbackTime, int iActualAddTime) override;
    void DoOnMinProcess() override;
    void DoSaveAns() override;
    void ChangeConnState(int iState) override;
    void SaveNullAns() override;
    std::string SetExtData(const std::string& jsData) override;

    // The view now in use (nullptr without one) and its mode.
    TQuestShowBase* View() const { return m_QuestShow.get(); }
    int Mode() const { return m_Mode; }
    const std::shared_ptr<IEncryptFactory>& EncryptFactory() const { return m_Encrypt; }

    int SubQuestIndex = 0;  // public, unused by the session

private:
    bool isInterpretationPaper() const;
    void debug(const std::string& text, const std::string& stage);

    IQuestShowFactory& m_factory;
    TSessionState* m_session;
    int m_Mode = 1;
    std::unique_ptr<TQuestShowBase> m_QuestShow;
    bool m_viewPlaced = false;
    TPaper* m_Paper = nullptr;
    TPaperAnswer* m_PaperAnser = nullptr;
    TStuExamInfo* m_StuExamInfo = nullptr;
    TQXConfig* m_Config = nullptr;
    IPaperEventPtr m_paperEvent;
    int m_subquestionindex = 0;
    ILogServicePtr m_Log;
    std::shared_ptr<IEncryptFactory> m_Encrypt;
};

}  // namespace qx

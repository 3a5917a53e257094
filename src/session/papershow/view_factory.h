#pragma once
// The session's question views on Qt: TQtQuestShow lets TPaperShow drive a Qt view
// (TfrmQuestShowBase) through the model's view interface, and TQtQuestShowFactory makes the view
// registered for a show kind and places it filling the main window's panel. GUI thread only.
#include "base/clock.h"
#include "session/papershow/paper_show.h"

#include <QPointer>

class QWidget;

namespace qx {

class TAnswerWrites;
class TfrmQuestShowBase;

// The opaque control of the model's interfaces is the Qt widget itself.
inline TWinControl* QX_AsWinControl(QWidget* w) { return reinterpret_cast<TWinControl*>(w); }
inline QWidget* QX_AsWidget(TWinControl* c) { return reinterpret_cast<QWidget*>(c); }

class TQtQuestShow : public TQuestShowBase {
public:
    // Takes the view; it is deleted with this object unless Qt deleted it first.
    explicit TQtQuestShow(TfrmQuestShowBase* view);
    ~TQtQuestShow() override;

    TfrmQuestShowBase* View() const { return m_view.data(); }

    void ShowPaper(TPaper* paperInfo, TPaperAnswer* answerInfo, TQXConfig* QXConfig,
                   IPaperEventPtr paperEvent) override;
    void GoToBookmark(int questionType) override;
    void GoToQuest(const std::string& QuestID) override;
    void RefreshCurQuest() override;
    void NextQuest() override;
    void PrioQuest() override;
    void GoToNextQuestion(void* sender) override;
    void GoToPrioQuestion(void* sender) override;
    void SaveAnsFileFirst(bool bSave, const std::string& sLogList) override;
    void SaveAnsFileExt(TQuestion* quest) override;
    void DoSaveAns() override;
    void GetQuestionChangeTag(std::shared_ptr<bool>& AChanging) override;
    int GetCurQuestOrderID() override;
    TQuestion* fnGetCurrentQuestion() override;
    bool CanSwitchQuestion() override;
    int CanAutoHandPaper() override;
    void SetExamPause(bool bPause) override;
    bool ExamRollback(const std::string& sRollbackQuestID, const std::string& sRollbackQuestType,
                      int iRollbackTime, int iActualAddTime) override;
    void DoOnMinProcess() override;
    void ChangeConnState(int iState) override;
    void SaveNullAns() override;
    std::string SetExtData(const std::string& jsData) override;

private:
    // The fields the paper show sets on the interface reach the view before each call.
    void push();

    QPointer<TfrmQuestShowBase> m_view;
};

class TQtQuestShowFactory : public IQuestShowFactory {
public:
    // Every view made hands its answers to a saving of its own on the session's state, the way
    // the view was made with and clock, written through the program's ordered writer (none: at
    // once) and logged to log.
    explicit TQtQuestShowFactory(IClock& clock, std::shared_ptr<TAnswerWrites> writes = nullptr,
                                 ILogServicePtr log = nullptr)
        : m_clock(clock), m_writes(std::move(writes)), m_log(std::move(log)) {}

    // Throws EPaperShowError when no view of that kind is registered.
    std::unique_ptr<TQuestShowBase> CreateView(TQuestShowKind kind, TWinControl* owner) override;
    // Fills parent through a margin-less layout (made when parent has none); nullptr hides the
    // view and takes it out of its parent.
    void PlaceView(TQuestShowBase& view, TWinControl* parent) override;

private:
    IClock& m_clock;
    std::shared_ptr<TAnswerWrites> m_writes;
    ILogServicePtr m_log;
};

}  // namespace qx

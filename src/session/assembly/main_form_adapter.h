#pragma once
// The main window's model over the session controller: reads the board, the examinee and the
// clocks from TMainCtrl and the session data, forwards the window's actions to the controller,
// and turns the controller's notices into the window's change notices. Main thread only.
#include "session/ctrl/main_ctrl_observer.h"
#include "session/mainwin/main_form_model.h"

#include <QTimer>

#include <string>

namespace qx {

class TExamSession;

class TMainFormModelAdapter : public IMainFormModel, public IMainCtrlObserver {
public:
    explicit TMainFormModelAdapter(TExamSession& s);

    // IMainFormModel
    TMainFormHeader Header() const override;
    TMainFormTimes Times() const override;
    TMainFormFlags Flags() const override;
    std::vector<TMainFormPart> Parts() const override;
    std::vector<TMainFormPart> PartHeads() const override;
    std::vector<TMainFormTileState> TakeChangedTiles() override;
    int CurrentFlowId() const override;
    int CurrentPartIndex() const override;
    int NextPartIndex() const override;
    TMainFormTypeDesc QuestionTypeDesc() const override;
    std::vector<mainwin::TListQuestion> ListQuestions() const override;
    int QuestionCount() const override;
    int CurrentOrderId() const override;
    bool AllPartsDone() const override;
    TMainFormHint HintQuestion(const std::string& questionId) const override;
    std::string CurOpeQuestID() const override;
    mainwin::TExamineeFolder ExamineeFolder() const override;
    int LeftSeconds() const override;
    std::string SessionFolder() override;
    bool GotoFlow(int flowId) override;
    void GotoQuestion(const std::string& questionId) override;
    bool EnterPart(int partIndex) override;
    void SampleShown(int partIndex) override;
    void HandIn() override;
    void EndPreview() override;
    void SelectPaper() override;
    void Save() override;
    void PrevQuestion() override;
    void NextQuestion() override;
    void CheckPaper() override;
    void OperationHint() override;
    void ShowRules() override;
    void ShowStuInfo() override;
    void KeyDown(int key, int ctrl) override;
    void CloseRequested() override;
    void Message(int msg, int64_t wParam, int64_t lParam, const TInvigilatorPush* push = nullptr) override;
    void Init() override;
    void Init2() override;
    void SetObserver(IMainFormObserver* observer) override { m_observer = observer; }

    // IMainCtrlObserver
    void CurrentQuestionChanged(int flowId) override;
    void GroupEntered(int groupIndex) override;
    void GroupLockChanged(int groupIndex, bool locked) override;
    void GroupExpandChanged(int groupIndex, bool expanded, int viewHeight) override;
    void AnswerStateChanged(int flowId, bool answered) override;
    void MarkChanged(int flowId, bool marked) override;
    void BoardChanged() override;
    void GroupDescriptionChanged(bool visible, const std::string& rtf) override;
    void QuestionTypeChanged(const std::string& typeId, const std::string& typeDesc) override;
    void LeftTimeTextsChanged(const std::string& lblLeftTime, const std::string& lbltimeleftA,
                              const std::string& lblLeftTime2,
                              const std::string& lblQuestFinishInfo) override;
    void ShowClientRequested(bool questionPage, int groupIndex) override;
    // The window's worked example is counting down; false without a window.
    bool SampleCountdownRunning() const { return m_observer && m_observer->SampleCountdownRunning(); }
    // The part clock's labels: the part's left seconds, red at five minutes or less.
    void SetPartClock(bool red, int leftSeconds);
    bool PartsPageShown() const { return !m_observer || m_observer->PartsPageShown(); }
    void GroupListVisibleChanged(bool visible) override;
    void HandPaperViewRequested() override;
    // The board opens the part of the question on screen 200 ms later (one shot, restarted by
    // each request).
    void ExpandRequested() override;

    // The session changed what Flags() reports (the top panel at the hand-in).
    void FlagsChanged() { changed(mfcFlags); }

private:
    std::vector<TMainFormPart> parts(bool withQuestions) const;
    void changed(uint32_t what);
    void InvigilatorMessage(int msg, int64_t wParam, int64_t lParam, const TInvigilatorPush* push);

    TExamSession& m_s;
    IMainFormObserver* m_observer = nullptr;
    TMainFormTimes m_times;
    std::string m_typeId, m_typeDesc;
    std::vector<int> m_changedTiles;  // flow numbers since the window last took them
    std::string m_sessionFolder;
    QTimer m_expandTimer;
};

}  // namespace qx

#pragma once
// A main-window model for tests: the state is plain data the test sets, every action is recorded
// as text, and moves change the current question the way the session would.
#include "session/mainwin/main_form_model.h"

#include <functional>
#include <string>
#include <vector>

namespace qx::test {

class TFakeMainFormModel : public IMainFormModel {
public:
    TMainFormHeader Header() const override { return header; }
    TMainFormTimes Times() const override { return times; }
    TMainFormFlags Flags() const override { return flags; }
    std::vector<TMainFormPart> Parts() const override { return parts; }
    int CurrentFlowId() const override { return currentFlow; }
    int CurrentPartIndex() const override { return currentPart; }
    int NextPartIndex() const override { return nextPart; }
    TMainFormTypeDesc QuestionTypeDesc() const override;
    std::vector<mainwin::TListQuestion> ListQuestions() const override;
    int QuestionCount() const override;
    int CurrentOrderId() const override { return currentFlow + 1; }
    bool AllPartsDone() const override { return allDone; }
    TMainFormHint HintQuestion(const std::string& questionId) const override;
    std::string CurOpeQuestID() const override { return curOpeQuestID; }
    mainwin::TExamineeFolder ExamineeFolder() const override { return folder; }
    int LeftSeconds() const override { return leftSeconds; }
    std::string SessionFolder() override { return sessionFolder; }

    bool GotoFlow(int flowId) override;
    void GotoQuestion(const std::string& questionId) override;
    bool EnterPart(int partIndex) override;
    void SampleShown(int partIndex) override {
        calls.push_back("SampleShown(" + std::to_string(partIndex) + ")");
    }
    void HandIn() override;
    void EndPreview() override { calls.push_back("EndPreview"); }
    void SelectPaper() override { calls.push_back("SelectPaper"); }
    void Save() override { calls.push_back("Save"); }
    void PrevQuestion() override { calls.push_back("PrevQuestion"); }
    void NextQuestion() override { calls.push_back("NextQuestion"); }
    void CheckPaper() override { calls.push_back("CheckPaper"); }
    void OperationHint() override { calls.push_back("OperationHint"); }
    void ShowRules() override { calls.push_back("ShowRules"); }
    void ShowStuInfo() override { calls.push_back("ShowStuInfo"); }
    void KeyDown(int key, int ctrl) override {
        calls.push_back("KeyDown(" + std::to_string(key) + "," + std::to_string(ctrl) + ")");
    }
    void CloseRequested() override { calls.push_back("CloseRequested"); }
    void Message(int msg, int64_t w, int64_t l, const qx::TInvigilatorPush* = nullptr) override {
        calls.push_back("Message(" + std::to_string(msg) + "," + std::to_string(w) + "," + std::to_string(l) +
                        ")");
    }
    void Init() override { calls.push_back("Init"); }
    void Init2() override { calls.push_back("Init2"); }
    void SetObserver(IMainFormObserver* o) override { observer = o; }

    // The part holding a flow number; -1 when none does.
    int PartOf(int flowId) const;

    TMainFormHeader header;
    TMainFormTimes times;
    TMainFormFlags flags;
    std::vector<TMainFormPart> parts;
    std::vector<std::pair<std::string, std::string>> typeDescriptions;  // kind name -> RTF, by kind 1..10
    int currentFlow = 0, currentPart = 0, nextPart = -1;
    bool allDone = false;
    bool refuseMoves = false;  // GotoFlow/EnterPart refused
    std::string curOpeQuestID = "0";
    mainwin::TExamineeFolder folder;
    int leftSeconds = 0;
    std::string sessionFolder;
    std::vector<std::string> calls;
    IMainFormObserver* observer = nullptr;
    bool handInEnabledDuringHandIn = true;  // what the button showed while HandIn ran
    std::function<void()> onHandIn;
};

// The sample practice paper of the repository's sample bank (paper 101): parts, questions
// (composites as their sub-questions), descriptions as RTF and the worked example as a Base64 zip.
void FillSamplePractice(TFakeMainFormModel& m);
// A paper of n questions in parts of at most 60.
void FillLargePaper(TFakeMainFormModel& m, int n);

}  // namespace qx::test

#pragma once
// The two interfaces between the session controller and the question views: IPaperShow, through
// which the session drives whichever view shows the paper, and IPaperEvent, through which the
// views report answers and ask the session. Also the action codes of OnDoCurrentQuestion, the
// answer-storing rule those actions share, a recording paper show and a scripted paper event for
// tests. Main thread only.
//
// Window controls are opaque here (TWinControl): the Qt layer passes its widget and casts it back.
// Senders of button events are passed through as untyped pointers and never read by the model.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/contracts/save_interfaces.h"
#include "model/services/log_service.h"

namespace qx {

class TPaper;
class TPaperAnswer;
class TQuestion;
class TQXConfig;
class TStuExamInfo;
class IEncryptFactory;
class IPaperEvent;
// A window control of the GUI layer; never defined in the model.
class TWinControl;

using TStringDictionary = std::map<std::string, std::string>;
using IPaperEventPtr = std::shared_ptr<IPaperEvent>;

// Action codes of OnDoCurrentQuestion.
inline constexpr uint8_t CmdType_Result = 0;      // the answer changed: stored
inline constexpr uint8_t CmdType_Redo = 1;        // redo an operation question after confirmation
inline constexpr uint8_t CmdType_MarkFinish = 2;  // marked done: "True" is stored
inline constexpr uint8_t CmdType_Mark = 3;        // toggle the review mark
inline constexpr uint8_t CmdType_Open = 4;        // an operation question was opened
inline constexpr uint8_t CmdType_Collect = 5;     // collect the question: no effect

// The failures of ShowPaper and ChangeShowMode.
inline constexpr const char* Msg_ShowPaperParams =
    "未传递必须的Paper Or Config or PaperEvent对象,或显示模式不支持";
inline constexpr const char* Msg_ChangeShowModeParams =
    "未传递必须的Paper Or Config  or PaperEvent or ParentControl对象,或显示模式不支持";

class EPaperShowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* IID_IPaperShow = "{AA86E742-0F18-400B-A1C7-B68285FD86B9}";

// Slot order is binding.
class IPaperShow {
public:
    virtual ~IPaperShow() = default;
    // Keeps the references (not owned; the event interface shared) and forgets the parent.
    virtual void SetParams(TPaper* paperInfo, TPaperAnswer* answerInfo, IPaperEventPtr paperEvent,
                           TQXConfig* config, TStuExamInfo* StuExamInfo) = 0;
    virtual void SetEncryptFactory(std::shared_ptr<IEncryptFactory> EncryptFactory) = 0;
    // Mode 0 A/B view, 1 whole paper, 2 one question; an interpretation paper gets the
    // interpretation view whatever the mode. Throws EPaperShowError(Msg_ShowPaperParams).
    virtual void ShowPaper(TWinControl* parentControl, int aMode, const std::string& ACalculatorType,
                           const std::string& AAnzControlWay) = 0;
    // Throws EPaperShowError(Msg_ChangeShowModeParams); nothing when the mode is in use.
    virtual void ChangeShowMode(int mode) = 0;
    virtual void GoToBookmark(int questionType) = 0;
    virtual void GoToQuest(const std::string& QuestID) = 0;
    virtual void RefreshCurQuest() = 0;
    // The view's change-of-question flag, shared: it stays readable after the view is gone.
    virtual void GetQuestionChangeTag(std::shared_ptr<bool>& AChanging) = 0;
    virtual void NextQuest() = 0;
    virtual void PrioQuest() = 0;
    // 0 unless the configured layout is "single" (any case): the current question's order number.
    virtual int GetCurQuestOrderID() = 0;
    virtual ILogServicePtr Get_LogService() = 0;
    virtual void Set_LogService(ILogServicePtr Value) = 0;
    virtual void Set_SubQuestionIndex(int value) = 0;
    virtual void GoToNextQuestion(void* sender) = 0;
    virtual void GoToPrioQuestion(void* sender) = 0;
    // The question shown; none without a view.
    virtual TQuestion* fnGetCurrentQuestion() = 0;
    // False without a view.
    virtual bool CanSwitchQuestion() = 0;
    // 3 when the paper may be handed in now (also without a view).
    virtual int CanAutoHandPaper() = 0;
    virtual void SetExamPause(bool bPause) = 0;
    // The invigilator's rollback: the view goes back to the question (or "all"), with the
    // rollback seconds first and then the seconds actually added, as every view takes them.
    virtual bool ExamRollback(const std::string& sRollbackQuestID, const std::string& sRollbackQuestType,
                              int iRollbackTime, int iActualAddTime) = 0;
    virtual void DoOnMinProcess() = 0;
    virtual void DoSaveAns() = 0;
    virtual void ChangeConnState(int iState) = 0;
    virtual void SaveNullAns() = 0;
    // Passes a JSON text to the view and returns its answer; exactly "Free" frees the view afterwards.
    virtual std::string SetExtData(const std::string& jsData) = 0;

    // Property Log.
    ILogServicePtr Log() { return Get_LogService(); }
};

using IPaperShowPtr = std::shared_ptr<IPaperShow>;

// Abstract base: every operation raises EAbstractError until a subclass overrides it.
class TPaperShowBase : public IPaperShow {
public:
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

protected:
    TWinControl* m_ParentControl = nullptr;  // the control the view is placed in
};

// Slot order is binding. No identifier.
class IPaperEvent {
public:
    virtual ~IPaperEvent() = default;
    // With a Shift key held, the invigilator's quit dialog.
    virtual void AloneHand() = 0;
    virtual void OnDoCurrentQuestion(const std::string& QuestionKey, uint8_t cmdtype,
                                     const std::string& answer) = 0;
    // The view moved to another question.
    virtual void OnDoSetImageBackColor() = 0;
    virtual void OnDoSetGroupListVisible() = 0;
    // True while the part list is hidden.
    virtual bool fnGetGroupListVisible() = 0;
    // "StudentNo", "SvrChCID" (decimal), "serverstarttime", "StuPermitcardId".
    virtual TStringDictionary fnGetSaveAnswerParams() = 0;
    // Each list "#"-joined in part order.
    virtual void fnGetGroupID(std::string& gid, std::string& GLeftTime, std::string& GroSampleLeftTimes,
                              std::string& AMarkStr, std::string& AllAnswer, std::string& CurGrpId,
                              std::string& LocalIp, std::string& WholeLeft, std::string& GLock) = 0;
    virtual void fnGetValidateCode(const std::string& Source, std::string& ValidateCode) = 0;
    virtual void fnGetFileValidateCode(uint8_t validateType, const std::string& source, std::string& result,
                                       int& ErrCode) = 0;
    // The session's dictionary of answer check codes (not owned by the caller).
    virtual TStringDictionary* fnGetAnsValidateCodeDic() = 0;
    // IsDd: the examinee's KSMode is 0; Dic: the data module's authorisation codes (not owned).
    virtual void pdfnGetAllAuthCode(bool& IsDd, TStringDictionary*& Dic) = 0;
    virtual void pdShowC() = 0;
    virtual void pdSetExpandGP() = 0;
    virtual bool CanGotoQuest(TQuestion* quest) = 0;
    virtual bool AskLockGroup(TQuestion* newQuest, bool bCheckLock) = 0;
};

// Whether a stored answer makes its question answered: not empty; for kinds 4 and 10 not empty
// once every "$" (the fill-in separator) is removed.
bool QuestionAnswerFinished(int questionType, const std::string& answer);

// What CmdType_MarkFinish stores: "True" for a ticked done box ("true" in any case), nothing for
// an unticked one, so that the question is no longer done.
std::string MarkFinishAnswer(const std::string& answer);

// The answer part of OnDoCurrentQuestion for CmdType_Result and CmdType_MarkFinish (stored as
// MarkFinishAnswer gives it): stores the value in the answer of the key and sets the question's
// QFinish. False, with nothing changed, for any other action or when the key is not in the set.
bool StoreAnswerOfAction(TPaperAnswer* answers, const std::string& QuestionKey, uint8_t cmdtype,
                         const std::string& answer);

// For tests: records every call as its operation name plus arguments and answers from fields.
// Keeps the references given to SetParams; ShowPaper and ChangeShowMode apply the same checks
// and failures as the session's paper show.
class TRecordingPaperShow : public TPaperShowBase {
public:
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

    TWinControl* ParentControl() const { return m_ParentControl; }

    std::vector<std::string> calls;  // e.g. "GoToQuest(Q1)", "ShowPaper(2,1,0)"
    // What it was given.
    TPaper* paper = nullptr;
    TPaperAnswer* answers = nullptr;
    IPaperEventPtr paperEvent;
    TQXConfig* config = nullptr;
    TStuExamInfo* stuExamInfo = nullptr;
    std::shared_ptr<IEncryptFactory> encryptFactory;
    ILogServicePtr log;
    int mode = -1;  // -1 until a paper is shown
    bool paused = false;
    int subQuestionIndex = 0;
    // What it answers.
    TQuestion* currentQuestion = nullptr;
    bool canSwitch = false;
    int canAutoHandPaper = 3;
    int curQuestOrderID = 0;
    bool rollbackResult = false;
    std::string extDataResult;
    std::shared_ptr<bool> changing = std::make_shared<bool>(false);
};

// For tests of the views: records every call and answers from fields and queues. With an answer
// set, CmdType_Result and CmdType_MarkFinish store the answer as the session does.
class TScriptedPaperEvent : public IPaperEvent {
public:
    struct Call {
        std::string op;
        std::string key;  // question key, or the question's key for CanGotoQuest and AskLockGroup
        int cmdtype = -1;
        std::string value;
    };

    void AloneHand() override;
    void OnDoCurrentQuestion(const std::string& QuestionKey, uint8_t cmdtype,
                             const std::string& answer) override;
    void OnDoSetImageBackColor() override;
    void OnDoSetGroupListVisible() override;
    bool fnGetGroupListVisible() override;
    TStringDictionary fnGetSaveAnswerParams() override;
    void fnGetGroupID(std::string& gid, std::string& GLeftTime, std::string& GroSampleLeftTimes,
                      std::string& AMarkStr, std::string& AllAnswer, std::string& CurGrpId,
                      std::string& LocalIp, std::string& WholeLeft, std::string& GLock) override;
    void fnGetValidateCode(const std::string& Source, std::string& ValidateCode) override;
    void fnGetFileValidateCode(uint8_t validateType, const std::string& source, std::string& result,
                               int& ErrCode) override;
    TStringDictionary* fnGetAnsValidateCodeDic() override;
    void pdfnGetAllAuthCode(bool& IsDd, TStringDictionary*& Dic) override;
    void pdShowC() override;
    void pdSetExpandGP() override;
    bool CanGotoQuest(TQuestion* quest) override;
    bool AskLockGroup(TQuestion* newQuest, bool bCheckLock) override;

    std::vector<Call> calls;
    TPaperAnswer* answers = nullptr;  // not owned; none: answers are only recorded
    bool groupListHidden = false;     // toggled by OnDoSetGroupListVisible
    TStringDictionary saveAnswerParams;
    struct GroupState {
        std::string gid, GLeftTime, GroSampleLeftTimes, AMarkStr, AllAnswer, CurGrpId = "-1", LocalIp,
                                                                             WholeLeft, GLock;
    } groupState;
    std::string validateCode;      // every text check code
    std::string fileValidateCode;  // every file check code
    int fileValidateErrCode = 0;
    TStringDictionary ansValidateCodes;
    bool isDd = false;
    TStringDictionary authCodes;
    std::deque<bool> canGotoAnswers;  // then canGotoDefault
    bool canGotoDefault = true;
    std::deque<bool> askLockAnswers;  // then askLockDefault
    bool askLockDefault = true;

private:
    void record(std::string op, std::string key = {}, int cmdtype = -1, std::string value = {});
};

}  // namespace qx

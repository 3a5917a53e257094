/*
 * Provides a paper-show base whose operations all throw, the rule that turns a reported answer
 * into a stored one, and two test doubles. The recording show appends a text entry to calls first,
 * then keeps its arguments or returns a field. Its calls have an order: SetParams supplies what
 * ShowPaper checks, and ShowPaper supplies the parent control that ChangeShowMode needs. The
 * scripted event covers the opposite direction: a reported answer is recorded, then passed to
 * StoreAnswerOfAction if an answer set is attached. Its yes/no replies come from queues with a
 * fallback.
 */
#include "model/contracts/paper_show_intf.h"

#include "base/strings.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"

namespace qx {

namespace {
// The noreturn attribute lets the stubs that return a value end without a return statement. The
// operation name completes the text, for example "Abstract error: TPaperShowBase.NextQuest".
[[noreturn]] void abstractError(const char* op) {
    throw EAbstractError(std::string("Abstract error: TPaperShowBase.") + op);
}
}  // namespace

// ---- TPaperShowBase ----

ILogServicePtr TPaperShowBase::Get_LogService() { abstractError("Get_LogService"); }
// An override has to replace its stub and not call it, because the stub throws whatever the
// arguments are.
void TPaperShowBase::Set_LogService(ILogServicePtr) { abstractError("Set_LogService"); }
void TPaperShowBase::SetParams(TPaper*, TPaperAnswer*, IPaperEventPtr, TQXConfig*, TStuExamInfo*) {
    abstractError("SetParams");
}
void TPaperShowBase::SetEncryptFactory(std::shared_ptr<IEncryptFactory>) {
    abstractError("SetEncryptFactory");
}
void TPaperShowBase::ShowPaper(TWinControl*, int, const std::string&, const std::string&) {
    abstractError("ShowPaper");
}
void TPaperShowBase::ChangeShowMode(int) { abstractError("ChangeShowMode"); }
void TPaperShowBase::GoToBookmark(int) { abstractError("GoToBookmark"); }
void TPaperShowBase::GoToQuest(const std::string&) { abstractError("GoToQuest"); }
void TPaperShowBase::GetQuestionChangeTag(std::shared_ptr<bool>&) { abstractError("GetQuestionChangeTag"); }
void TPaperShowBase::RefreshCurQuest() { abstractError("RefreshCurQuest"); }
void TPaperShowBase::NextQuest() { abstractError("NextQuest"); }
void TPaperShowBase::PrioQuest() { abstractError("PrioQuest"); }
int TPaperShowBase::GetCurQuestOrderID() { abstractError("GetCurQuestOrderID"); }
void TPaperShowBase::Set_SubQuestionIndex(int) { abstractError("Set_SubQuestionIndex"); }
void TPaperShowBase::GoToNextQuestion(void*) { abstractError("GoToNextQuestion"); }
void TPaperShowBase::GoToPrioQuestion(void*) { abstractError("GoToPrioQuestion"); }
TQuestion* TPaperShowBase::fnGetCurrentQuestion() { abstractError("fnGetCurrentQuestion"); }
bool TPaperShowBase::CanSwitchQuestion() { abstractError("CanSwitchQuestion"); }
int TPaperShowBase::CanAutoHandPaper() { abstractError("CanAutoHandPaper"); }
void TPaperShowBase::SetExamPause(bool) { abstractError("SetExamPause"); }
bool TPaperShowBase::ExamRollback(const std::string&, const std::string&, int, int) {
    abstractError("ExamRollback");
}
void TPaperShowBase::DoOnMinProcess() { abstractError("DoOnMinProcess"); }
void TPaperShowBase::DoSaveAns() { abstractError("DoSaveAns"); }
void TPaperShowBase::ChangeConnState(int) { abstractError("ChangeConnState"); }
void TPaperShowBase::SaveNullAns() { abstractError("SaveNullAns"); }
std::string TPaperShowBase::SetExtData(const std::string&) { abstractError("SetExtData"); }

// ---- the answer rule ----

bool QuestionAnswerFinished(int questionType, const std::string& answer) {
    // For kinds 4 and 10, "$$" reduces to nothing and is unfinished, while "$a$" leaves "a" and is
    // finished. For another kind "$" alone already counts as an answer. Spaces are not trimmed, so
    // they count as content.
    if (questionType == 4 || questionType == 10) return !ReplaceAll(answer, "$", "").empty();
    return !answer.empty();
}

// Yields just two values: "TRUE" becomes "True", while "1", "false" and an empty text all become
// empty.
std::string MarkFinishAnswer(const std::string& answer) {
    return LowerCase(answer) == "true" ? std::string("True") : std::string();
}

bool StoreAnswerOfAction(TPaperAnswer* answers, const std::string& QuestionKey, uint8_t cmdtype,
                         const std::string& answer) {
    // Filtering before the lookup means actions such as CmdType_Mark never touch an answer, even
    // when the key exists.
    if (cmdtype != CmdType_Result && cmdtype != CmdType_MarkFinish) return false;
    // A null answer set is handled like an unknown key: the result is false.
    TQuestionAnswer* a = answers ? answers->FindAnswer(QuestionKey) : nullptr;
    if (!a) return false;
    // Must precede the QFinish step, which judges the stored text and not the raw argument. With
    // CmdType_MarkFinish and "false", the raw text is not empty but the stored one is, so the
    // question becomes unfinished.
    a->StuAnswer = cmdtype == CmdType_MarkFinish ? MarkFinishAnswer(answer) : answer;
    // An answer with no question attached is still stored and still gives true; just the flag is
    // skipped.
    if (a->Question) a->Question->QFinish = QuestionAnswerFinished(a->Question->QuestionType, a->StuAnswer);
    return true;
}

// ---- TRecordingPaperShow ----

ILogServicePtr TRecordingPaperShow::Get_LogService() {
    // Reads leave a trace too, so the inherited Log() also adds this entry.
    calls.push_back("Get_LogService");
    return log;
}

void TRecordingPaperShow::Set_LogService(ILogServicePtr Value) {
    calls.push_back("Set_LogService");
    log = std::move(Value);
}

void TRecordingPaperShow::SetParams(TPaper* paperInfo, TPaperAnswer* answerInfo, IPaperEventPtr event,
                                    TQXConfig* cfg, TStuExamInfo* StuExamInfo) {
    calls.push_back("SetParams");
    paper = paperInfo;
    answers = answerInfo;
    paperEvent = std::move(event);
    config = cfg;
    stuExamInfo = StuExamInfo;
    // After new parameters ChangeShowMode throws until ShowPaper supplies a parent again. The mode
    // field keeps its earlier value.
    m_ParentControl = nullptr;
}

void TRecordingPaperShow::SetEncryptFactory(std::shared_ptr<IEncryptFactory> EncryptFactory) {
    calls.push_back("SetEncryptFactory");
    encryptFactory = std::move(EncryptFactory);
}

void TRecordingPaperShow::ShowPaper(TWinControl* parentControl, int aMode, const std::string& ACalculatorType,
                                    const std::string& AAnzControlWay) {
    // Recorded before the check, so a rejected call also appears in calls. The parent control is
    // not part of the text.
    calls.push_back("ShowPaper(" + std::to_string(aMode) + "," + ACalculatorType + "," + AAnzControlWay +
                    ")");
    // A null parent, answer set or examinee info is accepted here. The throw comes before both
    // assignments, so a failed call leaves parent and mode as they were.
    if (!paper || !config || !paperEvent || aMode < 0 || aMode > 2)
        throw EPaperShowError(Msg_ShowPaperParams);
    m_ParentControl = parentControl;
    mode = aMode;
}

void TRecordingPaperShow::ChangeShowMode(int newMode) {
    calls.push_back("ChangeShowMode(" + std::to_string(newMode) + ")");
    // Accepts modes 0 to 2, as ShowPaper does, but also requires a parent. On failure mode is
    // unchanged.
    if (!paper || !config || !paperEvent || !m_ParentControl || newMode < 0 || newMode >= 3)
        throw EPaperShowError(Msg_ChangeShowModeParams);
    mode = newMode;
}

void TRecordingPaperShow::GoToBookmark(int questionType) {
    calls.push_back("GoToBookmark(" + std::to_string(questionType) + ")");
}

void TRecordingPaperShow::GoToQuest(const std::string& QuestID) {
    // Navigation is only recorded: currentQuestion and curQuestOrderID stay as the test set them.
    calls.push_back("GoToQuest(" + QuestID + ")");
}

void TRecordingPaperShow::GetQuestionChangeTag(std::shared_ptr<bool>& AChanging) {
    calls.push_back("GetQuestionChangeTag");
    // Hands out the same flag object, so a later change to *changing is seen by callers that
    // already hold it.
    AChanging = changing;
}

void TRecordingPaperShow::RefreshCurQuest() { calls.push_back("RefreshCurQuest"); }
void TRecordingPaperShow::NextQuest() { calls.push_back("NextQuest"); }
void TRecordingPaperShow::PrioQuest() { calls.push_back("PrioQuest"); }

int TRecordingPaperShow::GetCurQuestOrderID() {
    calls.push_back("GetCurQuestOrderID");
    return curQuestOrderID;
}

void TRecordingPaperShow::Set_SubQuestionIndex(int value) {
    calls.push_back("Set_SubQuestionIndex(" + std::to_string(value) + ")");
    subQuestionIndex = value;
}

// The sender is dropped from the record, so calls from different senders look identical.
void TRecordingPaperShow::GoToNextQuestion(void*) { calls.push_back("GoToNextQuestion"); }
void TRecordingPaperShow::GoToPrioQuestion(void*) { calls.push_back("GoToPrioQuestion"); }

TQuestion* TRecordingPaperShow::fnGetCurrentQuestion() {
    calls.push_back("fnGetCurrentQuestion");
    return currentQuestion;
}

bool TRecordingPaperShow::CanSwitchQuestion() {
    calls.push_back("CanSwitchQuestion");
    return canSwitch;
}

int TRecordingPaperShow::CanAutoHandPaper() {
    calls.push_back("CanAutoHandPaper");
    return canAutoHandPaper;
}

void TRecordingPaperShow::SetExamPause(bool bPause) {
    calls.push_back(std::string("SetExamPause(") + (bPause ? "1" : "0") + ")");
    paused = bPause;
}

bool TRecordingPaperShow::ExamRollback(const std::string& sRollbackQuestID,
                                       const std::string& sRollbackQuestType, int iRollbackTime,
                                       int iActualAddTime) {
    // With "Q1", "4", 60 and 30 the entry is "ExamRollback(Q1,4,60,30)": rollback seconds before
    // added seconds.
    calls.push_back("ExamRollback(" + sRollbackQuestID + "," + sRollbackQuestType + "," +
                    std::to_string(iRollbackTime) + "," + std::to_string(iActualAddTime) + ")");
    return rollbackResult;
}

void TRecordingPaperShow::DoOnMinProcess() { calls.push_back("DoOnMinProcess"); }
void TRecordingPaperShow::DoSaveAns() { calls.push_back("DoSaveAns"); }

void TRecordingPaperShow::ChangeConnState(int iState) {
    calls.push_back("ChangeConnState(" + std::to_string(iState) + ")");
}

void TRecordingPaperShow::SaveNullAns() { calls.push_back("SaveNullAns"); }

std::string TRecordingPaperShow::SetExtData(const std::string& jsData) {
    calls.push_back("SetExtData(" + jsData + ")");
    std::string result = extDataResult;
    // The match is exact, so "free" leaves mode alone. The reply is extDataResult in either case.
    if (jsData == "Free") mode = -1;
    return result;
}

// ---- TScriptedPaperEvent ----

void TScriptedPaperEvent::record(std::string op, std::string key, int cmdtype, std::string value) {
    // The values fill Call by position, so their order must match its fields. A cmdtype of -1
    // means that the operation has none.
    calls.push_back({std::move(op), std::move(key), cmdtype, std::move(value)});
}

void TScriptedPaperEvent::AloneHand() { record("AloneHand"); }

void TScriptedPaperEvent::OnDoCurrentQuestion(const std::string& QuestionKey, uint8_t cmdtype,
                                              const std::string& answer) {
    // Keeps the raw text even when storing changes or refuses it: a CmdType_MarkFinish with "TRUE"
    // is recorded as "TRUE" but stored as "True".
    record("OnDoCurrentQuestion", QuestionKey, cmdtype, answer);
    if (answers) StoreAnswerOfAction(answers, QuestionKey, cmdtype, answer);
}

void TScriptedPaperEvent::OnDoSetImageBackColor() { record("OnDoSetImageBackColor"); }

void TScriptedPaperEvent::OnDoSetGroupListVisible() {
    record("OnDoSetGroupListVisible");
    groupListHidden = !groupListHidden;
}

bool TScriptedPaperEvent::fnGetGroupListVisible() {
    record("fnGetGroupListVisible");
    return groupListHidden;
}

TStringDictionary TScriptedPaperEvent::fnGetSaveAnswerParams() {
    record("fnGetSaveAnswerParams");
    // Returns a copy, so edits by the caller do not reach the field.
    return saveAnswerParams;
}

void TScriptedPaperEvent::fnGetGroupID(std::string& gid, std::string& GLeftTime,
                                       std::string& GroSampleLeftTimes, std::string& AMarkStr,
                                       std::string& AllAnswer, std::string& CurGrpId, std::string& LocalIp,
                                       std::string& WholeLeft, std::string& GLock) {
    record("fnGetGroupID");
    // All nine outputs are overwritten; unless the test sets them, CurGrpId is "-1" and the others
    // are empty.
    gid = groupState.gid;
    GLeftTime = groupState.GLeftTime;
    GroSampleLeftTimes = groupState.GroSampleLeftTimes;
    AMarkStr = groupState.AMarkStr;
    AllAnswer = groupState.AllAnswer;
    CurGrpId = groupState.CurGrpId;
    LocalIp = groupState.LocalIp;
    WholeLeft = groupState.WholeLeft;
    GLock = groupState.GLock;
}

void TScriptedPaperEvent::fnGetValidateCode(const std::string& Source, std::string& ValidateCode) {
    // The explicit empty key and -1 are there so that Source lands in the value field.
    record("fnGetValidateCode", "", -1, Source);
    ValidateCode = validateCode;
}

void TScriptedPaperEvent::fnGetFileValidateCode(uint8_t validateType, const std::string& source,
                                                std::string& result, int& ErrCode) {
    // The validate type is kept in the cmdtype field of the record.
    record("fnGetFileValidateCode", "", validateType, source);
    // Text and error code are independent fields, so a test can combine any pair.
    result = fileValidateCode;
    ErrCode = fileValidateErrCode;
}

TStringDictionary* TScriptedPaperEvent::fnGetAnsValidateCodeDic() {
    record("fnGetAnsValidateCodeDic");
    // Points at the live member: the caller's writes show up in the field, and the pointer is
    // valid only as long as this object.
    return &ansValidateCodes;
}

void TScriptedPaperEvent::pdfnGetAllAuthCode(bool& IsDd, TStringDictionary*& Dic) {
    record("pdfnGetAllAuthCode");
    IsDd = isDd;
    Dic = &authCodes;
}

void TScriptedPaperEvent::pdShowC() { record("pdShowC"); }
void TScriptedPaperEvent::pdSetExpandGP() { record("pdSetExpandGP"); }

namespace {
// Takes the queue by reference because each reply is used up. With {true} queued and a fallback of
// false, successive calls give true, false, false.
bool nextAnswer(std::deque<bool>& queue, bool fallback) {
    if (queue.empty()) return fallback;
    bool a = queue.front();
    queue.pop_front();
    return a;
}
}  // namespace

bool TScriptedPaperEvent::CanGotoQuest(TQuestion* quest) {
    // A null question is recorded with an empty key and still consumes a queued reply.
    record("CanGotoQuest", quest ? quest->QuestionKey() : std::string());
    return nextAnswer(canGotoAnswers, canGotoDefault);
}

bool TScriptedPaperEvent::AskLockGroup(TQuestion* newQuest, bool bCheckLock) {
    // The bCheckLock flag is recorded as "1" or "0" but has no influence on the reply.
    record("AskLockGroup", newQuest ? newQuest->QuestionKey() : std::string(), -1, bCheckLock ? "1" : "0");
    return nextAnswer(askLockAnswers, askLockDefault);
}

}  // namespace qx

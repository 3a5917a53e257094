/*
 * Gives the question-view base its neutral answers, implements the test doubles for a view, a
 * program starter and the audio facade, and writes a Base64 worked example to a file. The
 * recording doubles append a text to calls for each action or setter, and keep arguments in that
 * text or in public fields, so a test can check both order and values. The audio double takes its
 * outcome from failReason and owns the engine it hands out.
 */
#include "model/contracts/neighbour_intf.h"

#include <cstdio>
#include <stdexcept>

#include "base/base64.h"
#include "base/durable_file.h"
#include "model/exam/question.h"
#include "model/helpers/view_helpers.h"

namespace qx {

// ---- TQuestShowBase: safe answers for what a view kind does not support ----

void TQuestShowBase::GetQuestionChangeTag(std::shared_ptr<bool>& AChanging) { AChanging = m_Changing; }
int TQuestShowBase::GetCurQuestOrderID() { return 0; }
// Nothing in the base assigns this pointer, so it stays null until a derived view sets it.
TQuestion* TQuestShowBase::fnGetCurrentQuestion() { return m_currentquestion; }
// Depends on IsAutoSwitching alone; the pause flag kept by SetExamPause does not stop a switch
// here.
bool TQuestShowBase::CanSwitchQuestion() { return !IsAutoSwitching; }
int TQuestShowBase::CanAutoHandPaper() { return 3; }
void TQuestShowBase::SetExamPause(bool bPause) { qx_bPause = bPause; }
bool TQuestShowBase::ExamRollback(const std::string&, const std::string&, int, int) { return false; }
void TQuestShowBase::DoOnMinProcess() {}
void TQuestShowBase::ChangeConnState(int) {}
void TQuestShowBase::SaveNullAns() {}
std::string TQuestShowBase::SetExtData(const std::string&) { return {}; }

// ---- TRecordingQuestShow ----

void TRecordingQuestShow::ShowPaper(TPaper* paperInfo, TPaperAnswer* answerInfo, TQXConfig* QXConfig,
                                    IPaperEventPtr event) {
    calls.push_back("ShowPaper");
    paper = paperInfo;
    answers = answerInfo;
    config = QXConfig;
    // The parameter came by value, so the move hands its share of the event interface to the
    // field. The three raw pointers above carry no ownership, and a test must keep their objects
    // alive while it uses them.
    paperEvent = std::move(event);
}

void TRecordingQuestShow::GoToBookmark(int questionType) {
    calls.push_back("GoToBookmark(" + std::to_string(questionType) + ")");
}

void TRecordingQuestShow::GoToQuest(const std::string& QuestID) {
    // The sub-question index is set before the call and is not a parameter, so it is added to the
    // record: ID "Q7" with index 2 gives "GoToQuest(Q7,2)".
    calls.push_back("GoToQuest(" + QuestID + "," + std::to_string(m_subquestindex) + ")");
}

void TRecordingQuestShow::RefreshCurQuest() { calls.push_back("RefreshCurQuest"); }
void TRecordingQuestShow::NextQuest() { calls.push_back("NextQuest"); }
void TRecordingQuestShow::PrioQuest() { calls.push_back("PrioQuest"); }
void TRecordingQuestShow::GoToNextQuestion(void*) { calls.push_back("GoToNextQuestion"); }
void TRecordingQuestShow::GoToPrioQuestion(void*) { calls.push_back("GoToPrioQuestion"); }

void TRecordingQuestShow::SaveAnsFileFirst(bool bSave, const std::string& sLogList) {
    calls.push_back(std::string("SaveAnsFileFirst(") + (bSave ? "1" : "0") + "," + sLogList + ")");
}

void TRecordingQuestShow::SaveAnsFileExt(TQuestion* quest) {
    // A null question is recorded as "SaveAnsFileExt()", the same text as a question with an empty
    // ID.
    calls.push_back("SaveAnsFileExt(" + (quest ? quest->QuestionID : std::string()) + ")");
}

void TRecordingQuestShow::DoSaveAns() { calls.push_back("DoSaveAns"); }

// ---- TRecordingStartApp ----

void TRecordingStartApp::SetWorkDir(const std::string& AppDir, const std::string& StuDir,
                                    const std::string& stuRoot) {
    calls.push_back("SetWorkDir");
    appDir = AppDir;
    stuDir = StuDir;
    // The parameter is called stuRoot here, unlike in the declaration, because a parameter named
    // stuRootPath would hide the field and the assignment would not reach it.
    stuRootPath = stuRoot;
}

bool TRecordingStartApp::StartApp(TOperationQuestion* quest, TStuExamInfo*) {
    // The examinee information is left out of the record, and a null question gives "StartApp()".
    calls.push_back("StartApp(" + (quest ? quest->QuestionID : std::string()) + ")");
    return startResult;
}

void TRecordingStartApp::Set_Log(ILogServicePtr value) {
    calls.push_back("Set_Log");
    log = std::move(value);
}

// Reading leaves no entry in calls, here and in the two other getters below, so a test's expected
// sequence holds only setters and actions.
std::shared_ptr<IBAL> TRecordingStartApp::Get_Bal() { return bal; }

void TRecordingStartApp::Set_Bal(std::shared_ptr<IBAL> value) {
    calls.push_back("Set_Bal");
    bal = std::move(value);
}

TQXConfig* TRecordingStartApp::Get_QXConfig() { return config; }

void TRecordingStartApp::Set_QXConfig(TQXConfig* value) {
    calls.push_back("Set_QXConfig");
    config = value;
}

TDB_TableInfo* TRecordingStartApp::Get_DB_TableInfo() { return tableInfo; }

void TRecordingStartApp::Set_DB_TableInfo(TDB_TableInfo* value) {
    calls.push_back("Set_DB_TableInfo");
    tableInfo = value;
}

void TRecordingStartApp::Set_Encrypt(std::shared_ptr<IEncryptFactory> value) {
    calls.push_back("Set_Encrypt");
    encrypt = std::move(value);
}

// Only the call is recorded; the value itself is not kept.
void TRecordingStartApp::Set_TK_DATA_Info(const TTKData&) { calls.push_back("Set_TK_DATA_Info"); }

void TRecordingStartApp::ExitApp() { calls.push_back("ExitApp"); }

// ---- QS_SaveToFile ----

bool QS_SaveToFile(const std::string& squestiongroupsampledesc, const std::string& sFile,
                   const ILogServicePtr& log) {
    std::string error;
    // A decoding failure, a failed write and an exception all leave their reason in error and meet
    // at the removal and the log line below; only a completed write returns from inside the block.
    try {
        std::string bytes;
        // Decoding finishes in memory before the file is touched, so a text that cannot be decoded
        // never reaches the writer.
        if (!base64Decode(squestiongroupsampledesc, bytes, Base64Input::SkipOthers))
            error = "Base64 text ends in the middle of a byte";
        else if (WriteFileDurable(sFile, bytes, &error)) return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    // An older file of the same name must not pass for this example.
    std::remove(sFile.c_str());
    WriteLog(log, lt_Error, "QS_SaveToFile QXDEBUG: ", "保存例题失败：" + error);
    return false;
}

// ---- TFakeKYExam ----

bool TFakeKYExam::Init(bool bLog) {
    // Recorded ahead of every check, so repeated and failing calls count as well: Init(true)
    // followed by Init(false) leaves two entries.
    initCalls.push_back(bLog);
    // Comes before the look at failReason: once initialised, the facade keeps answering true even
    // if a test sets failReason later, and the engine keeps the debugLog value of the first
    // success.
    if (initialised) return true;
    // A failure leaves initialised false and creates no engine, so emptying failReason lets the
    // next call succeed. That success does not clear lastError.
    if (!failReason.empty()) {
        lastError = "音频模块初始化失败：" + failReason;
        return false;
    }
    // An engine that a test has already placed in the public field is kept, and just its debugLog
    // is set.
    if (!engine) engine = std::make_unique<TFakeAudioEngine>();
    engine->debugLog = bLog;
    initialised = true;
    return true;
}

}  // namespace qx

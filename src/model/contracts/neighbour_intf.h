#pragma once
// What the model and the services above it use of the question views, the starter of outside
// programs, the interpretation audio facade and the calculator window. Those live in the GUI
// layers and implement these declarations; the fakes here stand in for them in tests.
//
// Left out on purpose: the views' per-kind answer savers that take an answer widget (only the
// Qt layer can call them); what a view needs of its window (parent, placing, owner).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/contracts/builder_interfaces.h"
#include "model/contracts/paper_show_intf.h"
#include "model/services/log_service.h"

namespace qx {

class TPaper;
class TPaperAnswer;
class TQuestion;
class TQXConfig;

// ---- question views ----

// The base every question view derives from, as the paper show drives it. Operations that a view
// kind may not support have answers that are safe whatever the caller does next: no current
// question, no rollback, nothing pending before hand-in, a change flag that is never set.
class TQuestShowBase {
public:
    TQuestShowBase() = default;
    virtual ~TQuestShowBase() = default;
    TQuestShowBase(const TQuestShowBase&) = delete;
    TQuestShowBase& operator=(const TQuestShowBase&) = delete;

    // Takes the paper, its answers, the configuration and the session's event interface, builds
    // the display and shows the first question.
    virtual void ShowPaper(TPaper* paperInfo, TPaperAnswer* answerInfo, TQXConfig* QXConfig,
                           IPaperEventPtr paperEvent) = 0;
    // The first question of the part whose group ID is the number.
    virtual void GoToBookmark(int questionType) = 0;
    // The question with this ID; m_subquestindex is set before.
    virtual void GoToQuest(const std::string& QuestID) = 0;
    virtual void RefreshCurQuest() = 0;
    virtual void NextQuest() = 0;
    virtual void PrioQuest() = 0;
    // The previous and next buttons of the main window.
    virtual void GoToNextQuestion(void* sender) = 0;
    virtual void GoToPrioQuestion(void* sender) = 0;
    // State snapshot record of the current question.
    virtual void SaveAnsFileFirst(bool bSave, const std::string& sLogList) = 0;
    // Empty-answer record of the given question.
    virtual void SaveAnsFileExt(TQuestion* quest) = 0;
    // Saves the current answer now.
    virtual void DoSaveAns() = 0;

    // The view's change-of-question flag, shared with the caller.
    virtual void GetQuestionChangeTag(std::shared_ptr<bool>& AChanging);
    // 1-based position of the current question; 0 here.
    virtual int GetCurQuestOrderID();
    virtual TQuestion* fnGetCurrentQuestion();
    // False while an automatic move runs.
    virtual bool CanSwitchQuestion();
    // 3: nothing pending before hand-in.
    virtual int CanAutoHandPaper();
    virtual void SetExamPause(bool bPause);
    // False: not rolled back.
    virtual bool ExamRollback(const std::string& sRollbackQuestID, const std::string& sRollbackQuestType,
                              int iRollbackTime, int iActualAddTime);
    virtual void DoOnMinProcess();
    virtual void ChangeConnState(int iState);
    virtual void SaveNullAns();
    // Empty answer.
    virtual std::string SetExtData(const std::string& jsData);

    std::string AnzControlWay;   // the package's answer-control way
    std::string CalculatorType;  // "0": no calculator button
    int m_subquestindex = 0;
    bool qx_bPause = false;
    bool IsAutoSwitching = false;

protected:
    TQuestion* m_currentquestion = nullptr;  // not owned
    std::shared_ptr<bool> m_Changing = std::make_shared<bool>(false);
};

// For tests: records the calls of the operations every view must have; the rest keep the base's
// answers unless set here.
class TRecordingQuestShow : public TQuestShowBase {
public:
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

    void SetCurrentQuestion(TQuestion* quest) { m_currentquestion = quest; }
    void SetChanging(bool value) { *m_Changing = value; }

    std::vector<std::string> calls;
    TPaper* paper = nullptr;
    TPaperAnswer* answers = nullptr;
    TQXConfig* config = nullptr;
    IPaperEventPtr paperEvent;
};

// ---- outside-program starter ----

// For tests: records every call; StartApp answers startResult.
class TRecordingStartApp : public TStartAppBase {
public:
    void SetWorkDir(const std::string& AppDir, const std::string& StuDir,
                    const std::string& stuRootPath) override;
    bool StartApp(TOperationQuestion* quest, TStuExamInfo* stuinfo) override;
    void Set_Log(ILogServicePtr value) override;
    std::shared_ptr<IBAL> Get_Bal() override;
    void Set_Bal(std::shared_ptr<IBAL> value) override;
    TQXConfig* Get_QXConfig() override;
    void Set_QXConfig(TQXConfig* value) override;
    TDB_TableInfo* Get_DB_TableInfo() override;
    void Set_DB_TableInfo(TDB_TableInfo* value) override;
    void Set_Encrypt(std::shared_ptr<IEncryptFactory> value) override;
    void Set_TK_DATA_Info(const TTKData& value) override;
    void ExitApp() override;

    std::vector<std::string> calls;
    std::string appDir, stuDir, stuRootPath;
    bool startResult = true;
    ILogServicePtr log;
    std::shared_ptr<IBAL> bal;
    TQXConfig* config = nullptr;
    TDB_TableInfo* tableInfo = nullptr;
    std::shared_ptr<IEncryptFactory> encrypt;
};

// ---- worked example ----

// Decodes the Base64 text (MIME alphabet; any other character, such as a line break or a blank,
// is skipped; "=" ends it) into the file sFile, replacing it. On failure logs
// "保存例题失败：" + the reason as an Error line on log (the question views' log) and leaves no file.
bool QS_SaveToFile(const std::string& squestiongroupsampledesc, const std::string& sFile,
                   const ILogServicePtr& log);

// ---- interpretation audio facade ----

// The audio engine behind the facade.
class IAudioEngine {
public:
    virtual ~IAudioEngine() = default;
    // The engine's log service; empty when none is set.
    virtual ILogServicePtr GetLog() = 0;
    virtual void SetLog(ILogServicePtr log) = 0;
};

// The facade over the audio engine for the interpretation exam.
class IKYExam {
public:
    virtual ~IKYExam() = default;
    // The first successful call creates the engine and sets its debug logging from bLog; later
    // calls answer True at once. False with the reason in sLastErrorMsg.
    virtual bool Init(bool bLog) = 0;
    virtual std::string sLastErrorMsg() = 0;
    // The engine; none until Init succeeded. Owned by the facade.
    virtual IAudioEngine* BASSFORM() = 0;
};

using IKYExamPtr = std::shared_ptr<IKYExam>;
using TKYExamFactory = std::function<IKYExamPtr()>;

// The one facade, empty until the service locator creates it. Main thread only.
inline IKYExamPtr qx_KYExam;
// How the service locator makes the facade; the interpretation layer installs it at start-up.
inline TKYExamFactory g_KYExamFactory;

class TFakeAudioEngine : public IAudioEngine {
public:
    ILogServicePtr GetLog() override { return log; }
    void SetLog(ILogServicePtr value) override {
        ++setLogCalls;
        log = std::move(value);
    }
    ILogServicePtr log;
    bool debugLog = false;
    int setLogCalls = 0;
};

// Init fails while failReason is not empty (with "音频模块初始化失败：" + failReason).
class TFakeKYExam : public IKYExam {
public:
    bool Init(bool bLog) override;
    std::string sLastErrorMsg() override { return lastError; }
    IAudioEngine* BASSFORM() override { return engine.get(); }

    std::string failReason;
    std::vector<bool> initCalls;
    std::string lastError;
    std::unique_ptr<TFakeAudioEngine> engine;
    bool initialised = false;
};

// ---- calculator window ----

// The calculator with the examinee's notepad.
class ICalculatorWindow {
public:
    virtual ~ICalculatorWindow() = default;
    virtual void SetNoteLines(const std::vector<std::string>& lines) = 0;
    virtual std::vector<std::string> GetNoteLines() = 0;
    // Called when the window closes (the session saves the notepad then).
    virtual void SetOnClose(std::function<void()> onClose) = 0;
    // Shows it, not modal, on top of other windows.
    virtual void ShowOnTop() = 0;
    virtual void Close() = 0;
};

using TCalculatorFactory = std::function<std::unique_ptr<ICalculatorWindow>()>;

class TFakeCalculatorWindow : public ICalculatorWindow {
public:
    void SetNoteLines(const std::vector<std::string>& lines) override { noteLines = lines; }
    std::vector<std::string> GetNoteLines() override { return noteLines; }
    void SetOnClose(std::function<void()> handler) override { onClose = std::move(handler); }
    void ShowOnTop() override { shown = true; }
    // As the examinee closing it.
    void Close() override {
        shown = false;
        if (onClose) onClose();
    }

    std::vector<std::string> noteLines;
    std::function<void()> onClose;
    bool shown = false;
};

}  // namespace qx

#pragma once
// What the main exam window shows and where its clicks go. The session controller stands behind
// this interface (through a small adapter); the window holds no exam state of its own, reads
// everything here and forwards every action. When the controller's state changes it tells the
// window through IMainFormObserver, which the window implements.
#include "appcore/invigilator_push.h"
#include "session/mainwin/main_form_rules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// One tile of the answer board: a question, or a sub-question of a composite question.
struct TMainFormQuestion {
    int flowId = 0;          // the board number (flow number); the key of every move
    std::string questionId;  // the question's id (the sub-question's for a sub-question)
    int kind = 0;            // question kind code 1-10
    int smallNum = 0;        // 1-based position inside a composite question, 0 otherwise
    bool answered = false;
    bool marked = false;
    bool obligatory = true;  // IsMustLearn "B": the obligatory list of the paper check
};

// The answered and marked states of one tile, as they are now (mfcTiles).
struct TMainFormTileState {
    int flowId = 0;
    bool answered = false;
    bool marked = false;
};

// One part (question group) of the paper, in paper order.
struct TMainFormPart {
    std::string id;
    std::string title;           // "" when the part has none
    std::string descriptionRtf;  // the part description
    bool descriptionVisible = true;
    int timeLimitMinutes = 0;  // for the summary grid
    bool locked = false;
    bool hasTimeLimit = false;                 // ExamTimeMax above 0: the part clock's labels show
    int sampleTime = -1;                       // worked-example reading time, seconds; below 0: none
    std::string sampleBase64Zip;               // the worked example: Base64 of a zip holding the page
    std::vector<TMainFormQuestion> questions;  // tiles in order
};

// The header of the window.
struct TMainFormHeader {
    std::string examineeName, examineeNumber;
    std::string projectTitle;  // exam project (shrunk to fit)
    std::string moduleName;
    std::string seat;   // "" shows "未设置"
    std::string photo;  // picture file bytes; "" for the placeholder
    std::string appTitle;
    std::string deviceId;
    std::string examLengthText;  // e.g. "90分钟"
    // The examinee card.
    std::string permitCardId, sex, certificateName, certificateNo;
};

// Clock texts, all "hh:nn:ss".
struct TMainFormTimes {
    std::string leftTime = "00:00:00";
    std::string leftTime2;  // subject left time; shown when showLeftTime2
    bool showLeftTime2 = false;
    std::string partLeftTime = "00:00:00";
    bool partLeftRed = false;  // five minutes or less left in the part
    std::string finishInfo;    // "总共n题，已做n题，还剩n题"
};

// The start path and its buttons.
enum class TMainProductClass { ExamRoom, EPaperPractice, EPaperPreview, EPaperOther };

struct TMainFormFlags {
    TMainProductClass product = TMainProductClass::EPaperPractice;
    std::string paperShowWay = "single";    // configuration: "ab", "whole", "single" (lower case)
    std::string packageShowWay = "Single";  // question-bank package: "Whole" or "Single"
    bool partTimeLimited = false;           // g_GpTimeLimited: the part clock shows
    bool rightToLeft = false;               // qx_bArab
    bool selectPaper = false;               // qx_bSelectPaper: "选择试卷" shows
    bool debugTools = false;                // debug buttons: only with the debug setting
    bool rulesAvailable = false;            // the rules button works (not e-paper, or e-paper mode 3)
    bool handInEnabled = true;              // btnHandPaper
    bool saveEnabled = true;                // btnSave: false while a save runs
    bool topPanelVisible = true;       // pnlTop: gone once the hand-in view shows, back for a next subject
    bool interpretationPaper = false;  // the board column and the description pane stay hidden
};

// The description of the current question's type.
struct TMainFormTypeDesc {
    bool visible = false;
    std::string typeId;  // changes when another type's description is due
    std::string rtf;
};

// The operation hint window's content for one question.
struct TMainFormHint {
    bool found = false;
    std::string descriptionRtf;  // the question text with the examinee-folder words filled in
    int kind = 0;
};

class IMainFormObserver;

class IMainFormModel {
public:
    virtual ~IMainFormModel() = default;

    // ---- read ----
    virtual TMainFormHeader Header() const = 0;
    virtual TMainFormTimes Times() const = 0;
    virtual TMainFormFlags Flags() const = 0;
    virtual std::vector<TMainFormPart> Parts() const = 0;
    // The parts without their questions: what a move redraws besides the selection.
    virtual std::vector<TMainFormPart> PartHeads() const {
        std::vector<TMainFormPart> parts = Parts();
        for (TMainFormPart& p : parts) p.questions.clear();
        return parts;
    }
    // The tiles whose answered or marked state changed since the last call (mfcTiles), with their
    // present states.
    virtual std::vector<TMainFormTileState> TakeChangedTiles() { return {}; }
    virtual int CurrentFlowId() const = 0;     // -1: none
    virtual int CurrentPartIndex() const = 0;  // -1: none (the parts page)
    // The part the parts page offers next (m_QuestionGroupIndex); -1: none.
    virtual int NextPartIndex() const = 0;
    virtual TMainFormTypeDesc QuestionTypeDesc() const = 0;
    // Questions in the paper's order for the lists and the paper check.
    virtual std::vector<mainwin::TListQuestion> ListQuestions() const = 0;
    // Question count and the current question's order number (1-based) for previous/next.
    virtual int QuestionCount() const = 0;
    virtual int CurrentOrderId() const = 0;
    // Every part is done (CheckIfAllGroupLocked with the current one).
    virtual bool AllPartsDone() const = 0;
    // Operation hint: the question, the current operation question id ("0": none), the folder.
    virtual TMainFormHint HintQuestion(const std::string& questionId) const = 0;
    virtual std::string CurOpeQuestID() const = 0;
    virtual mainwin::TExamineeFolder ExamineeFolder() const = 0;
    virtual int LeftSeconds() const = 0;
    // A private folder of this session (mode 0700, under the data folder, made on first use) into
    // which the worked example is unpacked; "" when none can be made (no example is shown).
    virtual std::string SessionFolder() = 0;

    // ---- forward ----
    // Go to the question of this flow number (a tile); false when the move was refused.
    virtual bool GotoFlow(int flowId) = 0;
    // Go to a question by its id (question list, paper check).
    virtual void GotoQuestion(const std::string& questionId) = 0;
    // Enter a part through its first question (summary grid, end of a worked example); true
    // when the part was entered.
    virtual bool EnterPart(int partIndex) = 0;
    // The window showed a part's worked example (SampleShowed of the part).
    virtual void SampleShown(int partIndex) = 0;
    virtual void HandIn() = 0;      // hand-in button: save, type 2, HandPaper
    virtual void EndPreview() = 0;  // asks and quits, or returns
    virtual void SelectPaper() = 0;
    virtual void Save() = 0;
    virtual void PrevQuestion() = 0;
    virtual void NextQuestion() = 0;
    virtual void CheckPaper() = 0;  // the controller opens the paper check
    virtual void OperationHint() = 0;
    virtual void ShowRules() = 0;
    virtual void ShowStuInfo() = 0;  // the examinee card
    virtual void KeyDown(int key, int ctrl) = 0;
    virtual void CloseRequested() = 0;  // refused by the window; told for the log
    // Invigilator and link messages (1124-1130, 2125, 2127) the controller handles; push: the
    // values of the push the message stands for (nullptr for the others).
    virtual void Message(int msg, int64_t wParam, int64_t lParam, const TInvigilatorPush* push = nullptr) = 0;
    // Set-up: first subject and next subject (the controller's Init/Init2 with their arithmetic).
    virtual void Init() = 0;
    virtual void Init2() = 0;

    virtual void SetObserver(IMainFormObserver* observer) = 0;
};

// What changed, for IMainFormObserver::Changed.
enum TMainFormChange : uint32_t {
    mfcHeader = 1u << 0,
    mfcTimes = 1u << 1,
    mfcFlags = 1u << 2,
    mfcBoard = 1u << 3,    // parts, locks, tiles' answered and marked states
    mfcCurrent = 1u << 4,  // current question or part
    mfcTiles = 1u << 5,    // answered or marked states of single tiles (TakeChangedTiles)
    mfcAll = 0xFFFFFFFFu,
};

class IMainFormObserver {
public:
    virtual ~IMainFormObserver() = default;
    virtual void Changed(uint32_t changes) = 0;
    // The question page (question true), or the parts page; partIndex -1 for the current part.
    virtual void ShowClient(bool question, int partIndex) = 0;
    // Switches to the hand-in view.
    virtual void StartHandPaper() = 0;
    // A part's worked example is counting down (the automatic answering waits for it).
    virtual bool SampleCountdownRunning() const = 0;
    // The parts page (or a part's worked example) is on display.
    virtual bool PartsPageShown() const { return true; }
};

}  // namespace qx

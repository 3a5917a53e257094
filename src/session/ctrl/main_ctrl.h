#pragma once
// TMainCtrl: the session controller of one subject. It numbers the paper and writes its
// structure file, keeps the answer board's model, applies the answer-control and part rules,
// receives every answer of the question views (IPaperEvent) and starts answering. It holds no
// widget: the main window draws it through IMainCtrlObserver and its read accessors, and
// everything else it needs comes in through TMainCtrlDeps. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/datetime.h"
#include "model/contracts/paper_show_intf.h"
#include "model/helpers/examinee_folders.h"
#include "session/ctrl/main_ctrl_deps.h"
#include "session/ctrl/main_ctrl_observer.h"
#include "session/ctrl/paper_numbering.h"
#include "session/ctrl/quest_group.h"

namespace qx {

class IClock;
class IMessagePresenter;
class TMemIniFile;
class TPaper;
class TPaperAnswer;
class TQuestion;
class TSessionState;
class TStuExamInfo;
class TStuPaper;
class TTkConfigInfo;

// Event-log records of the part guard.
inline constexpr uint16_t CN_Rec_GroupEntering = 61, CN_Rec_GroupEntered = 62, CN_Rec_GroupLeaving = 63,
                          CN_Rec_GroupLeft = 64;

// Virtual keys handled by OnKeyProcess.
inline constexpr int VK_CAPITAL_ = 20, VK_INSERT_ = 45, VK_F4_ = 115, VK_F5_ = 116, VK_F6_ = 117,
                     VK_F7_ = 118, VK_F8_ = 119;

// The paper structure file's [data] section: the 28 keys in their order, Verify and datasize
// computed over the values as the file's readers check them.
struct TPaperQtxValues {
    std::string Permitcardid;
    int OrderID = 0;
    std::string PaperID;
    std::string Paraid;
    int questnum = 0;
    std::string QuestOrder;
    std::string CH;
    std::string serverstarttime;
    std::string PaperCode;
    std::string LocalIp;
    int ExamMode = 0;
    int LeftTime = 0;
    int DelTime = 0;
    int ExamType = 0;
    int PaperType = 0;
    std::string integrityFactor;  // the session's, appended to the check code's key
};
void BuildPaperQtx(TMemIniFile& ini, const TPaperQtxValues& v, const TPaperEntryLists& l);

// The letters chosen among the shown options as the question bank's letters (order "CADB": "BD"
// gives "AB"); letters beyond the order are dropped.
std::string RandomAnswerToAnswer(const std::string& strRandomAnswer, const std::string& strOrder);
// One entry of the paper's answer string by question kind.
std::string qx_getAnswer(const std::string& sRandom, const std::string& sStuAnswer, int iQuestionType);

class TMainCtrl : public IPaperEvent {
public:
    TMainCtrl(TMainCtrlDeps deps, TMainCtrlSettings settings);
    ~TMainCtrl() override;
    TMainCtrl(const TMainCtrl&) = delete;
    TMainCtrl& operator=(const TMainCtrl&) = delete;

    void SetObserver(IMainCtrlObserver* observer) { m_observer = observer; }
    // The operations the controller was made with (the seam tests read which are bound).
    const TMainCtrlDeps& Deps() const { return d; }

    // --- set-up ---
    // Prepares the session for the current subject. False when it stopped: the earlier paper
    // structure file could not be moved aside, or the file could not be written after its tries
    // (the examinee is told the system closes and the quit sequence runs).
    bool ShowPage();
    void Init2();
    void FreePage();
    // Deletes the examinee's answer folders, the answer folder only through a copy holding every
    // file. False (nothing deleted) for an admission number that is not one plain name, and
    // (the answer folder kept, ClearRefusal() says why) when no such copy could be made.
    bool ClearOldData();
    const std::string& ClearRefusal() const { return m_clearRefusal; }
    void CreateGroupList();
    void ClearGroupList();
    // Gives panels without a height the collapsed one and stacks the panels.
    void ResizeGroupList(int scrollPos = 0);

    // Files below curDir (all subfolders) whose extension is fileExt, ignoring case.
    static void EnumFileInQueue(const std::string& curDir, const std::string& fileExt,
                                std::vector<std::string>& fileList);

    // --- what the window draws ---
    // The examinee's photo (picture bytes), or none: then the placeholder by sex.
    struct TPhoto {
        std::optional<std::string> bytes;
        bool woman = false;
    };
    TPhoto StudentPhoto() const;
    // The board column and the part description pane are shown (interpretation papers show
    // neither; the "Whole" layout no description pane).
    bool BoardColumnVisible() const;
    bool QuestDescVisible() const;
    // The end-preview button is hidden for a practice paper started by the launcher.
    bool EndPreviewVisible() const;
    TStuPaper* StuPaper() const;
    TPaper* Paper() const;
    TPaperAnswer* Answers() const;
    const std::vector<TQuestGroup>& Groups() const { return m_groupList; }
    int GroupCount() const { return m_groupCnt; }
    int MaxQFlowID() const { return m_Max_QFlowID; }
    const TQuestCtrl& CurrentQuest() const { return m_ctrlQuest; }
    int CurrGroupIndex() const { return m_nCurrGroupIndex; }
    int QuestionGroupIndex() const { return m_QuestionGroupIndex; }
    bool IsAnswered(int flowId) const { return CheckIfFinshedByFlowId(flowId); }
    bool IsMarked(int flowId) const;
    const TStringDictionary& AnsValidateCodes() const { return m_AnsDicValidateCode; }
    const std::string& PaperFolder() const { return m_paperFolder; }
    std::string PaperFile() const;
    bool ExpandTimerEnabled() const { return m_ExpandTimer; }
    bool StartedAnswering() const { return bStartAnswerQuestion; }
    int CurrentLeftTime() const { return g_GpCurrentLeftTime; }
    // Texts of the clock labels, passed on to the observer.
    void PublishLeftTimeTexts(const std::string& lblLeftTime, const std::string& lbltimeleftA,
                              const std::string& lblLeftTime2, const std::string& lblQuestFinishInfo);

    // --- state shared with the main window ---
    bool g_GpTimeLimited = false;  // part time limits in force
    TDateTime OrgServerTime = 0;   // invigilator time at the start of answering
    bool bAutoExam = false;        // mock automatic exam
    bool bRtfFile_Sample = false;  // a worked example is shown
    bool m_bNeedShowSample = false;
    int g_GpCurrentLeftTime = 0;  // seconds left in the current part
    int g_CountMsgTime = 0;
    bool g_CheckTimeTag = false;
    bool m_IsMax = false;

    // --- navigation and part rules ---
    bool CanGotoQuest2(TQuestion* quest, bool bCheck);
    bool CheckIfAllGroupLocked(bool bWithCurrentGroup);
    bool CheckIfFinshedByFlowId(int id) const;
    // The answered and flow-number indexes are built anew on their next use (the paper was
    // numbered again).
    void ForgetIndexes() const {
        m_answeredIndex.answers = nullptr;
        m_flowIndex.paper = nullptr;
    }
    int GetUnFinshCount(int groupIndex) const;
    int GetNextGroup() const;
    void ShowQuestion();
    // The instruction line of the question the view shows, to the observer: after every move,
    // however the question was reached (tile, button, answer, first show).
    void PublishQuestionType();
    void GotoQuest(const std::string& questID);
    void GotoBookMark(int questionType);
    void RefreshCurQuest();
    void NextQuest();
    void PrioQuest();
    void GoAndShowQuestion(TQuestion* q);
    void TryShowFirstUndoQuestion();
    TQuestion* GetQuestByQFlowID(int n) const;
    // keepShownPage: a page that already shows the tile's question stays as built (the start of
    // the clock after the window opened on it) instead of being built and painted again.
    void onQuestImageClick(int groupIndex, int tileIndex, bool keepShownPage = false);
    void onViewHeightChange(int groupIndex);
    void ShowSpecQuestion();
    void ShowSpecQuestion2();
    bool StartAnswerQuestion();
    bool StartAnswerQuestion2();
    // Virtual key with the Ctrl and Shift states.
    void OnKeyProcess(int key, bool ctrl, bool shift);
    void OnExpandTimer();
    void QX_Refresh_GroupDesc();
    void SetGroupListVisible();
    bool GetQuestionTypeDec(const TQuestion* q, std::string& typeId, std::string& typeDesc) const;
    bool QX_IsLastQuestion(const TQuestion* q) const;
    void GotoHandPaperView();
    void ExpandAllGroup();
    // The board's part rules: whether part i may be entered; entering it; opening and closing.
    bool IsCanIn(int groupIndex, bool bCheck);
    bool GpOnClick(int groupIndex);
    void lblDoClick(int groupIndex);
    // The part left or locked by its clock, or unlocked by the invigilator.
    void SetGpLocked(int groupIndex, bool locked);
    // The invigilator lifted the part's lock: it may be entered again, and it is never the part
    // the board requires next.
    void UnlockGroup(int groupIndex);
    // The part clock's times of part i written back (left and used seconds).
    void SetGroupTimes(int groupIndex, int leftSeconds, int usedSeconds);
    // No part is current any more (its time ran out): the parts page offers the next one.
    void LeaveCurrentGroup() { m_nCurrGroupIndex = -1; }
    // The part's worked example was shown: entering the part no longer shows it first.
    void SetSampleShowed(int groupIndex) {
        if (groupIndex >= 0 && groupIndex < m_groupCnt) m_groupList[groupIndex].SampleShowed = true;
    }

    // --- answer events ---
    bool SaveOneQuest(const std::string& QuestionKey, const std::string& answer);
    void Mark(const std::string& QuestionKey);
    void ReDo(const std::string& QuestionKey);
    void DoOpe(const std::string& QuestionKey);
    void Collect(const std::string& QuestionKey) {}
    void OpeQuestHint();
    void CheckQuest();
    // The answer and mark strings of the whole paper, "#"-joined in flow order.
    std::string GetPaperAnser(std::string& AMarkStr) const;
    void pdShowC_Base();
    void QX_pdShowC() { pdShowC(); }
    // The calculator closed with these notepad lines.
    void OnCalcClose(const std::vector<std::string>& lines);
    std::string NoteFile() const;      // in the examinee's data folder
    std::string NoteCopyFile() const;  // in the program folder's copy location

    // IPaperEvent
    void AloneHand() override;
    void OnDoCurrentQuestion(const std::string& QuestionKey, uint8_t cmdtype,
                             const std::string& answer) override;
    void OnDoSetImageBackColor() override;
    void OnDoSetGroupListVisible() override;
    bool fnGetGroupListVisible() override { return m_IsMax; }
    TStringDictionary fnGetSaveAnswerParams() override;
    void fnGetGroupID(std::string& gid, std::string& GLeftTime, std::string& GroSampleLeftTimes,
                      std::string& AMarkStr, std::string& AllAnswer, std::string& CurGrpId,
                      std::string& LocalIp, std::string& WholeLeft, std::string& GLock) override;
    void fnGetValidateCode(const std::string& Source, std::string& ValidateCode) override;
    void fnGetFileValidateCode(uint8_t validateType, const std::string& source, std::string& result,
                               int& ErrCode) override;
    TStringDictionary* fnGetAnsValidateCodeDic() override { return &m_AnsDicValidateCode; }
    void pdfnGetAllAuthCode(bool& IsDd, TStringDictionary*& Dic) override;
    void pdShowC() override;
    void pdSetExpandGP() override;
    bool CanGotoQuest(TQuestion* quest) override { return CanGotoQuest2(quest, true); }
    bool AskLockGroup(TQuestion* newQuest, bool bCheckLock) override;

private:
    bool WritePaperFile(const std::string& file, bool& stop);
    void RestoreValidateCodes();
    int GroupOfQuestion(const TQuestion* q) const;
    int FlowOfShown(const TQuestion* q) const;
    void FollowView();
    void SelectSync();
    void AddRec(uint16_t code, const std::string& remark);
    void Wait(int ms);
    void Info(const std::string& text, const std::string& caption);
    TStuExamInfo& Stu() const;
    TTkConfigInfo* Tk() const;
    std::string AnzControlWay() const;
    bool EpaperPath() const;
    // The examinee's folders under a data folder (default: the client data folder).
    TExamineeFolders Folders(const std::string& dataFolder) const;
    TExamineeFolders Folders() const { return Folders(m_settings.clientDataPath); }

    TMainCtrlDeps d;
    TMainCtrlSettings m_settings;
    IMainCtrlObserver* m_observer = nullptr;
    IMainCtrlObserver m_noObserver;
    IClock* m_clock;
    TSessionState* m_session;
    IMessagePresenter* m_presenter;
    // Expires with the controller: the bindings it left in the session check it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);

    bool FStartHandPaper = false;
    TDateTime FLastTime = 0;
    bool FDisConn = false;
    bool m_DoingHandPaper = false;
    int m_HandPaperResult = 0;
    int m_Counter = 0;
    TStringDictionary m_AnsDicValidateCode;
    std::shared_ptr<bool> m_Changing = std::make_shared<bool>(false);
    int m_Max_QFlowID = 0;
    std::vector<TQuestGroup> m_groupList;
    int m_groupCnt = 0;
    int m_nLastExpandGroupIndex = -1;
    std::string m_nCurrGroupDes;
    bool m_GDescriptionIsVisible = false;
    int m_nCurrGroupIndex = -1;
    int m_QuestionGroupIndex = -1;
    bool m_ExpandTimer = false;
    bool m_bNetOK = true;
    bool bStartAnswerQuestion = false;
    bool bOnDoSetImageBackColor = false;
    bool m_pageShown = false;
    std::string m_paperFolder;
    std::string m_clearRefusal;
    TQuestCtrl m_ctrlQuest;

    // The keys of the answer records of each flow number (a composite's own record left out),
    // so that a tile's answered state is a look-up, not a walk over every answer: the board asks
    // for every tile after each answer and move. Built from the answer set it names; built again
    // when that set or its size changes, or when a key no longer names a record of that number.
    struct TAnsweredIndex {
        const TPaperAnswer* answers = nullptr;
        int count = -1;
        std::unordered_map<int, std::vector<std::string>> keysByFlow;
    };
    mutable TAnsweredIndex m_answeredIndex;
    // The index current for these answers.
    const TAnsweredIndex& AnsweredIndex(const TPaperAnswer& answers) const;
    // Whether the records under these keys answer the flow number; nullopt when the index is stale.
    static std::optional<bool> AnsweredByKeys(const TPaperAnswer& answers,
                                              const std::vector<std::string>& keys, int id);
    // The number of questions finished (QFinish), each flow number counted once.
    int FinishedCount() const;
    // Where the question of each flow number sits in the paper: its position in the question list
    // and, for a composite's sub-question, in the composite's list (-1 otherwise). Positions, not
    // pointers, so that a question replaced in the paper is found stale instead of read freed.
    // Built again when the paper or its size changes, or a position no longer holds that number.
    struct TFlowIndex {
        const TPaper* paper = nullptr;
        size_t size = 0;
        std::unordered_map<int, std::pair<int, int>> at;
    };
    mutable TFlowIndex m_flowIndex;
};

}  // namespace qx

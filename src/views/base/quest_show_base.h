#pragma once
// The base of every question view: the paper and its answers, the renderer of each question
// kind, the answer handlers that report to the session through IPaperEvent, the button group,
// the popup menu, the answer records, and the host operations that the paper host calls (each
// with a safe default, so a view overrides only what it offers). GUI thread only.
//
// Widgets are found through a per-question registry (TQuestionControls), never by walking
// parents; each registry entry is also the question's IAnswerControls for automatic answerers.
// User intent binds to clicked and edit signals: putting a saved answer back never reports it.
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/contracts/answer_controls_intf.h"
#include "model/contracts/paper_show_intf.h"
#include "model/services/run_way.h"
#include "views/base/answer_saving.h"
#include "views/base/quest_show_parts.h"
#include "views/layout/display_rules.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;

namespace qx {

class IEncryptFactory;
class TCompagesQuestion;
class TExternalQuestion;
class TOperationQuestion;
class TQuestionAnswer;
class TQuestionControls;
class TQuestionPage;
class TQXRichEdit;
class TRichTextBlock;
class TSessionState;
class TIntegrityFactor;
struct TAnswerLogState;
class TSubjectiveQuestion;
class TPictureButton;
class IPenPad;

// The question-bank package's settings the renderers read.
struct TViewPackageSettings {
    std::string PaperShowWay = "Single";  // "Whole" or anything else
    int JudgeQuestDescType = 0;
    int FillQustChoiceColumns = 1;
    int SAQInWay = 0;  // 1: written answers with the pen
    int ShowQuestScore = 0;
};

struct TAnsRec {
    std::string m_answerpath;
    std::string m_backuppahth;
    std::string m_StuNO;
    std::string StuPermitcardId;
    std::string serverstarttime;  // yyyymmddhhnnss
};

struct TClientFileExt {
    std::string sPaperExt = ".qtx";
    std::string sStuStateExt = ".qtx";
    std::string sStuAnsFileExt = ".qtx";
};

// Answer background colours.
inline constexpr uint32_t kOptionColor = 14613229;   // RGB (237, 250, 222)
inline constexpr uint32_t kOptionColor2 = 13562594;  // RGB (226, 242, 207)

class TfrmQuestShowBase : public QWidget, public IAnswerControlsProvider {
    Q_OBJECT
public:
    // parts: the session state, clock and message boxes are required (std::logic_error without
    // one); the keyboard state is for the views that use it.
    TfrmQuestShowBase(QWidget* parent, const TQuestShowParts& parts);
    ~TfrmQuestShowBase() override;

    // ---- host operations (the paper host calls these; safe defaults) ----
    // Stores the paper, answers, configuration and callbacks, fills AnsRec from the session's
    // save parameters and prepares the answer records. Views call it first from their own.
    virtual void ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                           IPaperEventPtr paperEvent);
    virtual void GoToBookmark(int /*questionType*/) {}
    virtual void GoToQuest(const std::string& /*QuestID*/) {}
    virtual void GetQuestionChangeTag(std::shared_ptr<bool>& AChanging) { AChanging = m_Changing; }
    virtual void RefreshCurQuest() {}
    virtual void NextQuest() {}
    virtual void PrioQuest() {}
    virtual int GetCurQuestOrderID() { return 0; }
    virtual TQuestion* fnGetCurrentQuestion() { return m_currentquestion; }
    virtual bool CanSwitchQuestion() { return !IsAutoSwitching; }
    virtual int CanAutoHandPaper() { return 3; }
    virtual void SetExamPause(bool bPause) { qx_bPause = bPause; }
    virtual bool ExamRollback(const std::string&, const std::string&, int, int) { return false; }
    virtual void DoOnMinProcess() {}
    virtual void DoSaveAns();
    virtual void ChangeConnState(int /*iState*/) {}
    virtual void SaveNullAns() {}
    // {"QX_Debug":1} toggles bPaperShowDebug; the base answers "".
    virtual std::string SetExtData(const std::string& jsData);
    virtual void AutoNextQuestion() {}
    virtual void SaveAnsFileFirst(bool bSave, const std::string& sLogList);
    virtual void SaveAnsFileExt(TQuestion* question);

    // ---- renderers: draw one question's answer widgets into a page ----
    // Picks the renderer by kind with the question's own answer.
    void ShowQuestion(TQuestion* q, TQuestionPage* rv, QLabel* numberPanel = nullptr);
    virtual void ShowChoiceQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowChoiceQuestion_h(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                      bool bAutoSize);
    virtual void ShowChoiceQuestion_h2(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                       bool bAutoSize);
    virtual void ShowAnyChoiceQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowAnyChoiceQuestion_h(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                         bool bAutoSize);
    virtual void ShowAdjustQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowAdjustQuestion_4(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowFillQuestion(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowFillQuestion_4_2(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowFillQuestion_4_3(TExternalQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowOperateQuestion(TOperationQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowSubjectiveQuestion(TSubjectiveQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    // A short answer is a TExternalQuestion when drawn from the bank and a TSubjectiveQuestion
    // when loaded by exam mode or restored from an answer file: only the common part is used.
    virtual void ShowSimpleQuestion(TQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowSimpleQuestion_2(TQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    virtual void ShowSimpleQuestion_3(TQuestion* q, TQuestionAnswer* a, TQuestionPage* rv);
    // The pen editor of a written answer: one pad per pen question, docked in pnlParent and gone
    // with it, writing the question's stroke file in its answer folder.
    QWidget* QX_SimplePenEdit_Create(QWidget* pnlParent, const std::string& anspath,
                                     const std::string& questionId);
    // A pen pad's strokes changed: the written answer is given while its stroke file holds a
    // stroke (the value names that file) and withdrawn when the last page is cleared.
    void DoPenAnsClick(QObject* sender);
    virtual void ShowCompQuestion(TCompagesQuestion* q, TQuestionAnswer* a, TQuestionPage* rv, QLabel* panel);
    virtual void ShowCompQuestion_3(TCompagesQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                    QLabel* panel);
    virtual void ShowCompQuestion_4(TCompagesQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                    QLabel* panel);
    virtual void ShowCompQuestion_5(TCompagesQuestion* q, TQuestionAnswer* a, TQuestionPage* rv,
                                    QLabel* panel);
    virtual void ShowOpenMaterial(TQuestionPage* rv, TQuestion* q);
    // A stem (or any rich text) added to the page at the current zoom and kept for re-zooming.
    TRichTextBlock* AddStem(TQuestionPage* rv, const std::string& rtf);

    // ---- answer handlers (sender: the widget) and their hooks ----
    virtual void DoClick(QObject*) {}
    virtual void DoClick2(QObject*) {}
    void DoChoiceClick(QObject* sender);
    void DoChoiceClick_h(QObject* sender);
    void DoAnyChoiceClick(QObject* sender);
    void DoAnyChoiceClick_h(QObject* sender);
    virtual void DoChoiceClick_base(QObject* sender, bool bHorizon);
    virtual void DoChoiceClick_base_h2(QObject* sender, bool bHorizon);
    virtual void DoAnyChoiceClick_base(QObject* sender, bool bHorizon);
    void DoJudgeClick(QObject* sender);
    virtual void DoJudgeClick1(QObject*) {}
    virtual void DoJudgeClick_base(QObject* sender);
    virtual void DoJudgeClick2(QObject* sender);
    void DoFillClick(QObject* sender);
    virtual void DoFillClick1(QObject*) {}
    virtual void DoFillClick_2(QObject* sender);
    virtual void DoFillClick2(QObject*) {}
    void DoSimAnsClick(QObject* sender);
    virtual void DoSimAnsClick1(QObject*) {}
    virtual void DoSimAnsClick_2(QObject* sender);
    virtual void DoSimAnsClick2(QObject*) {}
    void DoOpClick(QObject* sender);
    virtual void DoOpClick1(QObject*) {}
    virtual void DoOpClick_base(QObject* sender);
    virtual void DoOpClick2(QObject*) {}
    void DoSimpleClick(QObject* sender);
    virtual void DoSimpleClick1(QObject*) {}
    virtual void DoSimpleClick_base(QObject* sender);
    virtual void DoSimpleClick2(QObject*) {}
    virtual void DoReDoOpClick(QObject* sender);
    virtual void DoFinishedOpe(QObject* sender);
    virtual void DoMixClick(QObject*) {}
    virtual void OnOptionRichViewClick(QObject* sender);
    virtual void DoMarkClick(QObject* sender);
    virtual void DoCollectClick(QObject* sender);
    virtual void DoShowStdAnswer(QObject* sender);
    virtual void DoOpenMaterialClick(QObject* sender);
    virtual void DoOffLineClick(QObject* sender);
    void qx_refreshRemarkButton();

    // ---- button group ----
    // The five slots: [0] mark, [1] previous, [2] next, [3] connection, [4] calculator. A view
    // supplies its own holders; until then the base's own bar (ButtonBar) holds them.
    void SetButtonGroupSlots(const std::array<QWidget*, 5>& holders);
    QWidget* ButtonBar() const { return m_buttonBar; }
    void CreateExtBtnGroup(QWidget* pnl, int nLeft, int nTop, TQuestion* quest, TQuestionAnswer* answer);
    void CreateExtBtnGroup_Whole(QWidget* pnl, int nLeft, int nTop, TQuestion* quest, TQuestionAnswer* answer,
                                 bool bRefresh);
    void CreateNextPrioButton(int nLeft, int nTop, TQuestion* quest, TQuestionAnswer* answer);
    void CreateNextPrioButton_Whole(int nLeft, int nTop, TQuestion* quest, TQuestionAnswer* answer,
                                    bool bRefresh);
    bool IsFirstQuestInGroup(TQuestion* quest) const;
    bool IsLastQuestionInGroup(TQuestion* quest, bool& isLastGroup) const;
    void GoToNextQuestion(QObject* sender);
    void GoToPrioQuestion(QObject* sender);
    void DoOnMouseEnter();
    void DoOnMouseLeave();
    void DoOnMouseEnterNext();
    void DoOnMouseLeaveNext();
    void DoOnMouseEnterPri();
    void DoOnMouseLeavePri();
    void showCalc();

    // ---- popup menu ----
    QMenu* PopupMenu() const { return PopupMenu1; }
    // After the previous and next buttons were made or refreshed: the focus stays on the one that
    // had it, or goes to its partner where that one is greyed.
    void keepNavigationFocus(bool prioFocused, bool nextFocused);
    // Greys or lights the previous or next button; a greyed one hands the focus to its partner.
    void SetNavigationEnabled(TPictureButton* button, bool on);
    // After a move by the previous or next button pressed by key: the focus on that button again,
    // or at the paper's end on the nearest enabled control that leads on.
    void settleNavigationFocus(bool forward);
    // A view's "切换输入法" menu at its button (sender); with no input method the examinee is told.
    void ShowImeMenuAt(QMenu& menu, QObject* sender);
    // Opens 设置's menu under its button.
    void showmenu(QWidget& button);
    void N1Click();
    void N2Click();
    void miMockAutoExamClick();
    // The mock exam's automatic answering: on, running.
    std::function<bool()> qx_bAutoExam = [] { return false; };
    std::function<bool()> qx_bAutoExam2 = [] { return false; };
    std::function<void(bool)> Set_qx_bAutoExam2;
    bool qx_bMockExam = false;

    // ---- display helpers ----
    virtual void ZoomRichViewEditShow(TRichTextBlock* rve, TZoom zoom);
    bool QX_ZoomRichViewEditShow(TZoom zoom);
    int QX_ChoiceHeight() const;
    void QX_AddToRichEditList(TRichTextBlock* rve);
    // A widget whose font (and least size) follow the zoom, given at zoom 0: its font takes
    // pointSize + zoom, its least width and height (when not -1) grow by the zoom, and a choice
    // line takes the line height of the zoom. QX_ApplyZoomToWidgets applies the current zoom to
    // every such widget, so a view can zoom without drawing its questions anew.
    void QX_AddZoomedWidget(QWidget* w, int pointSize, int minWidth = -1, int minHeight = -1,
                            bool choiceLine = false);
    // Entries [from, to) of lstZoomWidget, all by default.
    void QX_ApplyZoomToWidgets(size_t from = 0, size_t to = SIZE_MAX);
    // Hover look of the views' key-state labels.
    static void QX_LabelMouseEnter(QLabel* label);
    static void QX_LabelMouseLeave(QLabel* label);
    void QX_RefreshAllRichView();
    bool QX_GenLastQuestionScrollUpArea(TQuestionPage* rv);
    int qx_getQuestionGroupShowType(int QPartID) const;
    bool qx_pnlQuestionID_Init(bool bSetVisible);
    // Makes the tiles where a view asked for them on demand (qx_tilesOnDemand): only composite
    // questions show them, so a view makes its fifty hidden tiles with the first such question.
    void qx_pnlQuestionID_Need();
    void qx_pnlQuestionID_Free();
    virtual QWidget* qx_pnlQuestion_Create();
    virtual TQuestionPage* qx_rvQuestion_Create();

    // ---- pen pad ----
    // The pad that receives the pen messages posted to the view (none until a pen pad exists).
    void SetPenPad(IPenPad* pad) { m_penPad = pad; }

    // ---- answer controls ----
    IAnswerControls* CurrentAnswerControls() override;
    std::vector<IAnswerControls*> AllAnswerControls() override;
    TQuestionControls* ControlsOf(const std::string& questionKey) const;
    TQuestionControls* ControlsOfWidget(const QObject* w) const;
    // The question a widget answers.
    TQuestion* QuestionOf(const QObject* w) const;
    // Forgets every widget (the page is being cleared).
    void ClearQuestionControls();

    // ---- rich text values ----
    std::string EditorValue(TQXRichEdit* e) const;
    bool SetEditorValue(TQXRichEdit* e, const std::string& value) const;
    void SetEncryptFactory(std::shared_ptr<IEncryptFactory> f) { qx_Encrypt = std::move(f); }

    // ---- paste, copy and the insert state ----
    // Pastes into aControl (or the editor used last) through the editor's own key rules, so a
    // blank that refuses Ctrl+V refuses this too. Nothing without an editor.
    void QX_Paste(QWidget* aControl);
    // Copies the selected text of a rich view to the clipboard.
    void QX_Copy(QTextEdit* rv);
    void QX_Copy(TRichTextBlock* rv);
    void QX_RichEditOnEnter(QObject* sender);
    // The input-method menu: views open it; choosing an input method gives the focus back to
    // the editor used last.
    virtual void QX_ShowImeMenu(QObject*) {}
    void QX_Ime_MenuItem_OnClick();
    void QX_RichEditOnKeyUp(QObject* sender, int key);

    // ---- answer records ----
    // The session's saving this view hands its answers to (bound when the session makes the
    // view; the paper's ShowPaper opens it). Without one the view saves nothing.
    void SetAnswerSaving(std::shared_ptr<IAnswerSaving> saving) { m_saving = std::move(saving); }
    IAnswerSaving* AnswerSaving() const { return m_saving.get(); }
    void qx_set_serverstarttime();
    // Results of the files written by the last save whose writes ended (for the session and tests).
    const std::vector<TRecordResult>& LastSaveResults() const { return m_lastSaveResults; }
    // A save notice (missing folders): logged, and shown as the save fault.
    void ShowSaveNotice(const std::string& text);
    // What the examinee is shown while answers are not being saved ("" once they are again): the
    // base logs each change; the views show it on their connection-state line.
    virtual void ShowSaveFault(const std::string& fault);
    const std::string& SaveFault() const { return m_saveFault; }

    // ---- settings and state ----
    TViewPackageSettings Package;
    TSessionState& State() const { return *m_session; }
    TAnswerLogState& AnswerLog() const { return *m_answerLog; }
    const TIntegrityFactor& IntegrityFactor() const { return *m_integrityFactor; }
    // The way the run settled when the view was made.
    const TRunRules& RunRules() const { return m_way; }
    IClock& ViewClock() const { return *m_viewClock; }
    IMessagePresenter& Messages() const { return *m_messages; }
    ILogServicePtr Log;

    // Fields shared with the derived views.
    int m_CZoomParam = 2;
    int m_VZoomParam0 = 0;
    int m_VZoomParam = 0;
    std::shared_ptr<bool> m_Changing = std::make_shared<bool>(false);
    int m_ConnectState = 0;
    TPaper* m_paperInfo = nullptr;
    TPaperAnswer* m_paperanswer = nullptr;
    IPaperEventPtr m_paperEvent;
    TQXConfig* m_Config = nullptr;
    bool m_IsCompQuestion = false;
    TQuestion* m_currentquestion = nullptr;
    std::function<void(QObject*)> m_priEvent, m_nextEvent;
    std::string m_sSvrChcID;
    std::string m_StuPermitcardId;
    std::function<void()> m_SetTimerEnable;
    std::function<void()> m_SetAutoNext;
    std::string m_saveErr;
    bool b_click_doing = false;
    int m_subquestindex = 0;
    int iAutoManu = 1;
    TAnsRec AnsRec;
    TClientFileExt m_ClientFileExt;
    // The widget whose answer waits for the next save (its value is with the session's saving).
    QPointer<QObject> m_CurrentAnsObj;
    bool m_bIsFstInGroup = false, m_bIsLstInGroup = false, m_bIsLstPart = false;
    std::string AnzControlWay, CalculatorType;
    bool IsAutoSwitch = false, IsAutoSwitching = false, IsGoToQuest = false;
    std::string m_saveFault;
    bool bShowPaper = false;
    bool bPaperShowDebug = false;
    bool bHasIME = false;
    bool qx_bPause = false;
    bool qx_bForceRefresh = false;
    // Empty blanks and written-answer editors are drawn as boxes and made on first use (a view
    // that shows a whole paper at once).
    bool m_lazyEditors = false;
    int iQuestionGroupShowType2 = 0;
    QPointer<QWidget> qx_subpanel;                   // holder of the sub-question number tiles
    std::vector<QPointer<QLabel>> qx_pnlQuestionID;  // 50 tiles
    std::optional<QPoint> qx_tilesOnDemand;          // where the first tile goes, when made on demand
    QPointer<QWidget> qx_LastEditObject;
    QPointer<QLabel> qx_lblInsertKeyState;
    std::shared_ptr<IEncryptFactory> qx_Encrypt;
    std::string qx_EncryptKey;  // the admission number
    // The composite question built last, its first sub-question's flow id, the scroll target.
    TQuestion* qx_lastquestion = nullptr;
    int qx_SubQuestionList0_QFlowID = 0;
    int qx_iTop = 0;
    QColor qx_BackGround_Color;
    bool qx_bCanCancel_h = false;
    bool qx_bLastQuestionCanScrollUp = true;
    std::vector<QPointer<TRichTextBlock>> lstRichEdit;
    struct TZoomedWidget {
        QPointer<QWidget> w;
        int pointSize = 0;
        int minWidth = -1, minHeight = -1;
        bool choiceLine = false;
    };
    std::vector<TZoomedWidget> lstZoomWidget;
    // The button group's pictures.
    QPointer<TPictureButton> btnMark, btnPrio, btnNext, btnConn, btnCalc;
    QPointer<QPushButton> btnCollect, btnStdAnswer;

signals:
    // The zoom menu chose an offset for the next rendering: 0 original size, -3, 3, 6 or 9;
    // the view that offers the menu sets it and re-renders.
    void zoomRequested(int zoom);

protected:
    bool event(QEvent* e) override;
    // Sender's question key; empty without one.
    std::string KeyOf(TQuestion* q) const;
    TQuestionAnswer* AnswerOf(TQuestion* q) const;
    TQuestionControls& Register(TQuestion* q);
    void Bind(QObject* w, TQuestion* q, TQuestionControls& c);
    // An action on a question that is no answer (mark, collect, open, redo): to the paper event.
    void ReportAction(TQuestion* q, uint8_t cmd, const std::string& value);
    // The one way an answer leaves the view: to the session's saving. The short form is an
    // answer the records do not keep (CmdType_Result).
    void ChangeAnswer(const TAnswerChange& change);
    void ChangeAnswer(TQuestion* q, const std::string& value);
    // The view moved to another question (the last editor answer no longer counts).
    void LeaveEditorAnswer();
    void SetImageBackColor();
    void ColourTile(TQuestion* sub, bool answered);
    // Saves the answer still waiting to be saved when it belongs to another question than q, so
    // that a click on the next sub-question of a composite never takes its place unsaved.
    void SavePendingAnswerOfOther(TQuestion* q);
    // What a save's outcome does to this view once its writes ended (nothing once it is closed).
    TSaveDone SaveDone();
    // The option of q that w is, -1 when w is none.
    int OptionIndexOf(const QObject* w, TQuestion* q) const;
    // A single choice's change after a click on button: its letter while it is chosen.
    TAnswerChange SingleChoiceChange(TQuestion* q, QAbstractButton* button) const;
    // The first answer widget of q (editors made when it has no options), nullptr without one.
    QObject* FirstAnswerWidget(TQuestion* q);
    QWidget* SlotHolder(int i) const;

    TSessionState* m_session;
    TAnswerLogState* m_answerLog;
    const TIntegrityFactor* m_integrityFactor;
    TRunRules m_way;
    IClock* m_viewClock;
    IMessagePresenter* m_messages;
    QWidget* m_buttonBar = nullptr;
    std::array<QPointer<QWidget>, 5> m_rvGroup;
    QMenu* PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *NOrgSize = nullptr, *NZoomOut1 = nullptr, *NZoomIn1 = nullptr,
            *NZoomIn2 = nullptr, *NZoomIn3 = nullptr, *NSwitchFullShow = nullptr, *miMockAutoExam = nullptr;
    std::map<std::string, std::unique_ptr<TQuestionControls>> m_controls;  // by question key
    std::map<const QObject*, TQuestion*> m_widgetQuestion;
    IPenPad* m_penPad = nullptr;
    std::shared_ptr<IAnswerSaving> m_saving;
    // Expires with the view: a save's outcome that arrives later is not the view's any more.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::vector<TRecordResult> m_lastSaveResults;

    friend class TQuestionControls;
};

}  // namespace qx

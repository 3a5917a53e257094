#pragma once
// The whole-paper view: the paper in one scrolling column (part and question-type descriptions,
// numbered items, each question's answer area drawn by the base's renderers), a current item
// moved by the previous and next buttons under the session's navigation rules, zoom by
// re-rendering the paper, highlighting of selected text, and the watch over the paper's own
// audio for the exam types that play one. GUI thread only, except QX_SendMessage (any thread).
//
// The connection state shows in pnlCnnStat: the base's button slot [3] (rvConnect) and the label
// lblNetState sit there for the connection-state display.
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "views/base/quest_show_base.h"
#include "views/whole/paper_audio.h"

class QLabel;
class QMenu;
class QScrollArea;
class QSlider;
class QSpacerItem;

namespace qx {

class TConnStateDisplay;
class IClock;
namespace platform {
class IKeyboardState;
}

class TClassify;
class TPictureButton;
class TQuestionPage;

class TfrmAllQuestShow : public TfrmQuestShowBase {
    Q_OBJECT
public:
    // parts: the clock is also the connection display's tick source; the keyboard state (the Caps
    // Lock state and key) is required too.
    TfrmAllQuestShow(QWidget* parent, const TQuestShowParts& parts);
    ~TfrmAllQuestShow() override;

    // ---- host operations ----
    void ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                   IPaperEventPtr paperEvent) override;
    // Scrolls to the part whose id is the number.
    void GoToBookmark(int questionType) override;
    // Goes to item m_subquestindex of the question with this id.
    void GoToQuest(const std::string& QuestID) override;
    void RefreshCurQuest() override {}
    // Step through the top-level questions, without lock checks.
    void NextQuest() override;
    void PrioQuest() override;
    TQuestion* fnGetCurrentQuestion() override;
    bool CanSwitchQuestion() override { return !IsAutoSwitching; }
    // 3 (nothing pending): the paper audio never holds the hand-in back in this view.
    int CanAutoHandPaper() override { return 3; }
    void SetExamPause(bool bPause) override { qx_bPause = bPause; }
    bool ExamRollback(const std::string& sRollbackQuestID, const std::string& sRollbackQuestType,
                      int iRollbackTime, int iActualAddTime) override;
    void DoOnMinProcess() override {}
    std::string SetExtData(const std::string& jsData) override;
    void ChangeConnState(int iState) override;
    void ShowSaveFault(const std::string& fault) override;
    void SaveAnsFileFirst(bool bSave, const std::string& sLogList) override;
    void ZoomRichViewEditShow(TRichTextBlock* rve, TZoom zoom) override;
    void QX_ShowImeMenu(QObject* sender) override;

    // ---- click hooks ----
    void DoClick(QObject* control) override;
    void DoClick2(QObject* control) override;
    void DoJudgeClick2(QObject* control) override;
    void DoFillClick2(QObject* control) override;
    void DoSimAnsClick2(QObject* control) override;
    void DoOpClick2(QObject* control) override;
    void DoSimpleClick2(QObject* control) override;

    // ---- the previous and next buttons ----
    void NNextQuest(QObject* sender = nullptr);
    void NPrioQuest(QObject* sender = nullptr);

    // ---- building ----
    // ShowPaper builds the first band of questions (the first screen); the others follow a band
    // per turn of the event loop. Whatever needs a question not built yet (a jump, a zoom, the
    // controls of every question) builds it at once.
    bool Building() const { return m_buildPos < m_buildQueue.size(); }
    void FinishBuild();
    std::vector<IAnswerControls*> AllAnswerControls() override;

    // ---- zoom and highlight ----
    // The zoom pictures: one step in or out; re-renders only when the zoom changed.
    bool Image4Click();
    bool Image5Click();
    // The zoom menu: the offset for the next rendering; nothing is re-rendered.
    void DoZoomShowClick(int zoom);
    // Brings the paper's widgets to the current zoom (fonts, sizes, layout; nothing is made
    // anew), a band of questions per turn of the event loop, and returns to the current item.
    void ShowPaper2();
    // A zoom step is under way (the paper covered, the zoom pictures and buttons disabled).
    bool Zooming() const { return m_zooming; }
    // Highlights the selected text of a stem (yellow) or removes the highlight.
    bool Image2Click();
    bool Image3Click();

    // ---- totals ----
    void SumData(TPaper* paperInfo);
    double m_ScoreAll = 0;
    std::map<std::string, double> m_ScoreSumList;

    // ---- paper audio (see paper_audio.h) ----
    void SetPaperAudio(IWholePaperAudioPtr audio);
    IWholePaperAudio* PaperAudio() const { return m_audio.get(); }
    // Whether this examinee's exam plays the paper audio (exam type 4, specialty "1").
    bool PaperAudioWatched() const;
    // The engine's event callback: carries the event and its text to the GUI thread. Any thread.
    bool QX_SendMessage(int iMsgID, const std::string& sMsg);
    // WM_KY: the engine's and the watch's events.
    void QX_WM_KY(int wParam, int lParam);
    void tmrRefreshTimer();
    void trackbarPlayChange(int value);

    // ---- session hooks ----
    // The quit sequence (default: the parts').
    std::function<void()> QuitSequence;
    // The "cstring" of a language row of the input-method table (default: the built-in table).
    std::function<std::string(int languageid)> LanguageCString;
    // Caps Lock: its state, and pressing it (both unset: shown as lower case, not pressable).
    std::function<bool()> CapsLockOn;
    std::function<void()> PressCapsLock;
    void lblCapKeyStateClick();

    // ---- state ----
    TClassify* questCls = nullptr;
    std::string m_ClassifyID_Pre;
    std::string m_QuestionTypeID;
    std::string m_QuestionTypeID2;
    int m_questIndex = 0;
    std::vector<TQuestion*> m_questlist;   // top-level questions in rendering order
    std::vector<TQuestion*> m_questlist2;  // answerable items; index = flow id
    std::vector<std::string> lstNamedCheckpoint;
    int iCompQuestionOrderID = 0;
    bool m_issubQuestion = false;
    TQuestion* m_masterquestion = nullptr;
    uint32_t m_FontInfoBackColor = 14613229;
    std::string sLastErrMsg;
    std::string sSendMessage;
    bool qx_bRollbacking = false;
    // The message shown when the paper has nothing to answer (empty otherwise).
    std::string sEmptyPaperMsg;
    // Milliseconds the last rendering took.
    int m_lastRenderMs = 0;
    // The page that holds everything of one top-level question; none for other questions.
    QWidget* QuestionPageOf(const TQuestion* q) const;

    // ---- widgets ----
    QWidget* pnltop = nullptr;
    QLabel* lblATitle = nullptr;
    QWidget* pnlQuestionIndex = nullptr;
    QLabel* lblNum = nullptr;
    TPictureButton *Image2 = nullptr, *Image3 = nullptr, *Image4 = nullptr, *Image5 = nullptr;
    QScrollArea* scroll = nullptr;
    TQuestionPage* rv = nullptr;
    QWidget* pnl2 = nullptr;
    QWidget* pnlButton = nullptr;
    QWidget* pnlCnnStat = nullptr;  // the connection-state display's place
    QWidget* rvConnect = nullptr;   // slot [3]
    QLabel* lblNetState = nullptr;
    TConnStateDisplay* pnlNetState = nullptr;  // the connection-state display (slot [3])
    QWidget *rvMark = nullptr, *rvCalc = nullptr, *rvPrio = nullptr, *rvNext = nullptr;
    QWidget* pnl3 = nullptr;
    QPushButton* RzBmpSet = nullptr;
    QMenu* pmIme = nullptr;
    QWidget* pnlKeyboardState = nullptr;
    QLabel* lblInsertKeyState = nullptr;
    QLabel* lblCapKeyState = nullptr;
    QWidget* pnlVolume = nullptr;
    QSlider* trackbarPlay = nullptr;
    QLabel* pnlMask = nullptr;
    QTimer tmrAutoSave;
    QTimer tmrRefresh;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    IClock& m_clock;

    void stepFlow(int delta);
    void BuildForm();
    // Counts the items; false (after the message) when an order list points past the questions.
    bool CountItems(int& count);
    // Renders every part into rv; false when an order list is bad.
    bool RenderPaper();
    void ShowQuest(TQuestionPage* page, int n, TQuestion* question, TQuestion* next);
    // Builds the next band of questions, into a page added to the shown paper when shown; false
    // when a question could not be built (the exam then ends).
    bool BuildBand(bool shown);
    void BuildNextBand(unsigned run);
    // Builds bands until the item at this place in flow order has its place on the paper.
    void BuildThrough(size_t entry);
    void StopBuild();
    void AddCheckpoint(TQuestionPage* page, const std::string& name);
    void LoadRtf(TQuestionPage* page, const std::string& rtf);
    TQuestionPage* NewPage();
    // A page without margins at the end of outer.
    TQuestionPage* NewInnerPage(TQuestionPage* outer, const QString& name);
    void ScrollToWidget(QWidget* w);
    void MakeCurrent(TQuestion* item);
    void RestartAutoSave();
    bool ZoomStep(TZoom zoom);
    void ZoomNextBand(unsigned run);
    void FinishZoom();
    // Places the paper's bands again after a zoom step.
    void PlaceBands();
    // The bands are placed by the view, each below the one before, and not by the paper's layout:
    // a new band is placed alone, and a band whose height changed moves only the bands below it.
    // The paper's layout holds one spacer as tall as all the bands.
    void PlaceBandsFrom(size_t first);
    TQuestionPage* NewBand();
    void LiftMask();
    // Ends a zoom under way where it stands (a new paper is shown).
    void StopZoom();
    void RefreshButtons();
    bool Highlight(uint32_t color);
    void PostMain(int wParam, int lParam);
    void DeviceMissing();
    void Quit();
    void ShowEmptyPaper();

    // Where each item starts (by flow id) and where each named checkpoint is.
    std::vector<QPointer<QWidget>> m_itemAnchor;
    std::map<std::string, QPointer<QWidget>> m_anchors;
    std::map<const TQuestion*, QPointer<QWidget>> m_questionPage;
    // Where each band's rich-text blocks and zoomed widgets start in the base's lists.
    std::vector<std::pair<size_t, size_t>> m_bandStart;
    std::vector<QPointer<QWidget>> m_bands;  // the bands themselves, in the same order
    struct TPendingQuestion {
        TClassify* part;
        TQuestion* question;
        TQuestion* next;
        int number;
    };
    std::vector<TPendingQuestion> m_buildQueue;
    size_t m_buildPos = 0;
    int m_bandHeight = 0;     // the height every band is built at
    QSpacerItem* m_bandSpace = nullptr;                 // in the paper's layout, where the bands stand
    size_t m_bandsDirtyFrom = static_cast<size_t>(-1);  // bands from here on to be placed again
    unsigned m_buildRun = 0;  // a paper's turns of the loop carry its number
    bool m_inBand = false;
    bool m_zooming = false;
    unsigned m_zoomRun = 0;  // a step's turns of the loop carry its number
    bool m_maskCursor = false;
    size_t m_zoomBand = 0;
    QElapsedTimer m_zoomTimer;
    IWholePaperAudioPtr m_audio;
    std::shared_ptr<TPaperAudioEventGate> m_audioGate;
    bool m_rendered = false;
};

}  // namespace qx

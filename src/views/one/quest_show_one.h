#pragma once
// The one-question view (show mode 2): one question at a time, the shared stem of composites,
// written-answer and kind-10 questions in a stem area above or beside the question, moves by
// flow id under the session's rules (IPaperEvent::CanGotoQuest / AskLockGroup), the automatic
// move after a single-choice or judge answer, the two-minute auto-save, stem highlight, zoom,
// copy and paste, the worked-example link and the connection state. GUI thread only.
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "views/base/quest_show_base.h"

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolButton;

namespace qx {

class IClock;
class TConnStateDisplay;
class TQuestionPage;
class TRichTextBlock;
struct TWorkedExample;
namespace platform {
class IKeyboardState;
}

class TfrmQuestShowOne : public TfrmQuestShowBase {
    Q_OBJECT
public:
    // parts: the keyboard state (the Caps Lock state and key) is required too.
    TfrmQuestShowOne(QWidget* parent, const TQuestShowParts& parts);
    ~TfrmQuestShowOne() override;

    // ---- host operations ----
    void ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                   IPaperEventPtr paperEvent) override;
    // The first question of the part whose id is the number as text.
    void GoToBookmark(int questionType) override;
    // The top-level question with this id (a composite's sub-question by the host's sub-question
    // index); no automatic move meanwhile.
    void GoToQuest(const std::string& QuestID) override;
    void RefreshCurQuest() override { NRefreshCurrQuest(); }
    // Steps through the top-level list without the session's checks.
    void NextQuest() override;
    void PrioQuest() override;
    int GetCurQuestOrderID() override { return m_questIndex + 1; }
    // An ordinary paper may be handed in at any time.
    int CanAutoHandPaper() override { return 3; }
    // Pausing stops the auto-save until the exam goes on; moves stay the session's to refuse.
    void SetExamPause(bool bPause) override;
    // This view plays no paper audio and keeps no recordings: a rollback by seconds ("all") has
    // nothing to move here, so the time the host gives back stands; a rollback to a question
    // cannot be carried out.
    bool ExamRollback(const std::string& id, const std::string&, int, int) override { return id == "all"; }
    void ChangeConnState(int iState) override;
    void ShowSaveFault(const std::string& fault) override;
    // The base's handling, the key-state labels, then the save-error text ("datatype" "saveerr").
    std::string SetExtData(const std::string& jsData) override;
    void AutoNextQuestion() override;
    QWidget* qx_pnlQuestion_Create() override;
    TQuestionPage* qx_rvQuestion_Create() override;
    void QX_ShowImeMenu(QObject* sender) override;
    // A kind-10 group answers as one question.
    IAnswerControls* CurrentAnswerControls() override;

    // ---- the view's own moves and handlers ----
    void NNextQuest();
    void NPrioQuest();
    void NRefreshCurrQuest();
    void SetAutoNext();
    void tmrAutoNextTimer();  // the automatic move itself, after its pause
    void SetTimerEnable();
    void tmrAutoSaveTimer();
    void Image2Click();   // highlight the selection in the stem
    void Image3Click();   // remove the highlight
    void Image4Click();   // text larger
    void Image5Click();   // text smaller
    void Image10Click();  // stacked / side by side
    void Image11Click();  // the main window's part list
    void DoZoomShowClick(int zoom);
    void imgCopyClick();
    void imgPasteClick();
    void QX_ShowSDGSample();
    void lblCapKeyStateClick();
    void SetQuestionShowParm();
    // The base's zoom of one block, then the zoom pictures' enabled state.
    void ZoomShow(TRichTextBlock* rve, TZoom zoom);
    void SetZoomBtns(int zoom);

    // ---- hooks (defaults: the process's services) ----
    std::function<void()> QuitStuExam;           // the quit sequence
    std::function<void(QMenu&)> ImeMenuBuilder;  // fills the input-method menu
    int m_AutoNextDelayMs = 110;  // pause before the automatic move

    // ---- state ----
    int m_questIndex = 0;
    std::vector<TQuestion*> m_questlist;
    bool m_issubQuestion = false;
    TQuestion* m_masterquestion = nullptr;
    bool m_isHScroll = false;
    bool m_allowchange = false;
    int m_ImgStatus = 0;
    std::string m_MarkQuestID;
    bool m_IsDoing = false;
    bool m_IsFont = true;
    std::string sLastErrMsg;

    // ---- widgets ----
    QWidget* pnlQuestionIndex = nullptr;
    QLabel* lblNum = nullptr;
    QToolButton *Image2 = nullptr, *Image3 = nullptr, *Image4 = nullptr, *Image5 = nullptr,
                *Image18 = nullptr, *Image11 = nullptr, *imgCopy = nullptr, *imgPaste = nullptr;
    QLabel* lblQuestSample = nullptr;
    QSplitter* splMstSub = nullptr;
    QScrollArea* pnlTop = nullptr;
    TRichTextBlock* rvMaster = nullptr;
    QWidget* pnlClient = nullptr;
    QWidget* pnlLeft = nullptr;
    QLabel* pnlQueOrd = nullptr;
    QScrollArea* scrSub = nullptr;
    TQuestionPage* RVSub = nullptr;
    QWidget* pnlButton = nullptr;
    TConnStateDisplay* pnlNetState = nullptr;
    QWidget* pnlKeyboardState = nullptr;
    QLabel *lblInsertKeyState = nullptr, *lblCapKeyState = nullptr;
    QWidget* pnl3 = nullptr;
    QPushButton *RzBmpSet = nullptr, *btnIME = nullptr;
    QMenu* pmIme = nullptr;
    QTimer tmrAutoSave;
    // The pause before the automatic move. The move waits on this timer rather than inside the
    // click, so an answer clicked during the pause restarts it instead of moving twice.
    QTimer tmrAutoNext;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowQuest(TQuestionPage* rv, TQuestion* quest);
    void ShowTopLevel(TQuestion* q);
    void Move(bool next);
    void RefreshNextButton(bool next);
    void ClearPage(TQuestionPage* rv);
    void ShowFatal(const std::string& logText, const std::string& msg, int seconds);
    void SetKeyStateLabels();
    int IndexOf(const TQuestion* q) const;
    void FitSplit();
    void HighlightSelection(uint32_t colour);

    platform::IKeyboardState& m_keyboard;
    TWorkedExample* m_workedExample;
};

}  // namespace qx

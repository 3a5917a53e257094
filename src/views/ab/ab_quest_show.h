#pragma once
// The A/B paper view (show mode 0): the compulsory questions on page "A", the elective ones on
// page "B", each page one scrolling column with part headings, numbered questions and the base's
// answer widgets. Two tabs at the top switch the pages and carry each paper's total score. The
// view renders and scrolls; it has no button row, no timers and no saving of its own.
// GUI thread only.
#include <QPointer>

#include <string>
#include <vector>

#include "views/ab/ab_paper_sums.h"
#include "views/base/quest_show_base.h"

class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace qx {

class TfrmABQuestShow : public TfrmQuestShowBase {
    Q_OBJECT
public:
    TfrmABQuestShow(QWidget* parent, const TQuestShowParts& parts);
    ~TfrmABQuestShow() override;

    void ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                   IPaperEventPtr paperEvent) override;
    // Scrolls to the part heading "T" + the number, on the other page when this one has none.
    void GoToBookmark(int questionType) override;
    // Shows the page of the question (or of the composite holding it) and scrolls to it.
    void GoToQuest(const std::string& QuestID) override;
    void RefreshCurQuest() override {}
    void NextQuest() override {}
    void PrioQuest() override {}

    // What the session asks of every view. The change flag (GetQuestionChangeTag), the current
    // question (fnGetCurrentQuestion: the one gone to or answered last) and the pause flag
    // (SetExamPause) are the base's. The pages scroll, so the view has no question switch of its
    // own; nothing is ever pending for a hand-in; there is no audio to roll back; nothing is open
    // that a move must close first.
    bool CanSwitchQuestion() override { return false; }
    int CanAutoHandPaper() override { return 3; }
    bool ExamRollback(const std::string&, const std::string&, int, int) override { return false; }
    void DoOnMinProcess() override {}

    // A click on an operation or work question's widgets makes that question current, as an
    // answer does.
    void DoFinishedOpe(QObject* sender) override;
    void DoOpClick1(QObject* sender) override;
    void DoSimpleClick1(QObject* sender) override;

    // Paints the tabs: "A" (any case) selected, or the other.
    void OnSelectAB(const std::string& abtype);
    void lblATitleClick();
    void lblBTitleClick();

    // "A" or "B": the page shown.
    std::string CurrentPage() const;
    const TABPaperSums& Sums() const { return m_sums; }
    // Scroll position of a page (tests and screenshots).
    QScrollArea* PageScroll(bool pageA) const { return pageA ? m_scrollA : m_scrollB; }

    QLabel* lblATitle = nullptr;
    QLabel* lblBTitle = nullptr;
    TQuestionPage* RV_A = nullptr;
    TQuestionPage* RV_B = nullptr;
    std::string m_BTitlePre, m_BTitleNext, m_XTitlePre, m_XTitleNext;
    std::vector<TQuestion*> m_bquestlist, m_xquestlist;  // rendering order, not owned

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One question on a page: the part heading when the part begins, the number, the stem and
    // the answer widgets. Errors are logged and the question skipped.
    void LoadPaper(bool compulsory, TQuestionPage* rv, int no, TQuestion* q);
    void DrawComposite(TCompagesQuestion* q, TQuestionPage* rv);
    void ShowPage(bool pageA);
    bool ScrollTo(bool pageA, const std::string& checkpoint);
    void ClearPages();

    TABPaperSums m_sums;
    QFrame* pnltop = nullptr;
    QFrame* pnlTA = nullptr;
    QFrame* pnlTB = nullptr;
    QStackedWidget* nb = nullptr;
    QScrollArea* m_scrollA = nullptr;
    QScrollArea* m_scrollB = nullptr;
    std::string m_BPartPre, m_XPartPre;  // part id of the previous question on each page
};

}  // namespace qx

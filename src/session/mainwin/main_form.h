#pragma once
// The main exam window: header, answer board, question page (part and type descriptions, the
// host of the question view), parts page (summary grid, worked example) and the hidden host of
// the hand-in view. It draws IMainFormModel and forwards every action to it.
#include "model/services/log_service.h"
#include "session/mainwin/main_form_model.h"
#include "session/mainwin/main_form_parts.h"
#include "session/mainwin/quest_board.h"
#include "views/label_fit.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QScrollArea;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace qx {

class IMessagePresenter;
class TRulesPageView;
class TSessionState;
namespace platform {
class IKeepAwake;
}

// The summary grid of parts: five columns, header row, colours and shrinking fonts by rule.
class TSumViewGrid : public QWidget {
public:
    explicit TSumViewGrid(QWidget* parent = nullptr);
    void InitSumView(int ACount);
    void SetSumViewInfo(int AIndex, const std::string& ATitle, int AQusCou, int AMinutes, bool ADone);
    void SetSumViewDone(int AIndex, bool ADone);
    int rowCount() const { return static_cast<int>(m_cells.size()); }
    const std::string& cell(int row, int col) const {
        return m_cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
    }
    QRect cellRect(int row, int col) const;
    std::function<void(int row, int col)> onCellClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool cellAt(QPoint p, int& row, int& col) const;
    std::vector<std::vector<std::string>> m_cells;
};

// A read-only rich-text pane sized to its content.
class TRichPane : public QTextBrowser {
public:
    explicit TRichPane(QWidget* parent = nullptr);
    // Loads RTF; false when it is not RTF (the pane is then empty).
    bool LoadRtf(const std::string& rtf);
    // Height that shows the whole document at the present width.
    int ContentHeight();
};

// False once the examinee ticked "不再提醒" on the offline notice; the views' offline timers read
// it before posting the notice again.
bool& qx_OffLineMsgRepeat();

// The exam window's main form (the paper, the answer board, the exam clock). Not the launcher's
// form, launcher::TfrmMain, whose name differs only in case.
class Tfrmmain : public QWidget, public IMainFormObserver {
public:
    // std::logic_error without one of the parts.
    Tfrmmain(IMainFormModel& model, const TMainFormParts& parts, platform::IKeepAwake* keepAwake = nullptr,
             QWidget* parent = nullptr, ILogServicePtr log = {});
    ~Tfrmmain() override;

    void Init();
    void Init2();
    void StartHandPaper() override;
    bool PartsPageShown() const override;
    void ShowClient(bool AShQuest, int iGroupIndex) override;
    bool SampleCountdownRunning() const override { return tmrSample.isActive(); }
    void Changed(uint32_t changes) override;
    // While held, changes are only noted; ApplyHeldChanges applies them together, once. The
    // window's start holds them until its page is put together: entering the first part, expanding
    // it and selecting its first question each refreshed the whole board and header.
    void HoldChanges() { m_holdChanges = true; }
    void ApplyHeldChanges();
    void ShowClientSample(int QuestionGroupIndex, bool bTimer);
    void QX_SetSampleShowStatus(bool bShowing, bool bTimer);
    void QX_SetSampleShowCaption(bool bTimer);
    void RefreshInfo();
    void RefreshQuestionTypeDec();
    void onQuestOrderChange();
    void QX_Adjust_ScrollBoxQuestDesc_Height();
    void ProcessKeyDown(int AKey, int ACtr);
    // The offline notice of the answering views; does nothing once the session is past step 60.
    void ShowOffLineMsg(int64_t minutes);
    // The whole board from the model's parts (parts, locks and every tile's states).
    void RefreshBoard();
    // Width of the board column (mark 1: open, else 20) and of the right-hand list column
    // (mark 1: 176, else 20). The open board is never narrower than its widest panel.
    void onChangeViewStuInfo(int mark);
    void onChangeViewQuestInfo(int mark);

    // Hosts the session fills: the question view and the hand-in view.
    QWidget* QuestionViewHost() const { return pnlViewCenter; }
    QWidget* HandInViewHost() const { return pnlClient2; }
    TfrmQuestGroup* panel(int i) const { return m_panels[static_cast<size_t>(i)]; }
    int panelCount() const { return static_cast<int>(m_panels.size()); }
    // The worked example's page and the folder it was unpacked into.
    const QString& sQuestionSampleFile() const { return m_sampleFile; }
    bool bSGDSumViewClickOK = false;
    int sampleCountdown() const { return iRtfFile_Sample; }
    void tmrSampleTimer();

    // Saves a worked example (Base64 zip) into the folder of a file; by default the service
    // locator's safe saver.
    std::function<bool(const std::string& zip, const std::string& file)> sampleSaver;

    // Controls (names as the window's own).
    QWidget *pnlTop = nullptr, *pnlClient = nullptr, *pnlClient2 = nullptr, *pnlBottom = nullptr;
    QLabel *imgPhoto = nullptr, *rzlblName = nullptr, *rzlblNum = nullptr;
    TElidedLabel *RzLabel1 = nullptr, *RzLabel2 = nullptr;
    QLabel *lblExamDeviceNo1 = nullptr, *lblDeviceNo1 = nullptr, *lblExamLeftTime = nullptr,
           *lblLeftTime = nullptr;
    QLabel *lblExamLeftTime2 = nullptr, *lblLeftTime2 = nullptr, *Label1 = nullptr, *lblKsTime = nullptr;
    QPushButton *btnHandPaper = nullptr, *btnEndPreview = nullptr, *btnSelectPaper = nullptr,
                *bmpHelp = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;  // only with the debug setting
    QLabel *lblDeviceNo = nullptr, *lblQuestFinishInfo = nullptr;
    QWidget* pnlViewBottom = nullptr;
    QPushButton *btnPaperCheck = nullptr, *btnOpeHint = nullptr, *btnSave = nullptr, *btnPrio = nullptr,
                *btnNext = nullptr;
    QWidget *pnlViewLeft = nullptr, *pnlViewRight = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QStackedWidget* pgcClient = nullptr;
    QWidget *tsQuestion = nullptr, *tsDirection = nullptr;
    QWidget *ScrollBoxQuestDesc = nullptr, *pnlQueTitle = nullptr, *Panel3 = nullptr;
    TRichPane *rvDescription = nullptr, *rvQueDec = nullptr;
    QLabel *lblPartLeftName = nullptr, *lblPartLeft = nullptr, *lblShowSample = nullptr,
           *lblCollapse = nullptr;
    QSplitter* splDescription = nullptr;
    QWidget* pnlViewCenter = nullptr;
    QWidget* pnlLockPanel = nullptr;
    QLabel* lblAskSel = nullptr;
    TSumViewGrid* sgdSumView = nullptr;
    QWidget *pnlgrd = nullptr, *pnlWebBro = nullptr, *pnlWebBroTop = nullptr;
    QLabel *lblQuestionSampleTimeing = nullptr, *lblQuestionSampleTimeing2 = nullptr;
    QPushButton* btnCloseSample = nullptr;
    TRulesPageView* WebBro = nullptr;
    QTimer tmrSample;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildHeader();
    void buildBody();
    // The exam starts with the keyboard on the question, not on the hand-in button: unless the
    // examinee has moved it, the first Tab stop of the question view takes the focus.
    void focusQuestion();
    void layoutHeader();
    void layoutLockPanel();
    void applyFlags();
    void onTileClick(TQuestImage* tile);
    void onGridClick(int row, int col);
    void scrollPanelIntoView(int partIndex);
    void loadPartDescription();
    // A move: the parts' own states and the selection, without reading every tile again.
    void refreshCurrent();
    // The tiles whose answered or marked states changed.
    void refreshTiles();
    // What the board shows of the current question and part, after either refresh.
    void showCurrentPart();
    void fitDescriptions();
    void setHandInEnabled(bool on);
    void setDescCollapsed(bool collapsed);
    std::string sampleFolder();

    IMainFormModel& m_model;
    TSessionState& m_session;
    IMessagePresenter& m_messages;
    TWorkedExample& m_workedExample;
    ILogServicePtr m_log;
    platform::IKeepAwake* m_keepAwake = nullptr;
    std::vector<TfrmQuestGroup*> m_panels;
    std::vector<std::vector<int>> m_boardShape;  // flow numbers per part, to tell a rebuild
    std::vector<TMainFormPart> m_parts;
    // Where each flow number's tiles are on the board: (part, position).
    std::unordered_map<int, std::vector<std::pair<int, int>>> m_tileAt;
    int m_selectedFlow = -1;  // the flow number whose tiles show selected
    int m_expandedPart = -1;
    int m_boardWidth = 216;
    int m_samplePart = -1;
    int iRtfFile_Sample = 0;
    bool bRtfFile_Sample = false;
    std::string LastTypeId = "*None*";
    std::string m_descRtf;
    QString m_sampleFile;
    bool m_handInByKY = true;
    bool m_boardHidden = false;
    bool m_holdChanges = false;
    uint32_t m_heldChanges = 0;
};

}  // namespace qx

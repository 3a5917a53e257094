#pragma once
// The waiting window: the examinee's data and the countdown across the top, the exam-rules pages
// with "我已阅读" below. Behind it the package is unpacked, the paper drawn, the start requested,
// and the main exam window opened once every start condition holds; it then closes with result
// 1, and with no other result.
#include "startup/waitexam/exam_start_gate.h"
#include "startup/waitexam/wait_exam_ctrl.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qx {

class TRulesPages;

class TfrmWaitExam : public QDialog {
public:
    explicit TfrmWaitExam(TWaitExamEnv env, QWidget* parent = nullptr);
    ~TfrmWaitExam() override;

    // Only result 1 closes the window.
    void done(int r) override;

    // Handlers, public so that tests and the automatic test driver reach them.
    void FormShow();
    void FormActivate();
    void tmrDepressFileTimer();
    void StartWork();
    void tmrHeartTimer();
    void StateTimerTimer();
    void PaperTimerTimer();
    void tmrProgressTimer();
    void bmpAgreeClick();
    void btnStartClick();
    void btnExitClick();
    void onProgress(const std::string& text, int current, int count, bool& cancel);

    TWaitExamCtrl& Ctrl() { return *m_WaitExamCtrl; }
    TExamStartGate& Gate() { return *m_gate; }
    TRulesPages* Pages() const { return pcProtocol; }

    // ---- controls ----
    QWidget* pnlStu = nullptr;
    QLabel* lblTitle = nullptr;        // qx_sTitle (covered)
    QLabel* lblExamProject = nullptr;  // the data module's exam project (covered)
    QLabel* lblPhoto = nullptr;
    QLabel* lblClock = nullptr;
    QLabel* lblCountDown = nullptr;
    QProgressBar* pbLoad = nullptr;
    QLabel* lblLoadPercent = nullptr;
    QLabel* lblReqCaption = nullptr;
    QLabel* lblReqCount = nullptr;
    QLabel* lblDebug = nullptr;
    QLabel* lblHint = nullptr;
    // Captions and values of the examinee panel, in the order shown.
    QLabel* lblCaption[8] = {};
    QLabel* lblValue[8] = {};
    QWidget* pnlRules = nullptr;
    TRulesPages* pcProtocol = nullptr;
    QPushButton* bmpAgree = nullptr;
    // The hidden panel.
    QWidget* pnlButtons = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnExit = nullptr;
    QPushButton* btnImage = nullptr;
    QLabel* lblPartList = nullptr;
    QLabel* lblTotalScore = nullptr;
    QLabel* lblLoadCaption = nullptr;

    QTimer tmrDepressFile, tmrHeart, StateTimer, PaperTimer, tmrProgress;

    int iProgress = 0;
    int gaugeValue = 0;
    int gaugeMax = 100;
    int iUploadFailCount = 0;
    bool FInited = false;

    enum { kAdmission = 0, kName, kCertificate, kSex, kMachine, kMode, kLength, kLoad };

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void InitShowInfo();
    void layoutPanels();
    void refreshCountdown();
    void showCountdown(const QString& text);
    void fitCountdown();
    void syncAgree();
    void fatal(const std::string& text);
    double GetExamStartTime();
    bool loadDefaultPage();
    void loadExamRoomPages();
    // A state the start checks wait on has changed: check now instead of at the next tick.
    void checkStartNow();
    // Once the paper is loaded after the heartbeat already said yes, the paper timer starts.
    void startPaperTimerOnceReady();

    TWaitExamEnv m_env;
    std::unique_ptr<TWaitExamCtrl> m_WaitExamCtrl;
    std::unique_ptr<TExamStartGate> m_gate;
    bool m_closeAllowed = false;
    bool m_heartOk = false;      // the last heartbeat's answer
    bool m_checkQueued = false;  // a start check is queued for the next pass of the event loop
};

// Part list text of a paper: "<part>  <n>题" per part, joined by CR LF.
std::string QX_PartListText(const class TPaper& paper);

}  // namespace qx

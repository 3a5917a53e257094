#pragma once
// The progress backdrop that stays behind every start-up window, and the seat-number screen,
// the first window the examinee sees: it closes (result 1) once the invigilator allows logging in.
#include "link/datamodule/dm_ref.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"
#include "startup/forms/result_gate.h"
#include "startup/forms/startup_backdrop.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace qx {

class TSessionState;

// The room number shown: the last two characters of KCHID after "100", modulo 100, three digits
// ("5" → "005", "07" → "007", "A9" → "000").
std::string QX_RoomNumberText(const std::string& kchid);

// Both screens' picture: our own drawing of the 1024 x 768 background.
void QX_PaintStartupBackground(QPainter& p, const QRect& r);

class TfrmMiddleShow : public QWidget, public IStartupBackdrop {
public:
    // session: the program version in the footer.
    explicit TfrmMiddleShow(const TSessionState& session, QWidget* parent = nullptr);
    void SetMachineNo(const std::string& text) override;
    void SetTitle(const std::string& text) override;
    void SetInfo(const std::string& text) override;
    void ShowAndPaint() override;
    void HideBackdrop() override { hide(); }

    QWidget* pnl_input;
    QLabel *RzLabel1, *RzLabel2, *lb_info, *Label1;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class TfrmStuNoCollect : public TResultGateDialog {
public:
    // dataModule: the run's data module (heartbeat, password dialog, project colour, event records);
    // log: where a failed heartbeat is told; way: the way the run settled (required).
    TfrmStuNoCollect(TSessionState& session, const TRunRules& way, QWidget* parent = nullptr,
                     TDataModuleRef dataModule = {}, ILogServicePtr log = {});

    // Whether logging in is allowed (default: the data module's heartbeat of type 1).
    std::function<bool()> heartBeat;
    // Makes sure the guard daemon runs (its owner binds it).
    std::function<void()> startGuard;
    // True while the invigilator password dialog is open (default: the data module's flag).
    std::function<bool()> passwordDialogOpen;

    void SetMachineNo(const QString& text) { RzLabel1->setText(text); }
    void SetExamProject(const QString& text) { RzLabel2->setText(text); }
    void HeartTick();
    void CloseTick();

    bool bCheckLogin = false;
    QWidget* pnl_input;
    QLabel *RzLabel1, *RzLabel2, *RzLabel3, *Label1, *Image1, *pnlKCHNo;
    QWidget* pnlKCHInfo;
    QTimer tmrheart, tmrClose;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void tryClose();
    TdmMain* dataModule() const { return m_dataModule ? m_dataModule() : nullptr; }
    TDataModuleRef m_dataModule;
    ILogServicePtr m_log;
    TSessionState& m_session;
    TRunRules m_way;
};

}  // namespace qx

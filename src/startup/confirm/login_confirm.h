#pragma once
// The confirmation window after the login: the examinee's data to check and, for some exam types,
// a device-test screen first (the input-method and typing test here; the sound tests plug in
// through makeSoundTest). Closes only with 1 (confirmed) or 8 (back to the login window).
#include "link/datamodule/dm_ref.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"
#include "startup/confirm/confirm_rules.h"
#include "startup/forms/result_gate.h"
#include "startup/ime/qx_ime.h"

#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>

namespace qx {

class TLoginCtrl;
class IClientTest;
class IClock;
class IMessagePresenter;
class TSessionState;

struct TConfirmEnv {
    // Required: the window throws std::invalid_argument without them.
    TSessionState* session = nullptr;
    IClock* clock = nullptr;  // the start hint's time while the session has none, the label's refresh
    TRunRules way;            // the way the run settled
    IMessagePresenter* presenter = nullptr;
    TQXIme* ime = nullptr;        // the program's input-method manager
    TLoginCtrl* login = nullptr;  // the exam-room login the confirmation completes
    std::string appPath;          // the program folder (pictures, config/AutoTestConfig.ini)
    std::string programPath;      // the running program's file (names the exam-room text log)
    TQXImeTable table = QX_DefaultImeTable();
    bool tableFromTestConfig = false;  // config/AutoTestConfig.ini [keyBoardList] was read
    TDataModuleRef dataModule;         // the run's data module; empty: none (practice)
    // The automatic test driver of the run, which fills and presses the controls; none in a normal run.
    std::shared_ptr<IClientTest> clientTest;
    // State report 511 with this progress; the protocol client's result (0 sent). None: not sent.
    std::function<int(int progress)> sendState;
    // The sound tests of exam type 4; none: the confirmation panel follows the input-method test.
    std::function<QWidget*(QWidget* parent, TTestScreen screen)> makeSoundTest;
    // Exam-room path: the time check with the room server after the login (it runs then once it
    // has settled), and the quit sequence that ends an automatic test run whose login failed
    // (required).
    std::function<void(std::function<void()> then)> verifyTime;
    std::function<void()> quit;
    // The re-exam password dialog's result (default: the dialog shown modally).
    std::function<int(const std::string& password)> reExamVerify;
    ILogServicePtr log;
};

class TfrmLoginConfirm : public TResultGateDialog {
public:
    explicit TfrmLoginConfirm(QWidget* parent = nullptr, TConfirmEnv env = {});

    // Fills the window from the examinee record before it is shown.
    void ShowInfo();
    void QX_KY_ShowInfo();
    void ConfirmClick();
    void ExitClick() { done(8); }
    // The input-method test.
    void QX_Ime_Init();
    bool QX_Ime_Switch(int index);
    void switchWhenFocused(int index, int attempt);
    void RefreshImeLabel(bool force = false);
    void TestPassed();
    void TestFailed();
    void UpdateWordCount();
    void CheckTimeTick();
    // Mock exam: confirms by itself once the invigilator allows the automatic login.
    void AutoLoginTick();

    TTestScreen screen = TTestScreen::None;
    bool qx_bImeInitOK = false, qx_bImeSwitching = false, bRzBmpSetEnter = false;
    uint64_t iQX_Ime_CurrentName = 0;

    // Confirmation panel.
    QWidget* pnlConfirm;
    QLabel *lblStudentNo, *lblName, *lblSex, *lblModule, *lblCertNo, *lblSeat, *imgPhoto, *lblHint, *lblTitle,
        *lblMachine, *lblEdition, *lblFooter;
    QPushButton *btnConfirmImg, *btnExitImg, *btnOK, *btnCancel;
    // Test screen.
    QWidget *pnlTest, *pnlCard, *pnlIme, *pnlHint;
    QLabel *lblTestTitle, *lblCardPhoto, *lblCardName, *lblCardNo, *lblCardCert, *lblCardSeat, *lblCurIme,
        *lblImeHint, *lblRecordHint, *lblHintText, *lblHintGif, *qx_lblWordCount;
    QTextEdit* qx_SimpleRichEdit;
    QWidget* qx_pnlRichEditTop;
    QToolButton *btnBold, *btnItalic;
    QPushButton *btnSwitchIme, *btnImePass, *btnImeFail;
    QMenu* pmIme;
    QWidget* soundTest = nullptr;
    QTimer tmrRefresh, tmrCheckTime, tmrAutoLogin;
    std::unique_ptr<QMovie> movie;
    std::string qx_sGifImageFile;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // The steps after a successful login: the paper check, the re-exam password, the time check.
    void loggedInConfirmed(const std::function<void()>& restore);
    void showConfirmPanel();
    // The sound-test screen made on first use; false when there is none (the test is skipped).
    bool makeSoundTest();
    void buildImeMenu();
    // The input-method label: the current one, or which services were asked when none is there.
    QString imeLabel(const std::string& current);
    void loadHintGif(const std::string& file);
    TLoginCtrl& login() { return *m_env.login; }
    TQXIme& ime() { return *m_env.ime; }
    TSessionState& S() const { return *m_env.session; }
    // The session's time once the room server set it, else the clock's.
    TDateTime now() const;

    TConfirmEnv m_env;
    TdmMain* dm() const { return m_env.dataModule ? m_env.dataModule() : nullptr; }
    int sendState(int progress) { return m_env.sendState ? m_env.sendState(progress) : 1; }
};

}  // namespace qx

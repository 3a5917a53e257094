#pragma once
// The login window: the examinee types the admission and certificate numbers. In the launcher's
// practice run the two practice numbers (shown below the input panel) are required and the
// identity is filled locally; in the exam-room run the invigilator machine checks them.
// Closes only with result 1 (identified).
#include "appcore/keyboard_opener.h"
#include "link/datamodule/dm_ref.h"
#include "model/services/log_service.h"
#include "model/services/session_state.h"
#include "startup/forms/result_gate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class TLoginCtrl;
class TEPAPER;
class IMessagePresenter;
class TExamPackLogin;
class TExamPackAuthPanel;
class TQXConfig;
class IClientTest;
namespace platform {
class IProcesses;
class ILockDown;
}  // namespace platform

struct TTouchMode {
    bool touch = false;
    bool win7After = false;
};
// From a system version text ("10.0.19045"), the processor's name and the tablet list: touch mode
// on a version-10 system whose processor names a listed fragment (ignoring case).
TTouchMode QX_TouchModeFromVersion(const std::string& version, const std::string& cpuName,
                                   const QStringList& lstPAD);
// This desktop: touch mode when the processor names a listed fragment.
bool QX_IsTouchProcessor(const std::string& cpuName, const QStringList& lstPAD);
// Section [PAD] key PAD of config/AutoTestConfig.ini beside the program (empty without the file).
QStringList QX_ReadPadList(const std::string& appPath);

// What the run gives the login window.
struct TLoginWindowEnv {
    TSessionState* session = nullptr;         // required
    TRunRules way;                            // required: the way the run settled
    const TEPAPER* settings = nullptr;  // required: the command line's settings (the practice's examinee)
    IMessagePresenter* presenter = nullptr;   // required: the refusals
    platform::IProcesses* processes = nullptr;  // required: starts the on-screen keyboard
    TKeyboardOpener keyboard;                   // the number edits' keyboard buttons (none: they do nothing)
    TDataModuleRef dataModule;                // machine number, project, mock exam, exam-affairs database
    std::string appPath;                      // the program folder (config/AutoTestConfig.ini's pad list)
    TQXConfig* config = nullptr;              // title, examinee-number caption, pointer confinement
    platform::ILockDown* lockDown = nullptr;  // required where the configuration confines the pointer
    std::shared_ptr<IClientTest> clientTest;  // the automatic test driver; none in a normal run
    ILogServicePtr log;
};

class TfrmLogin : public TResultGateDialog {
public:
    // ctrl: the login controller that checks the numbers (required, as are the session state and
    // the presenter of env: std::invalid_argument without them).
    TfrmLogin(QWidget* parent, TLoginCtrl* ctrl, TLoginWindowEnv env);

    void btnLoginClick();
    // Double click on the machine-number caption in the practice run: the practice numbers, logged in.
    void PracticeShortcut();
    // The mock exam's automatic login: the examinee found for this seat, logged in.
    void QX_AutoLogin();
    // The mock exam's automatic login, every second: whether logging in is open (asked without
    // waiting), then the login.
    void AutoLoginTick();
    // Finds the mock examinee's admission and certificate numbers; none: nothing to log in.
    std::function<bool(std::string& permitCardId, std::string& certificateNo)> autoLoginLookup;

    QWidget *pnl_input, *pnlMachineInfo, *pnlKCHInfo;
    QLineEdit *edtStudentNo, *edtCertNo;
    QPushButton *btnStudentNo, *btnCertNo, *btnLoginImg, *btnExitImg, *btnLogin, *btnExit;
    QLabel *lblStudentNo, *lblCertNo, *lblPracticeInfo, *lblDeviceCaption, *lblDeviceNo, *RzLabel2,
        *lblExamName, *Label1, *Label2, *lblMockExam, *pnlKCHNo;
    QStringList lstPAD;
    // The offline-pack login (set when the run takes its examinees from offline exam packs): the
    // input waits behind the authorisation panel until the packs are unlocked.
    TExamPackLogin* examPackLogin = nullptr;
    TExamPackAuthPanel* pnlAuth = nullptr;
    QTimer tmrAutoLogin;
    bool BtnDown = false;
    std::string appPath;
    // The on-screen keyboard program of touch mode.
    std::vector<std::string> touchKeyboardCommand = QX_TouchKeyboardCommand();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool practiceRun() const;
    const TEPAPER& settings() const;
    void showAuthPanel();
    void offlineLogin(const std::string& stuNo, const std::string& certNo);
    void refuse(const std::string& text, QLineEdit* focus, int seconds);
    // Login and exit buttons usable (BtnDown clear) or not while a check is out.
    void armLogin(bool on);
    void editClicked(QLineEdit* edit);
    TLoginCtrl& ctrl() { return *m_ctrl; }
    TSessionState& S() const { return *m_env.session; }
    TLoginCtrl* m_ctrl;
    TLoginWindowEnv m_env;
    TdmMain* dm() const { return m_env.dataModule ? m_env.dataModule() : nullptr; }
};

}  // namespace qx

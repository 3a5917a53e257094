#pragma once
// The lock screen shown while the invigilator holds the client: exam project, machine number
// and the invigilator's hint, centred on the screen, with a confirm button.
#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace qx {

class TfrmLockScreen : public QDialog {
public:
    explicit TfrmLockScreen(QWidget* parent = nullptr);
    QLabel* lblTitle = nullptr;
    QLabel* lblMachineNo = nullptr;
    QLabel* lblLockInfo = nullptr;
    QPushButton* btnConfirm = nullptr;
    QLabel* Label1 = nullptr;  // footer: the system version
    std::string studentNo;     // for the log line of the confirm button
    std::function<void(const std::string&)> debugLog;

    // Lays the labels out for the given screen size (also on every resize).
    void Arrange(QSize screen);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void reject() override;  // Escape does not lift the lock
};

class IWindowFactory;
class TWindowFactory;

// The lock screen's kind in the program's window factory.
inline constexpr const char* kWndLockScreen = "LockScreen";
void QX_RegisterLockScreen(TWindowFactory& factory);

// What the main window puts on the lock screen.
struct TLockScreenInfo {
    std::string examProject;
    std::string machineNo;
    std::string hint;       // the invigilator's text
    std::string studentNo;  // for the log line of the confirm button
    std::function<void(const std::string&)> debugLog;
    std::string version;  // the system version in the footer
};

// Shows the lock screen modally over owner, covering the whole screen, until the examinee
// confirms it or QX_HideLockScreen lifts it; the dialog's result (-1 when the factory has no
// lock screen). shown: the owner's lock screen while it shows. One lock screen at a time: while
// one shows, another request only refreshes its texts and gives 0.
int QX_ShowLockScreen(IWindowFactory& windows, QWidget* owner, const TLockScreenInfo& info,
                      QPointer<TfrmLockScreen>& shown);
// Lifts the lock screen now showing; false when none was showing.
bool QX_HideLockScreen(const QPointer<TfrmLockScreen>& shown);

}  // namespace qx

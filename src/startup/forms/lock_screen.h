#pragma once
// The lock screen shown while the invigilator holds the client: exam project, machine number
// and the invigilator's hint, centred on the screen, with a confirm button.
#include <QDialog>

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

}  // namespace qx

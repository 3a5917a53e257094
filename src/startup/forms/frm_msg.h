#pragma once
// The self-closing message window "消息提示": shown without blocking, hidden after four
// one-second ticks and kept for the next message; its close button frees it.
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qx {

class Tfrmmsg : public QWidget {
public:
    Tfrmmsg();
    QLabel* lblmsg = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer Timer;
    int itime = 0;
    void Tick();

protected:
    void paintEvent(QPaintEvent* e) override;
};

void ShowMsg(const QString& strMsg);
// The window while it exists (nullptr after its close button).
Tfrmmsg* frmmsg();

}  // namespace qx

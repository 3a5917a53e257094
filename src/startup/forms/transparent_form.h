#pragma once
// The overlay of the automatic test mode: a see-through full-screen window; a double click ends
// the program with exit code 1.
#include <QWidget>

#include <functional>

class QLabel;

namespace qx {

class TTTransparentForm : public QWidget {
public:
    TTTransparentForm();
    QLabel* Panel1 = nullptr;
    std::function<void(int)> exitProcess;  // default: the platform's immediate exit

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

TTTransparentForm* CreateTransparentForm();

}  // namespace qx

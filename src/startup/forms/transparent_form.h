#pragma once
// The overlay of the automatic test mode: a see-through full-screen window; a double click ends
// the program with exit code 1.
#include <QWidget>

#include <functional>

class QLabel;

namespace qx {

class TTTransparentForm : public QWidget {
public:
    // exitProcess: ends the program at once with the code given; std::invalid_argument without it.
    explicit TTTransparentForm(std::function<void(int)> exitProcess);
    QLabel* Panel1 = nullptr;
    std::function<void(int)> exitProcess;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

// The one overlay of the run, made on first call with exitProcess.
TTTransparentForm* CreateTransparentForm(const std::function<void(int)>& exitProcess);

}  // namespace qx

#pragma once
// A full-screen start-up dialog that closes only with the results it allows: any other way of
// closing (the window manager, Escape, a stray button) is refused.
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>

#include <functional>
#include <set>

namespace qx {

class TResultGateDialog : public QDialog {
public:
    explicit TResultGateDialog(std::set<int> allowed, QWidget* parent = nullptr)
        : QDialog(parent), m_allowed(std::move(allowed)) {
        m_heldClose.setInterval(10);
        connect(&m_heldClose, &QTimer::timeout, this, [this] {
            if (closeHeld && closeHeld()) return;
            m_heldClose.stop();
            QDialog::done(m_heldResult);
        });
    }
    void done(int r) override {
        if (!m_allowed.count(r)) return;
        // A held close goes through once the hold ends, from a timer: whatever asked for it
        // returns at once instead of waiting inside this call.
        if (closeHeld && closeHeld()) {
            m_heldResult = r;
            m_heldClose.start();
            return;
        }
        m_heldClose.stop();
        QDialog::done(r);
    }
    void reject() override {}  // Escape and the window manager's close: refused
    // True while a close must wait (a password dialog is open).
    std::function<bool()> closeHeld;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (!m_allowed.count(result())) e->ignore();
    }

private:
    std::set<int> m_allowed;
    QTimer m_heldClose;
    int m_heldResult = 0;
};

}  // namespace qx

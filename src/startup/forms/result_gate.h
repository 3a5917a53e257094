#pragma once
// A full-screen start-up dialog that closes only with the results it allows: any other way of
// closing (the window manager, Escape, a stray button) is refused.
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>

#include <functional>
#include <set>

namespace qx {

class TResultGateDialog : public QDialog {
public:
    explicit TResultGateDialog(std::set<int> allowed, QWidget* parent = nullptr)
        : QDialog(parent), m_allowed(std::move(allowed)) {}
    void done(int r) override {
        if (beforeClose) beforeClose();
        if (m_allowed.count(r)) QDialog::done(r);
    }
    void reject() override {}  // Escape and the window manager's close: refused
    // Runs before a close is decided (waits while a password dialog is open).
    std::function<void()> beforeClose;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (!m_allowed.count(result())) e->ignore();
    }

private:
    std::set<int> m_allowed;
};

}  // namespace qx

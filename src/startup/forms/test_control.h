#pragma once
// A window control as the service locator's automatic test driver fills and presses it.
#include "model/services/auto_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>

namespace qx {

class TWidgetTestControl : public ITestControl {
public:
    explicit TWidgetTestControl(QWidget* w = nullptr) : m_w(w) {}
    void Set(QWidget* w) { m_w = w; }
    void SetText(const std::string& text) override {
        if (auto* e = qobject_cast<QLineEdit*>(m_w.data())) e->setText(QString::fromStdString(text));
    }
    bool Enabled() const override { return m_w && m_w->isEnabled(); }
    void SendClick(int x, int y) override {
        if (auto* b = qobject_cast<QAbstractButton*>(m_w.data())) {
            b->click();  // hidden buttons take no mouse events
            return;
        }
        if (!m_w) return;
        const QPointF at(x, y);
        QMouseEvent press(QEvent::MouseButtonPress, at, m_w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(m_w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, m_w->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_w, &release);
    }

private:
    QPointer<QWidget> m_w;
};

}  // namespace qx

#pragma once
// Focus and pointer confinement for the client's windows, and the exam window kept on the screen.
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace qx::platform {
class ILockDown;
}

namespace qx::link {

// Brings the widget's window to the front and gives it the keyboard focus; False when there is
// no widget.
bool QX_SetSysFocus(QWidget* widget);
// Confines the pointer to the form's client area; nullptr releases it. While it is confined, a
// second form changes nothing.
void MouseMoveConect(platform::ILockDown& lockDown, QWidget* form);

// Shows a top-level window of the client again wherever the desktop put it: restored when
// minimised, out of the window manager's show-desktop mode and raised; the client's own windows
// that belong over it (its modal notice, lock screen or dialog, the calculator, the on-screen
// keyboard) are raised again after it, in their order, and the modal one that takes input gets
// the focus (else the one of them that last had it, else the window). False when the client does
// not show it.
bool QX_BringWindowBack(QWidget* window);

// Brings a top-level window back at once when the desktop hides it while the client shows it:
// minimised, or unmapped by the window manager (a "show desktop" key). It is restored, the
// window manager is asked to leave its show-desktop mode and to activate it, and it is raised.
// A child of the window it keeps.
class TKeepOnScreen : public QObject {
public:
    explicit TKeepOnScreen(QWidget* window);
    // How often the window was brought back.
    int BroughtBack() const { return m_broughtBack; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchHandle();
    void schedule(const char* why);
    void bringBack();

    QWidget* m_window;
    QPointer<QWindow> m_handle;
    bool m_pending = false;
    int m_broughtBack = 0;
};

}  // namespace qx::link

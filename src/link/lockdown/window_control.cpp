#include "link/lockdown/window_control.h"

#include "platform/platform_log.h"
#include "platform/system/lockdown.h"

#include <QtGui/qguiapplication_platform.h>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>

namespace qx::link {

bool QX_SetSysFocus(QWidget* widget) {
    if (!widget) return false;
    QWidget* top = widget->window();
    top->raise();
    top->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

void MouseMoveConect(platform::ILockDown& lockDown, QWidget* form) {
    if (!form) {
        lockDown.ConfinePointer(std::nullopt);
        return;
    }
    const QRect frame = form->frameGeometry();
    lockDown.ConfinePointer(platform::ClientAreaOnScreen(frame.x(), frame.y(), frame.width(), frame.height(),
                                                         form->width(), form->height()));
}

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// A root-window message of the desktop's window-manager conventions (EWMH).
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, uint32_t d0,
                uint32_t d1) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// Whether a window manager runs on the display (it names itself on the root window).
bool windowManagerRuns(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) return false;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = r && xcb_get_property_value_length(r) > 0;
    std::free(r);
    return runs;
}

// Out of a window manager's show-desktop mode, mapped again, and activated as a pager asks
// (a request the window manager does not weigh against the examinee's last key). Without a window
// manager nobody weighs it: the window takes the input focus itself, at the current time, since the
// time of the last event Qt saw may be older than another client's focus change (a hot key grabbed
// on the root window reaches no window of ours).
void askWindowManagerBack(QWindow* w) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !w) return;
    xcb_connection_t* c = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem) return;
    const xcb_window_t root = it.data->root;
    const auto id = static_cast<xcb_window_t>(w->winId());
    if (const xcb_atom_t showing = atom(c, "_NET_SHOWING_DESKTOP")) sendToRoot(c, root, root, showing, 0, 0);
    xcb_map_window(c, id);
    if (windowManagerRuns(c, root)) {
        if (const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW"))
            sendToRoot(c, root, id, active, 2, XCB_CURRENT_TIME);
    } else {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
}

}  // namespace

TKeepOnScreen::TKeepOnScreen(QWidget* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
    watchHandle();
}

void TKeepOnScreen::watchHandle() {
    QWindow* h = m_window->windowHandle();
    if (!h || h == m_handle) return;
    if (m_handle) m_handle->removeEventFilter(this);
    m_handle = h;
    h->installEventFilter(this);
}

bool TKeepOnScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Show) watchHandle();
        else if (event->type() == QEvent::WindowStateChange && m_window->isMinimized()) schedule("minimised");
    } else if (watched == m_handle && event->type() == QEvent::Expose) {
        // Unmapped while the client shows it: the window manager hid it.
        if (!m_handle->isExposed() && m_window->isVisible()) schedule("hidden by the window manager");
    }
    return QObject::eventFilter(watched, event);
}

void TKeepOnScreen::schedule(const char* why) {
    if (m_pending) return;
    m_pending = true;
    platform::log(lt_Info, "KeepOnScreen",
                  "window '" + m_window->windowTitle().toStdString() + "' " + why + ": shown again");
    // After the event that told it: the window's state is settled then.
    QTimer::singleShot(0, this, [this] { bringBack(); });
}

void TKeepOnScreen::bringBack() {
    m_pending = false;
    if (QX_BringWindowBack(m_window)) ++m_broughtBack;
}

bool QX_BringWindowBack(QWidget* window) {
    if (!window || !window->isVisible()) return false;
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    askWindowManagerBack(window->windowHandle());
    window->raise();
    window->activateWindow();
    return true;
}

}  // namespace qx::link

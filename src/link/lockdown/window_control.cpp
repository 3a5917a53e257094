#include "link/lockdown/window_control.h"

#include "platform/platform_log.h"
#include "platform/system/lockdown.h"

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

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

struct XLink {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

XLink xLink() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return {};
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x11->connection()));
    if (!it.rem) return {};
    return {x11->connection(), it.data->root};
}

// Out of a window manager's show-desktop mode, mapped again, and activated as a pager asks
// (a request the window manager does not weigh against the examinee's last key). Without a window
// manager nobody weighs it: the window takes the input focus itself, at the current time, since the
// time of the last event Qt saw may be older than another client's focus change (a hot key grabbed
// on the root window reaches no window of ours).
void askWindowManagerBack(QWindow* w) {
    const XLink x = xLink();
    if (!x.c || !w) return;
    const auto id = static_cast<xcb_window_t>(w->winId());
    if (const xcb_atom_t showing = atom(x.c, "_NET_SHOWING_DESKTOP"))
        sendToRoot(x.c, x.root, x.root, showing, 0, 0);
    xcb_map_window(x.c, id);
    xcb_flush(x.c);
}

// The input focus to the window: through the window manager where one runs, else directly.
void focusWindow(QWindow* w) {
    const XLink x = xLink();
    if (!x.c || !w) return;
    const auto id = static_cast<xcb_window_t>(w->winId());
    if (windowManagerRuns(x.c, x.root)) {
        if (const xcb_atom_t active = atom(x.c, "_NET_ACTIVE_WINDOW"))
            sendToRoot(x.c, x.root, id, active, 2, XCB_CURRENT_TIME);
    } else {
        xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
    xcb_flush(x.c);
}

// The root's child that holds the window (its window manager's frame, or itself).
xcb_window_t topOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
    for (int depth = 0; w && depth < 8; ++depth) {
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!r) return 0;
        const xcb_window_t parent = r->parent;
        std::free(r);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return 0;
}

// The windows in the X server's stacking order, bottom first (as they are listed when unknown).
void sortByStacking(std::vector<QWidget*>& windows) {
    const XLink x = xLink();
    if (!x.c || windows.size() < 2) return;
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr);
    if (!r) return;
    const xcb_window_t* kids = xcb_query_tree_children(r);
    const std::vector<xcb_window_t> order(kids, kids + xcb_query_tree_children_length(r));
    std::free(r);
    std::map<QWidget*, long> place;
    for (QWidget* w : windows) {
        const xcb_window_t top = topOf(x.c, x.root, static_cast<xcb_window_t>(w->winId()));
        const auto at = std::find(order.begin(), order.end(), top);
        place[w] = at == order.end() ? -1 : static_cast<long>(at - order.begin());
    }
    std::stable_sort(windows.begin(), windows.end(),
                     [&](QWidget* a, QWidget* b) { return place[a] < place[b]; });
}

bool isModal(const QWidget* w) { return w->isModal() || w->windowModality() != Qt::NonModal; }

// The client's own windows that belong over the given one, in the order they go up: the other
// windows that stay on top (the calculator) or that the window owns, in their present order; the
// modal ones above them (the one that takes input last); the tool windows that serve a modal one
// (the on-screen keyboard) on top.
std::vector<QWidget*> windowsAbove(QWidget* window) {
    std::vector<QWidget*> plain, modal, tools;
    QWidget* active = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A window it was opened from stays under it.
        if (w == window || !w->isVisible() || w->isMinimized() || w->isAncestorOf(window)) continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
            continue;
        const bool owned =
            window->isAncestorOf(w) || (w->parentWidget() && w->parentWidget()->window() == window);
        if (type == Qt::Tool) tools.push_back(w);
        else if (isModal(w)) modal.push_back(w);
        else if (owned || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) plain.push_back(w);
    }
    sortByStacking(plain);
    sortByStacking(modal);
    sortByStacking(tools);
    if (auto at = std::find(modal.begin(), modal.end(), active); at != modal.end())
        std::rotate(at, at + 1, modal.end());
    std::vector<QWidget*> out = plain;
    out.insert(out.end(), modal.begin(), modal.end());
    out.insert(out.end(), tools.begin(), tools.end());
    return out;
}

// The top-level window of ours that last had the focus.
QPointer<QWidget>& lastActive() {
    static QPointer<QWidget> last;
    return last;
}

void followActivation() {
    // Once for each application object (a test may make another).
    static QPointer<QApplication> following;
    if (!qApp || following == qApp) return;
    following = qApp;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        if (now) lastActive() = now->window();
    });
}

}  // namespace

TKeepOnScreen::TKeepOnScreen(QWidget* window) : QObject(window), m_window(window) {
    followActivation();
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
    followActivation();
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    askWindowManagerBack(window->windowHandle());
    window->raise();
    // Its own windows go back over it, the one that takes input last (without a window manager
    // nobody keeps a dialog over its owner): a notice or the lock screen is never left under the
    // questions.
    const std::vector<QWidget*> above = windowsAbove(window);
    for (QWidget* w : above) w->raise();
    // The focus: the modal window that takes input, else the window of ours that last had it.
    QWidget* target = QApplication::activeModalWidget();
    if (!target || !target->isVisible()) {
        QWidget* last = lastActive();
        target = last && std::find(above.begin(), above.end(), last) != above.end() ? last : window;
    }
    target->activateWindow();
    focusWindow(target->windowHandle());
    platform::log(lt_Info, "KeepOnScreen",
                  "window '" + window->windowTitle().toStdString() + "' brought back, " +
                      std::to_string(above.size()) + " of its own over it; the focus to '" +
                      target->windowTitle().toStdString() + "'");
    return true;
}

}  // namespace qx::link

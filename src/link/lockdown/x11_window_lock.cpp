#include "link/lockdown/x11_window_lock.h"

#include "link/lockdown/key_map.h"
#include "link/lockdown/x11_hot_keys.h"
#include "platform/input/hot_keys.h"
#include "platform/platform_log.h"
#include "platform/system/environment.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <cstdlib>

namespace qx::link {
namespace {

std::unique_ptr<TX11WindowSystemLock> g_installed;

void note(TLogType level, const std::string& text) { platform::log(level, "X11Lock", text); }

uint16_t modMask(uint32_t flags) {
    uint16_t m = 0;
    if (flags & platform::MOD_SHIFT) m |= XCB_MOD_MASK_SHIFT;
    if (flags & platform::MOD_CONTROL) m |= XCB_MOD_MASK_CONTROL;
    if (flags & platform::MOD_ALT) m |= XCB_MOD_MASK_1;
    if (flags & platform::MOD_WIN) m |= XCB_MOD_MASK_4;
    return m;
}

// The client's window the rectangle belongs to: the one whose area it is, else the one that holds
// its centre.
QWindow* windowAt(const platform::ScreenRect& r) {
    const QRect wanted(r.left, r.top, r.width, r.height);
    QWindow* holder = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (!w->isVisible()) continue;
        if (w->geometry() == wanted) return w;
        if (!holder && w->geometry().contains(wanted.center())) holder = w;
    }
    return holder;
}

}  // namespace

std::unique_ptr<TX11WindowSystemLock> TX11WindowSystemLock::Create() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display() || !x11->connection()) return nullptr;
    return std::unique_ptr<TX11WindowSystemLock>(new TX11WindowSystemLock(x11->display(), x11->connection()));
}

TX11WindowSystemLock* TX11WindowSystemLock::Installed() { return g_installed.get(); }

TX11WindowSystemLock::TX11WindowSystemLock(Display* display, xcb_connection_t* connection)
    : m_display(display), m_connection(connection) {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    int screen = DefaultScreen(m_display);
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) m_root = it.data->root;
    // Qt's own popups take and release grabs of their own, which also ends ours; and a grab ends
    // when its window goes. Taken again every second while wanted.
    m_regrab.setInterval(1000);
    QObject::connect(&m_regrab, &QTimer::timeout, this, [this] {
        if (m_keyboardWanted && QGuiApplication::applicationState() == Qt::ApplicationActive)
            grabKeyboardNow();
    });
    // An outside program the client started for a question takes the focus: it gets the keyboard.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState s) {
                         if (!m_keyboardWanted) return;
                         if (s == Qt::ApplicationActive) grabKeyboardNow();
                         else releaseKeyboard();
                     });
    // Keys the grab reports to its own window while another program has the focus go nowhere
    // when that window is blocked by a modal one (a notice, the lock screen): the grab follows the
    // window that takes input.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        if (m_keyboardWanted && now && QGuiApplication::applicationState() == Qt::ApplicationActive)
            grabKeyboardNow();
    });
}

TX11WindowSystemLock::~TX11WindowSystemLock() {
    if (m_keyboardHeld) releaseKeyboard();
}

uint32_t TX11WindowSystemLock::keyboardWindow() const {
    if (QWindow* w = QGuiApplication::modalWindow(); w && w->isVisible())
        return static_cast<uint32_t>(w->winId());
    if (QWindow* w = QGuiApplication::focusWindow()) return static_cast<uint32_t>(w->winId());
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible()) return static_cast<uint32_t>(w->winId());
    return m_root;
}

bool TX11WindowSystemLock::grabKeyboardNow() {
    // Events for the client's own windows are reported to them as usual (owner events); the rest
    // are reported to the grab window and go nowhere.
    xcb_grab_keyboard_cookie_t c = xcb_grab_keyboard(m_connection, 1, keyboardWindow(), XCB_CURRENT_TIME,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(m_connection, c, nullptr);
    const int status = reply ? reply->status : -1;
    std::free(reply);
    m_keyboardHeld = status == XCB_GRAB_STATUS_SUCCESS;
    if (!m_keyboardHeld) note(lt_Warn, "keyboard grab refused, status " + std::to_string(status));
    return m_keyboardHeld;
}

void TX11WindowSystemLock::releaseKeyboard() {
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    m_keyboardHeld = false;
}

platform::LockResult TX11WindowSystemLock::GrabKeyboard(bool grab) {
    m_keyboardWanted = grab;
    if (!grab) {
        m_regrab.stop();
        releaseKeyboard();
        return platform::LockResult::Ok;
    }
    m_regrab.start();
    return grabKeyboardNow() ? platform::LockResult::Ok : platform::LockResult::Failed;
}

platform::LockResult TX11WindowSystemLock::ConfinePointer(const std::optional<platform::ScreenRect>& rect) {
    if (!rect) {
        xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        return platform::LockResult::Ok;
    }
    QWindow* w = windowAt(*rect);
    if (!w) {
        note(lt_Warn, "no window of the client at the rectangle to confine the pointer to");
        return platform::LockResult::Failed;
    }
    const auto id = static_cast<xcb_window_t>(w->winId());
    xcb_grab_pointer_cookie_t c = xcb_grab_pointer(m_connection, 1, id, 0, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC, id, XCB_NONE, XCB_CURRENT_TIME);
    xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(m_connection, c, nullptr);
    const int status = reply ? reply->status : -1;
    std::free(reply);
    if (status == XCB_GRAB_STATUS_SUCCESS) return platform::LockResult::Ok;
    note(lt_Warn, "pointer grab refused, status " + std::to_string(status));
    return platform::LockResult::Failed;
}

std::vector<bool> TX11WindowSystemLock::TakenHotKeys(const std::vector<uint32_t>& codes) {
    std::vector<bool> taken(codes.size(), false);
    struct Trial {
        size_t index;
        uint8_t keycode;
        uint16_t mods;
        xcb_void_cookie_t cookie;
    };
    std::vector<Trial> trials;
    trials.reserve(codes.size());
    // A trial of a combination this program holds itself would succeed (the server replaces a
    // client's own grab) and its ungrab would give the combination away: ours are not taken.
    const TX11HotKeys* ours = TX11HotKeys::Installed();
    for (size_t i = 0; i < codes.size(); ++i) {
        uint32_t key = 0, flags = 0;
        platform::SeparateHotKey(codes[i], key, flags);
        const uint32_t sym = KeysymFromVirtualKey(static_cast<int>(key));
        const KeyCode keycode = sym ? XKeysymToKeycode(m_display, sym) : 0;
        if (keycode == 0) continue;  // no such key on this keyboard: nobody can hold it
        const uint16_t mods = modMask(flags);
        if (ours && ours->Holds(keycode, mods)) continue;
        trials.push_back({i, keycode, mods,
                          xcb_grab_key_checked(m_connection, 1, m_root, mods, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC)});
    }
    // All trials are sent first and answered together: one round trip, not thousands.
    for (const Trial& t : trials) {
        if (xcb_generic_error_t* e = xcb_request_check(m_connection, t.cookie)) {
            taken[t.index] = e->error_code == XCB_ACCESS;
            std::free(e);
        } else {
            xcb_ungrab_key(m_connection, t.keycode, m_root, t.mods);
        }
    }
    // A round trip, so that every trial grab is given back before the answer is used.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return taken;
}

std::string QX_WindowSystemLimits(const char* waylandDisplay, const char* sessionType,
                                  const std::string& qtPlatform) {
    const bool wayland = (waylandDisplay && *waylandDisplay) ||
                         (sessionType && std::string(sessionType) == "wayland") ||
                         qtPlatform.rfind("wayland", 0) == 0;
    if (wayland)
        return std::string("Wayland session") +
               (qtPlatform == "xcb" ? " (the client runs through XWayland)" : "") +
               ": the keyboard and the pointer cannot be held for the client; keys are filtered inside the "
               "client only, other programs' hot keys and the desktop's own keys still work, the pointer is "
               "not "
               "confined";
    if (!qtPlatform.empty() && qtPlatform != "xcb")
        return "no X11 display (platform " + qtPlatform +
               "): keys are filtered inside the client only, the pointer is not confined";
    return {};
}

std::string QX_WindowSystemLimits() {
    return QX_WindowSystemLimits(platform::EnvironmentText("WAYLAND_DISPLAY").c_str(),
                                 platform::EnvironmentText("XDG_SESSION_TYPE").c_str(),
                                 qGuiApp ? QGuiApplication::platformName().toStdString() : std::string());
}

bool InstallWindowSystemLock() {
    if (g_installed) return true;
    if (const std::string limits = QX_WindowSystemLimits(); !limits.empty()) {
        note(lt_Warn, limits);
        return false;
    }
    g_installed = TX11WindowSystemLock::Create();
    if (!g_installed) {
        note(lt_Info,
             "not on X11: keys are filtered inside the application only, "
             "the pointer is not confined");
        return false;
    }
    platform::SetWindowSystemLock(g_installed.get());
    return true;
}

void RemoveWindowSystemLock() {
    if (!g_installed) return;
    platform::SetWindowSystemLock(nullptr);
    g_installed.reset();
}

}  // namespace qx::link

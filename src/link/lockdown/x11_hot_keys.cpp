#include "link/lockdown/x11_hot_keys.h"

#include "link/lockdown/key_map.h"
#include "link/lockdown/x11_window_lock.h"
#include "platform/platform_log.h"

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <cstdlib>

namespace qx::link {
namespace {

void note(TLogType level, const std::string& text) { platform::log(level, "X11HotKeys", text); }

// The modifiers a combination names; the lock modifiers are ignored when it is matched.
constexpr uint16_t kNamedMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

std::unique_ptr<TX11HotKeys> g_installed;

}  // namespace

std::unique_ptr<TX11HotKeys> TX11HotKeys::Create() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display() || !x11->connection()) return nullptr;
    return std::unique_ptr<TX11HotKeys>(new TX11HotKeys(x11->display(), x11->connection()));
}

TX11HotKeys::TX11HotKeys(Display* display, xcb_connection_t* connection)
    : m_display(display), m_connection(connection) {
    m_root = static_cast<uint32_t>(DefaultRootWindow(m_display));
    // Num Lock sits on whichever modifier the keyboard map puts it.
    if (XModifierKeymap* map = XGetModifierMapping(m_display)) {
        const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
        for (int mod = 0; numLock && mod < 8; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock)
                    m_numLockMask = static_cast<uint16_t>(1u << mod);
        XFreeModifiermap(map);
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TX11HotKeys::~TX11HotKeys() {
    // After the application is gone its connection is too, and with it every grab.
    if (!m_closed && QCoreApplication::instance()) Close();
}

void TX11HotKeys::Close() {
    if (m_closed) return;
    for (const auto& [code, item] : m_items) ungrab(item.combination);
    m_items.clear();
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    m_closed = true;
}

std::optional<TX11HotKeys::Combination> TX11HotKeys::combination(uint32_t code) const {
    uint32_t key = 0, flags = 0;
    platform::SeparateHotKey(code, key, flags);
    const uint32_t sym = KeysymFromVirtualKey(static_cast<int>(key));
    const KeyCode keycode = sym ? XKeysymToKeycode(m_display, sym) : 0;
    if (keycode == 0) return std::nullopt;
    Combination c;
    c.keycode = keycode;
    if (flags & platform::MOD_SHIFT) c.mods |= XCB_MOD_MASK_SHIFT;
    if (flags & platform::MOD_CONTROL) c.mods |= XCB_MOD_MASK_CONTROL;
    if (flags & platform::MOD_ALT) c.mods |= XCB_MOD_MASK_1;
    if (flags & platform::MOD_WIN) c.mods |= XCB_MOD_MASK_4;
    return c;
}

std::vector<uint16_t> TX11HotKeys::lockVariants() const {
    std::vector<uint16_t> v{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask && !(m_numLockMask & (kNamedMods | XCB_MOD_MASK_LOCK))) {
        v.push_back(m_numLockMask);
        v.push_back(static_cast<uint16_t>(m_numLockMask | XCB_MOD_MASK_LOCK));
    }
    return v;
}

platform::HotKeyResult TX11HotKeys::grab(const Combination& c) {
    std::vector<std::pair<uint16_t, xcb_void_cookie_t>> trials;
    for (uint16_t lock : lockVariants()) {
        const auto mods = static_cast<uint16_t>(c.mods | lock);
        trials.emplace_back(mods, xcb_grab_key_checked(m_connection, 1, m_root, mods, c.keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    // Sent together, answered together.
    bool taken = false, failed = false;
    std::vector<uint16_t> held;
    for (const auto& [mods, cookie] : trials) {
        if (xcb_generic_error_t* e = xcb_request_check(m_connection, cookie)) {
            (e->error_code == XCB_ACCESS ? taken : failed) = true;
            if (e->error_code != XCB_ACCESS)
                note(lt_Warn, "key grab refused, X error " + std::to_string(e->error_code));
            std::free(e);
        } else {
            held.push_back(mods);
        }
    }
    if (!taken && !failed) return platform::HotKeyResult::Ok;
    // Half a combination is none: what was granted goes back.
    for (uint16_t mods : held) xcb_ungrab_key(m_connection, c.keycode, m_root, mods);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return taken ? platform::HotKeyResult::Taken : platform::HotKeyResult::Unsupported;
}

void TX11HotKeys::ungrab(const Combination& c) {
    for (uint16_t lock : lockVariants())
        xcb_ungrab_key(m_connection, c.keycode, m_root, static_cast<uint16_t>(c.mods | lock));
}

bool TX11HotKeys::Holds(uint8_t keycode, uint16_t mods) const {
    for (const auto& [code, item] : m_items)
        if (item.combination.keycode == keycode && item.combination.mods == mods) return true;
    return false;
}

TX11HotKeys* TX11HotKeys::Installed() {
    return g_installed && !g_installed->Closed() ? g_installed.get() : nullptr;
}

platform::HotKeyResult TX11HotKeys::Test(uint32_t code) {
    if (m_closed) return platform::HotKeyResult::Unsupported;
    // Ours already: a trial would give it back.
    if (m_items.count(code)) return platform::HotKeyResult::Ok;
    const std::optional<Combination> c = combination(code);
    if (!c) return platform::HotKeyResult::Unsupported;
    const platform::HotKeyResult r = grab(*c);
    if (r == platform::HotKeyResult::Ok) {
        ungrab(*c);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    return r;
}

platform::HotKeyResult TX11HotKeys::Register(uint32_t code, std::function<void()> pressed) {
    if (m_closed) return platform::HotKeyResult::Unsupported;
    if (auto it = m_items.find(code); it != m_items.end()) {
        it->second.pressed = std::move(pressed);
        return platform::HotKeyResult::Ok;
    }
    const std::optional<Combination> c = combination(code);
    if (!c) {
        note(lt_Warn, "hot key " + std::to_string(code) + ": no such key on this keyboard");
        return platform::HotKeyResult::Unsupported;
    }
    const platform::HotKeyResult r = grab(*c);
    if (r == platform::HotKeyResult::Ok) {
        m_items[code] = Item{*c, std::move(pressed)};
        note(lt_Info, "hot key " + std::to_string(code) + " grabbed on the root window");
    }
    return r;
}

void TX11HotKeys::Unregister(uint32_t code) {
    auto it = m_items.find(code);
    if (it == m_items.end() || m_closed) return;
    ungrab(it->second.combination);
    xcb_flush(m_connection);
    m_items.erase(it);
}

void TX11HotKeys::forgetKeysNowUp() {
    bool marked = false;
    for (const auto& [code, item] : m_items) marked |= item.down;
    if (!marked) return;
    xcb_query_keymap_reply_t* keys =
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
    if (!keys) return;
    for (auto& [code, item] : m_items) {
        const uint8_t k = item.combination.keycode;
        if (!(keys->keys[k / 8] & (1u << (k % 8)))) item.down = false;
    }
    std::free(keys);
}

bool TX11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (m_closed || eventType != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        // A release may go where the focus went, to another program: a key that is up now is not
        // held, whoever was told of its release.
        forgetKeysNowUp();
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    // Our grabs report on the root window; the keys of our own windows are Qt's.
    const bool onRoot = key->event == m_root;
    if (type == XCB_KEY_RELEASE) {
        // The grab ends with the key's release, which goes to whichever of our windows took the
        // focus meanwhile (the handler's dialog): seen there too, it ends the press. The
        // modifiers may already be up: the key alone ends it.
        bool ours = false;
        for (auto& [code, item] : m_items) {
            if (item.combination.keycode != key->detail) continue;
            item.down = false;
            // Only a release on the root window can pair with a repeat's press (below).
            item.releasedAt = onRoot ? key->time : 0;
            ours = true;
        }
        return ours && onRoot;
    }
    if (!onRoot) return false;
    bool ours = false;
    for (auto& [code, item] : m_items) {
        if (item.combination.keycode != key->detail) continue;
        if ((key->state & kNamedMods) != item.combination.mods) continue;
        ours = true;
        // A held key repeats its press, with a release of the same time and window before each
        // where the server does not hide them: the combination counts once.
        const bool repeat = item.down || (item.releasedAt != 0 && item.releasedAt == key->time);
        item.down = true;
        if (repeat) continue;
        // From the event loop: the handler may open a modal dialog, and may end the module that
        // registered it (it is looked up again then).
        QMetaObject::invokeMethod(
            this,
            [this, code = code] {
                auto it = m_items.find(code);
                if (it == m_items.end() || !it->second.pressed) return;
                auto pressed = it->second.pressed;
                pressed();
            },
            Qt::QueuedConnection);
    }
    return ours;
}

bool InstallDesktopHotKeys() {
    if (g_installed && !g_installed->Closed()) return true;
    if (const std::string limits = QX_WindowSystemLimits(); !limits.empty()) {
        note(lt_Warn, "desktop-wide hot keys are not available: " + limits);
        return false;
    }
    g_installed = TX11HotKeys::Create();
    if (!g_installed) {
        note(lt_Info, "not on X11: hot keys work only while a client window has the focus");
        return false;
    }
    platform::SetHotKeys(g_installed.get());
    return true;
}

void RemoveDesktopHotKeys() {
    if (!g_installed) return;
    platform::SetHotKeys(nullptr);
    // A data module made before may still give its keys back later: the object stays, closed.
    g_installed->Close();
}

}  // namespace qx::link

/*
 * Filters the application's key events and asks the lock-down to hold the keyboard, two measures
 * that are switched separately. Each key event is turned into a virtual key and judged with its
 * modifiers against m_codes, then passed on, swallowed, or swallowed and posted as a hot-key
 * event. The codes are read afresh at each event, so a new scan or SetStoredCodes counts from the
 * next key.
 */
#include "link/lockdown/keyboard_hook.h"

#include "link/lockdown/key_map.h"
#include "link/lockdown/x11_window_lock.h"
#include "platform/platform_log.h"
#include "platform/system/lockdown.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qx::link {

QEvent::Type TQxHotKeyEvent::eventType() {
    // Registered once, on first use. Qt may hand out another number when the wanted one is taken,
    // so receivers must compare with eventType().
    static const QEvent::Type type =
        static_cast<QEvent::Type>(QEvent::registerEventType(QEvent::User + platform::WM_QX_HOTKEY));
    return type;
}

TKeyboardHook::~TKeyboardHook() { Disablehide(); }

void TKeyboardHook::scanhotkeys() {
    // A local copy: the X11 fallback is looked up anew at each scan and never stored in m_prober.
    HotKeyProber prober = m_prober;
    if (!prober) {
        if (TX11WindowSystemLock* x11 = TX11WindowSystemLock::Installed())
            prober = [x11](const std::vector<uint32_t>& codes) { return x11->TakenHotKeys(codes); };
    }
    if (!prober) {
        platform::log(lt_Info, "KeyboardHook",
                      "hot keys of other programs cannot be listed on this window system; none stored");
        m_codes.clear();
        return;
    }
    m_codes = platform::scanhotkeys(prober);
}

bool TKeyboardHook::Enablehide() {
    if (m_installed || !qApp) return false;
    qApp->installEventFilter(this);
    m_installed = true;
    return true;
}

bool TKeyboardHook::Disablehide() {
    if (!m_installed) return false;
    // The application object may already be gone at shutdown; the flag is reset all the same.
    if (qApp) qApp->removeEventFilter(this);
    m_installed = false;
    return true;
}

bool TKeyboardHook::DisableKeyboard() {
    platform::LockResult r = m_lockDown.GrabKeyboard(true);
    if (r == platform::LockResult::Unsupported)
        platform::log(lt_Warn, "KeyboardHook",
                      "the keyboard cannot be kept with the client here: keys are filtered inside the "
                      "application only");
    return r == platform::LockResult::Ok;
}

void TKeyboardHook::EnableKeyboard() { m_lockDown.GrabKeyboard(false); }

QObject* TKeyboardHook::hotKeyTarget() const {
    if (m_target)
        if (QObject* t = m_target()) return t;
    if (QWidget* w = QApplication::activeWindow()) return w;
    return qApp;
}

bool TKeyboardHook::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int vk = VirtualKeyFromQtKey(key->key(), key->modifiers() & Qt::KeypadModifier);
    // A key without a virtual key cannot be judged and goes through.
    if (vk == 0) return false;
    const Qt::KeyboardModifiers m = key->modifiers();
    platform::ModifierSnapshot mods;
    mods.ctrl = m & Qt::ControlModifier;
    mods.alt = m & Qt::AltModifier;
    mods.shift = m & Qt::ShiftModifier;
    mods.win = m & Qt::MetaModifier;
    const bool down = type != QEvent::KeyRelease;
    platform::KeyDecision d = platform::keyHookDecision({vk, down}, mods, m_codes);
    if (d == platform::KeyDecision::Pass) return false;
    // Qt sends this event ahead of the key press, so returning before the post keeps one press
    // from being posted twice.
    if (type == QEvent::ShortcutOverride) {
        // Claimed as an ordinary key, so that no shortcut fires; the key press that follows is
        // swallowed here.
        event->accept();
        return true;
    }
    if (d == platform::KeyDecision::SwallowAndPost)
        QCoreApplication::postEvent(hotKeyTarget(), new TQxHotKeyEvent(vk, platform::HotKeyParam(mods)));
    return true;
}

// False means only that the keyboard was not grabbed; the filter stays installed.
bool disable_hotkey(TKeyboardHook& hook) {
    hook.Enablehide();
    return hook.DisableKeyboard();
}

void enable_hotkey(TKeyboardHook& hook) {
    hook.Disablehide();
    hook.EnableKeyboard();
}

}  // namespace qx::link

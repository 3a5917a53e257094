#pragma once
// The keyboard side of the lock-down. While it is on, every key event of the application passes
// the key decision (platform/input/hot_keys.h): swallowed keys reach no widget and trigger no shortcut,
// and some are told to the client's current window as a hot-key event. The window system keeps
// the keyboard with the client (on X11 a keyboard grab); where it cannot, filtering inside the
// application is all there is, and that is logged.
#include "platform/input/hot_keys.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

namespace qx::platform {
class ILockDown;
}

namespace qx::link {

// WM_QX_HOTKEY: a swallowed function key, posted to the client's current window.
class TQxHotKeyEvent : public QEvent {
public:
    TQxHotKeyEvent(int wParam, int lParam) : QEvent(eventType()), wParam(wParam), lParam(lParam) {}
    static QEvent::Type eventType();
    const int wParam;  // the virtual key
    const int lParam;  // 17 while Ctrl is down, else 0
};

// One per run: the run makes it and hands it to the data module's hot-key scan and key lock. It
// must outlive the filter it installs, so its end removes the filter.
class TKeyboardHook : public QObject {
public:
    // Answers which of the combinations someone else holds (one answer each, in order).
    using HotKeyProber = std::function<std::vector<bool>(const std::vector<uint32_t>&)>;

    // The keyboard is kept and given back through lockDown (not owned; it outlives the hook).
    explicit TKeyboardHook(platform::ILockDown& lockDown) : m_lockDown(lockDown) {}
    ~TKeyboardHook() override;
    TKeyboardHook(const TKeyboardHook&) = delete;
    TKeyboardHook& operator=(const TKeyboardHook&) = delete;

    // Rebuilds the stored codes from a trial of every combination (at most 1000 kept). Without a
    // prober (none given and no X11) nothing is found, and that is logged.
    void scanhotkeys();
    void SetHotKeyProber(HotKeyProber prober) { m_prober = std::move(prober); }
    const std::vector<uint32_t>& hk_data() const { return m_codes; }
    int hk_count() const { return static_cast<int>(m_codes.size()); }
    void SetStoredCodes(std::vector<uint32_t> codes) { m_codes = std::move(codes); }

    // Where hot-key events go: by default the active window, else the application.
    void SetHotKeyTarget(std::function<QObject*()> target) { m_target = std::move(target); }

    // Installs / removes the key filter; False when it already is in that state.
    bool Enablehide();
    bool Disablehide();
    // Keeps the keyboard with the client / gives it back (through the lock-down it was given).
    bool DisableKeyboard();
    void EnableKeyboard();
    bool Installed() const { return m_installed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* hotKeyTarget() const;

    platform::ILockDown& m_lockDown;
    std::vector<uint32_t> m_codes;
    HotKeyProber m_prober;
    std::function<QObject*()> m_target;
    bool m_installed = false;
};

// Switches the key lock on: the filter, then the keyboard; the result is the keyboard's.
bool disable_hotkey(TKeyboardHook& hook);
// Switches it off again.
void enable_hotkey(TKeyboardHook& hook);

}  // namespace qx::link

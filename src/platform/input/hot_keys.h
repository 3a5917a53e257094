#pragma once
// Hot keys: the code form, the global hot keys (key combinations that reach the client whichever
// window has the focus) and the key decision of the lock-down (which key events are kept from
// reaching anything, which also tell the client about the key, and which pass).
// Keys are Windows virtual-key numbers throughout, so that stored codes and the codes the data
// module's hot keys use stay one form on every system.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qx::platform {

// Hot-key code: virtual key in the low byte plus these modifier bits.
inline constexpr uint32_t kHotKeyShift = 0x2000;
inline constexpr uint32_t kHotKeyCtrl = 0x4000;
inline constexpr uint32_t kHotKeyAlt = 0x8000;
inline constexpr uint32_t kHotKeyWin = 0x10000;

// Modifier flags of the registration form.
inline constexpr uint32_t MOD_ALT = 1;
inline constexpr uint32_t MOD_CONTROL = 2;
inline constexpr uint32_t MOD_SHIFT = 4;
inline constexpr uint32_t MOD_WIN = 8;

// Posted to the client's current window for some swallowed function keys.
inline constexpr int WM_QX_HOTKEY = 1795;  // WM_USER + 771
// lParam of WM_QX_HOTKEY while a Ctrl key is down.
inline constexpr int kHotKeyCtrlParam = 17;

// At most this many taken combinations are kept by the scan.
inline constexpr size_t kMaxHotKeys = 1000;

// Virtual keys the decision names.
namespace vk {
inline constexpr int Tab = 9, Menu = 18, Escape = 27, LWin = 91, RWin = 92, Apps = 93;
inline constexpr int F1 = 112, F4 = 115, F8 = 119, F9 = 120, F10 = 121, F11 = 122, F12 = 123;
inline constexpr int LShift = 160, RShift = 161, LControl = 162, RControl = 163, LMenu = 164, RMenu = 165;
inline constexpr int Shift = 16, Control = 17;
}  // namespace vk

uint32_t GetHotKey(uint32_t modifierFlags, uint32_t key);
void SeparateHotKey(uint32_t code, uint32_t& key, uint32_t& modifierFlags);

// Every combination the start-up scan tries, in its order: modifier sets 8, 12, 10, 9, 14, 13,
// 11, 15, 4, 6, 5, 7, 2, 3, 1, 0, each with the keys 8 to 230.
std::vector<uint32_t> HotKeyScanOrder();
// The scan: asks which of the combinations are taken by someone else (one answer per code, in
// order) and keeps the first kMaxHotKeys taken ones in scan order.
std::vector<uint32_t> scanhotkeys(
    const std::function<std::vector<bool>(const std::vector<uint32_t>&)>& taken);

// Which modifier keys are down when the event happens.
struct ModifierSnapshot {
    bool ctrl = false, alt = false, shift = false, win = false;
};

struct KeyEventInfo {
    int key = 0;       // virtual key
    bool down = true;  // key down (or system key down) versus key up
};

enum class KeyDecision { Pass, Swallow, SwallowAndPost };

// The key decision while the desktop is locked.
// Fixed rules, whether or not anything was found taken by the scan: Alt, the Windows keys and the
// Applications key are swallowed; Ctrl with A, F, L, O, P, Applications, F10, F11 or F12 is
// swallowed; a stored combination is swallowed when its key is pressed with all of its modifiers
// down. Tab on its own (or with Shift or Ctrl) passes so that it moves the focus inside the
// client; with Alt or a Windows key down it would switch away and is swallowed.
// A swallowed key-down of F4 to F8 or F10 to F12 is also posted (WM_QX_HOTKEY).
KeyDecision keyHookDecision(const KeyEventInfo& event, const ModifierSnapshot& mods,
                            const std::vector<uint32_t>& storedCodes);
// lParam posted with WM_QX_HOTKEY.
inline int HotKeyParam(const ModifierSnapshot& mods) { return mods.ctrl ? kHotKeyCtrlParam : 0; }

// Global hot keys: registering a combination for this program, desktop-wide.
enum class HotKeyResult { Ok, Taken, Unsupported };

inline constexpr uint32_t kHotShift = kHotKeyShift, kHotCtrl = kHotKeyCtrl, kHotAlt = kHotKeyAlt,
                          kHotWin = kHotKeyWin;
inline constexpr uint32_t kVK_F1 = 0x70, kVK_F4 = 0x73, kVK_F5 = 0x74, kVK_F10 = 0x79, kVK_F11 = 0x7A,
                          kVK_F12 = 0x7B;

class IHotKeys {
public:
    virtual ~IHotKeys() = default;
    // Whether the combination could be registered now (tried and given back at once).
    virtual HotKeyResult Test(uint32_t code) = 0;
    // Registers it for this program: pressed runs on the main thread, from the event loop, each
    // time the combination goes down, whichever program has the focus. Held down, it runs once.
    virtual HotKeyResult Register(uint32_t code, std::function<void()> pressed) = 0;
    virtual void Unregister(uint32_t code) = 0;
};

// Without a window system that hands out key combinations (no X11 display, Wayland) every call
// reports Unsupported and logs it once. The client still sees these keys while one of its
// windows has the focus, through its own key handling. On X11 the GUI layer installs a key grab
// on the root window in its place (link/lockdown/x11_hot_keys.h).
class LinuxHotKeys : public IHotKeys {
public:
    HotKeyResult Test(uint32_t code) override;
    HotKeyResult Register(uint32_t code, std::function<void()> pressed) override;
    void Unregister(uint32_t) override {}

private:
    bool m_logged = false;
};

// Codes in taken are held by "another program"; records calls. Press runs a registered
// combination's handler as the desktop would.
class FakeHotKeys : public IHotKeys {
public:
    HotKeyResult Test(uint32_t code) override {
        calls.push_back("Test(" + std::to_string(code) + ")");
        return answer(code);
    }
    HotKeyResult Register(uint32_t code, std::function<void()> pressed) override {
        calls.push_back("Register(" + std::to_string(code) + ")");
        const HotKeyResult r = answer(code);
        if (r == HotKeyResult::Ok) {
            registered.insert(code);
            handlers[code] = std::move(pressed);
        }
        return r;
    }
    void Unregister(uint32_t code) override {
        calls.push_back("Unregister(" + std::to_string(code) + ")");
        registered.erase(code);
        handlers.erase(code);
    }
    // False when nothing of this program holds the combination.
    bool Press(uint32_t code) {
        auto it = handlers.find(code);
        if (it == handlers.end() || !it->second) return false;
        auto handler = it->second;
        handler();
        return true;
    }

    std::set<uint32_t> taken, registered;
    std::map<uint32_t, std::function<void()>> handlers;
    std::vector<std::string> calls;
    bool unsupported = false;

private:
    HotKeyResult answer(uint32_t code) const {
        return unsupported         ? HotKeyResult::Unsupported
               : taken.count(code) ? HotKeyResult::Taken
                                   : HotKeyResult::Ok;
    }
};

// The process-wide hot keys: the installed ones, else LinuxHotKeys. Not owned; nullptr removes them.
IHotKeys& HotKeys();
void SetHotKeys(IHotKeys* hotKeys);

}  // namespace qx::platform

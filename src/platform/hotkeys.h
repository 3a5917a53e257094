#pragma once
// Global hot keys: key combinations that reach the client whichever window has the focus.
// Codes are the system's hot-key codes: the virtual key in the low byte plus 0x2000 Shift,
// 0x4000 Ctrl, 0x8000 Alt and 0x10000 the Windows key.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qx::platform {

enum class HotKeyResult { Ok, Taken, Unsupported };

inline constexpr uint32_t kHotShift = 0x2000, kHotCtrl = 0x4000, kHotAlt = 0x8000, kHotWin = 0x10000;
inline constexpr uint32_t kVK_F1 = 0x70, kVK_F4 = 0x73, kVK_F5 = 0x74, kVK_F10 = 0x79, kVK_F11 = 0x7A,
                          kVK_F12 = 0x7B;

class IHotKeys {
public:
    virtual ~IHotKeys() = default;
    // Whether the combination could be registered now (tried and given back at once).
    virtual HotKeyResult Test(uint32_t code) = 0;
    // Registers it for this program; the program's key handling then receives it.
    virtual HotKeyResult Register(uint32_t code) = 0;
    virtual void Unregister(uint32_t code) = 0;
};

// Desktop-wide grabs are not available to an ordinary program here: every call reports
// Unsupported and logs it once. The client still sees these keys while one of its windows has
// the focus, through its own key handling.
class LinuxHotKeys : public IHotKeys {
public:
    HotKeyResult Test(uint32_t code) override;
    HotKeyResult Register(uint32_t code) override;
    void Unregister(uint32_t) override {}

private:
    bool m_logged = false;
};

// Codes in taken are held by "another program"; records calls.
class FakeHotKeys : public IHotKeys {
public:
    HotKeyResult Test(uint32_t code) override {
        calls.push_back("Test(" + std::to_string(code) + ")");
        return unsupported ? HotKeyResult::Unsupported : taken.count(code) ? HotKeyResult::Taken : HotKeyResult::Ok;
    }
    HotKeyResult Register(uint32_t code) override {
        calls.push_back("Register(" + std::to_string(code) + ")");
        const HotKeyResult r = Test(code);
        calls.pop_back();
        if (r == HotKeyResult::Ok) registered.insert(code);
        return r;
    }
    void Unregister(uint32_t code) override { registered.erase(code); }

    std::set<uint32_t> taken, registered;
    std::vector<std::string> calls;
    bool unsupported = false;
};

IHotKeys& HotKeys();
void SetHotKeys(IHotKeys* hotKeys);

}  // namespace qx::platform

/*
 * Packs and unpacks hot-key codes, scans for combinations already taken and decides which key
 * events pass while the desktop is locked. HotKeyScanOrder builds its list with GetHotKey,
 * scanhotkeys puts that list to the caller's probe, and the codes it returns have the form
 * keyHookDecision takes as storedCodes. The process-wide IHotKeys is kept apart from all this,
 * with LinuxHotKeys as the fallback.
 */
#include "platform/input/hot_keys.h"

#include "platform/platform_log.h"

#include <atomic>

namespace qx::platform {

uint32_t GetHotKey(uint32_t modifierFlags, uint32_t key) {
    // The mask keeps a larger key number out of the modifier bits. Ctrl+Alt+F4 is flags 3 and key
    // 0x73, which gives 0xC073.
    uint32_t code = key & 0xFF;
    if (modifierFlags & MOD_SHIFT) code |= kHotKeyShift;
    if (modifierFlags & MOD_CONTROL) code |= kHotKeyCtrl;
    if (modifierFlags & MOD_ALT) code |= kHotKeyAlt;
    if (modifierFlags & MOD_WIN) code |= kHotKeyWin;
    return code;
}

void SeparateHotKey(uint32_t code, uint32_t& key, uint32_t& modifierFlags) {
    key = code & 0xFF;
    modifierFlags = 0;
    if (code & kHotKeyShift) modifierFlags |= MOD_SHIFT;
    if (code & kHotKeyCtrl) modifierFlags |= MOD_CONTROL;
    if (code & kHotKeyAlt) modifierFlags |= MOD_ALT;
    if (code & kHotKeyWin) modifierFlags |= MOD_WIN;
}

std::vector<uint32_t> HotKeyScanOrder() {
    static const uint32_t kModifierOrder[] = {8, 12, 10, 9, 14, 13, 11, 15, 4, 6, 5, 7, 2, 3, 1, 0};
    std::vector<uint32_t> order;
    // 16 modifier sets times the 223 keys from 8 to 230.
    order.reserve(16 * 223);
    for (uint32_t mods : kModifierOrder)
        for (uint32_t key = 8; key <= 230; ++key) order.push_back(GetHotKey(mods, key));
    return order;
}

std::vector<uint32_t> scanhotkeys(
    const std::function<std::vector<bool>(const std::vector<uint32_t>&)>& taken) {
    const std::vector<uint32_t> order = HotKeyScanOrder();
    const std::vector<bool> answer = taken(order);
    std::vector<uint32_t> found;
    // An answer shorter than the list ends the scan early, and the codes left over count as not
    // taken.
    for (size_t i = 0; i < order.size() && i < answer.size() && found.size() < kMaxHotKeys; ++i)
        if (answer[i]) found.push_back(order[i]);
    return found;
}

namespace {

bool isAltKey(int key) { return key == vk::Menu || key == vk::LMenu || key == vk::RMenu; }

bool fixedRuleSwallows(int key, const ModifierSnapshot& mods) {
    if (isAltKey(key) || key == vk::LWin || key == vk::RWin || key == vk::Apps) return true;
    // Tab is settled here and never reaches the Ctrl list below, though a stored code can still
    // swallow it.
    if (key == vk::Tab) return mods.alt || mods.win;
    if (mods.ctrl) {
        switch (key) {
        case 'A':
        case 'F':
        case 'L':
        case 'O':
        case 'P':
        case vk::Apps:
        case vk::F10:
        case vk::F11:
        case vk::F12: return true;
        default: break;
        }
    }
    return false;
}

bool storedCodeSwallows(int key, const ModifierSnapshot& mods, const std::vector<uint32_t>& codes) {
    for (uint32_t code : codes) {
        if (static_cast<int>(code & 0xFF) != key) continue;
        // Only a missing modifier rules a code out; extra ones do not. Stored Ctrl+F5 (0x4074)
        // also matches Ctrl+Shift+F5, and a code without modifier bits matches its key in any
        // state.
        if ((code & kHotKeyCtrl) && !mods.ctrl) continue;
        if ((code & kHotKeyAlt) && !mods.alt) continue;
        if ((code & kHotKeyShift) && !mods.shift) continue;
        if ((code & kHotKeyWin) && !mods.win) continue;
        return true;
    }
    return false;
}

bool posted(int key) { return (key >= vk::F4 && key <= vk::F8) || (key >= vk::F10 && key <= vk::F12); }

}  // namespace

KeyDecision keyHookDecision(const KeyEventInfo& event, const ModifierSnapshot& mods,
                            const std::vector<uint32_t>& storedCodes) {
    if (!fixedRuleSwallows(event.key, mods) && !storedCodeSwallows(event.key, mods, storedCodes))
        return KeyDecision::Pass;
    // A release is swallowed without a post, so letting go of the key does not notify the client a
    // second time.
    return event.down && posted(event.key) ? KeyDecision::SwallowAndPost : KeyDecision::Swallow;
}

HotKeyResult LinuxHotKeys::Test(uint32_t) { return HotKeyResult::Unsupported; }

HotKeyResult LinuxHotKeys::Register(uint32_t code, std::function<void()>) {
    if (!m_logged) {
        m_logged = true;
        log(lt_Warn, "LinuxHotKeys",
            "desktop-wide hot keys are not available without an X11 display; code " + std::to_string(code) +
                " works only while a client window has the focus");
    }
    return HotKeyResult::Unsupported;
}

namespace {
std::atomic<IHotKeys*> g_installed{nullptr};
}

IHotKeys& HotKeys() {
    static LinuxHotKeys linux;
    // Loaded once into a local, so the null test and the dereference see the same pointer even if
    // another thread calls SetHotKeys in between.
    IHotKeys* installed = g_installed.load();
    return installed ? *installed : linux;
}

void SetHotKeys(IHotKeys* hotKeys) { g_installed = hotKeys; }

}  // namespace qx::platform

/*
 * Answers Unsupported to every test and registration, unless SetHotKeys has installed another
 * IHotKeys for HotKeys() to hand out.
 */
#include "platform/hotkeys.h"

#include "platform/platform_log.h"

namespace qx::platform {

HotKeyResult LinuxHotKeys::Test(uint32_t) { return HotKeyResult::Unsupported; }

HotKeyResult LinuxHotKeys::Register(uint32_t code) {
    if (!m_logged) {
        m_logged = true;
        log(LogLevel::Warn, "LinuxHotKeys", "desktop-wide hot keys are not available; code " + std::to_string(code) +
                                                " works only while a client window has the focus");
    }
    return HotKeyResult::Unsupported;
}

namespace {
IHotKeys* g_installed = nullptr;
}

IHotKeys& HotKeys() {
    static LinuxHotKeys linux;
    return g_installed ? *g_installed : linux;
}

// Only the pointer is kept, so the object must outlive its use here; nullptr brings the built-in
// one back.
void SetHotKeys(IHotKeys* hotKeys) { g_installed = hotKeys; }

}  // namespace qx::platform

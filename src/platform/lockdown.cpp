/*
 * Answers the lock requests on Linux with "unsupported" and a log line, so the caller learns that
 * the restriction is not in force. The accessor at the end returns the installed object or,
 * without one, a static Linux one. An installed object must outlive its use, since only its
 * pointer is kept.
 */
#include "platform/lockdown.h"

#include "platform/platform_log.h"

#include <atomic>

namespace qx::platform {
namespace {
LockResult unsupported(const std::string& what) {
    log(LogLevel::Info, "LockDown", what + ": unsupported on this system");
    return LockResult::Unsupported;
}
}  // namespace

LockResult LinuxLockDown::SuspendLogon(bool suspend) {
    // The "not found" cause in LastError's list, set for blocking and lifting alike.
    m_lastError = 1;
    return unsupported(suspend ? "block secure attention key" : "unblock secure attention key");
}
LockResult LinuxLockDown::StartUsbLock() { return unsupported("USB storage blocking on"); }
LockResult LinuxLockDown::StopUsbLock() { return unsupported("USB storage blocking off"); }
LockResult LinuxLockDown::ConfinePointer(const std::optional<ScreenRect>& rect) {
    return unsupported(rect ? "confine pointer" : "release pointer");
}
LockResult LinuxLockDown::HideDrives(bool hide, char) { return unsupported(hide ? "hide drives" : "show drives"); }
LockResult LinuxLockDown::SetIpLock(bool on, const std::string&) { return unsupported(on ? "IP lock on" : "IP lock off"); }
LockResult LinuxLockDown::EnableStartButton(bool enable) {
    return unsupported(enable ? "enable start button" : "disable start button");
}
LockResult LinuxLockDown::ShowTaskBar(bool show) { return unsupported(show ? "show task bar" : "hide task bar"); }

namespace {
std::atomic<ILockDown*> g_lockDown{nullptr};
}

ILockDown& LockDown() {
    static LinuxLockDown linuxLockDown;
    // Loaded once, so the test and the dereference see the same pointer even if another thread
    // installs a different object in between.
    ILockDown* l = g_lockDown.load();
    return l ? *l : linuxLockDown;
}

void SetLockDown(ILockDown* lockDown) { g_lockDown = lockDown; }

}  // namespace qx::platform

/*
 * Switches the lock-down measures on and off and reports for each request how it went. Firewall
 * rules go out as commands through runNft, USB blocking is left to a TUsbBlocker made at the first
 * permitted start, and pointer and keyboard requests pass to the installed window-system lock.
 * m_ipLock records whether the destructor still has rules to lift. RemoveLeftovers does not
 * consult that flag: it works from the stored USB list and runs the unlock command regardless, so
 * it can follow a run that ended without its destructor.
 */
#include "platform/system/lockdown.h"

#include "platform/network/adapters.h"
#include "platform/network/firewall.h"
#include "platform/platform_log.h"
#include "platform/process/command_runner.h"
#include "platform/process/processes.h"
#include "platform/system/usb_blocker.h"

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace qx::platform {
namespace {

// Logs and hands back the result, so that a caller can turn a request down in one return
// statement.
LockResult unsupported(const std::string& what) {
    log(lt_Info, "LockDown", what + ": unsupported on this system");
    return LockResult::Unsupported;
}

// The atomic protects only the pointer: whoever installs a lock keeps the object alive until it
// has been replaced and no call is still using it.
std::atomic<IWindowSystemLock*> g_windowSystemLock{nullptr};

std::string defaultUsbLogPath() {
    std::string dir = Processes().CurrentExePath();
    // Cuts the file name off: "/opt/app/client" gives "/opt/app". A path with no slash, or with
    // its only slash in front, gives "", and the per-user folder is used.
    dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    if (!dir.empty() && ::access(dir.c_str(), W_OK) == 0) return dir + "/usb_lock.log";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // "/.local/share" is added to the HOME branch only; XDG_DATA_HOME is taken as it stands. An
    // empty variable counts as unset.
    std::string base = xdg && *xdg ? xdg : std::string(home && *home ? home : "/tmp") + "/.local/share";
    std::error_code ec;
    std::filesystem::create_directories(base + "/QVTMPractice", ec);
    return base + "/QVTMPractice/usb_lock.log";
}

std::vector<std::string> adapterAddresses() {
    std::vector<std::string> out;
    for (const AdapterInfo& a : ListNetworkAdapters()) out.insert(out.end(), a.ips.begin(), a.ips.end());
    return out;
}

}  // namespace

ScreenRect ClientAreaOnScreen(int frameLeft, int frameTop, int frameWidth, int frameHeight, int clientWidth,
                              int clientHeight) {
    // The bottom border is taken to be as thick as the side ones. A frame at (100, 50) of 816 x
    // 639 around an 800 x 600 client gives a border of 8, so left is 108 and top is 50 + 639 - 600
    // - 8 = 81.
    const int border = (frameWidth - clientWidth) / 2;
    ScreenRect r;
    r.left = frameLeft + border;
    r.top = frameTop + frameHeight - clientHeight - border;
    r.width = clientWidth;
    r.height = clientHeight;
    return r;
}

void SetWindowSystemLock(IWindowSystemLock* windowSystemLock) { g_windowSystemLock = windowSystemLock; }
IWindowSystemLock* WindowSystemLock() { return g_windowSystemLock.load(); }

LinuxLockDown::LinuxLockDown(LinuxLockDownOptions options, ICommandRunner& runner)
    : m_options(std::move(options)), m_runner(runner) {
    // Each gap is filled once here, so the other methods can call these functions without a test;
    // an empty std::function throws when called.
    if (!m_options.mayChangeFirewall) m_options.mayChangeFirewall = [] { return HasNetAdminCapability(); };
    if (!m_options.mayBlockUsb) m_options.mayBlockUsb = [] { return ::geteuid() == 0; };
    if (!m_options.localAddresses) m_options.localAddresses = adapterAddresses;
    if (m_options.usbStatePath.empty()) m_options.usbStatePath = DefaultUsbStatePath();
    if (!m_options.usbDeauthorizer) m_options.usbDeauthorizer = std::make_shared<SysfsUsbDeauthorizer>();
}

LinuxLockDown::~LinuxLockDown() {
    // Quietly: at exit the log sink may already be gone.
    if (m_ipLock) runner().Run(BuildIpUnlockCommand(m_options.commandPrefix), 20000);
    if (m_usb) m_usb->stop_usb_lock();
}

ICommandRunner& LinuxLockDown::runner() { return m_runner; }

bool LinuxLockDown::runNft(const std::vector<std::string>& argv, const std::string& what) {
    RunResult r = runner().Run(argv, 20000);
    if (r.ok()) return true;
    // The first cause that applies is the one reported: a command that never started has no exit
    // code worth showing.
    std::string why = !r.started   ? r.error
                      : r.timedOut ? "timed out"
                                   : "exit code " + std::to_string(r.exitCode);
    log(lt_Error, "LockDown", what + " failed (" + why + "): " + r.output);
    return false;
}

LockResult LinuxLockDown::SuspendLogon(bool suspend) {
    // There is no logon process to freeze; freezing one would also leave the desktop dead if the
    // client ended without resuming it.
    m_lastError = 1;
    return unsupported(suspend ? "block secure attention key" : "unblock secure attention key");
}

LockResult LinuxLockDown::StartUsbLock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The blocker is built once and kept after a stop, so a later start reuses it with the same
    // paths and addresses. Without the right, m_usb stays null and the next call asks again.
    if (!m_usb) {
        if (!m_options.mayBlockUsb())
            return unsupported("USB storage blocking without the right to cut devices off");
        TUsbBlocker::Options o;
        o.logPath = m_options.usbLogPath.empty() ? defaultUsbLogPath() : m_options.usbLogPath;
        o.statePath = m_options.usbStatePath;
        get_local_mac_ip(o.localMac, o.localIp);
        m_usb =
            std::make_unique<TUsbBlocker>(MakeUdevUsbSource(), std::make_unique<SysfsUsbDeauthorizer>(), o);
    }
    return m_usb->start_usb_lock() ? LockResult::Ok : LockResult::Unsupported;
}

LockResult LinuxLockDown::StopUsbLock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_usb) m_usb->stop_usb_lock();
    return LockResult::Ok;
}

void LinuxLockDown::SetUsbBlocker(std::unique_ptr<TUsbBlocker> blocker) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old blocker is stopped before it is dropped. The new one is not started here, and
    // StartUsbLock will use it without asking mayBlockUsb.
    if (m_usb) m_usb->stop_usb_lock();
    m_usb = std::move(blocker);
}

LockResult LinuxLockDown::ConfinePointer(const std::optional<ScreenRect>& rect) {
    std::lock_guard<std::mutex> lock(m_mutex);
    IWindowSystemLock* ws = WindowSystemLock();
    if (!rect) {
        // Cleared whatever the window system answers, so that the next rectangle is passed on to
        // it again.
        m_pointerConfined = false;
        return ws ? ws->ConfinePointer(std::nullopt) : unsupported("release pointer");
    }
    if (m_pointerConfined) return LockResult::Ok;
    LockResult r = ws ? ws->ConfinePointer(rect) : unsupported("confine pointer");
    // After a refusal this stays false, so a later call tries again instead of answering Ok at
    // once.
    m_pointerConfined = r == LockResult::Ok;
    return r;
}

LockResult LinuxLockDown::GrabKeyboard(bool grab) {
    IWindowSystemLock* ws = WindowSystemLock();
    return ws ? ws->GrabKeyboard(grab) : unsupported(grab ? "keyboard grab" : "keyboard release");
}

LockResult LinuxLockDown::HideDrives(bool hide, char) {
    // There are no drive letters; removable media are kept out by the USB blocker.
    return unsupported(hide ? "hide drives" : "show drives");
}

LockResult LinuxLockDown::SetIpLock(bool on, const std::string& serverIp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The plan weighs the request against the current m_ipLock. The adapters are listed only for
    // switching on; lifting the lock passes an empty list.
    IpLockPlan plan = PlanIpLock(on ? 1 : 0, serverIp,
                                 on ? m_options.localAddresses() : std::vector<std::string>{}, m_ipLock);
    switch (plan.action) {
    case IpLockAction::None:
        log(lt_Info, "LockDown", "IP lock unchanged: " + plan.reason);
        return LockResult::Ok;
    case IpLockAction::Refuse:
        log(lt_Error, "LockDown", "IP lock refused: " + plan.reason);
        return LockResult::Failed;
    case IpLockAction::Lock:
    case IpLockAction::Unlock: break;
    }
    // Asked only after the plan, so a request that changes nothing is Ok even without the right.
    if (!m_options.mayChangeFirewall())
        return unsupported(std::string(on ? "IP lock on" : "IP lock off") +
                           " without the right to change the firewall");
    if (plan.action == IpLockAction::Lock) {
        if (!runNft(*BuildIpLockCommand(serverIp, m_options.commandPrefix), "IP lock"))
            return LockResult::Failed;
        m_ipLock = true;
        log(lt_Info, "LockDown", "IP lock on: only " + serverIp + " is reachable");
        return LockResult::Ok;
    }
    if (!runNft(BuildIpUnlockCommand(m_options.commandPrefix), "IP unlock")) return LockResult::Failed;
    // Changed only once the command has succeeded: after a failed unlock the flag stays true, and
    // the destructor tries again.
    m_ipLock = false;
    log(lt_Info, "LockDown", "IP lock off");
    return LockResult::Ok;
}

bool LinuxLockDown::IpLocked() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ipLock;
}

// Runs with m_mutex already held by RemoveLeftovers. It must not lock it again, as std::mutex is
// not recursive.
LockResult LinuxLockDown::removeUsbLeftovers() {
    // Only a run that could cut disks off left a list.
    if (::access(m_options.usbStatePath.c_str(), F_OK) != 0) return LockResult::Ok;
    if (!m_options.mayBlockUsb()) return unsupported("letting an earlier run's USB disks back on");
    std::vector<std::string> released;
    std::string error;
    const bool ok =
        ReleaseLeftoverUsbBlocks(m_options.usbStatePath, *m_options.usbDeauthorizer, released, error);
    // Logged before the result is looked at, so that disks let back on are on record even when the
    // release as a whole failed.
    for (const std::string& path : released)
        log(lt_Warn, "LockDown", "USB disk an earlier run cut off let back on: " + path);
    if (ok) return LockResult::Ok;
    log(lt_Error, "LockDown", "an earlier run's USB disks: " + error);
    return LockResult::Failed;
}

LockResult LinuxLockDown::RemoveLeftovers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The disks first: they do not depend on the right to change the firewall.
    const LockResult usb = removeUsbLeftovers();
    LockResult firewall = LockResult::Ok;
    if (!m_options.mayChangeFirewall()) {
        firewall = unsupported("removing an earlier run's IP lock");
    } else if (!runNft(BuildIpUnlockCommand(m_options.commandPrefix), "removing an earlier run's IP lock")) {
        firewall = LockResult::Failed;
    } else {
        // This is the same unlock command that SetIpLock runs, so a lock this object had set is
        // gone as well.
        m_ipLock = false;
    }
    // The worse result wins: Failed over Unsupported over Ok. Disks Ok with firewall Unsupported
    // gives Unsupported; disks Unsupported with firewall Failed gives Failed.
    if (usb == LockResult::Failed || firewall == LockResult::Failed) return LockResult::Failed;
    return usb == LockResult::Unsupported ? usb : firewall;
}

LockResult LinuxLockDown::AddAllowedProgram(const std::string& programPath) {
    // Firewall rules here match addresses and ports, not programs, and nothing of ours blocks a
    // program's traffic outside the IP lock.
    return unsupported("firewall entry for the program " + programPath);
}

LockResult LinuxLockDown::EnableStartButton(bool enable) {
    return unsupported(enable ? "enable start button" : "disable start button");
}
LockResult LinuxLockDown::ShowTaskBar(bool show) {
    return unsupported(show ? "show task bar" : "hide task bar");
}

void QX_ClearTrayicon() { log(lt_Info, "LockDown", "notification area: nothing to clean on this system"); }

namespace {
std::atomic<ILockDown*> g_lockDown{nullptr};
}

ILockDown& LockDown() {
    // The runner is bound at the first call and kept until exit, and this object exists even when
    // SetLockDown has installed another.
    static LinuxLockDown linuxLockDown({}, CommandRunner());
    ILockDown* l = g_lockDown.load();
    return l ? *l : linuxLockDown;
}

void SetLockDown(ILockDown* lockDown) { g_lockDown = lockDown; }

}  // namespace qx::platform

#pragma once
// Desktop lock-down: what the exam room switches on to keep the examinee inside the client.
// Each call reports Unsupported where this system cannot do it, never a false success; what is
// switched on is switched off again at exit, and a crash's leftovers at the next start.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

enum class LockResult { Ok, Failed, Unsupported };

struct ScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The client area of a window on the screen from its outer frame and its client size: the frame
// border is taken as half the width difference, the title bar as the rest of the height difference.
ScreenRect ClientAreaOnScreen(int frameLeft, int frameTop, int frameWidth, int frameHeight, int clientWidth,
                              int clientHeight);

// What the window system does for the lock-down; the GUI layer installs one (X11). Without one
// (no GUI, or a window system that grants no grabs) these parts are unsupported.
class IWindowSystemLock {
public:
    virtual ~IWindowSystemLock() = default;
    // Keeps every key event with the client (true) or gives the keyboard back (false).
    virtual LockResult GrabKeyboard(bool grab) = 0;
    // Keeps the pointer inside the client's window at rect; nullopt releases it.
    virtual LockResult ConfinePointer(const std::optional<ScreenRect>& rect) = 0;
};
// Not owned; nullptr removes it.
void SetWindowSystemLock(IWindowSystemLock* windowSystemLock);
IWindowSystemLock* WindowSystemLock();

class ILockDown {
public:
    virtual ~ILockDown() = default;
    // Blocks (true) or lifts (false) the secure-attention key sequence.
    virtual LockResult SuspendLogon(bool suspend) = 0;
    // Failure cause of the last SuspendLogon: 0 none, 1 not found, 2 no privilege, 3 cannot open,
    // 4 entry point missing, -1 an error was raised.
    virtual int LastError() const = 0;
    virtual LockResult StartUsbLock() = 0;
    virtual LockResult StopUsbLock() = 0;
    // Confines the pointer to the rectangle; nullopt releases it. While it is confined, a further
    // rectangle changes nothing.
    virtual LockResult ConfinePointer(const std::optional<ScreenRect>& rect) = 0;
    // Hides every drive but the given one from the file browser (hide=false shows all).
    virtual LockResult HideDrives(bool hide, char keepDrive) = 0;
    // Allows network connections only to serverIp (on) or lifts the rule (off).
    virtual LockResult SetIpLock(bool on, const std::string& serverIp) = 0;
    virtual LockResult EnableStartButton(bool enable) = 0;
    virtual LockResult ShowTaskBar(bool show) = 0;
    // Keeps the keyboard with the client (true) or gives it back (false).
    virtual LockResult GrabKeyboard(bool grab) = 0;
    // Lets the program receive connections through the firewall.
    virtual LockResult AddAllowedProgram(const std::string& programPath) = 0;
    // Removes what a crashed run left switched on: the IP lock's rules, and the USB disks it cut
    // off are let back on.
    virtual LockResult RemoveLeftovers() = 0;
};

class IUsbDeauthorizer;

struct LinuxLockDownOptions {
    // Goes in front of every nft command (tests run it inside a network namespace of their own).
    std::vector<std::string> commandPrefix;
    // Empty: "usb_lock.log" beside the program, or in the per-user data folder when the program's
    // folder cannot be written.
    std::string usbLogPath;
    // Whether firewall rules may be changed; by default CAP_NET_ADMIN in the effective set.
    std::function<bool()> mayChangeFirewall;
    // Whether USB devices may be cut off; by default running as root.
    std::function<bool()> mayBlockUsb;
    // The list of the disks cut off now (empty: DefaultUsbStatePath) and what lets a crashed
    // run's disks back on (empty: the sysfs attribute).
    std::string usbStatePath;
    std::shared_ptr<IUsbDeauthorizer> usbDeauthorizer;
    // This machine's addresses (each entry may hold several separated by CR); by default the adapters'.
    std::function<std::vector<std::string>()> localAddresses;
};

class ICommandRunner;
class TUsbBlocker;

// Firewall rules through nftables (a table of our own), USB-disk blocking through udev and sysfs,
// the keyboard and the pointer through the installed window-system lock. The logon suspension,
// drive hiding, the start button and the task bar have no counterpart here: unsupported.
class LinuxLockDown : public ILockDown {
public:
    // runner: where firewall commands run (not owned; it must outlive this object's destructor,
    // which lifts the IP lock).
    LinuxLockDown(LinuxLockDownOptions options, ICommandRunner& runner);
    ~LinuxLockDown() override;  // lifts the IP lock and stops the USB blocker

    LockResult SuspendLogon(bool suspend) override;
    int LastError() const override { return m_lastError; }
    LockResult StartUsbLock() override;
    LockResult StopUsbLock() override;
    LockResult ConfinePointer(const std::optional<ScreenRect>& rect) override;
    LockResult HideDrives(bool hide, char keepDrive) override;
    LockResult SetIpLock(bool on, const std::string& serverIp) override;
    LockResult EnableStartButton(bool enable) override;
    LockResult ShowTaskBar(bool show) override;
    LockResult GrabKeyboard(bool grab) override;
    LockResult AddAllowedProgram(const std::string& programPath) override;
    LockResult RemoveLeftovers() override;

    bool IpLocked() const;
    // Replaces the USB blocker (tests hand in one with a fake device source).
    void SetUsbBlocker(std::unique_ptr<TUsbBlocker> blocker);

private:
    ICommandRunner& runner();
    LockResult removeUsbLeftovers();
    bool runNft(const std::vector<std::string>& argv, const std::string& what);

    LinuxLockDownOptions m_options;
    ICommandRunner& m_runner;
    mutable std::mutex m_mutex;
    int m_lastError = 0;
    bool m_ipLock = false;
    bool m_pointerConfined = false;
    std::unique_ptr<TUsbBlocker> m_usb;
};

// Records every call; answers with a settable result.
class FakeLockDown : public ILockDown {
public:
    LockResult SuspendLogon(bool suspend) override { return rec("SuspendLogon(" + b(suspend) + ")"); }
    int LastError() const override { return lastError; }
    LockResult StartUsbLock() override { return rec("StartUsbLock"); }
    LockResult StopUsbLock() override { return rec("StopUsbLock"); }
    LockResult ConfinePointer(const std::optional<ScreenRect>& r) override {
        return rec(r ? "ConfinePointer(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
                           std::to_string(r->width) + "," + std::to_string(r->height) + ")"
                     : std::string("ConfinePointer(none)"));
    }
    LockResult HideDrives(bool hide, char keep) override {
        return rec("HideDrives(" + b(hide) + "," + std::string(1, keep) + ")");
    }
    LockResult SetIpLock(bool on, const std::string& ip) override {
        return rec("SetIpLock(" + b(on) + "," + ip + ")");
    }
    LockResult EnableStartButton(bool e) override { return rec("EnableStartButton(" + b(e) + ")"); }
    LockResult ShowTaskBar(bool s) override { return rec("ShowTaskBar(" + b(s) + ")"); }
    LockResult GrabKeyboard(bool g) override { return rec("GrabKeyboard(" + b(g) + ")"); }
    LockResult AddAllowedProgram(const std::string& p) override {
        return rec("AddAllowedProgram(" + p + ")");
    }
    LockResult RemoveLeftovers() override { return rec("RemoveLeftovers"); }

    std::vector<std::string> calls;
    LockResult result = LockResult::Ok;
    int lastError = 0;

private:
    static std::string b(bool v) { return v ? "true" : "false"; }
    LockResult rec(std::string c) {
        calls.push_back(std::move(c));
        return result;
    }
};

// Dead icons of ended programs in a notification area: nothing of the kind to clean here (logged).
void QX_ClearTrayicon();

// The process-wide lock-down (LinuxLockDown unless a test installs another; not owned).
ILockDown& LockDown();
void SetLockDown(ILockDown* lockDown);

}  // namespace qx::platform

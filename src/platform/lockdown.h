#pragma once
// Desktop lock-down: what the exam room switches on to keep the examinee inside the client.
// Each call reports Unsupported where this system cannot do it, never a false success.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

enum class LockResult { Ok, Failed, Unsupported };

struct ScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
};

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
    // Confines the pointer to the rectangle; nullopt releases it.
    virtual LockResult ConfinePointer(const std::optional<ScreenRect>& rect) = 0;
    // Hides every drive but the given one from the file browser (hide=false shows all).
    virtual LockResult HideDrives(bool hide, char keepDrive) = 0;
    // Allows network connections only to serverIp (on) or lifts the rule (off).
    virtual LockResult SetIpLock(bool on, const std::string& serverIp) = 0;
    virtual LockResult EnableStartButton(bool enable) = 0;
    virtual LockResult ShowTaskBar(bool show) = 0;
};

// Linux: none of these exist as such on a general desktop; each reports Unsupported and logs.
class LinuxLockDown : public ILockDown {
public:
    LockResult SuspendLogon(bool suspend) override;
    int LastError() const override { return m_lastError; }
    LockResult StartUsbLock() override;
    LockResult StopUsbLock() override;
    LockResult ConfinePointer(const std::optional<ScreenRect>& rect) override;
    LockResult HideDrives(bool hide, char keepDrive) override;
    LockResult SetIpLock(bool on, const std::string& serverIp) override;
    LockResult EnableStartButton(bool enable) override;
    LockResult ShowTaskBar(bool show) override;

private:
    int m_lastError = 0;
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
    LockResult SetIpLock(bool on, const std::string& ip) override { return rec("SetIpLock(" + b(on) + "," + ip + ")"); }
    LockResult EnableStartButton(bool e) override { return rec("EnableStartButton(" + b(e) + ")"); }
    LockResult ShowTaskBar(bool s) override { return rec("ShowTaskBar(" + b(s) + ")"); }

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

// The process-wide lock-down (LinuxLockDown unless a test installs another; not owned).
ILockDown& LockDown();
void SetLockDown(ILockDown* lockDown);

}  // namespace qx::platform

#pragma once
// One running copy per user: a lock file in the user's runtime folder, held while the process
// lives (the operating system drops the lock when the process ends, also after a crash).
#include <set>
#include <string>

namespace qx::platform {

enum class InstanceLockResult { Acquired, AlreadyHeld, Failed };

class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;
    // Takes the lock of that name for this process.
    virtual InstanceLockResult Acquire(const std::string& name) = 0;
    virtual void Release() = 0;
};

// The user's private runtime folder: $XDG_RUNTIME_DIR when it is a folder of ours, else
// <temp>/qvtm-<uid> made with mode 0700 (refused when it exists and is not ours or is a link).
// Empty when none can be had.
std::string UserRuntimeFolder();

// flock on <folder>/<name>.lock (mode 0600); folder empty: UserRuntimeFolder().
class LinuxInstanceLock : public IInstanceLock {
public:
    explicit LinuxInstanceLock(std::string folder = {}) : m_folder(std::move(folder)) {}
    ~LinuxInstanceLock() override { Release(); }
    InstanceLockResult Acquire(const std::string& name) override;
    void Release() override;
    const std::string& path() const { return m_path; }

private:
    std::string m_folder, m_path;
    int m_fd = -1;
};

// Names in heldElsewhere count as taken by another process.
class FakeInstanceLock : public IInstanceLock {
public:
    InstanceLockResult Acquire(const std::string& name) override {
        if (fails) return InstanceLockResult::Failed;
        if (heldElsewhere.count(name)) return InstanceLockResult::AlreadyHeld;
        held = name;
        return InstanceLockResult::Acquired;
    }
    void Release() override { held.clear(); }

    std::set<std::string> heldElsewhere;
    std::string held;
    bool fails = false;
};

}  // namespace qx::platform

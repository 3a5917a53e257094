/*
 * Keeps one running copy per user by holding an flock on a file in a folder that only this user
 * can enter. Acquire finds the folder, opens the file and locks it without waiting. The open
 * descriptor in m_fd carries the lock, and Release gives it up but leaves the file in place.
 */
#include "platform/process/instance_lock.h"

#include "platform/platform_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qx::platform {

namespace {
// lstat looks at a link itself, so a link to a folder is refused; so is a folder with any group or
// other permission bit, such as mode 0750.
bool ownPrivateFolder(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}
}  // namespace

std::string UserRuntimeFolder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && ownPrivateFolder(xdg)) return xdg;
    std::error_code ec;
    std::string tmp = std::filesystem::temp_directory_path(ec).string();
    if (ec || tmp.empty()) tmp = "/tmp";
    const std::string dir = tmp + "/qvtm-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!ownPrivateFolder(dir)) {
        log(lt_Error, "UserRuntimeFolder", dir + " is not a private folder of this user");
        return {};
    }
    return dir;
}

InstanceLockResult LinuxInstanceLock::Acquire(const std::string& name) {
    // An earlier lock is given up first, even when the new one then cannot be had.
    Release();
    const std::string folder = m_folder.empty() ? UserRuntimeFolder() : m_folder;
    if (folder.empty()) return InstanceLockResult::Failed;
    m_path = folder + "/" + name + ".lock";
    m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        log(lt_Error, "LinuxInstanceLock", "cannot open " + m_path + ": " + std::strerror(errno));
        return InstanceLockResult::Failed;
    }
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so the reason is kept before it.
        const int err = errno;
        close(m_fd);
        m_fd = -1;
        if (err == EWOULDBLOCK) return InstanceLockResult::AlreadyHeld;
        log(lt_Error, "LinuxInstanceLock", "cannot lock " + m_path + ": " + std::strerror(err));
        return InstanceLockResult::Failed;
    }
    return InstanceLockResult::Acquired;
}

void LinuxInstanceLock::Release() {
    if (m_fd >= 0) {
        flock(m_fd, LOCK_UN);
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace qx::platform

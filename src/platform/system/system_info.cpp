/*
 * Reads the host name and the kernel's identification, giving "" when the call fails, and hands
 * out one process-wide ISystemInfo.
 */
#include "platform/system/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>
#include <atomic>

namespace qx::platform {

std::string LinuxSystemInfo::ComputerName() {
    char buf[256] = {};
    // The last byte is held back, so a name that fills the buffer still ends in zero.
    if (::gethostname(buf, sizeof(buf) - 1) != 0) return {};
    return buf;
}

std::string LinuxSystemInfo::OsName() {
    utsname u{};
    if (::uname(&u) != 0) return {};
    return u.sysname;
}

std::string LinuxSystemInfo::OsRelease() {
    utsname u{};
    if (::uname(&u) != 0) return {};
    return u.release;
}

namespace {
std::atomic<ISystemInfo*> g_systemInfo{nullptr};
}

ISystemInfo& SystemInfo() {
    static LinuxSystemInfo linuxSystemInfo;
    // With nothing installed, or after SetSystemInfo(nullptr), the built-in object answers.
    ISystemInfo* s = g_systemInfo.load();
    return s ? *s : linuxSystemInfo;
}

void SetSystemInfo(ISystemInfo* systemInfo) { g_systemInfo = systemInfo; }

}  // namespace qx::platform

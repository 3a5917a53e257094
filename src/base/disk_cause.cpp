#include "base/disk_cause.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qx {

std::string DiskCauseText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return kDiskFullText;
    case EACCES:
    case EPERM:
    case EROFS: return kDiskNotWritableText;
    default: return {};
    }
}

std::string DiskCauseOfText(const std::string& errorText) {
    for (int e : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS})
        if (errorText.find(std::strerror(e)) != std::string::npos) return DiskCauseText(e);
    return {};
}

std::string DiskCauseOfFolder(const std::string& folder) {
    static std::atomic<unsigned> serial{0};
    const std::string probe = (folder.empty() ? std::string(".") : folder) + "/.qxprobe." +
                              std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return DiskCauseText(errno);
    // A folder with room for an empty file may still have no room for one block.
    const char block[4096] = {};
    std::string cause;
    if (::write(fd, block, sizeof block) < 0) cause = DiskCauseText(errno);
    if (cause.empty() && ::fsync(fd) != 0) cause = DiskCauseText(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return cause;
}

std::string WithDiskCause(const std::string& text, const std::string& folder) {
    const std::string cause = DiskCauseOfFolder(folder);
    return cause.empty() ? text : text + "：" + cause;
}

std::string DiskFaultOfFolders(const std::vector<std::string>& folders, uint64_t needBytes) {
    for (std::string folder : folders) {
        if (folder.empty()) continue;
        // A folder that could not be made is its parent's fault.
        std::error_code ec;
        for (std::filesystem::path p(folder);
             !std::filesystem::is_directory(p, ec) && p.has_relative_path();) {
            p = p.parent_path();
            folder = p.string() + "/";
        }
        std::string cause = DiskCauseOfFolder(folder);
        struct statvfs fsInfo {};
        if (cause.empty() && needBytes > 0 && ::statvfs(folder.c_str(), &fsInfo) == 0 &&
            static_cast<uint64_t>(fsInfo.f_bavail) * fsInfo.f_frsize < needBytes)
            cause = kDiskFullText;
        if (!cause.empty()) return cause + "（" + folder + "）";
    }
    return {};
}

std::string WithDiskFault(const std::string& text, const std::vector<std::string>& folders) {
    const std::string fault = DiskFaultOfFolders(folders);
    return fault.empty() ? text : text + "：" + fault;
}

}  // namespace qx

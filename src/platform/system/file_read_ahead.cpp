#include "platform/system/file_read_ahead.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace qx::platform {

bool ReadAheadFile(const std::string& fileName, std::string* error, std::uint64_t offset,
                   std::uint64_t lengthBytes) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = fileName + ": " + std::strerror(errno);
        return false;
    }
    // WILLNEED rather than readahead(2): the same request to the kernel (both queue the reads and
    // return), but POSIX.
    const int rc =
        ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(lengthBytes), POSIX_FADV_WILLNEED);
    ::close(fd);
    if (rc != 0) {
        if (error) *error = fileName + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

}  // namespace qx::platform

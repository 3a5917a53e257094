#include "base/durable_file.h"

#include "base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qx {
namespace {
void setError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}
}  // namespace

bool FsyncDirectory(const std::string& dir) {
    std::string d = dir.empty() ? "." : dir;
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool FsyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool WriteFileDurable(const std::string& path, std::string_view bytes, std::string* error) {
    std::string dir = ExtractFilePath(path);
    std::string tmpl = (dir.empty() ? std::string("./") : dir) + "." + ExtractFileName(path) + ".XXXXXX";
    std::string buf = tmpl;
    int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        setError(error, "cannot create a temporary file beside " + path);
        return false;
    }
    // Keep the target's mode where one exists, else a normal file mode.
    struct stat st {};
    mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, "cannot write " + path);
            ::close(fd);
            ::unlink(buf.c_str());
            return false;
        }
        off += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        setError(error, "cannot flush " + path);
        ::close(fd);
        ::unlink(buf.c_str());
        return false;
    }
    ::close(fd);
    if (::rename(buf.c_str(), path.c_str()) != 0) {
        setError(error, "cannot replace " + path);
        ::unlink(buf.c_str());
        return false;
    }
    if (!FsyncDirectory(dir.empty() ? "." : dir)) {
        setError(error, "cannot flush the folder of " + path);
        return false;
    }
    return true;
}

bool RenameDurable(const std::string& src, const std::string& dst, std::string* error) {
    if (!FsyncFile(src)) {
        setError(error, "cannot flush " + src);
        return false;
    }
    if (::rename(src.c_str(), dst.c_str()) != 0) {
        setError(error, "cannot rename " + src + " to " + dst);
        return false;
    }
    std::string dir = ExtractFilePath(dst);
    if (!FsyncDirectory(dir.empty() ? "." : dir)) {
        setError(error, "cannot flush the folder of " + dst);
        return false;
    }
    return true;
}

bool ReadFileBytes(const std::string& path, std::string& out, std::string* error) {
    out.clear();
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        setError(error, "cannot open " + path);
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    if (f.bad()) {
        setError(error, "cannot read " + path);
        return false;
    }
    out = ss.str();
    return true;
}

}  // namespace qx

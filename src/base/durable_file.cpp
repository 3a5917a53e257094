#include "base/durable_file.h"

#include "base/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace qx {
namespace {

constexpr std::string_view kTempSuffix = ".qxtmp";

std::string reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

void setError(std::string* error, const std::string& what, int err) {
    if (error) *error = reason(what, err);
}

std::string folderOf(const std::string& path) {
    std::string dir = ExtractFilePath(path);
    return dir.empty() ? std::string("./") : dir;
}

// The pid inside ".<name>.<pid>.<12 hex>.qxtmp", or 0 when the name is not of that form.
pid_t tempOwner(std::string_view n) {
    if (n.size() < 1 + kTempSuffix.size() + 14 || n.front() != '.' ||
        n.substr(n.size() - kTempSuffix.size()) != kTempSuffix)
        return 0;
    n.remove_suffix(kTempSuffix.size());
    const size_t hexDot = n.rfind('.');
    if (hexDot == std::string_view::npos || n.size() - hexDot != 13) return 0;
    const std::string_view hex = n.substr(hexDot + 1);
    if (!std::all_of(hex.begin(), hex.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return 0;
    n = n.substr(0, hexDot);
    const size_t pidDot = n.rfind('.');
    if (pidDot == std::string_view::npos || pidDot == 0) return 0;
    const std::string_view digits = n.substr(pidDot + 1);
    if (digits.empty() || digits.size() > 9) return 0;
    long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

bool processGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

void cleanOncePerFolder(const std::string& dir) {
    static std::mutex m;
    static std::set<std::string> seen;
    {
        std::lock_guard<std::mutex> lock(m);
        if (!seen.insert(dir).second) return;
    }
    RemoveStaleTemporaries(dir);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(d)) {
        const pid_t owner = tempOwner(e->d_name);
        if (owner == 0 || owner == self || !processGone(owner)) continue;
        ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

DurableFile::~DurableFile() { Abort(); }

bool DurableFile::Open(const std::string& target, std::string* error, bool keepMode) {
    Abort();
    m_target = target;
    m_replaced = false;
    const std::string dir = folderOf(target);
    cleanOncePerFolder(dir);
    const std::string name = ExtractFileName(target);
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // Keep the temporary name within the usual 255-byte limit of a file name.
    const std::string stem = dir + "." + name.substr(0, std::min<size_t>(name.size(), 200)) + "." +
                             std::to_string(::getpid()) + ".";
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%012llx",
                      static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
        m_temp = stem + suffix + std::string(kTempSuffix);
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) break;
        err = errno;
        if (err != EEXIST) break;
    }
    if (m_fd < 0) {
        m_temp.clear();
        setError(error, "cannot create a temporary file beside " + target, err);
        return false;
    }
    struct stat st {};
    if (keepMode && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::fchmod(m_fd, st.st_mode & 07777) != 0) {
        err = errno;
        Abort();
        setError(error, "cannot set the permissions of the new " + target, err);
        return false;
    }
    return true;
}

bool DurableFile::Write(const void* data, size_t size, std::string* error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(m_fd, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            setError(error, "cannot write " + m_target, errno);
            return false;
        }
        p += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool DurableFile::WriteAt(uint64_t offset, const void* data, size_t size, std::string* error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = ::pwrite(m_fd, p, size, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            setError(error, "cannot write " + m_target, errno);
            return false;
        }
        p += w;
        offset += static_cast<uint64_t>(w);
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool DurableFile::Commit(const timespec* accessed, const timespec* modified, bool durable,
                         std::string* error) {
    if (m_fd < 0) {
        if (error) *error = "no file is open for " + m_target;
        return false;
    }
    std::string why;
    int err = 0;
    if (accessed || modified) {
        timespec t[2];
        t[0] = accessed ? *accessed : timespec{0, UTIME_OMIT};
        t[1] = modified ? *modified : timespec{0, UTIME_OMIT};
        if (::futimens(m_fd, t) != 0) err = errno, why = "cannot set the times of " + m_target;
    }
    if (why.empty() && durable && ::fsync(m_fd) != 0) err = errno, why = "cannot flush " + m_target;
    // close reports delayed write errors (network and quota-limited file systems).
    if (::close(m_fd) != 0 && why.empty()) err = errno, why = "cannot write " + m_target;
    m_fd = -1;
    if (why.empty() && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        err = errno, why = "cannot replace " + m_target;
    if (!why.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
        setError(error, why, err);
        return false;
    }
    m_temp.clear();
    m_replaced = true;
    if (durable && !FsyncDirectory(folderOf(m_target))) {
        setError(error,
                 "the new content of " + m_target + " is in place, but its folder could not be flushed",
                 errno);
        return false;
    }
    return true;
}

void DurableFile::Abort() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool FsyncDirectory(const std::string& dir) {
    const std::string d = dir.empty() ? "." : dir;
    const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

bool FsyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

bool WriteFileDurable(const std::string& path, std::string_view bytes, std::string* error) {
    DurableFile f;
    if (!f.Open(path, error, true)) return false;
    if (!f.Write(bytes.data(), bytes.size(), error)) return false;
    return f.Commit(nullptr, nullptr, true, error);
}

bool RenameDurable(const std::string& src, const std::string& dst, std::string* error) {
    if (!FsyncFile(src)) {
        setError(error, "cannot flush " + src, errno);
        return false;
    }
    if (::rename(src.c_str(), dst.c_str()) != 0) {
        setError(error, "cannot rename " + src + " to " + dst, errno);
        return false;
    }
    if (!FsyncDirectory(folderOf(dst))) {
        setError(error, dst + " is in place, but its folder could not be flushed", errno);
        return false;
    }
    return true;
}

bool ReadFileBytes(const std::string& path, std::string& out, std::string* error, uint64_t maxBytes) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot open " + path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        setError(error, "cannot read " + path, errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        setError(error, "cannot read " + path, EISDIR);
        ::close(fd);
        return false;
    }
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes) {
        if (error) *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        ::close(fd);
        return false;
    }
    std::string data;
    if (S_ISREG(st.st_mode)) data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, "cannot read " + path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // A file that grows while it is read is still held to the bound.
        if (data.size() + static_cast<size_t>(n) > maxBytes) {
            if (error) *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
            ::close(fd);
            return false;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    out = std::move(data);
    return true;
}

}  // namespace qx

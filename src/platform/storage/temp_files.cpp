#include "platform/storage/temp_files.h"

#include "platform/platform_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qx::platform {
namespace {

// Keeps a caller's prefix from leaving the temporary folder.
std::string safePart(const std::string& s) {
    std::string r;
    for (char c : s) r += (c == '/' || c == '\0') ? '_' : c;
    return r;
}

}  // namespace

std::string LinuxTempFiles::TempRoot() {
    const char* t = std::getenv("TMPDIR");
    struct stat st {};
    if (t && t[0] == '/' && ::stat(t, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string r = t;
        if (r.back() != '/') r += '/';
        return r;
    }
    return "/tmp/";
}

std::optional<std::string> LinuxTempFiles::MakeTempFile(const std::string& prefix,
                                                        const std::string& suffix) {
    std::string tmpl = TempRoot() + safePart(prefix) + "XXXXXX" + safePart(suffix);
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemps(name.data(), static_cast<int>(safePart(suffix).size()), O_CLOEXEC);
    if (fd < 0) {
        log(lt_Error, "TempFiles",
            "cannot create a temporary file in " + TempRoot() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    ::close(fd);
    return std::string(name.data());
}

std::optional<std::string> LinuxTempFiles::MakeTempDir(const std::string& prefix) {
    std::string tmpl = TempRoot() + safePart(prefix) + "XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        log(lt_Error, "TempFiles",
            "cannot create a temporary folder in " + TempRoot() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    return std::string(name.data()) + "/";
}

std::optional<std::string> FakeTempFiles::MakeTempFile(const std::string& prefix, const std::string& suffix) {
    calls.push_back("MakeTempFile(" + prefix + "," + suffix + ")");
    if (fails) return std::nullopt;
    std::string name = root + safePart(prefix) + std::to_string(++counter) + safePart(suffix);
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return name;
}

std::optional<std::string> FakeTempFiles::MakeTempDir(const std::string& prefix) {
    calls.push_back("MakeTempDir(" + prefix + ")");
    if (fails) return std::nullopt;
    std::string name = root + safePart(prefix) + std::to_string(++counter);
    if (::mkdir(name.c_str(), 0700) != 0) return std::nullopt;
    return name + "/";
}

namespace {
std::atomic<ITempFiles*> g_tempFiles{nullptr};
}

ITempFiles& TempFiles() {
    static LinuxTempFiles linuxTempFiles;
    ITempFiles* t = g_tempFiles.load();
    return t ? *t : linuxTempFiles;
}

void SetTempFiles(ITempFiles* tempFiles) { g_tempFiles = tempFiles; }

}  // namespace qx::platform

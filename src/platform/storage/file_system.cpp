#include "platform/storage/file_system.h"

#include "base/installed_slot.h"
#include "platform/platform_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qx::platform {
namespace fs = std::filesystem;
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Mount points escape blanks and backslashes as octal (\040).
std::string unescapeMount(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        auto octal = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            r += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            r += s[i];
        }
    }
    return r;
}

VolumeKind classify(const std::string& fsType, bool removable) {
    static const std::set<std::string> network = {
        "nfs",        "nfs4",        "cifs",      "smb3",           "smbfs",     "ncpfs",
        "afs",        "9p",          "ceph",      "glusterfs",      "lustre",    "davfs",
        "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.ceph", "fuse.davfs2"};
    static const std::set<std::string> virt = {
        "proc",       "sysfs",   "devtmpfs",    "devpts",   "tmpfs",      "ramfs",  "cgroup",    "cgroup2",
        "securityfs", "debugfs", "tracefs",     "pstore",   "bpf",        "mqueue", "hugetlbfs", "configfs",
        "fusectl",    "autofs",  "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",   "selinuxfs", "none"};
    if (network.count(fsType)) return VolumeKind::Network;
    if (virt.count(fsType)) return VolumeKind::Virtual;
    if (removable) return VolumeKind::Removable;
    if (fsType.rfind("fuse", 0) == 0) return VolumeKind::Unknown;
    return VolumeKind::Fixed;
}

// A block device counts as removable when the kernel says so for it or its disk, or when it
// hangs off a USB bus.
bool sysfsRemovable(const std::string& majMin) {
    std::error_code ec;
    fs::path dev = fs::canonical("/sys/dev/block/" + majMin, ec);
    if (ec) return false;
    if (dev.string().find("/usb") != std::string::npos) return true;
    for (const fs::path& d : {dev, dev.parent_path()}) {
        std::ifstream f(d / "removable");
        int v = 0;
        if (f >> v && v == 1) return true;
    }
    return false;
}

// The path itself when it exists, otherwise its nearest existing folder, made absolute.
std::string nearestExisting(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    while (!p.empty()) {
        if (fs::exists(p, ec)) {
            fs::path c = fs::canonical(p, ec);
            return ec ? p.string() : c.string();
        }
        if (p == p.root_path()) break;
        p = p.parent_path();
    }
    return "/";
}

bool under(const std::string& mount, const std::string& path) {
    if (mount == "/") return true;
    if (path.compare(0, mount.size(), mount) != 0) return false;
    return path.size() == mount.size() || path[mount.size()] == '/';
}

}  // namespace

std::vector<VolumeInfo> ParseMountInfo(const std::string& text,
                                       const std::function<bool(const std::string&)>& isRemovable) {
    std::vector<VolumeInfo> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        std::string w;
        while (ls >> w) f.push_back(w);
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 6 || dash == f.end() || f.end() - dash < 3) continue;
        VolumeInfo v;
        v.mountPoint = unescapeMount(f[4]);
        v.fsType = *(dash + 1);
        v.source = unescapeMount(*(dash + 2));
        bool removable = v.source.rfind("/dev/", 0) == 0 && isRemovable && isRemovable(f[2]);
        v.kind = classify(v.fsType, removable);
        out.push_back(std::move(v));
    }
    return out;
}

std::optional<VolumeInfo> LongestMountPrefix(const std::vector<VolumeInfo>& volumes,
                                             const std::string& path) {
    const VolumeInfo* best = nullptr;
    // A later mount on the same point hides the earlier one, hence ">=".
    for (const VolumeInfo& v : volumes)
        if (under(v.mountPoint, path) && (!best || v.mountPoint.size() >= best->mountPoint.size())) best = &v;
    if (!best) return std::nullopt;
    return *best;
}

std::vector<VolumeInfo> LinuxFileSystem::Volumes() {
    std::ifstream f("/proc/self/mountinfo");
    std::stringstream ss;
    ss << f.rdbuf();
    return ParseMountInfo(ss.str(), sysfsRemovable);
}

std::optional<VolumeInfo> LinuxFileSystem::VolumeOf(const std::string& path) {
    return LongestMountPrefix(Volumes(), nearestExisting(path));
}

std::optional<uint64_t> LinuxFileSystem::FreeSpace(const std::string& path) {
    struct statvfs s {};
    if (::statvfs(nearestExisting(path).c_str(), &s) != 0) return std::nullopt;
    return static_cast<uint64_t>(s.f_bavail) * static_cast<uint64_t>(s.f_frsize);
}

bool LinuxFileSystem::IsWritable(const std::string& path) {
    return ::faccessat(AT_FDCWD, nearestExisting(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<EntryType> LinuxFileSystem::TypeOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return EntryType::File;
    if (S_ISDIR(st.st_mode)) return EntryType::Directory;
    if (S_ISLNK(st.st_mode)) return EntryType::Symlink;
    return EntryType::Other;
}

std::error_code LinuxFileSystem::ListDirectory(const std::string& dir, std::vector<DirEntry>& out) {
    out.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return lastError();
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry{name, EntryType::Other};
        switch (e->d_type) {
        case DT_REG: entry.type = EntryType::File; break;
        case DT_DIR: entry.type = EntryType::Directory; break;
        case DT_LNK: entry.type = EntryType::Symlink; break;
        case DT_UNKNOWN: entry.type = TypeOf(dir + "/" + name).value_or(EntryType::Other); break;
        default: break;
        }
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return {};
}

std::error_code LinuxFileSystem::CreateDirectories(const std::string& dir) {
    if (dir.empty()) return std::make_error_code(std::errc::invalid_argument);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return ec;
    if (!fs::is_directory(dir, ec)) return std::make_error_code(std::errc::not_a_directory);
    return {};
}

std::error_code LinuxFileSystem::RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return lastError();
    return {};
}

std::error_code LinuxFileSystem::RemoveDirectory(const std::string& dir) {
    if (::rmdir(dir.c_str()) != 0) return lastError();
    return {};
}

std::error_code LinuxFileSystem::CopyFile(const std::string& src, const std::string& dst) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return lastError();
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::error_code ec = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                                 : std::make_error_code(std::errc::invalid_argument);
        ::close(in);
        return ec;
    }
    struct stat dstSt {};
    if (::lstat(dst.c_str(), &dstSt) == 0) {
        std::error_code ec;
        if (S_ISDIR(dstSt.st_mode)) ec = std::make_error_code(std::errc::is_a_directory);
        else if (::faccessat(AT_FDCWD, dst.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            ec = lastError();
        if (ec) {
            ::close(in);
            return ec;
        }
    }
    // The copy goes to a private name beside dst and replaces it in one step.
    fs::path target(dst);
    std::string tmpl =
        (target.parent_path().empty() ? fs::path(".") : target.parent_path()).string() + "/.qxcopy-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int out = ::mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        std::error_code ec = lastError();
        ::close(in);
        return ec;
    }
    std::error_code ec;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = lastError();
            break;
        }
        if (n == 0) break;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                ec = lastError();
                break;
            }
            off += w;
        }
        if (ec) break;
    }
    ::close(in);
    if (!ec) {
        ::fchmod(out, st.st_mode & 07777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    if (::close(out) != 0 && !ec) ec = lastError();
    if (!ec && ::rename(name.data(), dst.c_str()) != 0) ec = lastError();
    if (ec) ::unlink(name.data());
    return ec;
}

std::error_code LinuxFileSystem::Rename(const std::string& src, const std::string& dst, bool replace) {
    if (replace) {
        if (::rename(src.c_str(), dst.c_str()) != 0) return lastError();
        return {};
    }
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return lastError();
    // File systems without the no-replace flag: check first (a narrow race, never a silent overwrite
    // of something that existed before the call).
    struct stat st {};
    if (::lstat(dst.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
    if (::rename(src.c_str(), dst.c_str()) != 0) return lastError();
    return {};
}

std::error_code LinuxFileSystem::MakeOwnerWritable(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return lastError();
    if (!S_ISDIR(st.st_mode) || (st.st_mode & S_IRWXU) == S_IRWXU) return {};
    if (::chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return lastError();
    return {};
}

// ---- fake ----

std::error_code FakeFileSystem::check(const std::string& op, const std::string& a, const std::string& b) {
    calls.push_back(op + "(" + a + (b.empty() ? "" : "," + b) + ")");
    auto it = fail.find(op);
    if (it != fail.end() && (it->second.count(a) || (!b.empty() && it->second.count(b))))
        return std::make_error_code(failWith);
    return {};
}

const FakeFileSystem::Volume* FakeFileSystem::volumeFor(const std::string& path) const {
    std::vector<VolumeInfo> infos;
    for (const Volume& v : volumes) infos.push_back(v.info);
    auto best = LongestMountPrefix(infos, nearestExisting(path));
    if (!best) return nullptr;
    for (const Volume& v : volumes)
        if (v.info.mountPoint == best->mountPoint) return &v;
    return nullptr;
}

std::vector<VolumeInfo> FakeFileSystem::Volumes() {
    if (volumes.empty()) return LinuxFileSystem::Volumes();
    std::vector<VolumeInfo> r;
    for (const Volume& v : volumes) r.push_back(v.info);
    return r;
}

std::optional<VolumeInfo> FakeFileSystem::VolumeOf(const std::string& path) {
    if (volumes.empty()) return LinuxFileSystem::VolumeOf(path);
    const Volume* v = volumeFor(path);
    if (!v) return std::nullopt;
    return v->info;
}

std::optional<uint64_t> FakeFileSystem::FreeSpace(const std::string& path) {
    if (volumes.empty()) return LinuxFileSystem::FreeSpace(path);
    const Volume* v = volumeFor(path);
    if (!v) return std::nullopt;
    return v->freeBytes;
}

bool FakeFileSystem::IsWritable(const std::string& path) {
    if (volumes.empty()) return LinuxFileSystem::IsWritable(path);
    const Volume* v = volumeFor(path);
    return v && v->writable && LinuxFileSystem::IsWritable(path);
}

std::error_code FakeFileSystem::CreateDirectories(const std::string& dir) {
    if (auto ec = check("CreateDirectories", dir)) return ec;
    return LinuxFileSystem::CreateDirectories(dir);
}

std::error_code FakeFileSystem::RemoveFile(const std::string& path) {
    if (auto ec = check("RemoveFile", path)) return ec;
    return LinuxFileSystem::RemoveFile(path);
}

std::error_code FakeFileSystem::RemoveDirectory(const std::string& dir) {
    if (auto ec = check("RemoveDirectory", dir)) return ec;
    return LinuxFileSystem::RemoveDirectory(dir);
}

std::error_code FakeFileSystem::CopyFile(const std::string& src, const std::string& dst) {
    if (auto ec = check("CopyFile", src, dst)) return ec;
    return LinuxFileSystem::CopyFile(src, dst);
}

std::error_code FakeFileSystem::Rename(const std::string& src, const std::string& dst, bool replace) {
    if (auto ec = check("Rename", src, dst)) return ec;
    return LinuxFileSystem::Rename(src, dst, replace);
}

namespace {
// Never destroyed, like the forwarding object below: static objects still reach the file system
// while the statics are torn down.
LinuxFileSystem& linuxFileSystem() {
    static LinuxFileSystem* f = new LinuxFileSystem;
    return *f;
}

using Installed = InstalledSlot<IFileSystem, linuxFileSystem>;

// One object for the whole run that passes each call to the installed service, so a holder that
// outlives a test's fake never reaches a freed one.
class ProcessFileSystem final : public IFileSystem {
public:
    std::vector<VolumeInfo> Volumes() override { return Installed::Now().Volumes(); }
    std::optional<VolumeInfo> VolumeOf(const std::string& path) override {
        return Installed::Now().VolumeOf(path);
    }
    std::optional<uint64_t> FreeSpace(const std::string& path) override {
        return Installed::Now().FreeSpace(path);
    }
    bool IsWritable(const std::string& path) override { return Installed::Now().IsWritable(path); }
    std::optional<EntryType> TypeOf(const std::string& path) override {
        return Installed::Now().TypeOf(path);
    }
    std::error_code ListDirectory(const std::string& dir, std::vector<DirEntry>& out) override {
        return Installed::Now().ListDirectory(dir, out);
    }
    std::error_code CreateDirectories(const std::string& dir) override {
        return Installed::Now().CreateDirectories(dir);
    }
    std::error_code RemoveFile(const std::string& path) override { return Installed::Now().RemoveFile(path); }
    std::error_code RemoveDirectory(const std::string& dir) override {
        return Installed::Now().RemoveDirectory(dir);
    }
    std::error_code CopyFile(const std::string& src, const std::string& dst) override {
        return Installed::Now().CopyFile(src, dst);
    }
    std::error_code Rename(const std::string& src, const std::string& dst, bool replace) override {
        return Installed::Now().Rename(src, dst, replace);
    }
    std::error_code MakeOwnerWritable(const std::string& dir) override {
        return Installed::Now().MakeOwnerWritable(dir);
    }
};
}  // namespace

IFileSystem& FileSystem() {
    static ProcessFileSystem* f = new ProcessFileSystem;
    return *f;
}

void SetFileSystem(IFileSystem* fileSystem) { Installed::Install(fileSystem); }

}  // namespace qx::platform

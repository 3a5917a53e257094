#pragma once
// Folders, files and the file systems they live on. Rules about drives are rules about the file
// system that holds a folder: its kind, its free space, whether we may write.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace qx::platform {

// Fixed: local storage that survives a restart. Virtual: kernel and memory file systems.
enum class VolumeKind { Fixed, Removable, Network, Virtual, Unknown };

struct VolumeInfo {
    std::string mountPoint;
    std::string fsType;
    std::string source;  // device or remote name
    VolumeKind kind = VolumeKind::Unknown;
};

enum class EntryType { File, Directory, Symlink, Other };

struct DirEntry {
    std::string name;
    EntryType type = EntryType::Other;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    virtual std::vector<VolumeInfo> Volumes() = 0;
    // The file system holding path (or, for a path that does not exist yet, its nearest existing folder).
    virtual std::optional<VolumeInfo> VolumeOf(const std::string& path) = 0;
    // Bytes this user may still write there.
    virtual std::optional<uint64_t> FreeSpace(const std::string& path) = 0;
    virtual bool IsWritable(const std::string& path) = 0;

    // Type of the entry itself (links are not followed); nullopt when it does not exist.
    virtual std::optional<EntryType> TypeOf(const std::string& path) = 0;
    // Entries other than "." and "..", sorted by name.
    virtual std::error_code ListDirectory(const std::string& dir, std::vector<DirEntry>& out) = 0;
    // All missing levels; an existing folder is success, anything else in the way is not.
    virtual std::error_code CreateDirectories(const std::string& dir) = 0;
    // A file or a link (never what a link points to).
    virtual std::error_code RemoveFile(const std::string& path) = 0;
    // An empty folder.
    virtual std::error_code RemoveDirectory(const std::string& dir) = 0;
    // Copies a regular file over dst: dst then holds either its old or the whole new content.
    // An existing dst that we may not write (read-only) is refused, as is a folder.
    virtual std::error_code CopyFile(const std::string& src, const std::string& dst) = 0;
    // Renames within one file system; without replace an existing dst is refused.
    virtual std::error_code Rename(const std::string& src, const std::string& dst, bool replace) = 0;
    // Gives the owner write and search rights on a folder, so that its entries can be removed.
    virtual std::error_code MakeOwnerWritable(const std::string& dir) = 0;
};

// Reads /proc/self/mountinfo text into volumes; isRemovable gets a "major:minor" device number.
std::vector<VolumeInfo> ParseMountInfo(const std::string& text,
                                       const std::function<bool(const std::string&)>& isRemovable);
// The volume among those whose mount point holds path (already absolute and without "..").
std::optional<VolumeInfo> LongestMountPrefix(const std::vector<VolumeInfo>& volumes, const std::string& path);

class LinuxFileSystem : public IFileSystem {
public:
    std::vector<VolumeInfo> Volumes() override;
    std::optional<VolumeInfo> VolumeOf(const std::string& path) override;
    std::optional<uint64_t> FreeSpace(const std::string& path) override;
    bool IsWritable(const std::string& path) override;
    std::optional<EntryType> TypeOf(const std::string& path) override;
    std::error_code ListDirectory(const std::string& dir, std::vector<DirEntry>& out) override;
    std::error_code CreateDirectories(const std::string& dir) override;
    std::error_code RemoveFile(const std::string& path) override;
    std::error_code RemoveDirectory(const std::string& dir) override;
    std::error_code CopyFile(const std::string& src, const std::string& dst) override;
    std::error_code Rename(const std::string& src, const std::string& dst, bool replace) override;
    std::error_code MakeOwnerWritable(const std::string& dir) override;
};

// Works on the real files, records every change it is asked for, fails the operations a test
// names, and answers volume questions from its own table when one is set.
class FakeFileSystem : public LinuxFileSystem {
public:
    struct Volume {
        VolumeInfo info;
        uint64_t freeBytes = 0;
        bool writable = true;
    };

    std::vector<VolumeInfo> Volumes() override;
    std::optional<VolumeInfo> VolumeOf(const std::string& path) override;
    std::optional<uint64_t> FreeSpace(const std::string& path) override;
    bool IsWritable(const std::string& path) override;
    std::error_code CreateDirectories(const std::string& dir) override;
    std::error_code RemoveFile(const std::string& path) override;
    std::error_code RemoveDirectory(const std::string& dir) override;
    std::error_code CopyFile(const std::string& src, const std::string& dst) override;
    std::error_code Rename(const std::string& src, const std::string& dst, bool replace) override;

    // "RemoveFile" -> paths whose removal fails with failWith (CopyFile and Rename match src or dst).
    std::map<std::string, std::set<std::string>> fail;
    std::errc failWith = std::errc::permission_denied;
    std::vector<std::string> calls;
    std::vector<Volume> volumes;  // empty: the real table

private:
    std::error_code check(const std::string& op, const std::string& a, const std::string& b = {});
    const Volume* volumeFor(const std::string& path) const;
};

// The process-wide file-system service: one object for the whole run that passes each call to the
// installed service (LinuxFileSystem unless a test installs another; not owned), so it may be kept.
IFileSystem& FileSystem();
void SetFileSystem(IFileSystem* fileSystem);  // nullptr restores LinuxFileSystem

}  // namespace qx::platform

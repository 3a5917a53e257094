#pragma once
// Helpers shared by the zip archiver and the packed format: the sorted folder walk, file
// times, entry-name checks and masks. Target files are written through base/durable_file.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Largest single entry and largest total the archivers will inflate from an archive.
// Both guard against archives that claim little and expand to fill the disk.
constexpr uint64_t kArchiveMaxEntrySize = 4ull << 30;
constexpr uint64_t kArchiveMaxTotalSize = 16ull << 30;
// What an archive may expand to relative to its own size: real packages stay far below this
// ratio; small archives always get the floor.
constexpr uint64_t kArchiveMaxRatio = 200;
constexpr uint64_t kArchiveRatioFloor = 64ull << 20;
// Most entries an archive may list: each costs a durable write when extracted, so a directory of
// a hundred thousand empty names would hold the examinee for minutes. Real packages hold hundreds.
constexpr uint64_t kArchiveMaxEntries = 10000;

// The most an archive of archiveSize bytes may write in total: the ratio bound, the floor and the
// absolute cap.
uint64_t ArchiveExpansionCap(uint64_t archiveSize);
// Bytes the file system of folder can still take (for an unprivileged writer); the largest value
// when it cannot be told.
uint64_t FreeBytes(const std::string& folder);
// True when rel (a "/" path below root) passes through, or ends at, a symbolic link that exists
// below root: extraction never follows one out of the target.
bool LinkInsideTarget(const std::string& root, const std::string& rel);

struct TreeItem {
    std::string rel;   // relative to the walked root, "/" separated
    std::string full;  // path to open
    bool isDir = false;
};

// Depth first, names in byte order so that archives of the same tree are the same.
// Regular files (also through a symbolic link) and folders are taken; links to folders are not
// followed and special files are skipped. False with a reason when a folder cannot be read.
[[nodiscard]] bool WalkTreeSorted(const std::string& root, std::vector<TreeItem>& items,
                                  std::string* error = nullptr);

// Times as Linux keeps them; the birth time comes from statx when the file system has one,
// otherwise it is the modification time.
struct FileTimes {
    timespec created{}, accessed{}, modified{};
};
bool ReadFileTimes(const std::string& path, FileTimes& out);

// Windows FILETIME: 100-nanosecond intervals since 1601-01-01 UTC.
int64_t UnixToFileTime(const timespec& ts);
// False when the value does not name a usable time (0, or before 1970 or far ahead).
bool FileTimeToUnix(int64_t ft, timespec& out);

// Normalises an entry name from an archive ("\" or "/" separators) to a "/" relative path and
// checks that it stays inside the folder it is joined to: no absolute start, drive or "..",
// no empty name, no NUL. Trailing separators are dropped.
std::optional<std::string> SafeEntryPath(std::string_view name);

// Mask match of a relative path, ignoring ASCII case, "\" and "/" alike; "*" and "?"
// wildcards ("*" also crosses folders, "*.*" matches every name). A mask without a folder part
// is matched against the file name in any folder.
bool MatchArchiveMask(std::string_view mask, std::string_view path);

// Sets the access and modification times of an existing path (nullptr leaves one unchanged).
bool SetPathTimes(const std::string& path, const timespec* accessed, const timespec* modified);

// out_path as callers give it: blanks trimmed, one trailing separator removed.
std::string NormaliseTargetFolder(std::string_view out_path);

}  // namespace qx

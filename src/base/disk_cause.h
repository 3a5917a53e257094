#pragma once
// The examinee's words for a failure that comes from the disk, so a message can say why answers or
// packages could not be written.
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

inline constexpr const char* kDiskFullText = "磁盘已满";
inline constexpr const char* kDiskNotWritableText = "目录不可写";

// kDiskFullText for ENOSPC and EDQUOT, kDiskNotWritableText for EACCES, EPERM and EROFS, "" for
// any other errno.
std::string DiskCauseText(int error);
// The same for an error text that ends with strerror's words (the durable writer's reasons).
std::string DiskCauseOfText(const std::string& errorText);
// The cause for writing into folder now: tries to make and remove a small file there. "" when that
// works or the cause is not the disk.
std::string DiskCauseOfFolder(const std::string& folder);
// text + "：" + the folder's disk cause, or text alone when the disk is not the cause.
std::string WithDiskCause(const std::string& text, const std::string& folder);
// The first of folders, in order, that cannot be written for a disk cause, named with it:
// "磁盘已满（/data/UpPath/123/）"; "" when every one can be written or the cause is not the disk.
// With needBytes, a folder whose file system has less room than that is full as well (a file
// that failed half-written and was removed leaves room for the probe, not for itself). Empty
// names are passed over.
std::string DiskFaultOfFolders(const std::vector<std::string>& folders, uint64_t needBytes = 0);
// text + "：" + DiskFaultOfFolders(folders), or text alone.
std::string WithDiskFault(const std::string& text, const std::vector<std::string>& folders);

}  // namespace qx

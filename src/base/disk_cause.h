#pragma once
// The examinee's words for a failure that comes from the disk, so a message can say why answers or
// packages could not be written.
#include <string>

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

}  // namespace qx

#pragma once
// Durable writes: a temporary name in the same folder, fsync, rename over the target,
// fsync of the folder. The target either keeps its old content or has the new one.
#include <string>
#include <string_view>

namespace qx {

// False with a reason in *error on any failure; the target is then untouched.
bool WriteFileDurable(const std::string& path, std::string_view bytes, std::string* error = nullptr);
// Renames src over dst and fsyncs dst's folder (src and dst on one file system).
bool RenameDurable(const std::string& src, const std::string& dst, std::string* error = nullptr);
bool FsyncDirectory(const std::string& dir);
bool FsyncFile(const std::string& path);

// Whole file into memory; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& out, std::string* error = nullptr);

}  // namespace qx

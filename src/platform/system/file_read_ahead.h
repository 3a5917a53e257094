#pragma once
// Asks the kernel to bring a file's pages into the page cache without waiting for them, so that a
// later reader (a mapping of the file, a read) finds them there instead of waiting on the disk.
#include <cstdint>
#include <string>

namespace qx::platform {

// Starts reading lengthBytes of fileName from offset (0: to its end) into the page cache and
// returns once the reads are queued. False with the cause in error when the file cannot be opened
// or the kernel refuses the advice; nothing is read into this process either way.
bool ReadAheadFile(const std::string& fileName, std::string* error, std::uint64_t offset = 0,
                   std::uint64_t lengthBytes = 0);

}  // namespace qx::platform

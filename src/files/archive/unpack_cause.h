#pragma once
// Whether a failed unpack failed because of the disk, in the examinee's words.
#include <cstdint>
#include <string>

namespace qx {

// "磁盘已满" or "目录不可写" when the unpack of that format (as the compressor factory names it)
// with that result code failed for the disk, by the archiver's reason where it gives one, else
// by a probe of folder; "" otherwise. Ask on the thread that unpacked (the reason is per thread).
std::string UnpackDiskCause(const std::string& compressType, int32_t rc, const std::string& folder);

// True when an unpack of that format that gave rc may succeed when tried again: the archive could
// not be read, or a target not be written. What the archive holds (its format, its password, its
// bounds) gives the same answer every time and is not worth a second try.
bool UnpackMayClear(const std::string& compressType, int32_t rc);

}  // namespace qx

#pragma once
// MD5 digests of texts and files.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qx {

using TMD5Digest = std::array<uint8_t, 16>;
// Progress of the file digest of large files: bytes done, total bytes, set cancel to stop.
using TMD5CalcProgressFunc = std::function<void(uint64_t done, uint64_t total, bool& cancel)>;

// Digest of the text's bytes in the system ANSI code page (the text is UTF-8).
TMD5Digest MD5String(std::string_view text);
// Digest of the bytes as given (short texts without the cipher library: no wait for its loading).
TMD5Digest MD5StringA(std::string_view bytes);
// Digest of a file. Never fails: a file that cannot be read gives the digest of no bytes.
// Files of 2 GB and more are read in 4 MB chunks with progress; a cancel stops without a result
// (*cancelled is set and the digest of no bytes is returned).
TMD5Digest MD5File(const std::string& fileName, const TMD5CalcProgressFunc& progress = {},
                   bool* cancelled = nullptr);
// 32 upper-case hexadecimal digits, first byte first.
std::string MD5Print(const TMD5Digest& digest);
bool MD5Match(const TMD5Digest& a, const TMD5Digest& b);

}  // namespace qx

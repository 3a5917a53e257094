/*
 * Takes an RTF file through size check, read and parse, stopping at the first step that fails.
 */
#include "rtf_file.h"

#include <filesystem>
#include <iostream>

#include "base/durable_file.h"

namespace qxtool {

namespace {
// 67,108,864 bytes; a file of exactly this size still passes.
constexpr uintmax_t kMaxRtfFile = 64u << 20;
}  // namespace

bool ReadRtfFile(const std::string& file, qx::rtf::TRtfReadResult& out, std::string& bytes) {
    std::error_code ec;
    // With ec, a missing file comes back as an error code instead of an exception.
    const auto size = std::filesystem::file_size(file, ec);
    std::string error;
    if (ec) {
        std::cerr << "error: cannot read " << file << ": " << ec.message() << "\n";
        return false;
    }
    if (size > kMaxRtfFile) {
        std::cerr << "error: " << file << " is larger than 64 MB\n";
        return false;
    }
    if (!qx::ReadFileBytes(file, bytes, &error)) {
        std::cerr << "error: " << error << "\n";
        return false;
    }
    // Assigned before the ok check, so a failed parse also overwrites the caller's out.
    out = qx::rtf::ReadRtf(bytes);
    if (!out.ok) {
        std::cerr << "error: " << file << ": " << out.error << "\n";
        return false;
    }
    return true;
}

}  // namespace qxtool

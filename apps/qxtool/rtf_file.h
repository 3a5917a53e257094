#pragma once
// An RTF file read for the rtf commands of both programs.
#include <string>

#include "richtext/core/rtf_reader.h"

namespace qxtool {

// Reads and parses an RTF file of at most 64 MB; false (with the reason on stderr) otherwise.
bool ReadRtfFile(const std::string& file, qx::rtf::TRtfReadResult& out, std::string& bytes);

}  // namespace qxtool

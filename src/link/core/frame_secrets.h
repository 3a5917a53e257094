#pragma once
// Frames carry passwords and keys (the examinee's "pwd", the invigilator's "jkypwd", the paper
// key "EPaperKey"). Nothing that writes a log or shows traffic may hold them in clear.
#include <string>
#include <string_view>

#include "model/contracts/protocol_intf.h"

namespace qx {

inline constexpr const char* CN_Masked_Secret = "***";

// True for the keys whose values are secrets (compared ignoring case).
bool IsSecretFrameKey(std::string_view key);
// The frame text with the value of every secret item replaced by "***"; the value ends where
// the decoder would end it (";" or ">" outside quotes, CR, LF, NUL).
std::string MaskFrameSecrets(std::string_view frameText);
// "key:value;..." of a dictionary for a log line, secrets masked.
std::string DescribeFrameData(const TFrameDictionary& data);

}  // namespace qx

#pragma once
// Base64 with the standard alphabet ("+", "/") and "=" padding.
#include <string>
#include <string_view>

namespace qx {

// No line breaks.
std::string base64Encode(std::string_view bytes);

enum class Base64Input {
    // Groups of four alphabet characters, "=" only as the last one or two.
    Strict,
    // Text as mail encoders wrap it: characters outside the alphabet (line breaks, blanks) are
    // skipped and the first "=" ends the data.
    SkipOthers,
};

// False when the text is not Base64 of that form or ends in the middle of a byte; out is then
// empty.
bool base64Decode(std::string_view text, std::string& out, Base64Input form = Base64Input::Strict);

}  // namespace qx

#pragma once
// Code-page conversion for the rich-text reader and writer, which convert many short pieces:
// one iconv descriptor per pair of code pages and thread is opened once and kept.
#include <string>
#include <string_view>

namespace qx::rtf {

// As convertCodePage of the base library: false when a character cannot be converted or a code
// page is unknown; with lossy, such a character becomes U+FFFD (to UTF-8) or '?' and the rest
// is still converted.
bool ConvertText(std::string_view in, const std::string& from, const std::string& to, std::string& out,
                 bool lossy);

// UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);
// UTF-8 as UTF-16 units; an invalid byte becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace qx::rtf

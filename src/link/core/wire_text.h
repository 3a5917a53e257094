#pragma once
// Text on the wire of the exam-room link: UTF-16LE. Inside the program text is UTF-8; these
// conversions are strict and symmetric, so that a length counted on one side matches the other
// (every invalid UTF-8 byte and every lone surrogate becomes one U+FFFD).
#include <cstddef>
#include <string>
#include <string_view>

namespace qx {

// Decodes the code point at s[i]; returns how many bytes it took (1 for an invalid byte, which
// yields U+FFFD).
std::size_t DecodeUtf8At(std::string_view s, std::size_t i, char32_t& cp);
void AppendUtf8(std::string& out, char32_t cp);

std::string Utf8ToUtf16LE(std::string_view utf8);
// An odd final byte is dropped.
std::string Utf16LEToUtf8(std::string_view bytes);

}  // namespace qx

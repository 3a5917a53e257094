#pragma once
// Conversion between the program's UTF-8 text and "the system ANSI code page"
// (a setting, CP936 by default) and UTF-16.
#include <string>
#include <string_view>

namespace qx {

// The code page used for every text that becomes bytes of a cipher, digest, file or frame.
void setAnsiCodePage(const std::string& iconvName);
std::string ansiCodePage();

// UTF-8 -> ANSI bytes. Characters the code page cannot hold become '?'.
std::string toAnsi(std::string_view utf8);
// ANSI bytes -> UTF-8. Invalid sequences become U+FFFD.
std::string fromAnsi(std::string_view ansi);
// Strict forms: false when a character cannot be converted.
bool tryToAnsi(std::string_view utf8, std::string& out);
bool tryFromAnsi(std::string_view ansi, std::string& out);

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// Any named code page (used for files that declare their own).
bool convertCodePage(std::string_view in, const char* from, const char* to, std::string& out, bool lossy);

// True when the bytes are valid UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace qx

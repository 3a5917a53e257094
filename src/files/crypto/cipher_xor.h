#pragma once
// The XOR forms: a chained text form with a random start offset, and a span of a file's leading
// bytes XORed with a key stream.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// Source and key are ANSI bytes; the key must not be empty. The output is 2 + 2 x source length
// upper-case hexadecimal digits, starting with the offset.
std::string XorEncryptText(std::string_view source, std::string_view key, uint8_t offset);
// The same with a fresh random offset, so two encipherments of one text normally differ.
std::string XorEncryptText(std::string_view source, std::string_view key);
// Raises ECipherError when the text has no pair after the offset or a pair is not hexadecimal.
std::string XorDecryptText(std::string_view hex, std::string_view key);

// XORs the first CN_XorFileSpan bytes of the file (only those that exist) in place with the key
// stream of the UTF-16 key: a zero byte, then the low bytes of code units 1..n-1, period n.
// Enciphering and deciphering are the same operation.
[[nodiscard]] bool XorFileSpan(const std::string& fileName, std::u16string_view key,
                               std::string* error = nullptr);

}  // namespace qx

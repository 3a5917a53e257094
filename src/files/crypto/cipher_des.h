#pragma once
// Single DES (electronic-codebook mode) in the system's text and file forms. Texts and keys are
// byte strings already in the system ANSI code page. The key is NUL-padded or cut to 8 bytes.
#include <string>
#include <string_view>

namespace qx {

// Binary forms: the text NUL-padded to whole blocks / complete blocks deciphered and trailing NULs
// removed. Enciphering a text whose last byte is NUL raises ECipherError.
std::string DESEncryptStr(std::string_view Str, std::string_view Key);
std::string DESDecryptStr(std::string_view Str, std::string_view Key);

// The DES text form: upper-case hexadecimal of DESEncryptStr.
std::string DESEncryptStrToHex(std::string_view Str, std::string_view Key);
// Pairs of hex digits (either case; a last odd character is ignored); raises ECipherError
// "Error: not a Hex String" on any other character.
std::string DESDecryptStrFromHex(std::string_view StrHex, std::string_view Key);

// The DES file form; True without doing anything when a file name or the key is empty.
[[nodiscard]] bool DESEnCryptFile(const std::string& SourceFile, const std::string& DestFile,
                                  std::string_view aKey);
[[nodiscard]] bool DESDECryptFile(const std::string& SourceFile, const std::string& DestFile,
                                  std::string_view aKey);

}  // namespace qx

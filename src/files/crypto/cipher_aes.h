#pragma once
// AES (electronic-codebook mode) in the system's text, stream and file forms. Texts and keys are
// byte strings already in the system ANSI code page; the key is zero-padded or cut to the key size.
#include "files/crypto/cipher_common.h"

#include <string>
#include <string_view>

namespace qx {

// The AES text form: hex of the 8-byte little-endian plain length and the zero-filled blocks;
// an empty text gives an empty text.
std::string EncryptString(std::string_view Value, std::string_view Key, TKeyBit KeyBit = TKeyBit::kb128);
// Raises ECipherError: "Error: not a Hex String" for text that is not pairs of hex digits,
// "Invalid buffer size for decryption" when the blocks or the stored length do not fit.
std::string DecryptString(std::string_view Value, std::string_view Key, TKeyBit KeyBit = TKeyBit::kb128);

// The stream form: Src holds the 8-byte plain length and the blocks; the plain bytes are appended
// to *Dest. Raises "Dest stream not created." without a destination and "Decrypt stream error."
// for any failure inside. Returns True.
[[nodiscard]] bool DecryptStream(std::string_view Src, std::string_view Key, std::string* Dest,
                                 TKeyBit KeyBit = TKeyBit::kb128);

// The AES file form (the length is written even for an empty source).
[[nodiscard]] bool AesEncryptFile(const std::string& SourceFile, const std::string& DestFile,
                                  std::string_view Key, TKeyBit KeyBit = TKeyBit::kb128);
[[nodiscard]] bool AesDecryptFile(const std::string& SourceFile, const std::string& DestFile,
                                  std::string_view Key, TKeyBit KeyBit = TKeyBit::kb128);

}  // namespace qx

/*
 * Enciphers and deciphers texts and files with a DES cipher that each call builds anew, its
 * direction fixed at creation. The hexadecimal text functions wrap the binary ones, and the file
 * functions hand the cipher to the shared file form.
 */
#include "files/crypto/cipher_des.h"

#include "base/hex.h"
#include "files/crypto/cipher_common.h"

namespace qx {
std::string DESEncryptStr(std::string_view Str, std::string_view Key) {
    // Deciphering strips trailing NULs to remove the block fill, so a NUL ending the source could
    // not be told from the fill and would be lost.
    if (!Str.empty() && Str.back() == '\0') throw ECipherError("Error: the last char is NULL char.");
    auto cipher = MakeDesCipher(Key, true);
    return ProcessEcb(*cipher, Str);
}

std::string DESDecryptStr(std::string_view Str, std::string_view Key) {
    auto cipher = MakeDesCipher(Key, false);
    // Process takes whole blocks only, so an incomplete tail is dropped: 19 bytes are cut to 16.
    std::string out(Str.substr(0, Str.size() / 8 * 8));
    cipher->Process(reinterpret_cast<uint8_t*>(out.data()), out.size());
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::string DESEncryptStrToHex(std::string_view Str, std::string_view Key) {
    return toHex(DESEncryptStr(Str, Key));
}

std::string DESDecryptStrFromHex(std::string_view StrHex, std::string_view Key) {
    std::string bytes;
    bytes.reserve(StrHex.size() / 2);
    for (size_t i = 0; i + 1 < StrHex.size(); i += 2) {
        const int hi = hexDigitValue(StrHex[i]), lo = hexDigitValue(StrHex[i + 1]);
        // Both digits are tested before they are combined, because hexDigitValue marks a non-digit
        // with a negative value.
        if (hi < 0 || lo < 0) throw ECipherError("Error: not a Hex String");
        bytes += static_cast<char>((hi << 4) | lo);
    }
    return DESDecryptStr(bytes, Key);
}

bool DESEnCryptFile(const std::string& SourceFile, const std::string& DestFile, std::string_view aKey) {
    if (SourceFile.empty() || DestFile.empty() || aKey.empty()) return true;
    auto cipher = MakeDesCipher(aKey, true);
    return EncipherFileForm(SourceFile, DestFile, *cipher);
}

bool DESDECryptFile(const std::string& SourceFile, const std::string& DestFile, std::string_view aKey) {
    if (SourceFile.empty() || DestFile.empty() || aKey.empty()) return true;
    auto cipher = MakeDesCipher(aKey, false);
    return DecipherFileForm(SourceFile, DestFile, *cipher);
}

}  // namespace qx

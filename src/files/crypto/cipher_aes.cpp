/*
 * Puts a length prefix and zero-filled AES blocks into hex text, reads them back from hex or raw
 * bytes, and hands whole files to the shared file transforms. Text and stream decryption meet in
 * one helper that raises on bad input; the stream entry replaces its message with a single one,
 * while the file entries turn any exception into false.
 */
#include "files/crypto/cipher_aes.h"

#include "base/hex.h"

#include <cstring>

namespace qx {
namespace {
// Deciphers length-prefixed blocks; the stored length is checked against the blocks before use.
std::string decipherPrefixed(std::string_view bytes, std::string_view key, TKeyBit keyBit) {
    if (bytes.empty()) return {};
    if (bytes.size() < 8) throw ECipherError("Invalid buffer size for decryption");
    const int64_t plain = ReadInt64LE(reinterpret_cast<const uint8_t*>(bytes.data()));
    std::string body(bytes.substr(8));
    // Since the stored length can't exceed the blocks, the resize below only cuts off zero fill.
    if (body.size() % 16 != 0 || plain < 0 || static_cast<uint64_t>(plain) > body.size())
        throw ECipherError("Invalid buffer size for decryption");
    auto cipher = MakeAesCipher(key, keyBit, false);
    cipher->Process(reinterpret_cast<uint8_t*>(body.data()), body.size());
    body.resize(static_cast<size_t>(plain));
    return body;
}
}  // namespace

std::string EncryptString(std::string_view Value, std::string_view Key, TKeyBit KeyBit) {
    if (Value.empty()) return {};
    auto cipher = MakeAesCipher(Key, KeyBit, true);
    // A 5-byte text gives 8 + 16 = 24 bytes, so 48 hex digits.
    return toHex(Int64LE(static_cast<int64_t>(Value.size())) + ProcessEcb(*cipher, Value));
}

std::string DecryptString(std::string_view Value, std::string_view Key, TKeyBit KeyBit) {
    std::string bytes;
    if (!fromHex(Value, bytes)) throw ECipherError("Error: not a Hex String");
    return decipherPrefixed(bytes, Key, KeyBit);
}

bool DecryptStream(std::string_view Src, std::string_view Key, std::string* Dest, TKeyBit KeyBit) {
    if (!Dest) throw ECipherError("Dest stream not created.");
    try {
        // Deciphering finishes before the append, so a failure in it leaves *Dest unchanged.
        Dest->append(decipherPrefixed(Src, Key, KeyBit));
    } catch (const std::exception&) {
        throw ECipherError("Decrypt stream error.");
    }
    return true;
}

bool AesEncryptFile(const std::string& SourceFile, const std::string& DestFile, std::string_view Key,
                    TKeyBit KeyBit) {
    try {
        // Made before any file is opened, so a cipher failure leaves DestFile untouched.
        auto cipher = MakeAesCipher(Key, KeyBit, true);
        return EncipherFileForm(SourceFile, DestFile, *cipher);
    } catch (const std::exception&) {
        return false;
    }
}

bool AesDecryptFile(const std::string& SourceFile, const std::string& DestFile, std::string_view Key,
                    TKeyBit KeyBit) {
    try {
        auto cipher = MakeAesCipher(Key, KeyBit, false);
        return DecipherFileForm(SourceFile, DestFile, *cipher);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qx

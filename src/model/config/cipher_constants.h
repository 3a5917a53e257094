#pragma once
// Fixed values of the cipher and digest forms. Every program that reads or writes these
// forms must use the same values, so they are chosen once here and never changed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

// Start value of the CRC-32 text form (check codes of texts). With all bits set the text form
// equals the standard CRC-32 of the text's bytes.
inline constexpr uint32_t CN_Crc32TextSeed = 0xFFFFFFFFu;

// Modulus of the XOR text form: every byte value 0..255 survives the round trip.
inline constexpr unsigned CN_XorModulus = 256;

// Number of leading bytes the XOR form of a file rewrites.
inline constexpr size_t CN_XorFileSpan = 1024;

// Default of the one-character key that enciphers the entries of protected INI files.
inline constexpr char CN_IniEntryKeyDefault[] = "Q";

// The INI entry key in use: a setting whose default is CN_IniEntryKeyDefault.
std::string IniEntryKey();
// Overrides the INI entry key (an empty text restores the default).
void SetIniEntryKey(const std::string& key);

}  // namespace qx

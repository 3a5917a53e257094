#pragma once
// CRC-32 of ISO-HDLC (reflected polynomial 0xEDB88320, as zlib and ZIP), table-driven.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// Table update without start value or final complement.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t len);

// Standard CRC-32 of a file's bytes; 0 when the file cannot be opened.
void GetCRC32File(const std::string& fileName, uint32_t& crc);

// The text form: the update over the low byte of each UTF-16 code unit of the (UTF-8) text,
// started from Seed; the final complement as 8 upper-case hexadecimal digits.
std::string GetCrc32Str(std::string_view s, uint32_t Seed);

}  // namespace qx

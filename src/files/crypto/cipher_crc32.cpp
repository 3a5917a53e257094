/*
 * Computes CRC-32 over files and texts from one 256-entry table built at compile time. Crc32Update
 * folds bytes into a running register, and its callers supply the start value and the final
 * complement, so a long input can be fed in pieces.
 */
#include "files/crypto/cipher_crc32.h"

#include "base/codepage.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

namespace qx {
namespace {
constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> Table = makeTable();
constexpr size_t kBlock = 65521;
}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < len; ++i) crc = Table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void GetCRC32File(const std::string& fileName, uint32_t& crc) {
    crc = 0;
    std::ifstream f(fileName, std::ios::binary);
    // crc is already 0 here. An empty file gives 0 as well, since ~0xFFFFFFFF is 0.
    if (!f) return;
    std::vector<char> buf(kBlock);
    uint32_t c = 0xFFFFFFFFu;
    while (f) {
        // The last read comes up short and ends the loop, but gcount still reports its bytes.
        f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        c = Crc32Update(c, buf.data(), static_cast<size_t>(f.gcount()));
    }
    if (f.bad()) return;
    crc = ~c;
}

std::string GetCrc32Str(std::string_view s, uint32_t Seed) {
    uint32_t c = Seed;
    for (char16_t u : toUtf16(s)) {
        // U+4E2D contributes only 0x2D.
        uint8_t b = static_cast<uint8_t>(u & 0xFF);
        c = Crc32Update(c, &b, 1);
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08X", ~c);
    return out;
}

}  // namespace qx

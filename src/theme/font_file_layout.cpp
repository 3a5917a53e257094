#include "theme/font_file_layout.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace qx {

namespace {

// Bounded big-endian reads of the file; every offset is checked against its size.
class TFontReader {
public:
    explicit TFontReader(const std::string& fileName) : m_in(fileName, std::ios::binary) {
        if (m_in) {
            m_in.seekg(0, std::ios::end);
            m_size = static_cast<std::uint64_t>(m_in.tellg());
        }
    }
    std::uint64_t size() const { return m_size; }
    bool bytes(std::uint64_t offset, std::size_t n, std::uint8_t* out) {
        if (!m_in || offset > m_size || n > m_size - offset) return false;
        m_in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(m_in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)));
    }
    std::optional<std::uint32_t> uint(std::uint64_t offset, std::size_t n) {
        std::uint8_t b[4] = {};
        if (n == 0 || n > 4 || !bytes(offset, n, b)) return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < n; ++k) v = v << 8 | b[k];
        return v;
    }

private:
    std::ifstream m_in;
    std::uint64_t m_size = 0;
};

// A CFF INDEX at offset: its data's start and end (the offset past it).
struct TCffIndex {
    std::uint64_t dataStart = 0;
    std::uint64_t end = 0;
    std::uint32_t count = 0;
    std::uint32_t offSize = 0;
    std::uint64_t offsetsAt = 0;
};

std::optional<TCffIndex> readIndex(TFontReader& r, std::uint64_t offset) {
    TCffIndex x;
    const auto count = r.uint(offset, 2);
    if (!count) return std::nullopt;
    x.count = *count;
    if (x.count == 0) {
        x.dataStart = x.end = offset + 2;
        return x;
    }
    const auto offSize = r.uint(offset + 2, 1);
    if (!offSize || *offSize < 1 || *offSize > 4) return std::nullopt;
    x.offSize = *offSize;
    x.offsetsAt = offset + 3;
    const std::uint64_t base = x.offsetsAt + std::uint64_t(x.count + 1) * x.offSize - 1;
    const auto last = r.uint(x.offsetsAt + std::uint64_t(x.count) * x.offSize, x.offSize);
    if (!last || base + *last > r.size()) return std::nullopt;
    x.dataStart = base + 1;
    x.end = base + *last;
    return x;
}

// The CharStrings offset (operator 17) of a CFF top DICT.
std::optional<std::uint32_t> charStringsOffset(const std::vector<std::uint8_t>& dict) {
    std::vector<long> operands;
    for (std::size_t i = 0; i < dict.size();) {
        const std::uint8_t b = dict[i];
        if (b <= 21) {
            const int op = b == 12 ? 1200 + (i + 1 < dict.size() ? dict[i + 1] : 0) : b;
            i += b == 12 ? 2 : 1;
            if (op == 17 && !operands.empty() && operands.back() >= 0)
                return static_cast<std::uint32_t>(operands.back());
            operands.clear();
        } else if (b == 28 && i + 2 < dict.size()) {
            operands.push_back(static_cast<std::int16_t>(dict[i + 1] << 8 | dict[i + 2]));
            i += 3;
        } else if (b == 29 && i + 4 < dict.size()) {
            operands.push_back(static_cast<std::int32_t>(std::uint32_t(dict[i + 1]) << 24 |
                                                         std::uint32_t(dict[i + 2]) << 16 |
                                                         std::uint32_t(dict[i + 3]) << 8 | dict[i + 4]));
            i += 5;
        } else if (b == 30) {  // a real number: nibbles up to an end nibble
            ++i;
            while (i < dict.size() && (dict[i] & 0x0F) != 0x0F && (dict[i] >> 4) != 0x0F) ++i;
            ++i;
            operands.push_back(0);
        } else if (b >= 32 && b <= 246) {
            operands.push_back(b - 139);
            ++i;
        } else if (b >= 247 && b <= 250 && i + 1 < dict.size()) {
            operands.push_back((b - 247) * 256 + dict[i + 1] + 108);
            i += 2;
        } else if (b >= 251 && b <= 254 && i + 1 < dict.size()) {
            operands.push_back(-(b - 251) * 256 - dict[i + 1] - 108);
            i += 2;
        } else {
            return std::nullopt;  // reserved or cut short
        }
    }
    return std::nullopt;
}

// The charstrings of the CFF table at cff (its first font).
std::optional<TByteRange> cffOutlines(TFontReader& r, std::uint64_t cff, std::uint64_t cffLength) {
    const auto headerSize = r.uint(cff + 2, 1);
    if (!headerSize) return std::nullopt;
    const auto names = readIndex(r, cff + *headerSize);
    if (!names) return std::nullopt;
    const auto tops = readIndex(r, names->end);
    if (!tops || tops->count == 0) return std::nullopt;
    const auto first = r.uint(tops->offsetsAt, tops->offSize);
    const auto second = r.uint(tops->offsetsAt + tops->offSize, tops->offSize);
    if (!first || !second || *second < *first || *second - *first > 65536) return std::nullopt;
    std::vector<std::uint8_t> dict(*second - *first);
    if (!r.bytes(tops->dataStart - 1 + *first, dict.size(), dict.data())) return std::nullopt;
    const auto at = charStringsOffset(dict);
    if (!at || *at >= cffLength) return std::nullopt;
    const auto strings = readIndex(r, cff + *at);
    if (!strings || strings->end > cff + cffLength) return std::nullopt;
    return TByteRange{strings->dataStart, strings->end - strings->dataStart};
}

}  // namespace

std::optional<TByteRange> QX_GlyphOutlineRange(const std::string& fileName, int faceIndex) {
    TFontReader r(fileName);
    if (r.size() < 12 || faceIndex < 0) return std::nullopt;
    std::uint8_t tag[4];
    if (!r.bytes(0, 4, tag)) return std::nullopt;
    std::uint64_t face = 0;
    if (std::memcmp(tag, "ttcf", 4) == 0) {
        const auto count = r.uint(8, 4);
        if (!count || static_cast<std::uint32_t>(faceIndex) >= *count) return std::nullopt;
        const auto at = r.uint(12 + 4 * std::uint64_t(faceIndex), 4);
        if (!at) return std::nullopt;
        face = *at;
    } else if (faceIndex != 0) {
        return std::nullopt;
    }
    const auto numTables = r.uint(face + 4, 2);
    if (!numTables) return std::nullopt;
    for (std::uint32_t k = 0; k < *numTables; ++k) {
        const std::uint64_t rec = face + 12 + 16 * std::uint64_t(k);
        std::uint8_t name[4];
        const auto offset = r.uint(rec + 8, 4);
        const auto length = r.uint(rec + 12, 4);
        if (!r.bytes(rec, 4, name) || !offset || !length || *offset + std::uint64_t(*length) > r.size())
            return std::nullopt;
        if (std::memcmp(name, "glyf", 4) == 0) return TByteRange{*offset, *length};
        if (std::memcmp(name, "CFF ", 4) == 0) return cffOutlines(r, *offset, *length);
    }
    return std::nullopt;
}

}  // namespace qx

#pragma once
// Where a font file keeps its glyph outlines. Opening a face reads the file's tables (character
// map, metrics, layout rules, the outlines' index); the outlines themselves, most of a CJK file,
// are read only for the characters drawn. Reading the rest ahead first gets a face opened sooner.
#include <cstdint>
#include <optional>
#include <string>

namespace qx {

struct TByteRange {
    std::uint64_t offset = 0;
    std::uint64_t lengthBytes = 0;
};

// The glyph outlines of face faceIndex of an OpenType or TrueType file or collection: the CFF
// table's charstrings, or the glyf table. nullopt when the file cannot be read, is not such a font,
// or its tables do not lie within it.
std::optional<TByteRange> QX_GlyphOutlineRange(const std::string& fileName, int faceIndex);

}  // namespace qx

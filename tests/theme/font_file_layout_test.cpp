// Where a font file keeps its glyph outlines, on small fonts made here and on a CJK collection when
// one is installed.
#include "theme/font_file_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, highest first, because sfnt and collection fields are big-endian:
// put(b, 0x00010000, 4) adds 0, 1, 0, 0.
void put(Bytes& b, std::uint64_t v, int n) {
    for (int k = n - 1; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// A CFF table: header, name INDEX, top DICT INDEX (CharStrings at 21), empty string and global
// subroutine INDEXes, then a CharStrings INDEX of two glyphs whose data is bytes 27-30.
Bytes cffTable() {
    Bytes b = {1, 0, 4, 1};
    b.insert(b.end(), {0, 1, 1, 1, 2, 'A'});
    // A one-byte DICT integer is stored as value + 139, so 21 becomes 160, and 17 is the
    // CharStrings operator. The 21 is the sum of what comes before that INDEX: 4 + 6 + 7 + 4
    // bytes. Changing the length of an earlier part means changing it too.
    b.insert(b.end(), {0, 1, 1, 1, 3, static_cast<std::uint8_t>(21 + 139), 17});
    b.insert(b.end(), {0, 0, 0, 0});
    // Count 2, one-byte offsets 1, 3, 5, then the data. INDEX offsets count from 1, so the data is
    // 5 - 1 = 4 bytes long and starts after 2 + 1 + 3 bytes, at 21 + 6 = 27.
    b.insert(b.end(), {0, 2, 1, 1, 3, 5, 0x0E, 0x0E, 0x0E, 0x0E});
    return b;
}

// An sfnt at faceAt (the tables follow its one-entry directory).
Bytes sfnt(const char* tag, const Bytes& table, std::uint64_t faceAt) {
    Bytes b;
    put(b, 0x00010000, 4);
    put(b, 1, 2);
    put(b, 16, 2);
    put(b, 0, 2);
    put(b, 0, 2);
    b.insert(b.end(), tag, tag + 4);
    put(b, 0, 4);
    // Table offsets count from the start of the file, not of the face, hence faceAt. The 28 is the
    // 12-byte header plus one 16-byte directory entry.
    put(b, faceAt + 28, 4);
    put(b, table.size(), 4);
    b.insert(b.end(), table.begin(), table.end());
    return b;
}

// Puts a 16-byte header with a single face offset before the face. The face must have been built
// with faceAt 16, or its table offset points 16 bytes too early.
Bytes collection(const Bytes& face) {
    Bytes b = {'t', 't', 'c', 'f'};
    put(b, 0x00010000, 4);
    put(b, 1, 4);
    put(b, 16, 4);
    b.insert(b.end(), face.begin(), face.end());
    return b;
}

TEST(FontFileLayout, FindsTheOutlinesOfTrueTypeCffAndCollectionsAndNothingElse) {
    const fs::path dir = fs::temp_directory_path() / ("font_file_layout_test." + std::to_string(::getpid()));
    fs::create_directories(dir);
    Bytes cut = sfnt("CFF ", cffTable(), 0);
    // The file shrinks from 28 + 31 = 59 bytes to 56, while the directory and the INDEX still
    // describe the full length.
    cut.resize(cut.size() - 3);  // the last glyph's data cut off
    Bytes badIndex = sfnt("CFF ", cffTable(), 0);
    badIndex[28 + 21 + 2] = 7;  // CharStrings offsets 7 bytes wide
    struct Case {
        const char* what;
        Bytes bytes;
        int face;
        // Offset from the start of the file, and length; nullopt where no range may be reported.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> outlines;
    };
    const std::vector<Case> cases = {
        {"TrueType outlines", sfnt("glyf", Bytes(8, 0), 0), 0,
         std::pair<std::uint64_t, std::uint64_t>{28, 8}},
        {"CFF charstrings", sfnt("CFF ", cffTable(), 0), 0,
         std::pair<std::uint64_t, std::uint64_t>{28 + 27, 4}},
        {"a collection's face", collection(sfnt("CFF ", cffTable(), 16)), 0,
         std::pair<std::uint64_t, std::uint64_t>{16 + 28 + 27, 4}},
        {"a face the collection does not have", collection(sfnt("CFF ", cffTable(), 16)), 1, std::nullopt},
        {"a second face of a single font", sfnt("glyf", Bytes(8, 0), 0), 1, std::nullopt},
        {"charstrings cut short", cut, 0, std::nullopt},
        {"an index with impossible offsets", badIndex, 0, std::nullopt},
        {"a table past the end of the file",
         [] {
             Bytes b = sfnt("glyf", Bytes(8, 0), 0);
             // The directory still places the table at bytes 28 to 35.
             b.resize(30);
             return b;
         }(),
         0, std::nullopt},
        {"no outline table", sfnt("cmap", Bytes(8, 0), 0), 0, std::nullopt},
        {"not a font", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, 0, std::nullopt},
        {"an empty file", Bytes{}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "font.bin";
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the range is asked for.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        const auto range = qx::QX_GlyphOutlineRange(file.string(), c.face);
        ASSERT_EQ(range.has_value(), c.outlines.has_value()) << c.what;
        if (range) {
            EXPECT_EQ(range->offset, c.outlines->first) << c.what;
            EXPECT_EQ(range->lengthBytes, c.outlines->second) << c.what;
        }
    }
    EXPECT_FALSE(qx::QX_GlyphOutlineRange((dir / "missing.otf").string(), 0));
    fs::remove_all(dir);
}

TEST(FontFileLayout, ACjkCollectionsOutlinesAreMostOfItAndInsideIt) {
    const std::string file = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!fs::is_regular_file(file)) GTEST_SKIP() << file << " not installed";
    const auto range = qx::QX_GlyphOutlineRange(file, 2);
    ASSERT_TRUE(range);
    const std::uint64_t size = fs::file_size(file);
    EXPECT_LE(range->offset + range->lengthBytes, size);
    EXPECT_GT(range->lengthBytes, size / 2);
}

}  // namespace

/*
 * Checks the stroke file format by encoding a small document, altering bytes at known offsets and
 * decoding it again. The layout the tests rely on is a 108-byte header with the page count at 100,
 * then for each page a 24-byte head followed by its strokes. Decoding has three outcomes here: Ok,
 * TooShort for less than a header, and Damaged for counts the bytes cannot back. The page name
 * rule and the thinning of stroke points are tested apart from the format.
 */
#include "views/pen/pen_file.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {
using namespace qx::pen;

// pcount is 5 although three points are stored, so a codec that mixes up the two numbers fails the
// round trip. The negative coordinate and the fractional time have to survive as well.
x_line_data stroke3(int base) {
    x_line_data l;
    l.pcount = 5;
    l.have_reduction = true;
    l.line_style = 1;
    l.line_width = 2;
    l.line_color = 0x00FF0000;
    l.line_time = 46000.5;
    l.points = {{base, base + 1}, {base + 10, -20}, {base + 30, 40}};
    return l;
}

x_write_data twoPages() {
    x_write_data d;
    d.pages = {{"0.1.2", {stroke3(100)}}, {"7/8", {stroke3(-5)}}};
    return d;
}

TEST(PenFile, TwoPagesOfOneStrokeIs260BytesAndReadsBack) {
    const std::string bytes = EncodeQtxd(twoPages());
    // 108 bytes of header, plus two pages of 24 bytes of head and 52 bytes of stroke each: 108 + 2
    // * 76 = 260.
    ASSERT_EQ(bytes.size(), 260u);
    int32_t pages, verify;
    std::memcpy(&pages, bytes.data() + 100, 4);
    std::memcpy(&verify, bytes.data() + 104, 4);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(verify, 0);
    EXPECT_EQ(bytes[108], 5);  // length byte of "0.1.2"
    x_write_data back;
    ASSERT_EQ(DecodeQtxd(bytes, back), QtxdRead::Ok);
    EXPECT_EQ(back, twoPages());
}

// The name field is a length byte and 19 characters, bytes 108 to 127, yet a name of 20 characters
// has to come back whole too.
TEST(PenFile, PageNamesUpToTwentyCharactersAreKeptWhole) {
    for (std::string name : {std::string(""), std::string("1"), std::string(19, '9'),
                             std::string("12345678901234567890"), std::string("./0123456789/./01234")}) {
        SCOPED_TRACE(name);
        x_write_data d;
        d.pages = {{name, {}}};
        x_write_data back;
        ASSERT_EQ(DecodeQtxd(EncodeQtxd(d), back), QtxdRead::Ok);
        EXPECT_EQ(back.pages.at(0).page_name, name);
    }
    // A file whose field says 20 holds 19 characters: all of them are read.
    x_write_data d;
    d.pages = {{"", {}}};
    std::string bytes = EncodeQtxd(d);
    bytes[108] = 20;
    // Fills bytes 109 to 127 and stops just before the stroke count at 128.
    std::memset(bytes.data() + 109, '3', 19);
    x_write_data back;
    ASSERT_EQ(DecodeQtxd(bytes, back), QtxdRead::Ok);
    EXPECT_EQ(back.pages.at(0).page_name, std::string(19, '3'));
}

// Overwrites four bytes in the machine's byte order; the caller must make sure that at + 4 lies
// within the string.
void put32(std::string& s, size_t at, int32_t v) { std::memcpy(s.data() + at, &v, 4); }

// Offsets refer to the first page: 128 is its stroke count and 132 the point count of its stroke.
// The second page starts at 184 and its stroke at 208, so a cut at 220 falls in that stroke's
// head, and a cut at 120 in the first page's head. The huge counts would overflow a size worked
// out in 32 bits.
TEST(PenFile, CountsThatTheFileCannotHoldAreRefused) {
    const std::string good = EncodeQtxd(twoPages());
    struct Case {
        const char* what;
        size_t at;  // where the count sits, or npos to cut the file
        int32_t value;
        size_t cutTo;
    } cases[] = {
        {"page count too large", 100, 3, 0},
        {"page count huge", 100, 0x7FFFFFFF, 0},
        {"page count negative", 100, -1, 0},
        {"stroke count too large", 128, 2, 0},
        {"stroke count negative", 128, -7, 0},
        {"point count too large", 132, 4, 0},
        {"point count huge", 132, 0x10000000, 0},
        {"point count negative", 132, -1, 0},
        {"file cut inside points", std::string::npos, 0, 250},
        {"file cut inside a page head", std::string::npos, 0, 120},
        {"file cut inside a stroke head", std::string::npos, 0, 220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        if (c.at == std::string::npos) bytes.resize(c.cutTo);
        else put32(bytes, c.at, c.value);
        x_write_data back;
        // A leftover value shows that a failed decode resets the result; an untouched empty
        // document would pass unnoticed.
        back.user_name = "stale";
        std::string error;
        EXPECT_EQ(DecodeQtxd(bytes, back, &error), QtxdRead::Damaged);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(back, x_write_data{});
    }
}

TEST(PenFile, ShortFilesAreEmptyAndTrailingBytesIgnored) {
    x_write_data back;
    EXPECT_EQ(DecodeQtxd(std::string(107, '\0'), back), QtxdRead::TooShort);
    EXPECT_TRUE(back.pages.empty());
    // 108 zero bytes are a complete header with a page count of zero, so this is a valid empty
    // document, while one byte less is not.
    EXPECT_EQ(DecodeQtxd(std::string(108, '\0'), back), QtxdRead::Ok);
    EXPECT_TRUE(back.pages.empty());
    EXPECT_EQ(DecodeQtxd(EncodeQtxd(twoPages()) + "xyz", back), QtxdRead::Ok);
    EXPECT_EQ(back.pages.size(), 2u);
}

// A good name has 1 to 20 characters out of digits, dots and slashes. The empty name is refused
// here although the file format can store it.
TEST(PenFile, PageNameCheck) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {{"0.1.2/3", true},
                 {"12345678901234567890", true},
                 {"123456789012345678901", false},
                 {"", false},
                 {"   ", false},
                 {"12a", false},
                 {"1 2", false},
                 {"/", true}};
    for (const auto& c : cases) EXPECT_EQ(page_name_is_ok(c.name), c.ok) << c.name;
}

// A point goes when it lies no more than one unit from the chord between the points kept around
// it: (5,1) is exactly one unit from the line (0,0) to (10,0) and is dropped, (5,2) is kept. In
// the closed loop the chord has no length, so the distance has to be taken from the end point
// itself, 10 units here.
TEST(PenFile, VertexReduction) {
    using P = std::vector<TPenPoint>;
    struct Case {
        const char* what;
        P in, out;
    } cases[] = {
        {"two points kept", {{0, 0}, {5, 5}}, {{0, 0}, {5, 5}}},
        {"straight line to its ends", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {10, 0}}, {{0, 0}, {10, 0}}},
        {"within one unit dropped", {{0, 0}, {5, 1}, {10, 0}}, {{0, 0}, {10, 0}}},
        {"beyond one unit kept", {{0, 0}, {5, 2}, {10, 0}}, {{0, 0}, {5, 2}, {10, 0}}},
        {"corner kept", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}}},
        {"closed loop keeps its far point", {{0, 0}, {10, 0}, {0, 0}}, {{0, 0}, {10, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(points_reduction(c.in), c.out);
    }
}

}  // namespace

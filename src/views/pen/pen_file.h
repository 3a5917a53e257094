#pragma once
// The pen-stroke file (".qtxd") and the strokes it holds. Free of Qt so that the reader, which
// takes files from outside, can be fuzzed. Layout, little-endian, no padding:
//   header 100: user name (length byte + bytes, zero-filled); 4 page count; 4 verification (0)
//   per page 20: page name; 4 stroke count
//   per stroke 4 points stored; 4 pcount; 4 style; 4 width; 4 colour; 8 time; then 8 per point
// Size: 108 + sum over pages of (24 + sum over strokes of (28 + 8 x points)).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::pen {

constexpr size_t kQtxdHeaderSize = 108;
constexpr size_t kQtxdPageHead = 24;
constexpr size_t kQtxdStrokeHead = 28;
constexpr size_t kQtxdPointSize = 8;
constexpr size_t kPageNameMax = 20;

struct TPenPoint {
    int32_t x = 0, y = 0;
    bool operator==(const TPenPoint&) const = default;
};

struct x_line_data {
    int32_t pcount = 0;  // points at pen-up, before reduction
    bool have_reduction = false;
    int32_t line_style = 1;   // 1 solid, otherwise dotted
    int32_t line_width = 1;   // pixels, 1-3
    uint32_t line_color = 0;  // 0x00BBGGRR
    double line_time = 0;     // days since 1899-12-30
    std::vector<TPenPoint> points;
    bool operator==(const x_line_data&) const = default;
};

struct x_page_data {
    std::string page_name;
    std::vector<x_line_data> lines;
    bool operator==(const x_page_data&) const = default;
};

struct x_write_data {
    std::string user_name;
    std::vector<x_page_data> pages;
    bool operator==(const x_write_data&) const = default;
};

// The file's bytes. A page name of 20 characters fills its 20-byte field without a length byte
// (page names never start with a byte below 20), so it is kept whole.
std::string EncodeQtxd(const x_write_data& doc);

enum class QtxdRead { Ok, TooShort, Damaged };
// Reads the file's bytes. Shorter than the header: TooShort and an empty document. Any count that
// the remaining bytes cannot hold: Damaged with a reason, and an empty document. Every stroke read
// is marked reduced. Bytes after the last page are ignored.
QtxdRead DecodeQtxd(std::string_view bytes, x_write_data& doc, std::string* error = nullptr);

// A pen page serial: 1-20 characters (after trimming blanks not empty), each ".", "/" or a digit.
bool page_name_is_ok(std::string_view name);

// Ramer-Douglas-Peucker with a tolerance of 1 pen unit: the first and last points and those of
// the others farther than the tolerance from the chord of their piece, in order.
std::vector<TPenPoint> points_reduction(const std::vector<TPenPoint>& points);

}  // namespace qx::pen

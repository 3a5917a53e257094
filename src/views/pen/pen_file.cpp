/*
 * Converts pen documents to and from their byte layout in memory, checks page names and thins
 * strokes. Numbers are written and read byte by byte, lowest first, so the result does not depend
 * on the machine's byte order. Decoding compares each count with the bytes left before reserving
 * memory or reading, and builds the result aside, so the caller gets a whole document or an empty
 * one. Thinning is a separate step that neither encoding nor decoding runs.
 */
#include "views/pen/pen_file.h"

#include <cmath>
#include <cstring>

namespace qx::pen {
namespace {

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putDouble(std::string& out, double d) {
    uint64_t bits;
    // Copying the bits avoids reading a double through a pointer of another type, which the
    // language does not allow.
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Walks the bytes with a moving position and does no bounds checks of its own. Callers must
// compare left() with what they are about to take; going past the end would make left() wrap to a
// huge value.
class Reader {
public:
    explicit Reader(std::string_view b) : m_b(b) {}
    size_t left() const { return m_b.size() - m_at; }
    const uint8_t* take(size_t n) {
        auto p = reinterpret_cast<const uint8_t*>(m_b.data() + m_at);
        m_at += n;
        return p;
    }
    int32_t i32() {
        const uint8_t* p = take(4);
        uint32_t u = 0;
        // The cast comes before the shift because a byte would otherwise be promoted to signed
        // int, where a shift by 24 can reach the sign bit.
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
        return static_cast<int32_t>(u);
    }
    double f64() {
        const uint8_t* p = take(8);
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }

private:
    std::string_view m_b;
    size_t m_at = 0;
};

std::string pageNameField(const uint8_t* f) {
    // The first byte decides the form of the field: below 20 it is a length, above 20 it is
    // already the first character. Digits, "." and "/" all have codes above 20, so such names
    // cannot be mistaken for a length.
    if (f[0] < kPageNameMax) return std::string(reinterpret_cast<const char*>(f + 1), f[0]);
    if (f[0] == kPageNameMax)  // written with a length of 20: only 19 characters were kept
        return std::string(reinterpret_cast<const char*>(f + 1), kPageNameMax - 1);
    std::string s(reinterpret_cast<const char*>(f), kPageNameMax);  // a whole 20-character name
    return s;
}

// Empties the document and returns the status, so each failed check can leave in one statement.
// The error pointer may be null.
QtxdRead fail(std::string* error, const std::string& why, x_write_data& doc) {
    if (error) *error = why;
    doc = {};
    return QtxdRead::Damaged;
}

// The cross product divided by the chord length: for (5,3) and a chord from (0,0) to (10,0), 30 /
// 10 = 3. Coordinates become doubles before subtracting, as int32 differences could overflow. When
// a and b coincide, as in a closed stroke, the plain distance to a is used.
double perpDistance(const TPenPoint& p, const TPenPoint& a, const TPenPoint& b) {
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    double len = std::hypot(dx, dy);
    if (len == 0) return std::hypot(double(p.x) - a.x, double(p.y) - a.y);
    return std::fabs(dx * (double(a.y) - p.y) - dy * (double(a.x) - p.x)) / len;
}

}  // namespace

std::string EncodeQtxd(const x_write_data& doc) {
    std::string out;
    std::string user(100, '\0');
    // One of the 100 bytes holds the length, so a longer name is cut to 99 bytes.
    size_t un = std::min<size_t>(doc.user_name.size(), 99);
    user[0] = static_cast<char>(un);
    std::memcpy(user.data() + 1, doc.user_name.data(), un);
    out += user;
    put32(out, static_cast<uint32_t>(doc.pages.size()));
    put32(out, 0);
    for (const x_page_data& page : doc.pages) {
        std::string field(kPageNameMax, '\0');
        const std::string& n = page.page_name;
        // The whole field is used only if its first byte cannot be read back as a length;
        // otherwise the name is cut to 19 bytes behind a length byte. Names beyond 20 bytes lose
        // the rest in either case.
        if (n.size() >= kPageNameMax && static_cast<uint8_t>(n[0]) > kPageNameMax) {
            std::memcpy(field.data(), n.data(), kPageNameMax);
        } else {
            size_t len = std::min(n.size(), kPageNameMax - 1);
            field[0] = static_cast<char>(len);
            std::memcpy(field.data() + 1, n.data(), len);
        }
        out += field;
        put32(out, static_cast<uint32_t>(page.lines.size()));
        for (const x_line_data& l : page.lines) {
            // The reader relies on this count to find the next stroke, so it comes from the list
            // itself. The pcount after it is stored as given and may differ. The have_reduction
            // flag has no field, so a false value does not survive a round trip.
            put32(out, static_cast<uint32_t>(l.points.size()));
            put32(out, static_cast<uint32_t>(l.pcount));
            put32(out, static_cast<uint32_t>(l.line_style));
            put32(out, static_cast<uint32_t>(l.line_width));
            put32(out, l.line_color);
            putDouble(out, l.line_time);
            for (const TPenPoint& p : l.points) {
                put32(out, static_cast<uint32_t>(p.x));
                put32(out, static_cast<uint32_t>(p.y));
            }
        }
    }
    return out;
}

QtxdRead DecodeQtxd(std::string_view bytes, x_write_data& doc, std::string* error) {
    doc = {};
    if (bytes.size() < kQtxdHeaderSize) {
        if (error) *error = "shorter than the 108-byte header";
        return QtxdRead::TooShort;
    }
    Reader r(bytes);
    const uint8_t* user = r.take(100);
    x_write_data out;
    // The limit keeps the name inside its field even if the length byte says more than 99.
    out.user_name.assign(reinterpret_cast<const char*>(user + 1), std::min<size_t>(user[0], 99));
    int32_t pageCount = r.i32();
    r.i32();  // verification field: always 0, not used
    // Each page takes at least its 24-byte head, which bounds the count before memory is reserved:
    // 1000 pages need 24000 bytes, so a 200-byte file with 92 left is refused. The product is
    // formed in 64 bits and cannot overflow.
    if (pageCount < 0 || static_cast<uint64_t>(pageCount) * kQtxdPageHead > r.left())
        return fail(error, "page count " + std::to_string(pageCount) + " does not fit the file", doc);
    out.pages.reserve(static_cast<size_t>(pageCount));
    for (int32_t p = 0; p < pageCount; ++p) {
        // The count check covered only the page heads; strokes of earlier pages may have used up
        // those bytes since.
        if (r.left() < kQtxdPageHead)
            return fail(error, "page " + std::to_string(p + 1) + " is cut short", doc);
        x_page_data page;
        page.page_name = pageNameField(r.take(kPageNameMax));
        int32_t strokes = r.i32();
        if (strokes < 0 || static_cast<uint64_t>(strokes) * kQtxdStrokeHead > r.left())
            return fail(error,
                        "stroke count " + std::to_string(strokes) + " of page " + std::to_string(p + 1) +
                            " does not fit the file",
                        doc);
        page.lines.reserve(static_cast<size_t>(strokes));
        for (int32_t s = 0; s < strokes; ++s) {
            // Needed for each stroke, because the points of the previous ones also consume bytes.
            if (r.left() < kQtxdStrokeHead)
                return fail(error, "a stroke of page " + std::to_string(p + 1) + " is cut short", doc);
            x_line_data l;
            int32_t n = r.i32();
            l.pcount = r.i32();
            l.line_style = r.i32();
            l.line_width = r.i32();
            l.line_color = static_cast<uint32_t>(r.i32());
            l.line_time = r.f64();
            l.have_reduction = true;
            // Must come before the resize, which would otherwise allocate whatever the file
            // claims, and before the unchecked reads of the points.
            if (n < 0 || static_cast<uint64_t>(n) * kQtxdPointSize > r.left())
                return fail(error, "point count " + std::to_string(n) + " does not fit the file", doc);
            l.points.resize(static_cast<size_t>(n));
            for (TPenPoint& pt : l.points) {
                pt.x = r.i32();
                pt.y = r.i32();
            }
            page.lines.push_back(std::move(l));
        }
        out.pages.push_back(std::move(page));
    }
    // The caller's document is filled only now, after every page has been read.
    doc = std::move(out);
    return QtxdRead::Ok;
}

bool page_name_is_ok(std::string_view name) {
    if (name.size() > kPageNameMax) return false;
    // This rejects empty and all-blank names only. The loop below sees the untrimmed name, so "
    // 12" fails on its blank.
    size_t b = name.find_first_not_of(' ');
    if (b == std::string_view::npos) return false;
    for (char c : name)
        if (!(c == '.' || c == '/' || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::vector<TPenPoint> points_reduction(const std::vector<TPenPoint>& points) {
    // With fewer than 3 points there is nothing between the ends to remove.
    if (points.size() < 3) return points;
    std::vector<bool> keep(points.size(), false);
    keep.front() = keep.back() = true;
    // Iterative, so a long stroke cannot exhaust the stack.
    std::vector<std::pair<size_t, size_t>> todo{{0, points.size() - 1}};
    while (!todo.empty()) {
        auto [a, b] = todo.back();
        todo.pop_back();
        // Neighbouring points have nothing between them, which is where the splitting ends.
        if (b <= a + 1) continue;
        // Starting below zero lets the first inner point set the index even at distance 0. Among
        // equally distant points the earliest wins.
        double best = -1;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            double d = perpDistance(points[i], points[a], points[b]);
            if (d > best) best = d, at = i;
        }
        // The comparison is strict: between (0,0) and (10,0), the point (5,3) is kept and (5,1) is
        // dropped. If the farthest point is within the tolerance, the whole range between the ends
        // goes.
        if (best > 1.0) {
            keep[at] = true;
            // Both halves include the kept point as an end and are shorter than the range they
            // replace, so the loop terminates.
            todo.push_back({a, at});
            todo.push_back({at, b});
        }
    }
    std::vector<TPenPoint> out;
    // The stack handles the later half first, so the kept points are marked by index and gathered
    // here in stroke order.
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i]) out.push_back(points[i]);
    return out;
}

}  // namespace qx::pen

/*
 * Turns bitmap pictures into BMP files, works out display sizes, compares runs and paragraphs, and
 * converts documents to and from plain text. Both bitmap kinds end in fileFromDib, which checks
 * the header against the bytes and the model's bounds before it adds a file header; a
 * device-dependent bitmap is first rebuilt as a DIB in memory. A bitmap that cannot be built gives
 * an empty string. No state is kept between calls.
 */
#include "richtext/core/rtf_document.h"

#include <algorithm>

namespace qx::rtf {
namespace {

// Each byte passes through uint8_t, since a negative char would spread its sign over the higher
// bytes. The caller must know that at + 3 lies inside the string.
uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

int clampSide(long long v) { return static_cast<int>(std::clamp<long long>(v, 1, kMaxPictureSide)); }

bool knownDepth(uint32_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

std::string fileFromDib(const std::string& dib) {
    if (dib.size() < 12) return {};
    const uint32_t headerSize = le32(dib, 0);
    // 12 is the core header with 16-bit sizes and three-byte palette entries; from 40 up, the
    // fields read below sit at the same offsets.
    if (headerSize != 12 && (headerSize < 40 || headerSize > 124)) return {};
    if (dib.size() < headerSize) return {};
    long long width, height;
    uint32_t bpp, compression = 0, clrUsed = 0;
    size_t entry = 4;
    if (headerSize == 12) {
        width = le16(dib, 4);
        height = static_cast<int16_t>(le16(dib, 6));
        bpp = le16(dib, 10);
        entry = 3;
    } else {
        width = static_cast<int32_t>(le32(dib, 4));
        height = static_cast<int32_t>(le32(dib, 8));
        bpp = le16(dib, 14);
        compression = le32(dib, 16);
        clrUsed = le32(dib, 32);
    }
    const long long rows = height < 0 ? -height : height;
    if (width <= 0 || rows <= 0 || width > kMaxPictureSide || rows > kMaxPictureSide || !knownDepth(bpp))
        return {};
    if (clrUsed > 256) return {};
    // Without a count, a palette depth has its full table: 8 bits give 256 entries.
    const size_t colours = clrUsed ? clrUsed : (bpp <= 8 ? (1u << bpp) : 0);
    size_t masks = 0;
    // After a 40-byte header the channel masks follow as three or four 32-bit values; longer
    // headers hold them inside.
    if (headerSize == 40 && compression == 3) masks = 12;
    if (headerSize == 40 && compression == 6) masks = 16;
    const size_t bitsAt = headerSize + colours * entry + masks;
    if (dib.size() < bitsAt) return {};
    if (compression == 0 || compression == 3) {
        // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits and take 32 bytes.
        // Other compressions have no fixed row length to check.
        const size_t rowBytes = static_cast<size_t>((width * bpp + 31) / 32) * 4;
        if (dib.size() - bitsAt < rowBytes * static_cast<size_t>(rows)) return {};
    }
    std::string out = "BM";
    put32(out, static_cast<uint32_t>(14 + dib.size()));
    put32(out, 0);
    // Pixels start after the file header, DIB header, palette and masks: 14 + 40 + 1024 = 1078 for
    // 8 bits with a full palette.
    put32(out, static_cast<uint32_t>(14 + bitsAt));
    out += dib;
    return out;
}

std::string fileFromDdb(const TRtfPicture& pic) {
    const long long w = pic.picw, h = pic.pich;
    const int bpp = pic.wbmBitsPixel;
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide || pic.wbmPlanes != 1) return {};
    if (bpp != 1 && bpp != 24 && bpp != 32) return {};
    const size_t minRow = static_cast<size_t>((w * bpp + 7) / 8);
    // Without a given width, rows are taken as padded to two bytes: 17 pixels of 1 bit need 3
    // bytes and take 4.
    size_t stride = pic.wbmWidthBytes > 0 ? static_cast<size_t>(pic.wbmWidthBytes) : (minRow + 1) / 2 * 2;
    // The first test also keeps the divisor above zero, as minRow is at least 1.
    if (stride < minRow || pic.data.size() / stride < static_cast<size_t>(h)) return {};
    const size_t rowBytes = static_cast<size_t>((w * bpp + 31) / 32) * 4;
    std::string dib;
    put32(dib, 40);
    put32(dib, static_cast<uint32_t>(w));
    put32(dib, static_cast<uint32_t>(-h));  // rows top-down as the bitmap holds them
    put16(dib, 1);
    put16(dib, static_cast<uint16_t>(bpp));
    // Compression, image size, resolutions and colour counts stay zero. The zero count makes
    // fileFromDib expect two palette entries at 1 bit, the two written next.
    for (int i = 0; i < 6; ++i) put32(dib, 0);
    if (bpp == 1) {
        put32(dib, 0x00000000);
        put32(dib, 0x00FFFFFF);
    }
    for (long long y = 0; y < h; ++y) {
        // Only the bytes that hold pixels are copied, then padded to the four-byte rule of a DIB.
        std::string row = pic.data.substr(static_cast<size_t>(y) * stride, minRow);
        row.resize(rowBytes, '\0');
        dib += row;
    }
    return fileFromDib(dib);
}

void appendParagraphText(std::string& out, const TRtfParagraph& p, const TPlainTextOptions& o) {
    for (const TRtfRun& r : p.runs) {
        if (r.picture) {
            if (o.pictureMark) out += "\xEF\xBF\xBC";
        } else {
            out += r.text;
        }
    }
}

}  // namespace

bool IsDecodable(TPictureKind kind) {
    return kind == TPictureKind::Png || kind == TPictureKind::Jpeg || kind == TPictureKind::Dib ||
           kind == TPictureKind::Ddb;
}

TPictureSize DisplaySize(const TRtfPicture& pic) {
    // The scales are long long so that the products below do not overflow an int. At 96 dpi a
    // pixel is 15 twips: a goal of 1440 at 100 percent gives 96 pixels, and so does a metafile
    // side of 2540.
    const long long sx = std::clamp(pic.scalex, 1, 10000), sy = std::clamp(pic.scaley, 1, 10000);
    long long w, h;
    const bool metafile = pic.kind == TPictureKind::Wmf || pic.kind == TPictureKind::Emf;
    // Goal sizes are twips; a metafile's own size is in 0.01 mm, a bitmap's in pixels.
    w = pic.goalw > 0 ? pic.goalw * sx / 100 / 15
                      : (metafile ? pic.picw * sx / 100 * 96 / 2540 : pic.picw * sx / 100);
    h = pic.goalh > 0 ? pic.goalh * sy / 100 / 15
                      : (metafile ? pic.pich * sy / 100 * 96 / 2540 : pic.pich * sy / 100);
    return {clampSide(w), clampSide(h)};
}

std::string BitmapFileBytes(const TRtfPicture& pic) {
    if (pic.kind == TPictureKind::Dib) return fileFromDib(pic.data);
    if (pic.kind == TPictureKind::Ddb) return fileFromDdb(pic);
    return {};
}

bool TRtfRun::operator==(const TRtfRun& o) const {
    if (!(format == o.format) || text != o.text) return false;
    // Pictures compare by content, not by pointer; a run with a picture differs from one without.
    if (!picture || !o.picture) return !picture && !o.picture;
    return *picture == *o.picture;
}

// The properties are listed by hand, so a new one has to be added here too, while the defaulted
// operator== picks it up by itself.
bool TRtfParagraph::SameLayout(const TRtfParagraph& o) const {
    return align == o.align && rtl == o.rtl && leftIndent == o.leftIndent && rightIndent == o.rightIndent &&
           firstIndent == o.firstIndent && spaceBefore == o.spaceBefore && spaceAfter == o.spaceAfter &&
           lineSpacing == o.lineSpacing && lineMultiple == o.lineMultiple;
}

std::string PlainText(const TRtfDocument& doc, const TPlainTextOptions& options) {
    std::string out;
    bool first = true;
    auto newLine = [&] {
        // The break goes before each line but the first, so an empty paragraph still counts as a
        // line.
        if (!first) out += '\n';
        first = false;
    };
    for (const TRtfBlock& b : doc.blocks) {
        if (const auto* p = std::get_if<TRtfParagraph>(&b)) {
            newLine();
            appendParagraphText(out, *p, options);
            continue;
        }
        for (const TRtfRow& row : std::get<TRtfTable>(b).rows) {
            newLine();
            for (size_t c = 0; c < row.cells.size(); ++c) {
                if (c) out += '\t';
                const auto& paras = row.cells[c].paragraphs;
                for (size_t i = 0; i < paras.size(); ++i) {
                    if (i) out += '\n';
                    appendParagraphText(out, paras[i], options);
                }
            }
        }
    }
    // Only line breaks are trimmed; the tabs of empty cells at either end stay.
    const size_t from = out.find_first_not_of('\n');
    if (from == std::string::npos) return {};
    return out.substr(from, out.find_last_not_of('\n') - from + 1);
}

TRtfCharFormat EditorFormat() {
    TRtfCharFormat f;
    f.fontName = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
    f.charset = 134;
    f.halfPoints = 28;
    return f;
}

TRtfDocument DocumentFromPlainText(const std::string& text, const TRtfCharFormat& format) {
    TRtfDocument doc;
    size_t at = 0;
    while (true) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        TRtfParagraph p;
        // An empty line becomes a paragraph without runs. Empty text gives one such paragraph; a
        // text of one line that ends in a line break gives two, the second empty.
        if (!line.empty()) p.runs.push_back(TRtfRun{format, line, nullptr});
        doc.blocks.emplace_back(std::move(p));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return doc;
}

}  // namespace qx::rtf

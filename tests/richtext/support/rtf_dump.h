/*
 * Turns a document into text so that a difference from a recorded result can be read line by line.
 * The overload for documents walks the blocks and hands paragraphs, both top-level ones and those
 * in table cells, to a shared helper that appends to one output string. That helper prints each
 * run with its format, and replaces picture data by a length and a hash. Spacing, order and labels
 * are all part of the result, so any change to them invalidates recorded dumps.
 */
#pragma once
// The document model as readable lines, one per paragraph, run, picture, row and cell, for tests
// that compare a whole document with a recorded one.
#include <cstdint>
#include <cstdio>
#include <string>

#include "richtext/core/rtf_document.h"

namespace qxtest {

// Text with bytes below 0x20, '"' and '\' escaped; other UTF-8 as it stands.
inline std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        // Escaping the quote and the backslash keeps the output unambiguous: a tab becomes \x09, a
        // quote \x22 and a backslash \x5c. Since c is unsigned, UTF-8 bytes from 0x80 up are not
        // mistaken for control characters.
        if (c < 0x20 || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// FNV-1a in 32 bits: each byte is mixed in before the multiplication, which wraps modulo 2^32 by
// design. Empty data returns the start value, printed as 811c9dc5. It serves to notice changed
// bytes, not to prove equality.
inline uint32_t Fnv(const void* data, size_t size) {
    uint32_t h = 2166136261u;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

inline std::string Dump(const qx::rtf::TRtfCharFormat& f) {
    using namespace qx::rtf;
    std::string out =
        Quoted(f.fontName) + " cs" + std::to_string(f.charset) + " hp" + std::to_string(f.halfPoints);
    // Flags that are off leave no trace, so a plain run ends after its size.
    if (f.bold) out += " b";
    if (f.italic) out += " i";
    if (f.underline) out += " u";
    if (f.strike) out += " s";
    if (f.vAlign == TVerticalAlign::Super) out += " sup";
    if (f.vAlign == TVerticalAlign::Sub) out += " sub";
    auto colour = [](const TRtfColor& c) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
        return std::string(buf);
    };
    // An unset colour prints nothing, which keeps it distinct from black, printed as #000000.
    if (f.foreground) out += " fg" + colour(*f.foreground);
    if (f.background) out += " bg" + colour(*f.background);
    return out;
}

inline void DumpParagraph(const qx::rtf::TRtfParagraph& p, const std::string& indent, std::string& out) {
    using namespace qx::rtf;
    // Measurements are printed even when zero. Alignment appears as the number of its enum value,
    // so reordering TParaAlign changes the dumps.
    out += indent + "P align" + std::to_string(static_cast<int>(p.align)) + (p.rtl ? " rtl" : "") + " li" +
           std::to_string(p.leftIndent) + " ri" + std::to_string(p.rightIndent) + " fi" +
           std::to_string(p.firstIndent) + " sb" + std::to_string(p.spaceBefore) + " sa" +
           std::to_string(p.spaceAfter) + " sl" + std::to_string(p.lineSpacing) +
           (p.lineMultiple ? " mult" : "") + "\n";
    for (const TRtfRun& r : p.runs) {
        // A run with a picture is shown as the picture alone; its text is not printed.
        if (r.picture) {
            const TRtfPicture& pic = *r.picture;
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "pict kind%d %dx%d goal %dx%d scale %dx%d wbm %d %d %d data %zu:%08x | ",
                          static_cast<int>(pic.kind), pic.picw, pic.pich, pic.goalw, pic.goalh, pic.scalex,
                          pic.scaley, pic.wbmBitsPixel, pic.wbmPlanes, pic.wbmWidthBytes, pic.data.size(),
                          Fnv(pic.data.data(), pic.data.size()));
            out += indent + "  " + buf + Dump(r.format) + "\n";
        } else {
            out += indent + "  " + Quoted(r.text) + " | " + Dump(r.format) + "\n";
        }
    }
}

inline std::string Dump(const qx::rtf::TRtfDocument& d) {
    using namespace qx::rtf;
    std::string out;
    for (const TRtfBlock& b : d.blocks) {
        if (const auto* p = std::get_if<TRtfParagraph>(&b)) {
            DumpParagraph(*p, "", out);
            continue;
        }
        // Depth shows in the indent: rows at 2 spaces, cells at 4, their paragraphs at 6 and runs
        // at 8. An empty paragraph still gives its P line, whereas a cell without paragraphs gives
        // only C.
        out += "T\n";
        for (const TRtfRow& row : std::get<TRtfTable>(b).rows) {
            out += "  R";
            for (int x : row.cellRight) out += " " + std::to_string(x);
            out += "\n";
            for (const TRtfCell& c : row.cells) {
                out += "    C\n";
                for (const TRtfParagraph& p : c.paragraphs) DumpParagraph(p, "      ", out);
            }
        }
    }
    return out;
}

}  // namespace qxtest

/*
 * Turns a document model into one RTF string, working in two passes over the same blocks. The
 * first pass gathers the fonts and colours in use into tables. The second writes the body into its
 * own string, naming fonts and colours by their place in those tables, and the header with the
 * finished tables is then put in front. Text outside ASCII is converted to a code page and back
 * before its bytes are trusted, and falls back to Unicode escapes character by character. A
 * separate function wraps a bitmap as hex digits without using the model or the tables.
 */
#include "richtext/core/rtf_writer.h"

#include <cstdio>
#include <vector>

#include "base/codepage.h"
#include "richtext/core/rtf_codec.h"
#include "richtext/core/rtf_reader.h"

namespace qx::rtf {
namespace {

// Charset is part of the key because it selects the code page of the run's bytes: one name with
// two charsets makes two font table entries.
struct TFontKey {
    std::string name;
    int charset;
    bool operator==(const TFontKey&) const = default;
};

// Length of a UTF-8 sequence from its first byte: 0xE5 >> 4 is 0xE, so 3. A stray continuation
// byte or an invalid lead counts as 1, so a caller stepping by the result always advances.
size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

void appendEscapedBytes(std::string& out, std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    for (unsigned char b : bytes) {
        out += "\\'";
        out += hex[b >> 4];
        out += hex[b & 15];
    }
}

void appendUnicode(std::string& out, std::string_view utf8char) {
    for (char16_t u : Utf8ToUtf16(utf8char)) out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
}

// True when bytes read back in cp as exactly the characters written: some code pages map several
// characters to one byte sequence.
bool encodes(std::string_view utf8, const std::string& cp, std::string& bytes) {
    std::string back;
    // An empty result also counts as failure, so text that converts to nothing is not silently
    // lost. The content of bytes is meaningful only when this returns true.
    return ConvertText(utf8, "UTF-8", cp, bytes, false) && !bytes.empty() &&
           ConvertText(bytes, cp, "UTF-8", back, false) && back == utf8;
}

// Characters outside ASCII in the code page cp; those it cannot hold as \uN.
void appendNonAscii(std::string& out, std::string_view seg, const std::string& cp) {
    std::string bytes;
    if (encodes(seg, cp, bytes)) {
        appendEscapedBytes(out, bytes);
        return;
    }
    for (size_t i = 0; i < seg.size();) {
        const size_t n = std::min(utf8Length(static_cast<unsigned char>(seg[i])), seg.size() - i);
        const std::string_view ch = seg.substr(i, n);
        i += n;
        if (encodes(ch, cp, bytes)) appendEscapedBytes(out, bytes);
        else appendUnicode(out, ch);
    }
}

class TWriter {
public:
    TWriter(const TRtfDocument& doc, const TRtfWriteOptions& o)
        : doc_(doc), ansiCp_("CP" + std::to_string(o.codePage)), cpNumber_(o.codePage) {
        // Being entry 0, this is the font \deff0 names, and it is listed even when no run uses it.
        fonts_.push_back({"\xE5\xAE\x8B\xE4\xBD\x93", 134});  // 宋体, the default font
        for (const TRtfBlock& b : doc.blocks) collect(b);
    }

    std::string Run() {
        // The body is built before the font and colour tables are written out, so every index it
        // uses has an entry there.
        std::string body;
        for (const TRtfBlock& b : doc_.blocks) {
            if (const auto* p = std::get_if<TRtfParagraph>(&b)) {
                paragraph(body, *p, false, "\\par");
                continue;
            }
            for (const TRtfRow& row : std::get<TRtfTable>(b).rows) {
                body += "\\trowd\\trgaph108";
                for (int x : row.cellRight) body += "\\cellx" + std::to_string(x);
                body += "\r\n";
                for (const TRtfCell& cell : row.cells) {
                    // The last paragraph of a cell ends in \cell instead of \par; a \par there
                    // would leave an extra empty paragraph in the cell.
                    for (size_t i = 0; i < cell.paragraphs.size(); ++i)
                        paragraph(body, cell.paragraphs[i], true,
                                  i + 1 == cell.paragraphs.size() ? "\\cell" : "\\par");
                    // A cell without paragraphs still needs its \cell, or the cells after it would
                    // shift one column to the left.
                    if (cell.paragraphs.empty()) body += "\\pard\\intbl\\cell\r\n";
                }
                body += "\\row\r\n";
            }
        }
        std::string out = "{\\rtf1\\ansi\\ansicpg" + std::to_string(cpNumber_) + "\\deff0{\\fonttbl";
        for (size_t i = 0; i < fonts_.size(); ++i) {
            out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset" + std::to_string(fonts_[i].charset) + " ";
            text(out, fonts_[i].name, CodePageOfCharset(fonts_[i].charset, ansiCp_), true);
            out += ";}";
        }
        out += "}";
        if (!colours_.empty()) {
            // The lone semicolon is entry 0, the automatic colour, so the first real colour is
            // number 1.
            out += "{\\colortbl ;";
            for (const TRtfColor& c : colours_)
                out += "\\red" + std::to_string(c.r) + "\\green" + std::to_string(c.g) + "\\blue" +
                       std::to_string(c.b) + ";";
            out += "}";
        }
        out += "\r\n\\viewkind4\\uc1\r\n";
        out += body;
        out += "}";
        return out;
    }

private:
    void collect(const TRtfBlock& b) {
        if (const auto* p = std::get_if<TRtfParagraph>(&b)) {
            for (const TRtfRun& r : p->runs) {
                fontIndex(r.format);
                if (r.format.foreground) colourIndex(*r.format.foreground);
                if (r.format.background) colourIndex(*r.format.background);
            }
            return;
        }
        // Each paragraph is wrapped in a temporary block for the recursive call; the tables keep
        // copies, so nothing refers to it afterwards.
        for (const TRtfRow& row : std::get<TRtfTable>(b).rows)
            for (const TRtfCell& c : row.cells)
                for (const TRtfParagraph& p : c.paragraphs) collect(p);
    }

    size_t fontIndex(const TRtfCharFormat& f) {
        const TFontKey k{f.fontName, f.charset};
        for (size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i] == k) return i;
        fonts_.push_back(k);
        return fonts_.size() - 1;
    }

    // Returns the number for \cf and \cb, one more than the position in colours_ because entry 0
    // is the automatic colour.
    size_t colourIndex(const TRtfColor& c) {
        for (size_t i = 0; i < colours_.size(); ++i)
            if (colours_[i] == c) return i + 1;
        colours_.push_back(c);
        return colours_.size();
    }

    void paragraph(std::string& out, const TRtfParagraph& p, bool inTable, const char* end) {
        out += "\\pard";
        if (inTable) out += "\\intbl";
        if (p.rtl) out += "\\rtlpar";
        switch (p.align) {
        case TParaAlign::Left: break;
        case TParaAlign::Center: out += "\\qc"; break;
        case TParaAlign::Right: out += "\\qr"; break;
        case TParaAlign::Justify: out += "\\qj"; break;
        }
        // \pard has reset these to 0, so zero values are left out. Negative ones are written, as
        // in \fi-360 for a hanging first line.
        auto num = [&](const char* w, int v) {
            if (v != 0) out += std::string("\\") + w + std::to_string(v);
        };
        num("li", p.leftIndent);
        num("ri", p.rightIndent);
        num("fi", p.firstIndent);
        num("sb", p.spaceBefore);
        num("sa", p.spaceAfter);
        if (p.lineSpacing != 0 || p.lineMultiple)
            out += "\\sl" + std::to_string(p.lineSpacing) + "\\slmult" + (p.lineMultiple ? "1" : "0");
        for (const TRtfRun& r : p.runs) run(out, r);
        out += end;
        out += "\r\n";
    }

    void run(std::string& out, const TRtfRun& r) {
        const TRtfCharFormat& f = r.format;
        // \plain clears the previous run's character format, so what follows only switches
        // attributes on. It must come first, or it would undo them.
        out += "\\plain\\f" + std::to_string(fontIndex(f)) + "\\fs" + std::to_string(f.halfPoints);
        if (f.bold) out += "\\b";
        if (f.italic) out += "\\i";
        if (f.underline) out += "\\ul";
        if (f.strike) out += "\\strike";
        if (f.vAlign == TVerticalAlign::Super) out += "\\super";
        if (f.vAlign == TVerticalAlign::Sub) out += "\\sub";
        if (f.foreground) out += "\\cf" + std::to_string(colourIndex(*f.foreground));
        if (f.background) out += "\\cb" + std::to_string(colourIndex(*f.background));
        // A run with a picture writes only the picture; its text is not output.
        if (r.picture) {
            out += "\r\n";
            picture(out, *r.picture);
            return;
        }
        // This space ends the last control word and is not text. Without it, the text "12" after
        // \fs24 would read as \fs2412.
        out += ' ';
        text(out, r.text, CodePageOfCharset(f.charset, ansiCp_), false);
    }

    static void text(std::string& out, std::string_view s, const std::string& cp, bool fontName) {
        size_t i = 0;
        while (i < s.size()) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                // Adjacent non-ASCII bytes are taken together, so multi-byte characters stay whole
                // and the segment can be converted in one go.
                size_t j = i;
                while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x80) ++j;
                appendNonAscii(out, s.substr(i, j - i), cp);
                i = j;
                continue;
            }
            ++i;
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == ';' && fontName) {
                // A bare semicolon would end the font table entry, so in a font name it goes out
                // as its hex code.
                out += "\\'3b";
            } else if (c == '\t') {
                out += "\\tab ";
            } else if (c == '\n') {
                out += "\\line ";
            } else if (c >= 0x20) {
                // Other control characters below 0x20, such as a carriage return, are dropped.
                out += static_cast<char>(c);
            }
        }
    }

    static void picture(std::string& out, const TRtfPicture& p) {
        out += "{\\pict";
        switch (p.kind) {
        case TPictureKind::Png: out += "\\pngblip"; break;
        case TPictureKind::Jpeg: out += "\\jpegblip"; break;
        case TPictureKind::Dib: out += "\\dibitmap0"; break;
        case TPictureKind::Ddb: out += "\\wbitmap0"; break;
        case TPictureKind::Wmf: out += "\\wmetafile8"; break;
        case TPictureKind::Emf: out += "\\emfblip"; break;
        case TPictureKind::Other: out += "\\macpict"; break;
        }
        char buf[160];
        // The words take 48 characters and six 32-bit ints at most 11 each, 114 in all, so the
        // buffer is large enough.
        std::snprintf(buf, sizeof buf, "\\picw%d\\pich%d\\picwgoal%d\\pichgoal%d\\picscalex%d\\picscaley%d",
                      p.picw, p.pich, p.goalw, p.goalh, p.scalex, p.scaley);
        out += buf;
        if (p.kind == TPictureKind::Ddb || p.wbmBitsPixel != 1 || p.wbmPlanes != 1 || p.wbmWidthBytes != 0) {
            std::snprintf(buf, sizeof buf, "\\wbmbitspixel%d\\wbmplanes%d\\wbmwidthbytes%d", p.wbmBitsPixel,
                          p.wbmPlanes, p.wbmWidthBytes);
            out += buf;
        }
        static const char* hex = "0123456789abcdef";
        for (size_t i = 0; i < p.data.size(); ++i) {
            // A break comes before the first byte too: it ends the last control word, whose number
            // would otherwise absorb leading hex digits. Lines hold 64 bytes, or 128 digits.
            if (i % 64 == 0) out += "\r\n";
            const unsigned char b = static_cast<unsigned char>(p.data[i]);
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        out += "}\r\n";
    }

    // Held by reference, so the document must outlive the writer.
    const TRtfDocument& doc_;
    std::string ansiCp_;
    int cpNumber_;
    std::vector<TFontKey> fonts_;
    std::vector<TRtfColor> colours_;
};

}  // namespace

std::string WriteRtf(const TRtfDocument& doc, const TRtfWriteOptions& options) {
    return TWriter(doc, options).Run();
}

std::string BitmapToRTF(std::string_view dib) {
    static const char* hex = "0123456789abcdef";
    std::string out = "{\\rtf1 {\\pict\\dibitmap ";
    // Exactly the final length, with 3 for the closing characters: 40 bytes of bitmap give 23 + 80
    // + 3 = 106.
    out.reserve(out.size() + dib.size() * 2 + 3);
    for (unsigned char b : dib) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    out += " }}";
    return out;
}

}  // namespace qx::rtf

// Simple RTF for the texts of a made bank, in the form the rich-text views read: code page 936,
// Song typeface, every non-ASCII character as its escaped ANSI bytes.
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/codepage.h"
#include "paperbank/sample_bank.h"

namespace qx {
namespace {

size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

void appendEscapedBytes(std::string& out, const std::string& bytes) {
    char buf[8];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "\\'%02x", b);
        out += buf;
    }
}

}  // namespace

std::string PlainTextToRtf(const std::string& text) {
    std::string out =
        "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052"
        "{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n"
        "\\viewkind4\\uc1\\pard\\lang2052\\f0\\fs21 ";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            out += "\\par\r\n";
            ++i;
            continue;
        }
        if (c < 0x80) {
            if (c == '\\' || c == '{' || c == '}') out += '\\';
            if (c == '\t')
                out += "\\tab ";
            else if (c >= 0x20)
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t n = std::min(utf8Length(c), text.size() - i);
        const std::string ch = text.substr(i, n);
        i += n;
        std::string ansi;
        if (tryToAnsi(ch, ansi)) {
            appendEscapedBytes(out, ansi);
            continue;
        }
        // Not in the code page: the Unicode form with "?" for readers that skip it.
        const std::u16string units = toUtf16(ch);
        for (char16_t u : units) out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
    }
    out += "\\par\r\n}\r\n";
    return out;
}

}  // namespace qx

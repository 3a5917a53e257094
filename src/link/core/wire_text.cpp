/*
 * Converts text between UTF-8 and little-endian UTF-16 byte strings, one code point at a time.
 * Utf8ToUtf16LE reads through DecodeUtf8At and splits large code points into surrogate pairs;
 * Utf16LEToUtf8 joins such pairs and writes through AppendUtf8. Malformed sequences do not stop a
 * conversion, as U+FFFD takes their place.
 */
#include "link/core/wire_text.h"

namespace qx {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

// i must be below s.size(), because the first byte is read unchecked. The result is the number of
// bytes used, at least 1, so a caller's loop moves on even over bad input.
std::size_t DecodeUtf8At(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    const std::size_t left = s.size() - i;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && cont(b(1))) {
        cp = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF && left >= 3 && cont(b(1)) && cont(b(2))) {
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) {
            cp = kReplacement;  // overlong form or a surrogate
            return 1;
        }
        cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4 && left >= 4 && cont(b(1)) && cont(b(2)) && cont(b(3))) {
        if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) {
            cp = kReplacement;
            return 1;
        }
        cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
             (b(3) & 0x3F);
        return 4;
    }
    // Just one byte is consumed, so decoding resumes at the very next.
    cp = kReplacement;
    return 1;
}

// cp is not checked; callers must keep out surrogates and values above 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf8ToUtf16LE(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    const auto put = [&](char16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        i += DecodeUtf8At(utf8, i, cp);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00, stored as 3D D8 00 DE.
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16LEToUtf8(std::string_view bytes) {
    // The division drops an odd last byte.
    const std::size_t n = bytes.size() / 2;
    const auto unit = [&](std::size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    std::string out;
    out.reserve(n * 3 / 2);
    for (std::size_t k = 0; k < n; ++k) {
        const char16_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
            const char16_t v = unit(k + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
                // The low half is already used, so the loop must step over it.
                ++k;
                continue;
            }
        }
        // A surrogate that gets this far has no partner.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
    }
    return out;
}

}  // namespace qx

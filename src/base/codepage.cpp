#include "base/codepage.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <mutex>

namespace qx {
namespace {
std::mutex g_cpMutex;
std::string g_codePage = "CP936";

std::string currentCodePage() {
    std::lock_guard<std::mutex> lock(g_cpMutex);
    return g_codePage;
}

// Appends the replacement for one unconvertible input character and returns its length in input bytes.
size_t skipUtf8Char(const char* p, size_t left) {
    unsigned char c = static_cast<unsigned char>(*p);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return n > left ? left : n;
}
}  // namespace

void setAnsiCodePage(const std::string& iconvName) {
    std::lock_guard<std::mutex> lock(g_cpMutex);
    g_codePage = iconvName.empty() ? "CP936" : iconvName;
}

std::string ansiCodePage() { return currentCodePage(); }

bool convertCodePage(std::string_view in, const char* from, const char* to, std::string& out, bool lossy) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    bool ok = true;
    const bool fromUtf8 = std::string_view(from) == "UTF-8";
    std::string buf(in.size() * 4 + 16, '\0');
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outp = buf.data();
        size_t outLeft = buf.size();
        size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out.append(buf.data(), buf.size() - outLeft);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: one input character cannot be converted.
        ok = false;
        if (!lossy) break;
        size_t skip = fromUtf8 ? skipUtf8Char(inp, inLeft) : 1;
        inp += skip;
        inLeft -= skip;
        if (std::string_view(to) == "UTF-8") out += "\xEF\xBF\xBD";
        else if (std::string_view(to).substr(0, 6) == "UTF-16") out += std::string("\xFD\xFF", 2);
        else out += '?';
    }
    // Flush any shift state.
    char* outp = buf.data();
    size_t outLeft = buf.size();
    iconv(cd, nullptr, nullptr, &outp, &outLeft);
    out.append(buf.data(), buf.size() - outLeft);
    iconv_close(cd);
    return ok;
}

namespace {
// Plain ASCII text is the same in UTF-8 and in every ANSI code page the system takes (all of
// them extend ASCII), so it needs no conversion.
bool asciiOnly(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
bool extendsAscii(const std::string& cp) {
    const std::string u = [&] {
        std::string r = cp;
        for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return r;
    }();
    return u.rfind("UTF-16", 0) != 0 && u.rfind("UTF-32", 0) != 0 && u.rfind("UCS", 0) != 0 &&
           u.rfind("UNICODE", 0) != 0;
}
}  // namespace

std::string toAnsi(std::string_view utf8) {
    std::string out;
    std::string cp = currentCodePage();
    if (asciiOnly(utf8) && extendsAscii(cp)) return std::string(utf8);
    convertCodePage(utf8, "UTF-8", cp.c_str(), out, true);
    return out;
}

std::string fromAnsi(std::string_view ansi) {
    std::string out;
    std::string cp = currentCodePage();
    if (asciiOnly(ansi) && extendsAscii(cp)) return std::string(ansi);
    convertCodePage(ansi, cp.c_str(), "UTF-8", out, true);
    return out;
}

bool tryToAnsi(std::string_view utf8, std::string& out) {
    std::string cp = currentCodePage();
    return convertCodePage(utf8, "UTF-8", cp.c_str(), out, false);
}

bool tryFromAnsi(std::string_view ansi, std::string& out) {
    std::string cp = currentCodePage();
    return convertCodePage(ansi, cp.c_str(), "UTF-8", out, false);
}

std::u16string toUtf16(std::string_view utf8) {
    std::string bytes;
    convertCodePage(utf8, "UTF-8", "UTF-16LE", bytes, true);
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string bytes(utf16.size() * 2, '\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        bytes[2 * i] = static_cast<char>(utf16[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
    }
    std::string out;
    convertCodePage(bytes, "UTF-16LE", "UTF-8", out, true);
    return out;
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        if (c < 0x80) n = 1;
        else if ((c >> 5) == 0x6) n = 2;
        else if ((c >> 4) == 0xE) n = 3;
        else if ((c >> 3) == 0x1E) n = 4;
        else return false;
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        i += n;
    }
    return true;
}

}  // namespace qx

#include "richtext/core/rtf_codec.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace qx::rtf {
namespace {

struct TDescriptors {
    std::map<std::pair<std::string, std::string>, iconv_t> open;
    ~TDescriptors() {
        for (auto& [key, cd] : open)
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    iconv_t get(const std::string& from, const std::string& to) {
        auto key = std::make_pair(from, to);
        auto it = open.find(key);
        if (it == open.end()) {
            if (open.size() > 64) {  // a document naming many code pages: start again
                for (auto& [k, cd] : open)
                    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
                open.clear();
            }
            it = open.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
        }
        return it->second;
    }
};

size_t utf8Length(unsigned char c) {
    return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
}

// Text in the bank maker's code page (GBK), turned into UTF-8 from a table instead of through
// iconv: its characters are one or two bytes and decode alone, so each byte and each pair is
// asked of iconv once, when first met, and the answer kept. The result is iconv's own, invalid
// bytes included: a byte that starts no character is replaced and the next byte read afresh.
class TDoubleByteDecoder {
public:
    explicit TDoubleByteDecoder(iconv_t cd) : cd_(cd) {}
    ~TDoubleByteDecoder() { iconv_close(cd_); }
    TDoubleByteDecoder(const TDoubleByteDecoder&) = delete;
    TDoubleByteDecoder& operator=(const TDoubleByteDecoder&) = delete;

    // False when a byte could not be converted (it became U+FFFD); nullopt when the table cannot
    // give iconv's answer and iconv has to be asked for the whole text.
    std::optional<bool> Decode(std::string_view in, std::string& out) {
        bool ok = true;
        const size_t n = in.size();
        const auto* d = reinterpret_cast<const unsigned char*>(in.data());
        // Characters gather in a small buffer and join out in blocks.
        char buf[512];
        size_t used = 0;
        for (size_t i = 0; i < n;) {
            if (used + 3 > sizeof buf) {
                out.append(buf, used);
                used = 0;
            }
            const unsigned char b = d[i];
            uint32_t& single = single_[b];
            if (single == kNotAsked) single = ask(in.data() + i, 1);
            uint32_t e = single;
            size_t take = 1;
            if (e == kLead) {
                if (b < 0x80) return std::nullopt;  // pairs are kept for lead bytes of 0x80 and above
                if (i + 1 < n) {
                    // One row of pairs per lead byte, made when the lead byte is first met.
                    std::unique_ptr<uint32_t[]>& row = rows_[b - 0x80];
                    if (!row) row = std::make_unique<uint32_t[]>(256);
                    uint32_t& pair = row[d[i + 1]];
                    if (pair == kNotAsked) pair = ask(in.data() + i, 2);
                    e = pair;
                    take = 2;
                } else {
                    e = kInvalid;  // a lead byte at the end: incomplete
                }
            }
            if (e == kUntabulable || e == kLead) return std::nullopt;
            if (e == kInvalid) {
                ok = false;
                buf[used++] = '\xEF';
                buf[used++] = '\xBF';
                buf[used++] = '\xBD';
                ++i;
                continue;
            }
            const uint32_t len = e >> 24;
            if (len == 3) buf[used++] = static_cast<char>(e >> 16);
            if (len >= 2) buf[used++] = static_cast<char>(e >> 8);
            buf[used++] = static_cast<char>(e);
            i += take;
        }
        out.append(buf, used);
        return ok;
    }

private:
    // An entry: the character's UTF-8 bytes (at most three) in the low bytes and their count in the
    // top byte; or one of the markers below.
    static constexpr uint32_t kNotAsked = 0;
    static constexpr uint32_t kInvalid = 0xFF000000u;
    static constexpr uint32_t kLead = 0xFE000000u;         // a single byte that starts a pair
    static constexpr uint32_t kUntabulable = 0xFD000000u;  // iconv's answer does not fit an entry

    // iconv's answer for a byte or a pair alone.
    uint32_t ask(const char* bytes, size_t size) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* inp = const_cast<char*>(bytes);
        size_t inLeft = size;
        char* outp = buf;
        size_t outLeft = sizeof buf;
        const size_t r = iconv(cd_, &inp, &inLeft, &outp, &outLeft);
        const size_t produced = sizeof buf - outLeft;
        if (r == static_cast<size_t>(-1)) {
            if (errno == EINVAL && size == 1 && produced == 0) return kLead;
            if (errno == EILSEQ && produced == 0) return kInvalid;
            return kUntabulable;
        }
        if (inLeft != 0 || produced == 0 || produced > 3 ||
            utf8Length(static_cast<unsigned char>(buf[0])) != produced)
            return kUntabulable;  // not one character of at most three bytes: left to iconv
        uint32_t e = static_cast<uint32_t>(produced) << 24;
        for (size_t k = 0; k < produced; ++k)
            e |= static_cast<uint32_t>(static_cast<unsigned char>(buf[k])) << (8 * (produced - 1 - k));
        return e;
    }

    iconv_t cd_;
    uint32_t single_[256] = {};
    std::unique_ptr<uint32_t[]> rows_[128];
};

}  // namespace

bool ConvertText(std::string_view in, const std::string& from, const std::string& to, std::string& out,
                 bool lossy) {
    out.clear();
    thread_local TDescriptors descriptors;
    if (lossy && from == "CP936" && to == "UTF-8") {
        thread_local std::unique_ptr<TDoubleByteDecoder> gbk;
        if (!gbk) {
            iconv_t cd = iconv_open("UTF-8", "CP936");
            if (cd != reinterpret_cast<iconv_t>(-1)) gbk = std::make_unique<TDoubleByteDecoder>(cd);
        }
        if (gbk) {
            if (const std::optional<bool> ok = gbk->Decode(in, out)) return *ok;
            out.clear();
        }
    }
    iconv_t cd = descriptors.get(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state
    bool ok = true;
    const bool fromUtf8 = from == "UTF-8";
    char buf[1024];
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out.append(buf, sizeof buf - outLeft);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        ok = false;
        if (!lossy) break;
        size_t skip = fromUtf8 ? utf8Length(static_cast<unsigned char>(*inp)) : 1;
        if (skip > inLeft) skip = inLeft;
        inp += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out += to == "UTF-8" ? "\xEF\xBF\xBD" : "?";
    }
    char* outp = buf;
    size_t outLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &outp, &outLeft);
    out.append(buf, sizeof buf - outLeft);
    return ok;
}

namespace {
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = utf8Length(c);
        char32_t cp = 0xFFFD;
        bool valid = n > 1 || c < 0x80;
        if (i + n > s.size()) valid = false;
        for (size_t k = 1; valid && k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) valid = false;
        if (valid) {
            cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            i += n;
        } else {
            ++i;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace qx::rtf

#include "richtext/core/rtf_tokenizer.h"

#include <algorithm>
#include <limits>

namespace qx::rtf {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TToken TRtfTokenizer::Next() {
    const size_t n = s_.size();
    while (i_ < n) {
        const char c = s_[i_];
        if (c == '\r' || c == '\n' || c == '\0') {  // line ends in RTF source carry no meaning
            ++i_;
            continue;
        }
        TToken t;
        if (c == '{') {
            ++i_;
            t.kind = TTokenKind::GroupStart;
            return t;
        }
        if (c == '}') {
            ++i_;
            t.kind = TTokenKind::GroupEnd;
            return t;
        }
        if (c != '\\') {
            ++i_;
            t.kind = TTokenKind::Byte;
            t.ch = static_cast<unsigned char>(c);
            return t;
        }
        if (++i_ >= n) break;
        const char s = s_[i_];
        if (s == '\'') {
            const int hi = i_ + 1 < n ? hexDigit(s_[i_ + 1]) : -1;
            const int lo = i_ + 2 < n ? hexDigit(s_[i_ + 2]) : -1;
            if (hi < 0 || lo < 0) {  // broken escape: dropped
                ++i_;
                continue;
            }
            i_ += 3;
            t.kind = TTokenKind::Byte;
            t.ch = static_cast<unsigned char>(hi * 16 + lo);
            t.escaped = true;
            return t;
        }
        if (!isAlpha(s)) {
            ++i_;
            t.kind = TTokenKind::Symbol;
            t.ch = static_cast<unsigned char>(s);
            return t;
        }
        const size_t from = i_;
        while (i_ < n && isAlpha(s_[i_]) && i_ - from < 32) ++i_;
        t.kind = TTokenKind::Word;
        t.word = s_.substr(from, i_ - from);
        while (i_ < n && isAlpha(s_[i_])) ++i_;  // over-long names are cut, not split
        bool negative = false;
        if (i_ + 1 < n && s_[i_] == '-' && isDigit(s_[i_ + 1])) {
            negative = true;
            ++i_;
        }
        long long v = 0;
        while (i_ < n && isDigit(s_[i_])) {
            t.hasParam = true;
            if (v <= std::numeric_limits<int32_t>::max()) v = v * 10 + (s_[i_] - '0');
            ++i_;
        }
        if (negative) v = -v;
        t.param = static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                              std::numeric_limits<int32_t>::max()));
        if (i_ < n && s_[i_] == ' ') ++i_;  // the delimiting blank belongs to the word
        if (t.word == "bin" && t.hasParam) {
            const size_t len = static_cast<size_t>(std::max<int32_t>(0, t.param));
            const size_t take = std::min(len, n - i_);
            t.kind = TTokenKind::Binary;
            t.word = s_.substr(i_, take);
            i_ += take;
        }
        return t;
    }
    return TToken{};
}

}  // namespace qx::rtf

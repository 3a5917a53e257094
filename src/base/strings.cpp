/*
 * ASCII text helpers built on three small character functions that decide what is blank and how
 * letters fold. The comparing and searching functions fold through the same pair, so bytes outside
 * ASCII letters must match exactly. Results are new strings, while inputs are views that are only
 * read. The two splitters differ on purpose: one cuts at the separator alone, the other also knows
 * blanks and quotes.
 */
#include "base/strings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace qx {
namespace {
// The cast matters where char is signed: a UTF-8 byte such as 0xE4 would be negative there, count
// as blank and be trimmed away.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
// Folds by plain range test, not by locale, so the bytes of multi-byte characters pass unchanged
// and the text keeps its length.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }
std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return std::string(s.substr(i));
}
std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && isBlank(s[n - 1])) --n;
    return std::string(s.substr(0, n));
}
std::string UpperCase(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), upper);
    return r;
}
std::string LowerCase(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), lower);
    return r;
}
bool SameText(std::string_view a, std::string_view b) {
    // Folding keeps the length, so different sizes settle the answer at once and the loop can
    // index both views.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
bool StartsText(std::string_view prefix, std::string_view s) {
    // The size test must come first, as it keeps substr within the text. An empty prefix matches
    // everything.
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}
bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}
bool ContainsText(std::string_view s, std::string_view part) {
    return LowerCase(s).find(LowerCase(part)) != std::string::npos;
}
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty pattern would be found at every position without moving i forward, so the loop
    // would not end.
    if (from.empty()) return std::string(s);
    std::string r;
    size_t i = 0;
    while (true) {
        size_t p = s.find(from, i);
        if (p == std::string_view::npos) break;
        r.append(s.substr(i, p - i));
        r.append(to);
        // The search goes on behind the match in the source, so inserted text is not searched
        // again: "aaa" with "aa" to "b" gives "ba".
        i = p + from.size();
    }
    r.append(s.substr(i));
    return r;
}
std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    // Matches are looked up in folded copies but the pieces are cut from the original, which keeps
    // its case. The offsets agree because folding does not change the length.
    std::string ls = LowerCase(s), lf = LowerCase(from);
    std::string r;
    size_t i = 0;
    while (true) {
        size_t p = ls.find(lf, i);
        if (p == std::string::npos) break;
        r.append(s.substr(i, p - i));
        r.append(to);
        i = p + from.size();
    }
    r.append(s.substr(i));
    return r;
}

std::vector<std::string> SplitStrict(std::string_view s, char sep) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    size_t i = 0;
    while (true) {
        size_t p = s.find(sep, i);
        // The rest after the last separator is a field too, so "a##b" gives "a", "", "b" and "a#"
        // gives "a", "".
        if (p == std::string_view::npos) {
            out.emplace_back(s.substr(i));
            break;
        }
        out.emplace_back(s.substr(i, p - i));
        i = p + 1;
    }
    return out;
}

std::vector<std::string> SplitDelimited(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && isBlank(s[i])) ++i;
    // Each pass takes one field and then at most one separator. With a comma, a, "b c" d gives
    // three fields: a, then b c, then d. An empty field arises only in front of a separator or
    // from empty quotes, and both are consumed, so the loop moves on.
    while (i < n) {
        std::string field;
        if (s[i] == '"') {
            ++i;
            // Without a closing quote the field runs to the end of the text.
            while (i < n) {
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += s[i++];
            }
            // Text after the closing quote up to the next separator or blank belongs to the field.
            while (i < n && !isBlank(s[i]) && s[i] != sep) field += s[i++];
        } else {
            while (i < n && !isBlank(s[i]) && s[i] != sep) field += s[i++];
        }
        out.push_back(std::move(field));
        while (i < n && isBlank(s[i])) ++i;
        if (i < n && s[i] == sep) {
            ++i;
            while (i < n && isBlank(s[i])) ++i;
            if (i == n) out.emplace_back();  // trailing separator leaves an empty last field
        }
    }
    return out;
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep) {
    std::string r;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) r.append(sep);
        r.append(parts[i]);
    }
    return r;
}

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The measuring call uses up ap, so the writing call needs its own copy, taken beforehand.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    // A formatting error (negative) and an empty result both give an empty string.
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        // The extra byte is the terminator, which lands on the string's own closing zero.
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

}  // namespace qx

#include "base/convert.h"

#include <clocale>
#include <cstring>

#include "base/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qx {

std::optional<int64_t> tryStrToInt64(std::string_view s) {
    std::string t = Trim(s);
    if (t.empty()) return std::nullopt;
    bool neg = false;
    size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        i = 1;
    }
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(t.data() + i, t.data() + t.size(), v, base);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    if (base == 10) {
        if (!neg && v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        if (neg && v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
    }
    int64_t r = static_cast<int64_t>(v);
    return neg ? static_cast<int64_t>(0 - v) : r;
}

std::optional<int> tryStrToInt(std::string_view s) {
    auto v = tryStrToInt64(s);
    if (!v) return std::nullopt;
    // Hex texts may use the full 32 bits (e.g. $FFFFFFFF is -1).
    if (*v > std::numeric_limits<int>::max() && *v <= 0xFFFFFFFFLL) {
        std::string t = Trim(s);
        if (!t.empty() &&
            (t[0] == '$' || t.find('x') != std::string::npos || t.find('X') != std::string::npos))
            return static_cast<int>(static_cast<uint32_t>(*v));
        return std::nullopt;
    }
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

int StrToIntDef(std::string_view s, int def) { return tryStrToInt(s).value_or(def); }
int64_t StrToInt64Def(std::string_view s, int64_t def) { return tryStrToInt64(s).value_or(def); }

std::optional<int> tryStrToIntDecimal(std::string_view s) {
    const std::string t = Trim(s);
    const size_t digits = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (digits >= t.size()) return std::nullopt;
    for (size_t i = digits; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    return tryStrToInt(t);
}

int StrToIntDecimalDef(std::string_view s, int def) { return tryStrToIntDecimal(s).value_or(def); }

std::optional<double> tryStrToFloat(std::string_view s) {
    std::string t = Trim(s);
    if (t.empty()) return std::nullopt;
    size_t i = (t[0] == '+') ? 1 : 0;
    double v = 0;
    auto [p, ec] = std::from_chars(t.data() + i, t.data() + t.size(), v, std::chars_format::general);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

double StrToFloatDef(std::string_view s, double def) { return tryStrToFloat(s).value_or(def); }

std::optional<bool> tryStrToBool(std::string_view s) {
    std::string t = Trim(s);
    if (SameText(t, "true")) return true;
    if (SameText(t, "false")) return false;
    if (auto f = tryStrToFloat(t)) return *f != 0.0;
    return std::nullopt;
}

bool StrToBoolDef(std::string_view s, bool def) { return tryStrToBool(s).value_or(def); }
std::string BoolToStr(bool b) { return b ? "True" : "False"; }

std::string IntToStr(int64_t v) { return std::to_string(v); }

namespace {
// printf writes the locale's decimal separator (Qt sets the locale from the environment);
// numbers in the system's files and frames always use ".".
std::string DotDecimal(const char* printed) {
    std::string s = printed;
    const char* dp = std::localeconv()->decimal_point;
    if (dp && *dp && std::strcmp(dp, ".") != 0) {
        const size_t at = s.find(dp);
        if (at != std::string::npos) s.replace(at, std::strlen(dp), ".");
    }
    return s;
}
}  // namespace

std::string FloatToStr(double v) {
    if (v == 0) return "0";
    // Up to 15 significant digits, as numbers are written into the system's files.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    std::string s = DotDecimal(buf);
    if (s.find('E') != std::string::npos) return s;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string FormatFloat(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals, v);
    return DotDecimal(buf);
}

int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
int64_t Trunc(double v) { return static_cast<int64_t>(std::trunc(v)); }

}  // namespace qx

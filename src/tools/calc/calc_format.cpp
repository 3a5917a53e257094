#include "tools/calc/calc_format.h"

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace qx::calc {
namespace {

std::string padLeft(std::string s, size_t width) {
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

std::string nonFinite(extended v) {
    if (std::isnan(v)) return padLeft("NAN", 20);
    return padLeft(v < 0 ? "-INF" : "INF", 20);
}

// The 18 significant digits of |v| and its decimal exponent (v = d.ddd... x 10^exp): the
// precision of the extended type, so that no digit below it is shown.
void digits18(extended v, std::string& digits, int& exp) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
    std::string s(buf, r.ptr);
    const size_t e = s.find('e');
    digits = s.substr(0, 1) + s.substr(2, e - 2);
    exp = std::atoi(s.c_str() + e + 1);
}

// "%.18f" of v with digits below the 18th significant one written as zeros.
std::string fixed18(extended v) {
    std::string digits;
    int exp = 0;
    digits18(v, digits, exp);
    const int point = exp + 1;  // digits before the decimal point
    std::string intPart, frac;
    if (point <= 0) {
        intPart = "0";
        frac = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        intPart = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        intPart = digits.substr(0, static_cast<size_t>(point));
        frac = digits.substr(static_cast<size_t>(point));
    }
    if (frac.size() > 18) {
        const bool up = frac[18] >= '5';
        frac.resize(18);
        if (up) {
            std::string all = intPart + frac;
            int k = static_cast<int>(all.size()) - 1;
            while (k >= 0 && all[static_cast<size_t>(k)] == '9') all[static_cast<size_t>(k--)] = '0';
            if (k >= 0) ++all[static_cast<size_t>(k)];
            else all.insert(0, "1");
            intPart = all.substr(0, all.size() - 18);
            frac = all.substr(all.size() - 18);
        }
    }
    frac.resize(18, '0');
    return (v < 0 ? "-" : "") + intPart + "." + frac;
}

}  // namespace

std::string clear_last_zero(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string format_result_e(extended v) {
    if (!std::isfinite(v)) return nonFinite(v);
    std::string digits;
    int exp = 0;
    digits18(v, digits, exp);
    std::string mantissa = (v < 0 ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + "0";
    mantissa = clear_last_zero(mantissa);
    std::string e = std::to_string(exp < 0 ? -exp : exp);
    if (e.size() < 3) e.insert(0, 3 - e.size(), '0');
    return mantissa + "e" + (exp < 0 ? "-" : "+") + e;
}

std::string format_result(extended v, bool list_in_e) {
    if (list_in_e) return format_result_e(v);
    // Values within 1e-11 of an integer show as that integer; below 1 the distance is taken
    // relative to the value, so a small result (1e-12) is not shown as 0. Beyond the 64-bit range
    // they take the fixed form.
    if (std::isfinite(v) && std::fabs(v) < 9.2e18L) {
        const extended r = std::nearbyint(v);
        if (std::fabs(v - r) <= 1e-11L * std::min<extended>(1.0L, std::fabs(v))) {
            const long long n = static_cast<long long>(r);
            return std::to_string(n);
        }
    }
    if (std::isinf(v)) return kOverflowText;
    if (std::isnan(v)) return padLeft("NAN", 20);
    std::string text = clear_last_zero(fixed18(v));
    // A value too small for 18 decimals keeps its digits in exponent form.
    if (v != 0 && text.find_first_of("123456789") == std::string::npos) return format_result_e(v);
    return text;
}

std::string format_general15(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    const size_t e = s.find('e');
    if (e == std::string::npos) return s;
    // "1.5e+20" -> "1.5E20", "2e-07" -> "2E-7"
    const int exp = std::atoi(s.c_str() + e + 1);
    return s.substr(0, e) + "E" + std::to_string(exp);
}

std::optional<extended> entry_to_number(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    if (b == e) return std::nullopt;
    const std::string t = s.substr(b, e - b);
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const extended v = strtold_l(t.c_str(), &end, cLocale);
    if (end != t.c_str() + t.size()) return std::nullopt;
    return v;
}

}  // namespace qx::calc

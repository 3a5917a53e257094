#include "base/datetime.h"

#include "base/convert.h"
#include "base/date_range.h"
#include "base/strings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qx {
namespace {
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && isLeap(y)) ? 29 : d[m - 1];
}
// Days from 1899-12-30 to y-m-d (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;  // 25569 = 1970-01-01
}
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z -= 25569;
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
}  // namespace

bool tryEncodeDateTime(const DateTimeParts& p, TDateTime& out) {
    if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12) return false;
    if (p.day < 1 || p.day > daysInMonth(p.year, p.month)) return false;
    if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
        p.msec < 0 || p.msec > 999)
        return false;
    double days = static_cast<double>(
        daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)));
    double frac = (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.msec) / 86400000.0;
    // Before 1899-12-30 the fraction counts away from zero, as TDateTime does.
    out = days >= 0 ? days + frac : days - frac;
    return true;
}

TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    TDateTime r = 0;
    tryEncodeDateTime({y, mo, d, h, mi, s, ms}, r);
    return r;
}

bool IsValidDateTime(TDateTime dt) { return std::isfinite(dt) && dt > kMinDateTime && dt < kMaxDateTime; }

std::optional<TDateTime> tryStrToDateTimeValue(std::string_view s) {
    const auto v = tryStrToFloat(s);
    if (!v || !IsValidDateTime(*v)) return std::nullopt;
    return v;
}

DateTimeParts DecodeDateTime(TDateTime dt) {
    DateTimeParts p;
    // Out of range the millisecond count below would not fit its integer.
    if (std::isnan(dt)) dt = 0;
    dt = std::clamp(dt, kMinDateTime + 1e-8, kMaxDateTime - 1e-8);
    // Work in whole milliseconds, rounded, so that 0.5 ms errors do not show as 999.
    double absMs = std::fabs(dt) * 86400000.0;
    int64_t totalMs = static_cast<int64_t>(std::llround(absMs));
    int64_t days = totalMs / 86400000;
    int64_t msOfDay = totalMs % 86400000;
    civilFromDays(dt < 0 ? -days : days, p.year, p.month, p.day);
    p.hour = static_cast<int>(msOfDay / 3600000);
    p.minute = static_cast<int>(msOfDay / 60000 % 60);
    p.second = static_cast<int>(msOfDay / 1000 % 60);
    p.msec = static_cast<int>(msOfDay % 1000);
    return p;
}

TDateTime toDateTime(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                          static_cast<int>(ms % 1000));
}

std::chrono::system_clock::time_point fromDateTime(TDateTime dt) {
    DateTimeParts p = DecodeDateTime(dt);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_isdst = -1;
    std::time_t t = mktime(&tm);
    return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(p.msec);
}

std::string FormatDateTime(std::string_view mask, TDateTime dt) {
    DateTimeParts p = DecodeDateTime(dt);
    std::string out;
    char buf[16];
    bool lastWasHour = false;
    size_t i = 0;
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < mask.size() && (mask[i + n] == c || mask[i + n] == c - 32 || mask[i + n] == c + 32))
            ++n;
        return n;
    };
    while (i < mask.size()) {
        char c = mask[i];
        char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (c == '"' || c == '\'') {
            size_t e = mask.find(c, i + 1);
            if (e == std::string_view::npos) e = mask.size();
            out.append(mask.substr(i + 1, e - i - 1));
            i = e + 1;
            continue;
        }
        if (lc == 'y') {
            size_t n = run('y');
            if (n <= 2) std::snprintf(buf, sizeof buf, "%02d", p.year % 100);
            else std::snprintf(buf, sizeof buf, "%04d", p.year);
            out += buf;
            i += n;
            lastWasHour = false;
        } else if (lc == 'm') {
            size_t n = run('m');
            int v = lastWasHour ? p.minute : p.month;
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", v);
            out += buf;
            i += n;
            lastWasHour = false;
        } else if (lc == 'd') {
            size_t n = run('d');
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", p.day);
            out += buf;
            i += n;
            lastWasHour = false;
        } else if (lc == 'h') {
            size_t n = run('h');
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", p.hour);
            out += buf;
            i += n;
            lastWasHour = true;
        } else if (lc == 'n') {
            size_t n = run('n');
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", p.minute);
            out += buf;
            i += n;
            lastWasHour = false;
        } else if (lc == 's') {
            size_t n = run('s');
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", p.second);
            out += buf;
            i += n;
        } else if (lc == 'z') {
            size_t n = run('z');
            std::snprintf(buf, sizeof buf, n >= 3 ? "%03d" : "%d", p.msec);
            out += buf;
            i += n;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::optional<TDateTime> tryStrToDateTime(std::string_view s) {
    std::string t = Trim(s);
    DateTimeParts p;
    p.hour = p.minute = p.second = p.msec = 0;
    char sep1 = 0, sep2 = 0;
    int consumed = 0;
    // Each field is read with a width past its largest value: a longer one is refused, never
    // wrapped into the integer's range ("4294969296" would read as 2000).
    if (std::sscanf(t.c_str(), "%5d%c%3d%c%3d%n", &p.year, &sep1, &p.month, &sep2, &p.day, &consumed) != 5)
        return std::nullopt;
    if (!((sep1 == '-' && sep2 == '-') || (sep1 == '/' && sep2 == '/'))) return std::nullopt;
    std::string rest = Trim(std::string_view(t).substr(static_cast<size_t>(consumed)));
    if (!rest.empty()) {
        int c2 = 0;
        int n = std::sscanf(rest.c_str(), "%3d:%3d%n", &p.hour, &p.minute, &c2);
        if (n != 2) return std::nullopt;
        std::string_view r = std::string_view(rest).substr(static_cast<size_t>(c2));
        if (!r.empty()) {
            int c3 = 0;
            if (std::sscanf(std::string(r).c_str(), ":%3d%n", &p.second, &c3) != 1) return std::nullopt;
            r = r.substr(static_cast<size_t>(c3));
            if (!r.empty()) {
                int c4 = 0;
                if (std::sscanf(std::string(r).c_str(), ".%4d%n", &p.msec, &c4) != 1) return std::nullopt;
                if (static_cast<size_t>(c4) != r.size()) return std::nullopt;
            }
        }
    }
    TDateTime out;
    if (!tryEncodeDateTime(p, out)) return std::nullopt;
    return out;
}

TDateTime StrToDateTimeDef(std::string_view s, TDateTime def) { return tryStrToDateTime(s).value_or(def); }

std::string DateTimeToStdText(TDateTime dt) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", dt); }

}  // namespace qx

#pragma once
// TDateTime: days since 1899-12-30 as a double, the time of day as the fraction.
// Values are local wall time, as the system writes them into files.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

using TDateTime = double;

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// False when a part is out of range.
bool tryEncodeDateTime(const DateTimeParts& p, TDateTime& out);
TDateTime EncodeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0);
DateTimeParts DecodeDateTime(TDateTime dt);

// Local time <-> TDateTime.
TDateTime toDateTime(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point fromDateTime(TDateTime dt);

// Formats with the masks the system uses: yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s, zzz, z;
// "mm"/"m" right after an hour means minutes. Other characters are
// copied; text in double or single quotes is copied without the quotes.
std::string FormatDateTime(std::string_view mask, TDateTime dt);

// Parses "yyyy-mm-dd", "yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn:ss" and with ".zzz"; "/" also
// accepted as the date separator.
std::optional<TDateTime> tryStrToDateTime(std::string_view s);
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def);

// "yyyy-mm-dd hh:nn:ss", the form dates take in files and statements.
std::string DateTimeToStdText(TDateTime dt);

}  // namespace qx

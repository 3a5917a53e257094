#pragma once
// Conversions of text to numbers and back with the rules the system's files and messages rely on
// (hexadecimal "$"/"0x" integers, "True"/"False", 15 significant digits).
// Float text always uses "." whatever the locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// Decimal (optionally signed, surrounding blanks ignored, "$"/"0x" hex accepted) or nullopt.
std::optional<int64_t> tryStrToInt64(std::string_view s);
std::optional<int> tryStrToInt(std::string_view s);
int StrToIntDef(std::string_view s, int def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
// Decimal only (optionally signed, surrounding blanks ignored): the numbers of the exam-room
// frames, where "$3C" or "0x3C" is no number.
std::optional<int> tryStrToIntDecimal(std::string_view s);
int StrToIntDecimalDef(std::string_view s, int def);

std::optional<double> tryStrToFloat(std::string_view s);
double StrToFloatDef(std::string_view s, double def);

// "True"/"False" (any case) and numbers (0 is False, anything else True).
std::optional<bool> tryStrToBool(std::string_view s);
bool StrToBoolDef(std::string_view s, bool def);
// "True" / "False".
std::string BoolToStr(bool b);

std::string IntToStr(int64_t v);
// Shortest text that reads back to the same double, "." as separator, no exponent for usual values.
std::string FloatToStr(double v);
// Fixed number of decimals (round half away from zero as the text formatter does).
std::string FormatFloat(double v, int decimals);

// Round half to even ("banker's rounding").
int64_t RoundHalfEven(double v);
// Truncation toward zero.
int64_t Trunc(double v);

}  // namespace qx

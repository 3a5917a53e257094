#pragma once
// Result texts of the calculator and the conversions of its entry texts, independent of the
// process locale ("." is always the decimal separator).
#include "tools/calc/cad_cal.h"

#include <optional>
#include <string>

namespace qx::calc {

inline constexpr const char* kOverflowText = "数据溢出...";

// Zeros removed from the end up to and including the first '.' ("2.500" -> "2.5", "3.0" -> "3").
std::string clear_last_zero(std::string s);
// Exponent display: "1.5e+000"; infinities and NaN as "INF", "-INF", "NAN" padded to 20.
std::string format_result_e(extended v);
// The entry text of a result: exponent display when list_in_e; otherwise an integer when within
// 1e-11 of one, else at most 18 decimals without trailing zeros; "数据溢出..." for an infinity and
// NAN padded to 20 for NaN.
std::string format_result(extended v, bool list_in_e);
// Up to 15 significant digits, exponent form "1.5E20" for very large or small values.
std::string format_general15(double v);
// An entry text as a number (blanks around it allowed); nullopt when it is not one.
std::optional<extended> entry_to_number(const std::string& s);

}  // namespace qx::calc

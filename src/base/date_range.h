#pragma once
// The range of dates a TDateTime may hold here, for numbers from outside (frames, replies) that
// become dates or counts of seconds.
#include <optional>
#include <string_view>

#include "base/datetime.h"

namespace qx {

// 0001-01-01 up to the end of 9999-12-31. Before 1899-12-30 the fraction counts away from zero,
// so the first day runs down to -693594 (exclusive).
inline constexpr TDateTime kMinDateTime = -693594.0;  // exclusive
inline constexpr TDateTime kMaxDateTime = 2958466.0;  // 10000-01-01, exclusive

// Finite and within those dates. A number from outside that is not is refused, never turned into
// a date or a count of seconds (DecodeDateTime reads it as the nearest date).
bool IsValidDateTime(TDateTime dt);
// A number read as a date ("45678.5"): nothing when it is not a number or not such a date.
std::optional<TDateTime> tryStrToDateTimeValue(std::string_view s);

}  // namespace qx

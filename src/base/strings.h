#pragma once
// Text helpers with the meaning the system's rules give them (ASCII case folding,
// blanks are characters up to and including the space).
#include <string>
#include <string_view>
#include <vector>

namespace qx {

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view part);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string ReplaceAllText(std::string_view s, std::string_view from,
                           std::string_view to);  // case-insensitive

// Strict split: every separator ends a field, empty fields kept, nothing trimmed.
// An empty text gives no fields.
std::vector<std::string> SplitStrict(std::string_view s, char sep);
// Delimited-list split: fields end at the separator and at blanks (chars <= ' ');
// a field may be double-quoted (with "" for a quote) to hold them; empty input gives none.
std::vector<std::string> SplitDelimited(std::string_view s, char sep);
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep);

// printf-style formatting into a string of the needed length (never truncated); the compiler checks
// the arguments against the format.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qx

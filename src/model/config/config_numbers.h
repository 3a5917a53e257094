#pragma once
// Integer keys of the configuration files, read against the range each key may take. A value
// that is a number but lies outside the range (one too large for an integer, or written with a
// fraction or an exponent, included) is refused with a message naming the file, the section, the
// key and the value: read as a default it would send the reader looking for a later, wrong cause.
// A text that is no number at all keeps the key's default, as it always has.
#include "model/config/ini_reader_writer.h"

#include <climits>
#include <optional>
#include <string>

namespace qx {

// A number key's value outside its range; the message is the whole sentence for the log and the
// examinee.
class EConfigRange : public EIniError {
public:
    using EIniError::EIniError;
};

struct TIntRange {
    int lo, hi;
};
inline constexpr TIntRange kAnyIntRange{INT_MIN, INT_MAX};
inline constexpr TIntRange kPortRange{0, 65535};
// Durations: a year either way, so that any conversion to seconds or milliseconds stays exact.
inline constexpr TIntRange kMinutesRange{-366 * 24 * 60, 366 * 24 * 60};
inline constexpr TIntRange kSecondsRange{-366 * 24 * 3600, 366 * 24 * 3600};

// Where a key was read: the file as it was named, the section and the key as the reader names them.
struct TKeyPlace {
    std::string file, section, key;
};

// "<file> [<section>] <key> <value> 超出范围（lo～hi）".
std::string OutOfRangeText(const TKeyPlace& where, const std::string& value, TIntRange range);

// The integer of text within range; nullopt for a text that is no number at all (empty
// included). A number outside range raises EConfigRange.
std::optional<int> BoundedIntOf(const TKeyPlace& where, const std::string& text, TIntRange range);

// The key of ini through BoundedIntOf: absent when the key is not there, bad when its text is no
// number. An entry that does not decipher raises EIniError as ReadString does.
int ReadBoundedInt(IiniReaderWriter& ini, const std::string& section, const std::string& key, int absent,
                   int bad, TIntRange range);
// The same where an absent key and a text that is no number give one default.
inline int ReadBoundedInt(IiniReaderWriter& ini, const std::string& section, const std::string& key, int def,
                          TIntRange range) {
    return ReadBoundedInt(ini, section, key, def, def, range);
}

}  // namespace qx

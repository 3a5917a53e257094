#include "model/config/config_numbers.h"

#include "base/convert.h"
#include "base/strings.h"

namespace qx {
namespace {

// No key's text holds a line break: a default that cannot be read from a file tells absence.
const std::string kAbsent = "\n";

}  // namespace

std::string OutOfRangeText(const TKeyPlace& where, const std::string& value, TIntRange range) {
    return where.file + " [" + where.section + "] " + where.key + " " + value + " 超出范围（" +
           std::to_string(range.lo) + "～" + std::to_string(range.hi) + "）";
}

std::optional<int> BoundedIntOf(const TKeyPlace& where, const std::string& text, TIntRange range) {
    const std::string value = Trim(text);
    if (auto n = tryStrToInt(value)) {
        if (*n >= range.lo && *n <= range.hi) return n;
        throw EConfigRange(OutOfRangeText(where, value, range));
    }
    // Too large for an integer, or a decimal form: out of range when its value is; a fraction
    // within the range is no integer and keeps the default, as any other text does.
    if (tryStrToInt64(value)) throw EConfigRange(OutOfRangeText(where, value, range));
    if (auto f = tryStrToFloat(value); f && (*f < range.lo || *f > range.hi))
        throw EConfigRange(OutOfRangeText(where, value, range));
    return std::nullopt;
}

int ReadBoundedInt(IiniReaderWriter& ini, const std::string& section, const std::string& key, int absent,
                   int bad, TIntRange range) {
    const std::string text = ini.ReadString(section, key, kAbsent);
    if (text == kAbsent) return absent;
    return BoundedIntOf({ini.GetFileName(), section, key}, text, range).value_or(bad);
}

}  // namespace qx

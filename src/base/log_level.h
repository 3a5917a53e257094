#pragma once
// The one set of log levels of the whole program; each layer's logger takes these.
namespace qx {

enum TLogType { lt_Info = 0, lt_Debug = 1, lt_Error = 2, lt_Warn = 3, lt_Fatal = 4 };

// The numbers are not an order of severity.
constexpr bool isWarnOrWorse(TLogType level) {
    return level == lt_Warn || level == lt_Error || level == lt_Fatal;
}

}  // namespace qx

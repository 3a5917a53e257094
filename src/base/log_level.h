#pragma once
// The one set of log levels of the whole program; each layer's logger takes these.
namespace qx {

enum TLogType { lt_Info = 0, lt_Debug = 1, lt_Error = 2, lt_Warn = 3, lt_Fatal = 4 };

}  // namespace qx

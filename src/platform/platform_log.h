#pragma once
// The platform layer sits below the log service; it reports through this sink, which the
// program connects to its log at start-up. Without a sink, warnings and worse go to stderr.
// It takes the program's one set of levels.
#include "base/log_level.h"

#include <functional>
#include <string>

namespace qx::platform {

using LogSink = std::function<void(TLogType, const std::string& source, const std::string& text)>;

void setLogSink(LogSink sink);
void log(TLogType level, const std::string& source, const std::string& text);

}  // namespace qx::platform

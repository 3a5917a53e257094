#pragma once
// The platform layer sits below the log service; it reports through this sink, which the
// program connects to its log at start-up. Without a sink, lines go to stderr.
#include <functional>
#include <string>

namespace qx::platform {

enum class LogLevel { Debug, Info, Warn, Error };
using LogSink = std::function<void(LogLevel, const std::string& source, const std::string& text)>;

void setLogSink(LogSink sink);
void log(LogLevel level, const std::string& source, const std::string& text);

}  // namespace qx::platform

/*
 * Passes each message to the installed sink, or writes it to standard error when there is none.
 */
#include "platform/platform_log.h"

#include <iostream>
#include <mutex>

namespace qx::platform {
namespace {
std::mutex g_mutex;
LogSink g_sink;
}  // namespace

void setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

void log(TLogType level, const std::string& source, const std::string& text) {
    // The sink runs from a copy outside the lock, so it may itself call log or setLogSink without
    // deadlock.
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(level, source, text);
        return;
    }
    if (isWarnOrWorse(level)) std::cerr << source << ": " << text << "\n";
}

}  // namespace qx::platform

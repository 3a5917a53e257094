/*
 * Turns pactl's sink listing into one SinkAnswer. AskSoundServerSinks runs the command through the
 * caller's runner and hands exit code and text to ParseSinkList, which starts no process itself
 * and so works on any text it is given.
 */
#include "platform/audio/sound_server.h"

#include <sstream>

namespace qx::platform {

SinkAnswer ParseSinkList(int exitCode, const std::string& output) {
    // These are the runner's own codes, not pactl's, so they must be sorted out before the
    // non-zero test below, which would read them as NoServer.
    if (exitCode == -1 || exitCode == -2) return SinkAnswer::Unknown;
    if (exitCode != 0) return SinkAnswer::NoServer;
    // One sink a line: index, name, driver, sample format, state; tab-separated.
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name;
        if (!(fields >> index >> name)) continue;
        // A list holding only auto_null, like an empty one, falls through to NoSink.
        if (name != kDummySinkName) return SinkAnswer::Playable;
    }
    return SinkAnswer::NoSink;
}

SinkAnswer AskSoundServerSinks(const CommandRunner& run) {
    std::string output;
    const int rc = run({"pactl", "list", "short", "sinks"}, output);
    return ParseSinkList(rc, output);
}

int RunSinkQuery(const std::vector<std::string>& argv, std::string& output) {
    return RunCommandCaptureWithin(argv, output, kSinkQueryLimit);
}

const char* SinkAnswerText(SinkAnswer answer) {
    switch (answer) {
    case SinkAnswer::Playable: return "a sink to play into";
    case SinkAnswer::NoSink: return "no sink but the dummy output";
    case SinkAnswer::NoServer: return "no sound server answers";
    case SinkAnswer::Unknown: return "pactl gave no answer";
    }
    return "";
}

}  // namespace qx::platform

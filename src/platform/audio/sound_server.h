#pragma once
// What the desktop's sound server (PulseAudio, or PipeWire's PulseAudio side) can play into, asked
// through pactl. An ALSA device that leads to the server opens while the server answers, even with
// no sink left behind it; only the server knows whether a stream made there is heard.
#include <chrono>
#include <string>

#include "platform/audio/system_volume.h"

namespace qx::platform {

enum class SinkAnswer {
    Playable,  // at least one sink that is not the server's dummy output
    NoSink,    // the server answered: nothing to play into but, at most, its dummy output
    NoServer,  // pactl ran and no server answered it
    Unknown,   // pactl could not be run, or did not answer in time
};

// The dummy output a server makes when its last device went ("Dummy Output"): what plays there
// is heard by nobody.
inline constexpr const char* kDummySinkName = "auto_null";
// How long pactl may take before its answer counts as unknown.
inline constexpr std::chrono::milliseconds kSinkQueryLimit{3000};

// Reads the answer of "pactl list short sinks" (exit code and output).
SinkAnswer ParseSinkList(int exitCode, const std::string& output);

// Asks the server through run ("pactl list short sinks").
SinkAnswer AskSoundServerSinks(const CommandRunner& run);

// RunCommandCaptureWithin with kSinkQueryLimit: the runner a backend asks the server with.
int RunSinkQuery(const std::vector<std::string>& argv, std::string& output);

const char* SinkAnswerText(SinkAnswer answer);

}  // namespace qx::platform

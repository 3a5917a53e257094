#pragma once
// Every command file registers its subcommands through a static Registrar.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace qx {
class IClock;
class TSessionState;
namespace platform {
class IAudioBackend;
class ICommandRunner;
class IFileSystem;
class ILockDown;
class IProcesses;
class ITempFiles;
}  // namespace platform
}  // namespace qx

namespace qxtool {

// What main makes once and hands every command: a command reaches the system only through these.
// They outlive the parse, so a command's callbacks may keep references to them.
struct Services {
    qx::IClock& clock;
    qx::TSessionState& session;
    qx::platform::IAudioBackend& audio;
    qx::platform::ICommandRunner& commands;
    qx::platform::ILockDown& lockDown;
    qx::platform::ITempFiles& tempFiles;
    qx::platform::IFileSystem& fileSystem;
    qx::platform::IProcesses& processes;
};

using Setup = std::function<void(CLI::App& root, const Services& services)>;

struct Registrar {
    Registrar(std::string order, Setup setup);
};

// A command group that more than one file fills: the first caller adds it (needing one of its
// subcommands), later callers get the same one.
CLI::App* group(CLI::App& root, const std::string& name, const std::string& description);

// Groups more than one file fills.
inline constexpr const char* kAudioGroup =
    "Sound devices, playback, recording to MP3 segments, encoding and decoding";

// The folder of the running program (with a final "/"), where its settings lie; main knows it.
std::string programFolder();

// The exit code a subcommand's callback leaves for main.
void setExitCode(int code);
int exitCode();

}  // namespace qxtool

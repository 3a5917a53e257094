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

// What main hands every command: a command reaches the system only through these. They outlive
// the parse, so a command's callbacks may keep references to them.
struct Services {
    qx::IClock& clock;
    // The session state, made when a command first asks for it.
    std::function<qx::TSessionState&()> session;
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
inline constexpr const char* kRtfGroup = "Read RTF files and the enciphered value of written answers";

// The commands of qxtool-gui, the program beside qxtool that links the GUI libraries (Qt Widgets,
// the views, the tools, the audio engine): qxtool lists them in its help and hands their command
// lines to it, so that none of qxtool's own commands loads a GUI library. A group's name is empty
// for a command of its own.
struct GuiCommand {
    const char* group;
    const char* name;
    const char* description;
};
inline constexpr GuiCommand kGuiCommands[] = {
    {"audio", "play", "Play an MP3 or WAV file on the default output"},
    {"audio", "record", "Record from the default input into MP3 segments"},
    {"audio", "encode", "Cut a 16-bit mono WAV into MP3 segments as a recording is"},
    {"", "calc", "Evaluate an expression as the calculator does"},
    {"", "pen", "Pen-stroke files (.qtxd) and pen journals"},
    {"rtf", "html", "Print an RTF file as the rich-text views show it, as HTML"},
};
inline constexpr const char* kGuiProgram = "qxtool-gui";

// Set by a command qxtool hands on: main runs qxtool-gui with the same arguments.
void handToGui();

// The folder of the running program (with a final "/"), where its settings lie; main knows it.
std::string programFolder();

// The exit code a subcommand's callback leaves for main.
void setExitCode(int code);
int exitCode();

}  // namespace qxtool

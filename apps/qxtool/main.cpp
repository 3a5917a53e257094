// qxtool and qxtool-gui: the maintainer's command lines for every file format and service of the
// client. Both are this main with their own command files (CMakeLists.txt): qxtool's link no GUI
// library, and qxtool hands the commands of qxtool-gui on to it (command.h).
#include "base/clock.h"
#include "base/paths.h"
#include "command.h"
#include "model/services/session_state.h"
#include "platform/audio/audio_backend.h"
#include "platform/process/command_runner.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

namespace qxtool {
namespace {
std::vector<std::pair<std::string, Setup>>& registry() {
    static std::vector<std::pair<std::string, Setup>> r;
    return r;
}
int g_exit = 0;
bool g_handToGui = false;
}  // namespace

Registrar::Registrar(std::string order, Setup setup) {
    registry().emplace_back(std::move(order), std::move(setup));
}
CLI::App* group(CLI::App& root, const std::string& name, const std::string& description) {
    auto found = root.get_subcommands([&](CLI::App* a) { return a->get_name() == name; });
    if (!found.empty()) return found.front();
    auto* g = root.add_subcommand(name, description);
    g->require_subcommand(1);
    return g;
}

std::string programFolder() { return qx::ExtractFilePath(qx::platform::Processes().CurrentExePath()); }

void setExitCode(int code) { g_exit = code; }
int exitCode() { return g_exit; }
void handToGui() { g_handToGui = true; }

}  // namespace qxtool

int main(int argc, char** argv) {
    // Packing and unpacking set up and free a compressor's state (about 270 KB) for every file;
    // keep freed memory at the top of the heap for the next file instead of handing it back to
    // the system and faulting it in again (a fifth of the packing time on a tree of small files).
    mallopt(M_TOP_PAD, 4 << 20);
    std::unique_ptr<qx::TSessionState> session;
    const qxtool::Services given{qx::Clock(),
                                 [&session]() -> qx::TSessionState& {
                                     if (!session) session = std::make_unique<qx::TSessionState>();
                                     return *session;
                                 },
                                 qx::platform::AudioBackend(),
                                 qx::platform::CommandRunner(),
                                 qx::platform::LockDown(),
                                 qx::platform::TempFiles(),
                                 qx::platform::FileSystem(),
                                 qx::platform::Processes()};
    CLI::App app{"qxtool: pack, encipher, check and inspect the exam client's files"};
    app.require_subcommand(1);
    auto& reg = qxtool::registry();
    // Registration order across files is unspecified; sort for a stable --help.
    std::stable_sort(reg.begin(), reg.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, setup] : reg) setup(app, given);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    if (qxtool::g_handToGui) {
        const std::string gui = qxtool::programFolder() + qxtool::kGuiProgram;
        std::vector<char*> args(argv, argv + argc);
        args.push_back(nullptr);
        args[0] = const_cast<char*>(gui.c_str());
        ::execv(gui.c_str(), args.data());
        std::cerr << "error: cannot run " << gui << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return qxtool::exitCode();
}

// qxtool: the maintainer's command line for every file format and service of the client.
#include "command.h"
#include "paperbank/service_registration_bank.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

namespace qxtool {
namespace {
std::vector<std::pair<std::string, Setup>>& registry() {
    static std::vector<std::pair<std::string, Setup>> r;
    return r;
}
int g_exit = 0;
}  // namespace

Registrar::Registrar(std::string order, Setup setup) { registry().emplace_back(std::move(order), std::move(setup)); }
CLI::App* group(CLI::App& root, const std::string& name, const std::string& description) {
    auto found = root.get_subcommands([&](CLI::App* a) { return a->get_name() == name; });
    if (!found.empty()) return found.front();
    auto* g = root.add_subcommand(name, description);
    g->require_subcommand(1);
    return g;
}

void setExitCode(int code) { g_exit = code; }
int exitCode() { return g_exit; }

}  // namespace qxtool

#ifdef QX_TOOL_FORWARD
namespace {

CLI::App* subcommandNamed(CLI::App& app, const char* name) {
    auto found = app.get_subcommands([&](CLI::App* a) { return a->get_name() == name; });
    return found.empty() ? nullptr : found.front();
}

// This program holds only the commands whose libraries load fast; the others, --help and every
// command line it does not know run in a sibling program built with them (the Qt windows, GMime,
// the sound devices, libcurl), which replaces this process. The program an FTP transfer runs
// in leaves out Qt, so that a transfer starts about as fast as curl does.
void forwardUnlessOurs(CLI::App& app, int argc, char** argv) {
    if (argc >= 2) {
        if (CLI::App* first = subcommandNamed(app, argv[1])) {
            if (first->get_subcommands([](CLI::App*) { return true; }).empty()) return;
            if (argc >= 3 && subcommandNamed(*first, argv[2])) return;
        }
    }
    const char* program = (argc >= 2 && std::strcmp(argv[1], "ftp") == 0) ? QX_TOOL_FTP : QX_TOOL_FULL;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string path = (ec ? std::filesystem::path(argv[0]) : self).parent_path() / program;
    execv(path.c_str(), argv);
    std::cerr << "error: cannot run " << path << ": " << std::strerror(errno) << "\n";
    std::exit(127);
}

}  // namespace
#endif

int main(int argc, char** argv) {
    // Packing and unpacking set up and free a compressor's state (about 270 KB) for every file;
    // keep freed memory at the top of the heap for the next file instead of handing it back to
    // the system and faulting it in again (a fifth of the packing time on a tree of small files).
    mallopt(M_TOP_PAD, 4 << 20);
#ifndef QX_TOOL_NO_BANK
    // The cipher service, the archivers and the database access, as the client installs them:
    // enciphered configuration and table-name maps are read through them.
    qx::RegisterBankServices();
#endif
    CLI::App app{"qxtool: pack, encipher, check and inspect the exam client's files"};
    app.require_subcommand(1);
    auto& reg = qxtool::registry();
    // Registration order across files is unspecified; sort for a stable --help.
    std::stable_sort(reg.begin(), reg.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, setup] : reg) setup(app);
#ifdef QX_TOOL_FORWARD
    forwardUnlessOurs(app, argc, argv);
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return qxtool::exitCode();
}

// qxtool: the maintainer's command line for every file format and service of the client.
#include "base/clock.h"
#include "base/paths.h"
#include "command.h"
#include "model/config/table_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/service_registration_bank.h"
#include "platform/audio/audio_backend.h"
#include "platform/process/command_runner.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"

#include <malloc.h>

#include <algorithm>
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

}  // namespace qxtool

int main(int argc, char** argv) {
    // Packing and unpacking set up and free a compressor's state (about 270 KB) for every file;
    // keep freed memory at the top of the heap for the next file instead of handing it back to
    // the system and faulting it in again (a fifth of the packing time on a tree of small files).
    mallopt(M_TOP_PAD, 4 << 20);
    // The one session state of this run, read by the services and the paper commands.
    qx::TSessionState session;
    qx::IClock& clock = qx::Clock();
    // The cipher service, the archivers and the database access, as the client installs them:
    // enciphered configuration and table-name maps are read through them.
    qx::TQXPubLibOptions options;
    options.session = [&session]() -> qx::TSessionState& { return session; };
    options.way = [&session]() -> const qx::TRunWaySetting& { return session.Run(); };
    options.clock = &clock;
    options.fileSystem = &qx::platform::FileSystem();
    options.processes = &qx::platform::Processes();
    options.tempFiles = &qx::platform::TempFiles();
    options.presenter = &qx::MessagePresenter();
    qx::TQXPubLib services(options);
    // The locator's access objects share one map beside the program, made when first asked for.
    auto tableNames = std::make_shared<std::shared_ptr<qx::TDB_TableInfo>>();
    qx::RegisterBankServices(services, clock, qx::platform::LockDown(), [&services, tableNames] {
        if (!*tableNames)
            *tableNames = qx::TDB_TableInfo::Load(services.AppPath(), services.GetEncrypt().get());
        return *tableNames;
    });
    CLI::App app{"qxtool: pack, encipher, check and inspect the exam client's files"};
    app.require_subcommand(1);
    auto& reg = qxtool::registry();
    // Registration order across files is unspecified; sort for a stable --help.
    std::stable_sort(reg.begin(), reg.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const qxtool::Services given{clock,
                                 session,
                                 qx::platform::AudioBackend(),
                                 qx::platform::CommandRunner(),
                                 qx::platform::LockDown(),
                                 qx::platform::TempFiles(),
                                 qx::platform::FileSystem(),
                                 qx::platform::Processes()};
    for (auto& [name, setup] : reg) setup(app, given);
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

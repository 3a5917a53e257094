#pragma once
// Every command file registers its subcommands through a static Registrar.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace qxtool {

using Setup = std::function<void(CLI::App& root)>;

struct Registrar {
    Registrar(std::string order, Setup setup);
};

// The exit code a subcommand's callback leaves for main.
void setExitCode(int code);
int exitCode();

}  // namespace qxtool

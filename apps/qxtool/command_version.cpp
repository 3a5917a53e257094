/*
 * Adds a version command that prints a fixed text and sets no exit code.
 */
#include "command.h"

#include <iostream>

namespace {
qxtool::Registrar reg("version", [](CLI::App& root, const qxtool::Services&) {
    auto* cmd = root.add_subcommand("version", "Print the tool's version");
    cmd->callback([] { std::cout << "qxtool 0.1\n"; });
});
}  // namespace

// qxtool's entries for the commands of qxtool-gui: each takes its arguments as they stand and hands
// the whole command line on (command.h).
#include "command.h"

namespace {

qxtool::Registrar reg("~gui", [](CLI::App& root, const qxtool::Services&) {
    for (const qxtool::GuiCommand& c : qxtool::kGuiCommands) {
        CLI::App* parent = &root;
        if (*c.group) {
            const std::string name = c.group;
            auto found = root.get_subcommands([&](CLI::App* a) { return a->get_name() == name; });
            if (found.empty()) continue;  // the group's own file is not in this build
            parent = found.front();
        }
        auto* cmd = parent->add_subcommand(c.name, std::string(c.description) + " (runs qxtool-gui)");
        // Everything after the name, --help included, is qxtool-gui's to read.
        cmd->set_help_flag();
        cmd->prefix_command();
        cmd->allow_extras();
        cmd->callback([] { qxtool::handToGui(); });
    }
});

}  // namespace

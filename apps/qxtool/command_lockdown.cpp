// What the lock-down sees of this machine, and removal of the locks a crashed client left behind.
#include "command.h"

#include "platform/network/adapters.h"
#include "platform/network/firewall.h"
#include "platform/process/command_runner.h"
#include "platform/system/lockdown.h"
#include "platform/system/property_query.h"

#include <iostream>

namespace {

// Reports what the lock-down code can see of the machine and clears what a crashed client left in
// force. The report asks the platform functions for system, processor and adapters, then runs a
// firewall listing command through the runner it is given. The removal goes through the lock-down
// service and turns its result into a message and an exit status. Both callbacks keep a reference
// to the shared services, which must therefore outlive command-line parsing.
void show(qx::platform::ICommandRunner& commands) {
    std::cout << "system: " << qx::platform::QX_GetOSName() << "\n";
    std::cout << "processor: " << qx::platform::QX_GetCpuName() << "\n";
    std::vector<std::string> macs, ips;
    qx::platform::get_local_mac_ip_list(macs, ips);
    // The loop is bounded by the first list and indexes both, so it relies on the two being
    // parallel, with one address text for each adapter.
    for (size_t i = 0; i < macs.size(); ++i) {
        // Works on a copy. A carriage return inside the text would send a terminal's cursor back
        // to the start of the line and overwrite the adapter's name, so it becomes a space.
        std::string ip = ips[i];
        for (char& c : ip)
            if (c == '\r') c = ' ';
        std::cout << "adapter: " << macs[i] << " " << ip << "\n";
    }
    // The order of the tests matters: whether the command started is asked first, so a missing
    // firewall tool reads as "cannot tell" and not as "none". A command that ran but reported
    // failure is taken to mean that there is no lock table.
    qx::platform::RunResult listed = commands.Run(qx::platform::BuildListTableCommand());
    std::cout << "ip lock: "
              << (!listed.started ? "cannot tell (" + listed.error + ")"
                  : listed.ok()   ? std::string("rules in force")
                                  : std::string("none"))
              << "\n";
}

qxtool::Registrar reg("lockdown", [](CLI::App& root, const qxtool::Services& services) {
    auto* cmd = root.add_subcommand(
        "lockdown", "Lock-down: what it sees of this machine, and removing a crashed run's rules");
    cmd->require_subcommand(1);
    cmd->add_subcommand("show",
                        "System, processor, adapters (physical first) and whether an IP lock is in force")
        ->callback([&services] { show(services.commands); });
    cmd->add_subcommand(
           "release",
           "Remove the IP-lock rules and let back on the USB disks a crashed client left cut off "
           "(needs CAP_NET_ADMIN, and root for the disks)")
        ->callback([&services] {
            // What was let back on goes to the error output, one line a disk.
            qx::platform::LockResult r = services.lockDown.RemoveLeftovers();
            // Success returns without touching the exit code. Lack of permission gets its own
            // message, and any other result falls under the general one; both end with status 1.
            if (r == qx::platform::LockResult::Ok) {
                std::cout << "no IP-lock rules or blocked USB disks left\n";
                return;
            }
            std::cerr << (r == qx::platform::LockResult::Unsupported
                              ? "not allowed to change the firewall or to let USB disks back on\n"
                              : "could not remove everything a client left behind\n");
            qxtool::setExitCode(1);
        });
});

}  // namespace

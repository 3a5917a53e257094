#include "platform/process/spawn_own_group.h"

#include "platform/process/event_loop.h"

#include <csignal>
#include <cstring>

extern char** environ;

namespace qx::platform {

int SpawnInOwnGroup(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions,
                    pid_t& pid) {
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setsigmask(&attr, &empty);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The environment as this program got it: the event-loop setting it made for itself stays out.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (!EventLoopSetHere() || std::strncmp(*e, "QT_NO_GLIB=", 11) != 0) env.push_back(*e);
    env.push_back(nullptr);
    pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], actions, &attr, args.data(), env.data());
    ::posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace qx::platform

// Starting a program from an argument vector in a process group of its own, so that it and its
// children can be ended together, with default signal handling and an empty signal mask
// whatever this program changed, and the environment without the settings this program made
// for itself only.
// The one spawn under processes.h and command_runner.h; callers use those.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace qx::platform {

// Spawns argv[0] (looked up on PATH when it has no "/") with the caller's file actions, which
// the caller still owns. Returns 0 and sets pid, or the error number of posix_spawnp.
int SpawnInOwnGroup(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions,
                    pid_t& pid);

}  // namespace qx::platform

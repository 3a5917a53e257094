#include "platform/process/command_runner.h"

#include "base/installed_slot.h"
#include "platform/pipe_read.h"
#include "platform/process/spawn_own_group.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qx::platform {

RunResult LinuxCommandRunner::Run(const std::vector<std::string>& argv, uint32_t timeoutMs) {
    RunResult r;
    if (argv.empty() || argv[0].empty()) {
        r.error = "no program given";
        return r;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // One pipe for both streams keeps their order; standard input is nothing to read.
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = 0;
    int rc = SpawnInOwnGroup(argv, &actions, pid);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        r.error = argv[0] + ": " + std::strerror(rc);
        return r;
    }
    r.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!ReadPipeUntil(fds[0], r.output, deadline)) {
        r.timedOut = true;
        ::kill(-pid, SIGKILL);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.exitCode = 128 + WTERMSIG(status);
    return r;
}

std::string RunDOS(ICommandRunner& runner, const std::vector<std::string>& argv) {
    RunResult r = runner.Run(argv);
    if (!r.started) throw std::runtime_error(r.error.empty() ? "cannot start the command" : r.error);
    return r.output;
}

bool DoRunCmd(ICommandRunner& runner, const std::vector<std::string>& argv) { return runner.Run(argv).ok(); }

namespace {
// Never destroyed: lock-down objects still run commands while static objects are torn down.
LinuxCommandRunner& linuxRunner() {
    static LinuxCommandRunner* r = new LinuxCommandRunner;
    return *r;
}

using Installed = InstalledSlot<ICommandRunner, linuxRunner>;

// One object for the whole run that passes each call to the installed runner, so a holder that
// outlives a test's fake never reaches a freed one.
class ProcessCommandRunner final : public ICommandRunner {
public:
    RunResult Run(const std::vector<std::string>& argv, uint32_t timeoutMs = 30000) override {
        return Installed::Now().Run(argv, timeoutMs);
    }
};
}  // namespace

ICommandRunner& CommandRunner() {
    static ProcessCommandRunner* r = new ProcessCommandRunner;
    return *r;
}

void SetCommandRunner(ICommandRunner* runner) { Installed::Install(runner); }

}  // namespace qx::platform

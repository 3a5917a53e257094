#pragma once
// Runs a console program to its end and hands back everything it wrote: standard output and
// standard error merged in the order written, read while the program runs so that a large output
// never stalls it. Started from an argument vector, never through a shell.
// Programs that keep running (started, waited for, ended) are processes.h's.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::platform {

struct RunResult {
    bool started = false;   // false: error says why
    bool timedOut = false;  // the program was ended after the time-out
    int exitCode = -1;      // 128 + signal number when ended by a signal
    std::string output;
    std::string error;
    bool ok() const { return started && !timedOut && exitCode == 0; }
};

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    virtual RunResult Run(const std::vector<std::string>& argv, uint32_t timeoutMs = 30000) = 0;
};

class LinuxCommandRunner : public ICommandRunner {
public:
    RunResult Run(const std::vector<std::string>& argv, uint32_t timeoutMs = 30000) override;
};

// Records each argument vector; answers from a handler the test sets (default: started, exit 0,
// no output).
class FakeCommandRunner : public ICommandRunner {
public:
    RunResult Run(const std::vector<std::string>& argv, uint32_t /*timeoutMs*/ = 30000) override {
        calls.push_back(argv);
        if (handler) return handler(argv);
        RunResult r;
        r.started = true;
        r.exitCode = 0;
        return r;
    }
    std::vector<std::vector<std::string>> calls;
    std::function<RunResult(const std::vector<std::string>&)> handler;
};

// What the program wrote; throws std::runtime_error when it cannot be started.
std::string RunDOS(ICommandRunner& runner, const std::vector<std::string>& argv);

// True when the program ran and ended with exit code 0 (the tools here answer by exit code).
bool DoRunCmd(ICommandRunner& runner, const std::vector<std::string>& argv);

// The process-wide runner: one object for the whole run that passes each call to the installed
// runner (LinuxCommandRunner unless a test installs another; not owned), so it may be kept.
ICommandRunner& CommandRunner();
void SetCommandRunner(ICommandRunner* runner);  // nullptr restores LinuxCommandRunner

}  // namespace qx::platform

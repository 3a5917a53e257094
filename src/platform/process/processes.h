#pragma once
// Processes: found by executable name among our own user's processes only, started from an
// argument vector (never through a shell), waited for with a time-out, and ended.
// Programs that run to their end with their output read back: command_runner.h; the spawn both
// use: spawn_own_group.h.
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx::platform {

struct ProcessInfo {
    int pid = 0;
    int ppid = 0;
    std::string exeName;    // file-name part of the executable ("sleep")
    std::string argv0Name;  // file-name part of the first command-line word (scripts, renamed links)
};

enum class WaitStatus { Exited, TimedOut, Failed };

struct WaitResult {
    WaitStatus status = WaitStatus::Failed;
    int exitCode = 0;  // when Exited; a process ended by a signal gives 128 + the signal number
};

// Names match ignoring ASCII case and a final ".exe" on either side ("Torvell.exe" finds "torvell").
std::string NormalizeProcessName(const std::string& name);

// Direct children of parentPid in the table whose executable (or first command-line word) is not
// one of the excluded names (compared whole, ignoring case and ".exe"); in table order.
std::vector<int> SelectChildProcesses(const std::vector<ProcessInfo>& table, int parentPid,
                                      const std::vector<std::string>& excludedNames);

// Runs this program's own executable again in this process with argv (argv[0] as given), so a
// launcher waiting for the process id goes on waiting; returns only on failure, with the error
// number. Files opened close-on-exec (the instance lock) are released.
int ExecSelf(const std::vector<std::string>& argv);

class IProcesses {
public:
    virtual ~IProcesses() = default;
    // Running processes of the current user (zombies left out), ordered by process id.
    virtual std::vector<ProcessInfo> ListOwn() = 0;
    virtual int CurrentPid() = 0;
    // Full path and file-name part of this program's executable.
    virtual std::string CurrentExePath() = 0;
    virtual std::string CurrentExeName() = 0;
    // Starts argv[0] (looked up in PATH when it holds no "/") in workDir (empty: ours) as the leader
    // of its own process group. The pid, or nullopt with the reason in *error.
    virtual std::optional<int> Start(const std::vector<std::string>& argv, const std::string& workDir,
                                     std::string* error = nullptr) = 0;
    // Waits for a process this program started; TimedOut leaves it running.
    virtual WaitResult Wait(int pid, uint32_t timeoutMs) = 0;
    // Ends a process this program started together with its children; true once it is gone.
    virtual bool TerminateTree(int pid) = 0;
    // Nobody will wait for this started process; it is reaped when it ends.
    virtual void Detach(int pid) = 0;
    // Ends a process of the current user (asked first, then forced); false when it is not ours,
    // cannot be signalled or does not end.
    virtual bool Terminate(int pid) = 0;
    // Ends this program at once with the exit code.
    virtual void ExitCurrent(int exitCode) = 0;
};

class LinuxProcesses : public IProcesses {
public:
    std::vector<ProcessInfo> ListOwn() override;
    int CurrentPid() override;
    std::string CurrentExePath() override;
    std::string CurrentExeName() override;
    std::optional<int> Start(const std::vector<std::string>& argv, const std::string& workDir,
                             std::string* error = nullptr) override;
    WaitResult Wait(int pid, uint32_t timeoutMs) override;
    bool TerminateTree(int pid) override;
    void Detach(int pid) override;
    bool Terminate(int pid) override;
    [[noreturn]] void ExitCurrent(int exitCode) override;

    // Time a process gets to end after the polite signal before it is killed.
    uint32_t graceMs = 1000;

private:
    bool isStarted(int pid);
    void forget(int pid);

    std::mutex m_mutex;
    std::set<int> m_started;  // children started here and not yet reaped or detached
};

// Records calls; processes live in a table the test fills. Start adds a row, Terminate removes it.
class FakeProcesses : public IProcesses {
public:
    std::vector<ProcessInfo> ListOwn() override { return processes; }
    int CurrentPid() override { return currentPid; }
    std::string CurrentExePath() override { return currentExePath; }
    std::string CurrentExeName() override;
    std::optional<int> Start(const std::vector<std::string>& argv, const std::string& workDir,
                             std::string* error = nullptr) override;
    WaitResult Wait(int pid, uint32_t timeoutMs) override;
    bool TerminateTree(int pid) override;
    void Detach(int pid) override;
    bool Terminate(int pid) override;
    void ExitCurrent(int exitCode) override;

    std::vector<ProcessInfo> processes;
    std::vector<std::string> calls;
    int currentPid = 100;
    std::string currentExePath = "/opt/qvtm/QVTMPractice";
    bool startFails = false;
    WaitResult waitResult{WaitStatus::Exited, 0};
    std::set<int> unkillable;  // Terminate fails for these and leaves them in the table
    int nextPid = 5000;
};

// The process-wide process service: one object for the whole run that passes each call to the
// installed service (LinuxProcesses unless a test installs another; not owned), so it may be kept.
IProcesses& Processes();
void SetProcesses(IProcesses* processes);  // nullptr restores LinuxProcesses

}  // namespace qx::platform

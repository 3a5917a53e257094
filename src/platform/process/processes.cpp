/*
 * Lists, starts, waits for and ends processes by means of /proc, spawning, signals and pidfds.
 * Start enters each child in m_started; Wait, TerminateTree and Detach act only on ids in that
 * set, and an id leaves it when there is nothing more to wait for or a detached thread has taken
 * over the reaping. Terminate also takes other processes of the user. Where no pidfd can be had,
 * waiting goes by process id with short sleeps. Processes() forwards each call to the installed
 * service, which is LinuxProcesses or one set by SetProcesses.
 */
#include "platform/process/processes.h"

#include "base/installed_slot.h"
#include "platform/platform_log.h"
#include "platform/process/spawn_own_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

// In a build with AddressSanitizer (which carries LeakSanitizer), the leak check that a normal exit
// runs; weak, so that nothing is asked of a build without the sanitizer's runtime.
#if defined(__SANITIZE_ADDRESS__)
#define QX_LEAK_CHECKED_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QX_LEAK_CHECKED_EXIT 1
#endif
#endif
#ifdef QX_LEAK_CHECKED_EXIT
extern "C" void __lsan_do_leak_check() __attribute__((weak));
#endif

namespace qx::platform {
namespace {

std::string baseName(const std::string& p) {
    size_t k = p.rfind('/');
    return k == std::string::npos ? p : p.substr(k + 1);
}

std::string readLink(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof(buf) - 1);
    if (n <= 0) return {};
    std::string r(buf, static_cast<size_t>(n));
    // Linux adds this ending to the exe link once the file has been removed or replaced; without
    // it "/opt/x/sleep (deleted)" still gives the name "sleep".
    const std::string deleted = " (deleted)";
    if (r.size() > deleted.size() && r.compare(r.size() - deleted.size(), deleted.size(), deleted) == 0)
        r.erase(r.size() - deleted.size());
    return r;
}

// The owner of the /proc entry stands for the owner of the process; a process that has gone counts
// as not ours.
bool ownedByUs(int pid) {
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
    return st.st_uid == ::getuid();
}

// Parent id and state letter from /proc/<pid>/stat (the command name may hold blanks and parentheses).
bool readStat(int pid, int& ppid, char& state, std::string& comm) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    size_t open = line.find('(');
    // The last parenthesis ends the name, whatever the name holds. In "42 (a) b) S 7" open is 3
    // and close is 8, so comm is "a) b", the state at close + 2 is S, and the parent id read from
    // close + 4 is 7.
    size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) return false;
    comm = line.substr(open + 1, close - open - 1);
    state = line[close + 2];
    ppid = std::atoi(line.c_str() + close + 4);
    return true;
}

std::string readArgv0(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string first;
    // The words in cmdline are separated by zero bytes, so this reads the first word only; it
    // stays empty when the file cannot be read.
    std::getline(f, first, '\0');
    return first;
}

// The descriptor stays tied to one process even if its number is used again later. Callers take
// any negative result as the sign to work by process id.
int pidfdOpen(int pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool pidfdSignal(int fd, int sig) {
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

// Waits until the pidfd reports the end of its process; false on time-out.
bool pollEnded(int fd, uint32_t timeoutMs) {
    // The end time is fixed once, so a wait interrupted by signals does not grow longer. With a
    // time-out of 0 the state is still looked at once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // The cap keeps the milliseconds within poll's int.
        int ms = left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, ms);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Without pidfd: a process is gone when it cannot be signalled or has become a zombie.
bool gone(int pid) {
    // Signal 0 delivers nothing and only tests whether the id exists. A zombie still passes that
    // test, hence the look at its state.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    int ppid = 0;
    char state = 0;
    std::string comm;
    return !readStat(pid, ppid, state, comm) || state == 'Z' || state == 'X';
}

bool waitGone(int pid, uint32_t timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The process is looked at before the clock, so one that has already gone gives true even with
    // a time-out of 0.
    while (!gone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A process killed by SIGKILL, signal 9, gives 137, as a shell reports it.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::string NormalizeProcessName(const std::string& name) {
    // Trims blanks and control characters at both ends, so " Sleep.EXE " becomes "sleep". The
    // unsigned comparison keeps bytes above 127, as in UTF-8 names, from counting as blanks.
    size_t b = 0, e = name.size();
    while (b < e && static_cast<unsigned char>(name[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(name[e - 1]) <= ' ') --e;
    std::string r = name.substr(b, e - b);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // One ending is taken off, and a name that is nothing but ".exe" stays as it is.
    if (r.size() > 4 && r.compare(r.size() - 4, 4, ".exe") == 0) r.erase(r.size() - 4);
    return r;
}

std::vector<int> SelectChildProcesses(const std::vector<ProcessInfo>& table, int parentPid,
                                      const std::vector<std::string>& excludedNames) {
    std::set<std::string> excluded;
    for (const std::string& e : excludedNames) excluded.insert(NormalizeProcessName(e));
    std::vector<int> out;
    for (const ProcessInfo& p : table) {
        if (p.ppid != parentPid || p.pid == parentPid) continue;
        // Both names are tried because a script runs under its interpreter's executable, while a
        // renamed link shows only in the first command-line word.
        if (excluded.count(NormalizeProcessName(p.exeName)) ||
            excluded.count(NormalizeProcessName(p.argv0Name)))
            continue;
        out.push_back(p.pid);
    }
    return out;
}

int ExecSelf(const std::vector<std::string>& argv) {
    if (argv.empty()) return EINVAL;
    // execv wants an array closed by a null pointer. The pointers lead into argv's own strings,
    // which live until the call replaces the program or fails.
    std::vector<char*> ptrs;
    for (const auto& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
    ptrs.push_back(nullptr);
    ::execv("/proc/self/exe", ptrs.data());
    return errno;
}

std::vector<ProcessInfo> LinuxProcesses::ListOwn() {
    std::vector<ProcessInfo> out;
    DIR* d = ::opendir("/proc");
    if (!d) {
        log(lt_Error, "Processes", std::string("cannot list /proc: ") + std::strerror(errno));
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are a positive number throughout are processes; "self" or "meminfo"
        // stops the conversion early and is skipped.
        if (pid <= 0 || *end != '\0') continue;
        int ipid = static_cast<int>(pid);
        if (!ownedByUs(ipid)) continue;
        ProcessInfo info;
        info.pid = ipid;
        char state = 0;
        std::string comm;
        // A process may end between these reads; its row is then dropped, not reported half
        // filled.
        if (!readStat(ipid, info.ppid, state, comm) || state == 'Z' || state == 'X') continue;
        std::string exe = readLink("/proc/" + std::to_string(ipid) + "/exe");
        std::string argv0 = readArgv0(ipid);
        if (exe.empty() && argv0.empty()) continue;  // kernel thread
        // When the exe link cannot be read, the kernel's short command name stands in; Linux cuts
        // that to 15 characters.
        info.exeName = exe.empty() ? comm : baseName(exe);
        info.argv0Name = baseName(argv0);
        out.push_back(std::move(info));
    }
    ::closedir(d);
    // Readers get a fixed order whatever order /proc was read in.
    std::sort(out.begin(), out.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return out;
}

int LinuxProcesses::CurrentPid() { return static_cast<int>(::getpid()); }

std::string LinuxProcesses::CurrentExePath() { return readLink("/proc/self/exe"); }

std::string LinuxProcesses::CurrentExeName() { return baseName(CurrentExePath()); }

bool LinuxProcesses::isStarted(int pid) {
    // The mutex guards the set alone and is not held during a wait, so a long Wait in one thread
    // does not hold up Start in another.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started.count(pid) != 0;
}

void LinuxProcesses::forget(int pid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started.erase(pid);
}

std::optional<int> LinuxProcesses::Start(const std::vector<std::string>& argv, const std::string& workDir,
                                         std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "no program given";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The folder is changed in the child only; this program's own working folder, shared by all
    // its threads, stays as it was.
    if (!workDir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // Own process group so that the child and its children can be ended together.
    pid_t pid = 0;
    int rc = SpawnInOwnGroup(argv, &actions, pid);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // The spawn hands its error number back as rc, so the text comes from rc and not from
        // errno.
        if (error) *error = std::strerror(rc);
        log(lt_Warn, "Processes", "cannot start " + argv[0] + ": " + std::strerror(rc));
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started.insert(static_cast<int>(pid));
    return static_cast<int>(pid);
}

WaitResult LinuxProcesses::Wait(int pid, uint32_t timeoutMs) {
    // An id that was not started here, or was already reaped or detached, fails at once without
    // any waiting.
    if (!isStarted(pid)) return {WaitStatus::Failed, 0};
    int fd = pidfdOpen(pid);
    if (fd >= 0) {
        // The poll only watches for the end and does not reap, so after a time-out the child stays
        // in m_started and can be waited for again.
        bool ended = pollEnded(fd, timeoutMs);
        ::close(fd);
        if (!ended) return {WaitStatus::TimedOut, 0};
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            // Without a pidfd, waitpid itself is asked every 5 ms; WNOHANG makes it return at once
            // while the child still runs.
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                forget(pid);
                return {WaitStatus::Exited, exitCodeOf(status)};
            }
            // An error other than an interruption means there is no such child to reap, so the id
            // is dropped to keep later calls from acting on it.
            if (r < 0 && errno != EINTR) {
                forget(pid);
                return {WaitStatus::Failed, 0};
            }
            if (std::chrono::steady_clock::now() >= deadline) return {WaitStatus::TimedOut, 0};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The pidfd has already reported the end, so this waitpid collects the exit status without a
    // real wait.
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    forget(pid);
    if (r != pid) return {WaitStatus::Failed, 0};
    return {WaitStatus::Exited, exitCodeOf(status)};
}

bool LinuxProcesses::TerminateTree(int pid) {
    if (!isStarted(pid)) return false;
    // Children are collected before anything is signalled: once their parent has gone they are
    // adopted elsewhere and can no longer be told apart.
    std::vector<ProcessInfo> own = ListOwn();
    // Walks down from pid through the parent ids: if 50 started 51 and 51 started 52, tree becomes
    // 51, 52. The root is not in the list, as the group signal and Wait deal with it.
    std::vector<int> tree;
    std::vector<int> todo{pid};
    while (!todo.empty()) {
        int p = todo.back();
        todo.pop_back();
        for (const ProcessInfo& i : own)
            if (i.ppid == p && i.pid != CurrentPid()) {
                tree.push_back(i.pid);
                todo.push_back(i.pid);
            }
    }
    ::kill(-pid, SIGTERM);
    // A descendant that moved to another process group is missed by the group signal, so each one
    // is also signalled by its id.
    for (int c : tree) ::kill(c, SIGTERM);
    WaitResult w = Wait(pid, graceMs);
    ::kill(-pid, SIGKILL);
    // Descendants can outlive the root, so they are forced even when it ended in time. The owner
    // is read again to leave out ids that have gone or now belong to another user.
    for (int c : tree)
        if (ownedByUs(c)) ::kill(c, SIGKILL);
    // Only a time-out is followed by a second wait. After Exited the id is no longer in m_started,
    // and another Wait would turn the success into Failed.
    if (w.status == WaitStatus::TimedOut) w = Wait(pid, 5000);
    if (w.status != WaitStatus::Exited) {
        log(lt_Error, "Processes", "process " + std::to_string(pid) + " did not end");
        return false;
    }
    return true;
}

void LinuxProcesses::Detach(int pid) {
    if (!isStarted(pid)) return;
    // The id is forgotten before the thread starts, so Wait and TerminateTree refuse it from here
    // on and the thread alone reaps it. The thread holds a copy of pid because it outlives this
    // call.
    forget(pid);
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

bool LinuxProcesses::Terminate(int pid) {
    // Zero and negative ids are refused since kill would take them as process groups.
    if (pid <= 0 || pid == CurrentPid()) return false;
    int fd = pidfdOpen(pid);
    // Ownership is checked once the pidfd pins the process, so a reused id cannot slip in.
    if (!ownedByUs(pid)) {
        if (fd >= 0) ::close(fd);
        log(lt_Warn, "Processes", "process " + std::to_string(pid) + " is not ours; left alone");
        return false;
    }
    bool ended = false;
    if (fd >= 0) {
        // False when the signal cannot be delivered for a reason other than the process being gone.
        auto send = [&](int sig) {
            // ESRCH counts as delivered: the process has already ended, and the poll that follows
            // reports it.
            if (pidfdSignal(fd, sig) || errno == ESRCH) return true;
            // Plain kill serves where a pidfd can be opened but signals cannot be sent through it.
            if (errno == ENOSYS && (::kill(pid, sig) == 0 || errno == ESRCH)) return true;
            log(lt_Warn, "Processes",
                "cannot end process " + std::to_string(pid) + ": " + std::strerror(errno));
            return false;
        };
        if (send(SIGTERM)) {
            ended = pollEnded(fd, graceMs);
            // Force is used only after the grace time has run out, and the process then gets up to
            // 5 seconds to disappear.
            if (!ended && send(SIGKILL)) ended = pollEnded(fd, 5000);
        }
        ::close(fd);
    } else {
        if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
            log(lt_Warn, "Processes",
                "cannot end process " + std::to_string(pid) + ": " + std::strerror(errno));
            return false;
        }
        ended = waitGone(pid, graceMs);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ended = waitGone(pid, 5000);
        }
    }
    // A child of ours remains a zombie until it is reaped, so its status is collected and its id
    // dropped. For other processes that is their own parent's task.
    if (ended && isStarted(pid)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        forget(pid);
    }
    if (!ended) log(lt_Warn, "Processes", "process " + std::to_string(pid) + " did not end");
    return ended;
}

void LinuxProcesses::ExitCurrent(int exitCode) {
    // _exit writes out no C streams and runs no static destructors or atexit handlers, so buffered
    // output is flushed here first.
    std::fflush(nullptr);
#ifdef QX_LEAK_CHECKED_EXIT
    // _exit skips the check a normal exit runs; here, what the program still holds is reachable
    // from its stacks and globals, so only what it lost is reported. As at a normal exit, a leak
    // ends the program with the sanitizer's exit code instead of exitCode.
    if (__lsan_do_leak_check) __lsan_do_leak_check();
#endif
    ::_exit(exitCode);
}

std::string FakeProcesses::CurrentExeName() { return baseName(currentExePath); }

std::optional<int> FakeProcesses::Start(const std::vector<std::string>& argv, const std::string& workDir,
                                        std::string* error) {
    // Arguments are joined by blanks, with the folder after a bar: "a" and "b" in "/w" are
    // recorded as "Start(a b|/w)". A refused start is recorded too, but uses up no pid.
    std::string c = "Start(";
    for (size_t i = 0; i < argv.size(); ++i) c += (i ? " " : "") + argv[i];
    calls.push_back(c + "|" + workDir + ")");
    if (startFails || argv.empty()) {
        if (error) *error = "start refused";
        return std::nullopt;
    }
    int pid = nextPid++;
    // The new row has currentPid as its parent, so SelectChildProcesses finds it like a real
    // child.
    processes.push_back({pid, currentPid, baseName(argv[0]), baseName(argv[0])});
    return pid;
}

WaitResult FakeProcesses::Wait(int pid, uint32_t timeoutMs) {
    calls.push_back("Wait(" + std::to_string(pid) + "," + std::to_string(timeoutMs) + ")");
    // Nothing is waited for; the preset waitResult is the answer, and the row stays in the table
    // unless that answer is Exited.
    if (waitResult.status == WaitStatus::Exited)
        std::erase_if(processes, [pid](const ProcessInfo& p) { return p.pid == pid; });
    return waitResult;
}

bool FakeProcesses::TerminateTree(int pid) {
    calls.push_back("TerminateTree(" + std::to_string(pid) + ")");
    // Removes the process and its direct children; rows further down the tree stay.
    std::erase_if(processes, [pid](const ProcessInfo& p) { return p.pid == pid || p.ppid == pid; });
    return true;
}

void FakeProcesses::Detach(int pid) { calls.push_back("Detach(" + std::to_string(pid) + ")"); }

bool FakeProcesses::Terminate(int pid) {
    calls.push_back("Terminate(" + std::to_string(pid) + ")");
    if (unkillable.count(pid)) return false;
    // True only when the table held such a row, so ending an unknown id gives false.
    return std::erase_if(processes, [pid](const ProcessInfo& p) { return p.pid == pid; }) > 0;
}

void FakeProcesses::ExitCurrent(int exitCode) {
    // Unlike the real service this returns, so code after the call still runs in a test.
    calls.push_back("ExitCurrent(" + std::to_string(exitCode) + ")");
}

namespace {
// Never destroyed, like the forwarding object below: static objects still reach the processes
// while the statics are torn down.
LinuxProcesses& linuxProcesses() {
    static LinuxProcesses* p = new LinuxProcesses;
    return *p;
}

using Installed = InstalledSlot<IProcesses, linuxProcesses>;

// One object for the whole run that passes each call to the installed service, so a holder that
// outlives a test's fake never reaches a freed one.
class ProcessProcesses final : public IProcesses {
public:
    // The installed service is looked up again at each call, so SetProcesses also takes effect for
    // holders of an earlier reference.
    std::vector<ProcessInfo> ListOwn() override { return Installed::Now().ListOwn(); }
    int CurrentPid() override { return Installed::Now().CurrentPid(); }
    std::string CurrentExePath() override { return Installed::Now().CurrentExePath(); }
    std::string CurrentExeName() override { return Installed::Now().CurrentExeName(); }
    std::optional<int> Start(const std::vector<std::string>& argv, const std::string& workDir,
                             std::string* error) override {
        return Installed::Now().Start(argv, workDir, error);
    }
    WaitResult Wait(int pid, uint32_t timeoutMs) override { return Installed::Now().Wait(pid, timeoutMs); }
    bool TerminateTree(int pid) override { return Installed::Now().TerminateTree(pid); }
    void Detach(int pid) override { Installed::Now().Detach(pid); }
    bool Terminate(int pid) override { return Installed::Now().Terminate(pid); }
    void ExitCurrent(int exitCode) override { Installed::Now().ExitCurrent(exitCode); }
};
}  // namespace

IProcesses& Processes() {
    // The language makes this static once even when several threads make the first call together.
    static ProcessProcesses* p = new ProcessProcesses;
    return *p;
}

void SetProcesses(IProcesses* processes) { Installed::Install(processes); }

}  // namespace qx::platform

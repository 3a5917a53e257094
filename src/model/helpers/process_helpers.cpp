/*
 * Finds and ends processes by executable name and runs a program with a time limit. Names pass
 * through NormalizeProcessName before they are compared, and a search starts from a fresh ListOwn
 * result, so no process list is kept between calls. The one shared state is the exclusion list
 * behind its mutex, which KillProcess reads when it is asked to end this program itself.
 */
#include "model/helpers/process_helpers.h"

#include "platform/platform_log.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace qx {
namespace {

std::mutex g_exclusionsMutex;
std::vector<std::string> g_exclusions;

// wanted must already be normalised and not empty; both callers see to that. The argv[0] name
// gives a second chance when the executable name differs.
bool matches(const platform::ProcessInfo& p, const std::string& wanted) {
    return platform::NormalizeProcessName(p.exeName) == wanted ||
           platform::NormalizeProcessName(p.argv0Name) == wanted;
}

// Enough for processes that restart each other a few times; a process that refuses to end is
// not tried again.
constexpr int kKillRounds = 10;

}  // namespace

bool MyGetProcessID(platform::IProcesses& procs, const std::string& strProcessName, unsigned& pID) {
    pID = 0;
    std::string wanted = platform::NormalizeProcessName(strProcessName);
    // An empty name would match a process whose own name normalises to nothing.
    if (wanted.empty()) return false;
    for (const platform::ProcessInfo& p : procs.ListOwn())
        if (matches(p, wanted)) {
            pID = static_cast<unsigned>(p.pid);
            return true;
        }
    return false;
}

bool ProcessIsExits(platform::IProcesses& procs, const std::string& strProcessName) {
    unsigned pid = 0;
    return MyGetProcessID(procs, strProcessName, pid);
}

void SetChildProcessExclusions(std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(g_exclusionsMutex);
    g_exclusions = std::move(names);
}

std::vector<std::string> ChildProcessExclusions() {
    std::lock_guard<std::mutex> lock(g_exclusionsMutex);
    // Returns a copy, so the caller can walk the names after the lock is released.
    return g_exclusions;
}

bool QX_KillAllChildProcess(platform::IProcesses& procs, const std::vector<std::string>& exclusions) {
    // A child that cannot be ended makes the result false but does not stop the loop.
    bool ok = true;
    for (int pid : platform::SelectChildProcesses(procs.ListOwn(), procs.CurrentPid(), exclusions))
        if (!procs.Terminate(pid)) ok = false;
    return ok;
}

bool KillProcess(platform::IProcesses& procs, platform::ILockDown& lockDown, const std::string& strExeName) {
    std::string wanted = platform::NormalizeProcessName(strExeName);
    if (wanted.empty()) return false;
    bool self = wanted == platform::NormalizeProcessName(procs.CurrentExeName());
    // Must come before the kill loop and ExitCurrent, since nothing can be relied on to run after
    // the exit.
    if (self) {
        QX_KillAllChildProcess(procs, ChildProcessExclusions());
        lockDown.ShowTaskBar(true);
    }
    int selfPid = procs.CurrentPid();
    std::set<int> refused;
    for (int round = 0; round < kKillRounds; ++round) {
        std::vector<int> found;
        // A restarted process has a new pid, so refused does not hold it and the next round tries
        // it. With three matches of which one refuses, round one tries three and round two, if
        // nothing restarted, finds none and stops.
        for (const platform::ProcessInfo& p : procs.ListOwn())
            if (p.pid != selfPid && !refused.count(p.pid) && matches(p, wanted)) found.push_back(p.pid);
        if (found.empty()) break;
        for (int pid : found)
            if (!procs.Terminate(pid)) refused.insert(pid);
    }
    // A fresh list decides: a process that refused but has since gone counts as ended.
    bool ok = true;
    for (const platform::ProcessInfo& p : procs.ListOwn())
        if (p.pid != selfPid && matches(p, wanted)) ok = false;
    if (!ok) platform::log(lt_Warn, "KillProcess", "some processes named " + strExeName + " did not end");
    if (self) procs.ExitCurrent(0);
    return ok;
}

int WinExecAndWait32(platform::IProcesses& procs, const std::vector<std::string>& argv, int visibility,
                     uint32_t timeoutMs, const std::string& workDir) {
    (void)visibility;
    auto pid = procs.Start(argv, workDir);
    if (!pid) return -1;
    platform::WaitResult w = procs.Wait(*pid, timeoutMs);
    switch (w.status) {
    case platform::WaitStatus::Exited: return w.exitCode;
    case platform::WaitStatus::TimedOut: procs.TerminateTree(*pid); return -2;
    // A failed wait shares the -1 of a failed start.
    case platform::WaitStatus::Failed: break;
    }
    return -1;
}

}  // namespace qx

#pragma once
// Finding, running and ending processes by name. Only the current user's processes are ever
// seen or touched.
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

namespace platform {
class ILockDown;
class IProcesses;
}  // namespace platform

// Finds a running process of ours by executable name (case and a final ".exe" ignored).
bool MyGetProcessID(platform::IProcesses& procs, const std::string& strProcessName, unsigned& pID);
bool ProcessIsExits(platform::IProcesses& procs, const std::string& strProcessName);

// Names that QX_KillAllChildProcess leaves running (the data module sets them).
void SetChildProcessExclusions(std::vector<std::string> names);
std::vector<std::string> ChildProcessExclusions();
// Ends every direct child of this program whose executable name is not excluded; True when each
// ended or there was none.
bool QX_KillAllChildProcess(platform::IProcesses& procs, const std::vector<std::string>& exclusions);

// Ends every process of ours with that executable name. For the program's own name it first ends
// our children and shows the task bar, and finally ends this program. Rounds are bounded: a
// process that will not end is given up. True when every such process ended.
bool KillProcess(platform::IProcesses& procs, platform::ILockDown& lockDown, const std::string& strExeName);

// Runs a program (argument vector, no shell) and waits for it: its exit code, -1 when it cannot
// be started, -2 when it ran longer than timeoutMs (it is then ended with its children).
// visibility (a window state) is accepted for callers that pass one; nothing here uses it.
int WinExecAndWait32(platform::IProcesses& procs, const std::vector<std::string>& argv, int visibility,
                     uint32_t timeoutMs = 10000, const std::string& workDir = {});

}  // namespace qx

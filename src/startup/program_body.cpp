/*
 * Runs the client's start in a fixed order: the instance lock, the check for the two sibling
 * tools, the set-up hooks, then doWork if the parameters pass. The refusals come first, so a
 * refused copy has run no hook except showMessage.
 */
#include "startup/program_body.h"

#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "startup/epaper.h"

namespace qx {

bool QX_SiblingRuns(platform::IProcesses& processes, const std::string& exeName) {
    const std::string wanted = platform::NormalizeProcessName(exeName);
    const int self = processes.CurrentPid();
    for (const auto& p : processes.ListOwn()) {
        if (p.pid == self) continue;
        // Either name is enough, the executable's or the one it was started under; both are
        // normalised like the wanted name.
        if (platform::NormalizeProcessName(p.exeName) == wanted ||
            platform::NormalizeProcessName(p.argv0Name) == wanted)
            return true;
    }
    return false;
}

int QX_ProgramBody(const std::vector<std::string>& params, const TProgramBodyDeps& deps) {
    auto show = [&](const std::string& text) {
        if (deps.showMessage) deps.showMessage(text, "警告", TMsgIcon::Warning);
    };
    switch (deps.lock->Acquire(kInstanceLockName)) {
    // A lock that fails ends the start without a message, unlike one already held.
    case platform::InstanceLockResult::Failed: return 0;
    case platform::InstanceLockResult::AlreadyHeld: show("已有一个考生作答程序在运行！"); return 0;
    case platform::InstanceLockResult::Acquired: break;
    }
    if (QX_SiblingRuns(*deps.processes, kCollectionToolName)) {
        show("单机交卷工具正在运行！请先关闭再打开考生端！");
        return 0;
    }
    if (QX_SiblingRuns(*deps.processes, kScoringToolName)) {
        show("评分工具正在运行！请先关闭再打开考生端！");
        return 0;
    }
    if (deps.initApplication) deps.initApplication();
    if (deps.checkAutoTest) deps.checkAutoTest();
    if (deps.setSessionSwitches) deps.setSessionSwitches();
    // Off only for an empty command line with examRoomWithoutParams set. It must precede
    // checkparam, which runs on the same object.
    deps.epaper->bEpaperMode = !(deps.examRoomWithoutParams && params.empty());
    if (deps.epaper->checkparam(params) && deps.doWork) deps.doWork();
    return 0;  // the lock stays held until the process ends
}

}  // namespace qx

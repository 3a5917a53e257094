#include "model/locator/quit_sequence.h"

#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "model/helpers/file_helpers.h"
#include "model/helpers/process_helpers.h"
#include "model/services/answer_flush.h"
#include "model/services/session_state.h"
#include "platform/platform_log.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace qx {
namespace {

std::mutex g_exitMutex;
TQuitExitHook g_exitHook;

// True when path lies strictly below our temporary folder once links and ".." are resolved, so
// that a wrong or forged folder name can never make the quit sequence delete anything else.
bool insideOwnTempFolder(platform::ITempFiles& tempFiles, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::path(tempFiles.TempRoot()), ec);
    if (ec || root.empty()) return false;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return false;
    fs::path rel = p.lexically_relative(root);
    if (rel.empty() || rel == ".") return false;
    return *rel.begin() != "..";
}

void deleteTempTree(platform::ITempFiles& tempFiles, platform::IFileSystem& fileSystem,
                    const std::string& dir, const char* what) {
    if (!insideOwnTempFolder(tempFiles, dir)) {
        platform::log(lt_Debug, "QX_DoQuitStuExam",
                      std::string(what) + " left alone, not in the temporary folder: " + dir);
        return;
    }
    Deltree(fileSystem, dir, true, false);
}

void exitProgram(platform::IProcesses& processes, int code) {
    TQuitExitHook hook;
    {
        std::lock_guard<std::mutex> guard(g_exitMutex);
        hook = g_exitHook;
    }
    if (hook) hook(code);
    else processes.ExitCurrent(code);
}

}  // namespace

void SetQuitExitHook(TQuitExitHook hook) {
    std::lock_guard<std::mutex> guard(g_exitMutex);
    g_exitHook = std::move(hook);
}

void QX_DoQuitStuExam(const TQuitParts& parts) {
    TSessionState& s = Required(parts.session, "the quit sequence's session state");
    platform::IProcesses& processes = Required(parts.processes, "the quit sequence's processes");
    platform::ITempFiles& tempFiles = Required(parts.tempFiles, "the quit sequence's temporary files");
    platform::ILockDown& lock = Required(parts.lockDown, "the quit sequence's lock-down");
    platform::IFileSystem& fileSystem = Required(parts.fileSystem, "the quit sequence's file system");
    // Answers the examinee was told are saved reach the disk before anything is torn down.
    if (!QX_FlushAnswerWrites())
        platform::log(lt_Error, "QX_DoQuitStuExam", "答案保存失败（退出前写入未全部完成）");
    if (parts.closeAudio) parts.closeAudio();
    if (parts.way.FromExamPack()) {
        const std::string dir = Trim(s.FSysTempPath2);
        if (dir.size() > 3) deleteTempTree(tempFiles, fileSystem, dir, "exam-pack folder");
    }
    lock.EnableStartButton(true);
    ShowTrayWnd(lock, true);
    QX_Set_CtrlAltDel(lock, false);
    QX_Start_Torvell(parts.appPath, s.qx_app_handle, processes);
    QX_BeforeQuitStuExam(s);

    // An orderly end that touches only what is ours: our own child programs (the guard and the
    // collection tool stay), the rest of the lock-down, our temporary files.
    QX_KillAllChildProcess(processes, ChildProcessExclusions());
    lock.StopUsbLock();
    lock.SetIpLock(false, "");
    lock.ConfinePointer(std::nullopt);
    lock.HideDrives(false, 'C');  // the drive is not looked at when showing all
    const std::string tkDir = Trim(s.G_TkTmpDir);
    if (!tkDir.empty()) deleteTempTree(tempFiles, fileSystem, tkDir, "question-bank folder");
    s.ShutDown();
    exitProgram(processes, 0);
}

void QX_BeforeQuitStuExam(TSessionState& s) {
    // Releasing memory on the way out: nothing here throws.
    std::vector<TMemoryStreamPtr>& streams = s.qx_lstKYMS;
    for (TMemoryStreamPtr& stream : streams) stream.reset();
    streams.clear();
}

bool QX_Set_CtrlAltDel(platform::ILockDown& lock, bool bSuspend) {
    const char* source = "QX_Set_CtrlAltDel";
    if (bSuspend) {
        bool ok = lock.SuspendLogon(true) == platform::LockResult::Ok;
        platform::log(lt_Debug, source, ok ? "禁用CTRL+ALT+DEL OK" : "禁用CTRL+ALT+DEL FAIL");
        return ok;
    }
    bool ok = false;
    for (int i = 0; i < 3; ++i) ok = lock.SuspendLogon(false) == platform::LockResult::Ok;
    platform::log(lt_Debug, source,
                  ok ? std::string("解禁CTRL+ALT+DEL OK")
                     : "解禁CTRL+ALT+DEL FAIL " + std::to_string(lock.LastError()));
    return ok;
}

bool QX_Start_Torvell(const std::string& appPath, int64_t appHandle, platform::IProcesses& processes) {
    const char* source = "启动考生端守护进程 QXDEBUG: ";
    platform::log(lt_Debug, source, "in");
    try {
        if (ProcessIsExits(processes, std::string(kGuardProgramName) + ".exe")) return true;
        // By absolute path: never a program of that name found elsewhere.
        const std::string folder = AddDirSuffix(appPath);
        const std::string program = folder + kGuardProgramName;
        std::string error;
        auto pid = processes.Start({program, std::to_string(appHandle)}, folder, &error);
        if (!pid) throw std::runtime_error(error.empty() ? "cannot start " + program : error);
        processes.Detach(*pid);
        platform::log(lt_Debug, source, "out");
        return true;
    } catch (const std::exception& e) {
        platform::log(lt_Debug, "启动考生端守护进程出错 QXDEBUG: ", e.what());
        return false;
    }
}

void SetStartMenuEnable(platform::ILockDown& lock, bool AEnable) { lock.EnableStartButton(AEnable); }

void ShowTrayWnd(platform::ILockDown& lock, bool AShow) { lock.ShowTaskBar(AShow); }

}  // namespace qx

#pragma once
// The quit sequence through which the client ends itself, and the small desktop routines that the
// lock-down and the session use on their own.
#include "model/services/run_way.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qx {

class TSessionState;
namespace platform {
class IFileSystem;
class ILockDown;
class IProcesses;
class ITempFiles;
}  // namespace platform

// The guard program, started from the program folder and found running by this name.
inline constexpr const char* kGuardProgramName = "Torvell";

// What the quit sequence works on.
struct TQuitParts {
    TSessionState* session = nullptr;           // required: the run's folders, recordings and handle
    std::string appPath;                        // the program folder, where the guard program lies
    platform::IProcesses* processes = nullptr;  // required: starts the guard, ends the program
    platform::ITempFiles* tempFiles = nullptr;  // required: only folders inside it are deleted
    platform::ILockDown* lockDown = nullptr;    // required: the desktop given back
    platform::IFileSystem* fileSystem = nullptr;  // required: deletes the temporary folders
    // The way the run settled; a quit before it is settled (a refused command line) goes the exam
    // room's way, keeping every folder.
    TRunRules way;
    // Closes the audio streams, joining their threads, so that none runs on into the exit (a
    // stream whose device went away has ended its thread without it being joined); empty where
    // the program has no audio.
    std::function<void()> closeAudio;
};

// Waits for the answer writes still queued (QX_FlushAnswerWrites), closes the audio streams, gives the
// desktop back, makes sure the guard program runs, frees the interpretation recordings, ends our child
// programs, lifts what is left of the lock-down and ends the program through the exit hook. With the
// offline exam pack it first deletes the pack's folder, but only when that lies inside our temporary
// folder.
void QX_DoQuitStuExam(const TQuitParts& parts);
// Frees the interpretation recordings held in memory.
void QX_BeforeQuitStuExam(TSessionState& s);
// Blocks (True) or lifts (False) Ctrl+Alt+Del; lifting is tried three times, the last result counts.
bool QX_Set_CtrlAltDel(platform::ILockDown& lock, bool bSuspend);
// Starts the guard program from the program folder appPath when it is not running, with appHandle
// (the number by which it reaches the client) as its only argument. False when it cannot be started.
bool QX_Start_Torvell(const std::string& appPath, int64_t appHandle, platform::IProcesses& processes);
void SetStartMenuEnable(platform::ILockDown& lock, bool AEnable);
void ShowTrayWnd(platform::ILockDown& lock, bool AShow);
// How the quit sequence finally ends the program; by default the parts' ExitCurrent. The GUI
// layer may install an orderly application exit; tests install a recorder.
using TQuitExitHook = std::function<void(int exitCode)>;
void SetQuitExitHook(TQuitExitHook hook);

}  // namespace qx

#pragma once
// The client's program body: one copy per user, no start beside the sibling tools that must not
// run with it, then the command-line check and the hand-over to the start-up step controller.
#include "model/services/message_presenter.h"

#include <functional>
#include <string>
#include <vector>

namespace qx {
namespace platform {
class IProcesses;
class IInstanceLock;
}  // namespace platform

class TEPAPER;

inline constexpr const char* kInstanceLockName = "考生作答端";
inline constexpr const char* kCollectionToolName = "Quendra";  // stand-alone collection tool
inline constexpr const char* kScoringToolName = "Halvik";      // scoring tool

struct TProgramBodyDeps {
    platform::IProcesses* processes = nullptr;
    platform::IInstanceLock* lock = nullptr;
    TEPAPER* epaper = nullptr;
    // A box with a caption and an icon, shown modally.
    std::function<void(const std::string& text, const std::string& caption, TMsgIcon icon)> showMessage;
    // Application set-up once the refusals are past (title, task-bar button).
    std::function<void()> initApplication;
    std::function<void()> checkAutoTest;
    // Session switches of the e-paper run.
    std::function<void()> setSessionSwitches;
    // The start-up step controller; runs the whole run. Its result is not used.
    std::function<bool()> doWork;
    // A command line without parameters starts the exam-room path instead of refusing the call.
    bool examRoomWithoutParams = false;
};

// Runs the body; the process's exit code (0 in every case).
int QX_ProgramBody(const std::vector<std::string>& params, const TProgramBodyDeps& deps);

// Whether a process of the current user with that executable name runs (this process excluded).
bool QX_SiblingRuns(platform::IProcesses& processes, const std::string& exeName);

}  // namespace qx

#pragma once
// The ground a practice walk runs on: a private folder that takes everything the client writes
// for the user (the XDG folders), the program folder as the launcher writes it with a sample
// package of the build as the paper, the platform's recording fakes (an examinee whose desktop
// has pinyin and a German keyboard) and a clock whose waits can be skipped. Leaving the practice
// ends the client's run with the code kept in quitCode.
#include "fixtures/skip_clock.h"
#include "platform/input/hot_keys.h"
#include "platform/input/input_methods.h"
#include "platform/input/keyboard_state.h"
#include "platform/process/processes.h"
#include "platform/system/desktop.h"
#include "platform/system/lockdown.h"

#include <filesystem>
#include <string>

namespace qxtest {

class TPracticeWalkEnv {
public:
    // package: a file of the build's share/sample ("practice.zip"). A failure is a test failure.
    void SetUpEnv(const std::string& package);
    void TearDownEnv();
    // Runs the practice client on the paper as the launcher starts it, with a Qt message
    // presenter and no desktop input methods; its exit code.
    int RunPractice(const std::string& project);

    std::filesystem::path dir, program, paper;
    qx::platform::FakeProcesses processes;
    qx::platform::FakeLockDown lockDown;
    qx::platform::FakeHotKeys hotKeys;
    qx::platform::FakeInputMethods ims;
    qx::platform::FakeKeyboardState keyboard;
    qx::platform::FakeKeepAwake keepAwake;
    qx::TSkipClock clock;
    int quitCode = -1;
};

}  // namespace qxtest

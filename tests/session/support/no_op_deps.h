#pragma once
// Unit tests of the session controller bind only the operations they look at; these fill the
// rest with operations that do nothing (false, 0, nothing), so that a test states what it leaves
// out. The client itself binds every operation (see the seam tests of the exam window).
#include "appcore/wait_until.h"
#include "base/clock.h"
#include "common/process_session.h"
#include "files/crypto/encrypt_factory.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "session/ctrl/main_ctrl_deps.h"

namespace qxtest {

// The operations the application binds: desktop, processes, windows, keys, start-up, exam pack.
inline void FillApplicationNoOps(qx::TMainCtrlDeps& d) {
    using Lines = std::vector<std::string>;
    // The run's services the controller clears earlier answers and enciphers the paper file with.
    if (!d.fileSystem) d.fileSystem = &qx::platform::FileSystem();
    if (!d.tempFiles) d.tempFiles = &qx::platform::TempFiles();
    if (!d.liftDesktopRestrictions) d.liftDesktopRestrictions = [] {};
    if (!d.endExamRoomClient) d.endExamRoomClient = [] {};
    if (!d.quitStuExam) d.quitStuExam = [] {};
    if (!d.endOwnProcess) d.endOwnProcess = [] {};
    if (!d.selectPaper) d.selectPaper = [] {};
    if (!d.showStuInfo) d.showStuInfo = [] {};
    if (!d.keyState) d.keyState = [](int) { return int16_t(0); };
    if (!d.shiftDown) d.shiftDown = [] { return false; };
    if (!d.callQuitStuExam) d.callQuitStuExam = [](const std::string&) {};
    if (!d.callAloneHand) d.callAloneHand = [](const std::string&, const std::string&) {};
    if (!d.openCalculator) d.openCalculator = [](const Lines&, std::function<void(const Lines&)>) {};
    if (!d.closeCalculator) d.closeCalculator = [] {};
    if (!d.showOpeHint) d.showOpeHint = [](const std::string&) {};
    if (!d.startOpeApp) d.startOpeApp = [](qx::TQuestion*) {};
    if (!d.checkQuest) d.checkQuest = [] {};
    if (!d.notifyWaitWindow) d.notifyWaitWindow = [](int) {};
    if (!d.postAddTime) d.postAddTime = [](int) {};
    if (!d.doWork2)
        d.doWork2 = [](bool, std::function<void(bool, const std::string&)> done) {
            done(false, "no next subject in this test");
        };
    if (!d.examPackStartAnswerLog) d.examPackStartAnswerLog = [](const std::string&, qx::TDateTime) {};
    if (!d.examPackRollback) d.examPackRollback = [] {};
}

// Every operation: the application's as above, and those the exam session binds (state reports
// and saves fail, the clocks do not run); waits serve the application's events on the
// controller's clock.
inline void FillNoOps(qx::TMainCtrlDeps& d) {
    // The services a test leaves out: the process-wide ones.
    if (!d.clock) d.clock = &qx::Clock();
    if (!d.session) d.session = &qx::test::Session();
    if (!d.presenter) d.presenter = &qx::MessagePresenter();
    if (!d.encrypt) d.encrypt = std::make_shared<qx::TEncryptFactory>();
    if (!d.tempFiles) d.tempFiles = &qx::platform::TempFiles();
    qx::IClock& clock = *d.clock;
    FillApplicationNoOps(d);
    if (!d.random) d.random = qx::ClockSeededRandom();
    if (!d.sendStuState) d.sendStuState = [] { return false; };
    if (!d.sendStuState2) d.sendStuState2 = [](const std::string&, int) { return false; };
    if (!d.saveAns) d.saveAns = [] {};
    if (!d.firstSave)
        d.firstSave = [](int& err) {
            err = -1;
            return false;
        };
    if (!d.wait) d.wait = [&clock](int ms) { qx::waitUntil([] { return false; }, ms, clock); };
    if (!d.startExamClock) d.startExamClock = [] {};
    if (!d.startStateTimer) d.startStateTimer = [] {};
    if (!d.examClockRunning) d.examClockRunning = [] { return false; };
}

}  // namespace qxtest

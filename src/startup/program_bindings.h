#pragma once
// How the program binds the start-up hooks that reach the data module, the exam-room link, the
// step controller's backdrop, the file server and the desktop. The program's wiring calls in
// here; each routine fills only hooks that are still empty, so what a caller or a test set stays.
#include <functional>
#include <optional>
#include <string>

#include "session/mock/preview_and_test.h"

class QWidget;

namespace qx {

struct TStepEnv;
struct TWaitExamEnv;
struct TConfirmEnv;
struct TLoginEnv;
struct TSplashEnv;
struct TdmMainDeps;
struct TExamWindowEnv;
class TdmMain;

// Gives the desktop back (task bar shown, Ctrl+Alt+Del allowed) and ends our exam-room client.
void QX_RestoreDesktopAndEndRoomClient();

// The step controller: the guard daemon stopped before the data module exists (its start.log
// beside the program), the handle the guard daemon is started with, the hourglass, the hand-in
// window's "initialised" mark and the log.
void QX_BindProgramStepHooks(TStepEnv& env);

// The waiting controller and window: the time check while waiting, the backdrop's hiding, and
// the step controller's subject list following a move of the offline pack.
void QX_BindProgramWaitExamHooks(TWaitExamEnv& env);
// What a waiting run needs of the data module and of the login, read when the run starts (the
// process-wide environment is made before either exists): the reply store, the device id, the
// client version and the computer name of the start request, the protocol client.
void QX_BindWaitExamRun(TWaitExamEnv& env);

// The confirmation window: the time check with the room server after the login and the sound
// tests over the program's interpretation facade.
void QX_BindProgramConfirmHooks(TConfirmEnv& env);

// The data module: the program's log and the main exam window that the invigilator's pushed
// commands (collection, added time, part unlocking) are posted to, with its part list.
void QX_BindProgramDataModuleDeps(TdmMainDeps& deps);

// The login controller once the data module exists: the device id stored beside the program, the
// wrong client version's end, the log.
void QX_BindProgramLoginHooks(TLoginEnv& env, TdmMain& dm);

// The splash: the file server's client, the archiver, the log, the session code and the offline
// pack's folder.
void QX_BindProgramSplashHooks(TSplashEnv& env);

// The hand-in window's next subject: the step controller's next-subject steps; false with its
// last error text.
bool QX_ProgramDoWork2(bool epaperSteps, std::string& error);

// The exam window: the start is always synchronised with the room server (the waiting window's
// start request was the exam's), the computer name and client version of its requests, and the
// hand-in window's next subject.
void QX_BindProgramExamWindowEnv(TExamWindowEnv& env);

// The main window's "选择试卷": the paper choice once more; a paper chosen (the one on display only
// after "是否重新预览当前试卷？") ends the run, and the program starts again on it with
// QX_ProgramRestart()'s arguments. The parts are the windows unless a test gives its own.
struct TPaperSwitchParts {
    // The choice with the current paper selected; the chosen id, nothing when closed.
    std::function<std::optional<std::string>(const std::string& current)> choose;
    std::function<bool(const std::string& text, const std::string& caption)> askYesNo;
    std::function<void()> terminate;  // ends the application's loop
};
bool QX_ProgramSelectPaper(const TPaperSwitchParts& parts = {});
// The restart the program carries out once its loop has ended (qx_bRestart false: none). Its
// arguments are the command line's with the first made "CallByExamStudent=<paper id>".
TRestartState& QX_ProgramRestart();

// The sound-test screen of the confirmation window over the program's interpretation facade;
// nullptr when the program has none (the window then goes on to the confirmation panel).
QWidget* QX_MakeProgramSoundTest(QWidget* parent, bool listening);

}  // namespace qx

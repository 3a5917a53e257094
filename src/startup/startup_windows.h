#pragma once
// The start-up windows as the program makes them: the window kinds this library registers, how a
// window of each kind is filled from the run before it is shown, and the step controller's
// environment with the program's own data module, backdrop and message loop.
#include "startup/steps/step_ctrl.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace qx {

class TWindowFactory;
class TdmMain;

// Registers "stunocollect", "login" and "loginconfirm". The waiting window ("waitexam") is
// registered by its own library.
void QX_RegisterStartupWindows(TWindowFactory& factory);
// Fills a window of that kind from the run (the seat screen's machine number and project).
void QX_SetupStartupWindow(const QString& kind, QWidget& window);

// The automatic test mode when the first parameter is "#test#" (the module lives with the
// application).
void QX_CheckAutoTest(const std::vector<std::string>& params);

// Everything the program's step controller needs: the factory (kinds registered by the caller),
// the program's data module (kept until the end of the run), the backdrop, the message loop.
TStepEnv QX_ProgramStepEnv(TWindowFactory& factory);

// The program's data module, made by QX_ProgramStepEnv's createDataModule; nullptr before.
TdmMain* QX_ProgramDataModule();
// Frees it at the end of the run, while the application and the platform services it gives back
// (keyboard, locks) are still there.
void QX_ReleaseProgramDataModule();

class TExamPackLogin;
// The offline-pack login of this run; nullptr unless the run takes its examinees from offline
// exam packs (EPAPER.bEpaperMode3).
TExamPackLogin* QX_ProgramExamPackLogin();

// What the session asks of the start-up layer: the message window and the exam-rules viewer here;
// the next subject, the paper choice and the stand-alone dialogs answer "not done" and log it until
// the exam-room start-up brings them.
class IStartupSteps;
IStartupSteps& QX_StartupSteps();

// Makes the input methods of the desktop's framework available to the input-method test.
void QX_InstallDesktopInputMethods();

}  // namespace qx

#pragma once
// The practice client's whole run as the program makes it: the program body's checks, the
// services of the locator, every window kind of the start-up (seat screen, login, confirmation,
// waiting window, paper and module choice) and of the exam (main exam window, hand-in windows),
// the paper views, the hooks between them, and the start-up step controller that runs them and
// then the application's message loop. The program and the end-to-end walk both run this; the
// caller owns the QApplication and says which platform services to use.
#include <string>
#include <vector>

namespace qx {

class IMessagePresenter;
class TFontWarmUp;
class TWindowFactory;
struct TExamWindowEnv;
namespace platform {
class IInstanceLock;
class IKeepAwake;
}  // namespace platform

struct TPracticeClientDeps {
    platform::IInstanceLock* lock = nullptr;  // required: one client per user
    IMessagePresenter* presenter = nullptr;   // required: the message boxes of the run
    // The desktop's input methods for the input-method test (false: those already installed
    // through the platform layer, as the walk's fake list).
    bool desktopInputMethods = true;
    // Pause of the hand-in view after each state change, in ms.
    int handInStateDelayMs = 3000;
    // An empty command line runs the exam-room path (the program folder is set up for a room).
    bool examRoom = false;
    // Keeps the screen awake during the exam; none: the desktop's screen-saver service.
    platform::IKeepAwake* keepAwake = nullptr;
    // The font work beside the GUI thread, started by the caller before the application object
    // (QX_StartFontWarmUpEarly); none: the run starts its own.
    TFontWarmUp* fontWarmUp = nullptr;
};

// Sets the process locale from the environment, as the application object will, and starts the
// font work beside the GUI thread (fontconfig's set-up first): the application object's own set-up
// then overlaps it. Call first thing in main, before any other thread or the application object.
void QX_StartFontWarmUpEarly(TFontWarmUp& fonts);

// The exam window's services and operations as this program binds them for every way it runs
// (practice, exam room, offline pack): the locator's services, the data module of the run, the
// desktop and the processes, the keyboard, the audio facade. The composition root of the exam.
TExamWindowEnv QX_ExamWindowEnv(TWindowFactory& windows, int handInStateDelayMs,
                                platform::IKeepAwake* keepAwake);

// Whether the program folder is set up for an exam room: it names the invigilator's machine in
// config/LocalSetup.ini.
bool QX_ProgramFolderIsExamRoom(const std::string& appPath);

// Runs the client on the command line's parameters (those after the program name); the process's
// exit code.
int QX_RunPracticeClient(const std::vector<std::string>& params, const TPracticeClientDeps& deps);

// Every paper view of the client by show kind: A/B, whole paper, one question, interpretation.
void QX_RegisterClientQuestShows();

}  // namespace qx

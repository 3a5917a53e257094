#pragma once
// What the session controller needs from the rest of the client, injected when it is made. Every
// operation is bound where the client is put together (the exam session and the exam window);
// none has a default, and QX_UnboundOperations names those left empty so that a test of the
// assembled client fails on them. Unit tests that need only a few fill the rest with no-ops
// themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "model/contracts/paper_show_intf.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"

namespace qx {

class IClock;
class IDataModule;
class IEncryptFactory;
class TIntegrityFactor;
class TStuRltFileVerifyExt;
class IMessagePresenter;
class IProtocolResolveClient;
class TQXConfig;
class TQuestion;
class TSessionState;
namespace platform {
class IFileSystem;
class ITempFiles;
}  // namespace platform

struct TMainCtrlDeps {
    // --- services (required, or as noted) ---
    IClock* clock = nullptr;
    TSessionState* session = nullptr;
    platform::IFileSystem* fileSystem = nullptr;  // required where earlier answers are cleared
    // The way the run settled; a way never settled is refused.
    TRunRules way;
    IMessagePresenter* presenter = nullptr;
    // Required: the private working folder, the notepad copies and the checked paper file's copy.
    platform::ITempFiles* tempFiles = nullptr;
    ILogServicePtr log;                        // none: nothing is logged (e-paper path)
    std::shared_ptr<IEncryptFactory> encrypt;  // the cipher and digest service
    // The run's integrity factor (required): the paper file's check code is keyed with it.
    const TIntegrityFactor* integrityFactor = nullptr;
    // The run's result checker (required): the paper file and the notepad are enciphered and read
    // through it.
    const TStuRltFileVerifyExt* resultChecker = nullptr;
    IPaperShowPtr paperShow;                   // the paper show driver; none: ShowPage shows nothing
    TWinControl* viewParent = nullptr;         // the main window's panel the view is placed in
    TQXConfig* config = nullptr;               // PaperShowWay, ClientDataPath; none: empty
    IDataModule* dataModule = nullptr;         // reply store and photo; none: exam-room start fails
    IProtocolResolveClient* protocol = nullptr;
    TStringDictionary* restoredCodes = nullptr;  // data module's question ID -> restored code (not owned)
    int examMode = 0;                            // data module's exam mode
    std::function<uint32_t(uint32_t n)> random;  // below n

    // --- state reports and saving (other parts of the session) ---
    std::function<bool()> sendStuState;
    std::function<bool(const std::string& type, int value)>
        sendStuState2;              // the interpretation view's report
    std::function<void()> saveAns;  // saves now (reads and clears qx_bSave)
    // The first save with upload, synchronous; false with the error code on failure.
    std::function<bool(int& errCode)> firstSave;

    // --- waits ms milliseconds while serving events (tests move a fake clock) ---
    std::function<void(int ms)> wait;

    // --- the desktop and the process ---
    std::function<void()> liftDesktopRestrictions;  // task bar shown, Ctrl+Alt+Del allowed
    std::function<void()> endExamRoomClient;        // ends our exam-room client's processes
    std::function<void()> quitStuExam;              // the quit sequence
    std::function<void()> endOwnProcess;            // the examinee chose to end the program
    // "选择试卷": the practice package's paper choice again; a chosen paper restarts the client.
    std::function<void()> selectPaper;
    // The examinee card over the header (the pointer on the photo).
    std::function<void()> showStuInfo;
    std::function<int16_t(int vk)> keyState;  // key state as the keyboard layer reads it
    std::function<bool()> shiftDown;          // a Shift key is held

    // --- windows of the main window ---
    std::function<void(const std::string& password)> callQuitStuExam;  // invigilator quit dialog
    // The invigilator's hand-over to the stand-alone collection tool (the hand-in view's button).
    std::function<void(const std::string& password, const std::string& permitCardId)> callAloneHand;
    // Shows the calculator with its notepad lines; onClose gets the lines when it closes.
    std::function<void(const std::vector<std::string>& lines,
                       std::function<void(const std::vector<std::string>&)> onClose)>
        openCalculator;
    std::function<void()> closeCalculator;
    std::function<void(const std::string& questId)> showOpeHint;  // operation hint window
    // The outside program of an operation, subjective or composite question whose icon was clicked.
    std::function<void(TQuestion* quest)> startOpeApp;
    std::function<void()> checkQuest;  // paper check window, modal
    std::function<void()> startExamClock;
    std::function<void()> startStateTimer;  // the one-second session timer
    std::function<bool()> examClockRunning;
    std::function<void(int wParam)> notifyWaitWindow;  // message 1224 to the waiting window
    std::function<void(int wParam)> postAddTime;       // add-time message to the main window

    // --- the start-up layer ---
    // The next subject's start-up steps (the offline pack's with epaperSteps): returns at once,
    // done runs once with the outcome (false with the reason). None: the next subject cannot
    // start here.
    std::function<void(bool epaperSteps, std::function<void(bool ok, const std::string& error)> done)>
        doWork2;

    // --- offline exam pack ---
    // Answering starts: the examinee's file in the pack is set aside and the pack's logs written.
    std::function<void(const std::string& stuNo, TDateTime now)> examPackStartAnswerLog;
    std::function<void()> examPackRollback;
};

// The names of the operations of d left empty ("openCalculator", ...), in declaration order.
std::vector<std::string> QX_UnboundOperations(const TMainCtrlDeps& d);

// Settings of the controller.
struct TMainCtrlSettings {
    std::string clientDataPath;  // answer folders of the exam-room path and e-paper mode 3; empty: config
    std::string sysTempPath;     // answer folders of the other e-paper modes; empty: a private one
    std::string appPath;         // the program's folder (copies under UpPath/<session>/); empty: found
    std::string paperExt = ".qtx";
    int paperFileTries = 3;
    int paperFileRetryMs = 1000;
    bool debugSwitch = false;    // Ctrl+Shift+F8 reaches the view only when on
    bool blockInsertKey = true;  // Insert is not passed to the view
    bool testMode = false;       // automatic test run ("#test#" first argument)
    bool syncStartExam = false;  // the exam was started in step with the invigilator machine
    bool previewMode = false;    // an e-paper preview: parts run without time limits
    std::string machineName;     // computer name and client version sent with the start request
    std::string clientVersion;
};

}  // namespace qx

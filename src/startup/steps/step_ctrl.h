#pragma once
// The start-up step controller: makes the start-up windows one after another, shows each modally
// through the window factory, decides from each result what comes next, and finally runs the
// application's message loop until the exam ends.
//
// Window kinds it asks the factory for: "stunocollect" (seat-number screen), "login",
// "loginconfirm" (confirmation with the device tests), "selectmodule" (the exam-room module
// choice) and "waitexam" (waiting window; result 1: the exam window is open).
#include "base/clock.h"
#include "base/datetime.h"
#include "model/config/file_ext_config.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"
#include "startup/forms/startup_backdrop.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace qx {

class TEPAPER;
class TSessionState;
class TStuExamInfo;
class TdmMain;
class TQXConfig;
class IWindowFactory;
class IEncryptFactory;
class ISessionMain;
class IMessagePresenter;
class IProtocolResolveClient;
class TLoginCtrl;
namespace platform {
class IProcesses;
}

inline const QString kKindStuNoCollect = "stunocollect";
inline const QString kKindLogin = "login";
inline const QString kKindLoginConfirm = "loginconfirm";
inline const QString kKindWaitExam = "waitexam";
inline const QString kKindSelectModule = "selectmodule";

// Sibling programs the exam-room path starts from the program folder.
inline constexpr const char* kUploadProgramName = "Lumeth";
// The server configuration download: attempts and the pause between them.
inline constexpr int kConfigSrvAttempts = 5;
inline constexpr int kConfigSrvPauseMs = 3000;

// The paper's continuous audio, as the interpretation facade plays it.
class IPaperAudio {
public:
    virtual ~IPaperAudio() = default;
    virtual double TotalTime() = 0;  // seconds
    virtual bool SetPositionPercent(uint32_t percent) = 0;
    virtual bool Play() = 0;
};

struct TExamPackSubjects;

struct TStepEnv {
    // Required: session, clock, presenter and login; processes on the exam-room path (the run
    // binds them; a missing one is a fault).
    TSessionState* session = nullptr;
    TRunRules way;  // the way the run settled (bound by the run)
    // The run's command-line settings and its offline-pack subjects: required by the offline
    // pack's next subject, which moves to the next entry and names its paper file.
    TEPAPER* settings = nullptr;
    TExamPackSubjects* examPackSubjects = nullptr;
    // The run's session code, which this controller makes once on the first start path (required
    // there); the splash reads it.
    std::string* sessionCode = nullptr;
    IWindowFactory* windows = nullptr;
    QWidget* parent = nullptr;
    std::string appPath;      // program folder with a final "/"
    // The answer records' extension, as the run's result checker names them (the resume reads
    // them by the same name).
    std::string answerRecordExt = CN_QuestFileExtDefault;
    IClock* clock = nullptr;
    IEncryptFactory* encrypt = nullptr;
    TQXConfig* config = nullptr;  // loaded here from config/Config_epaper.ini
    ILogServicePtr log;
    // Makes the data module (and the resource form); the controller does not own it.
    std::function<TdmMain*()> createDataModule;
    std::function<std::unique_ptr<IStartupBackdrop>()> createBackdrop;
    // The session controller of the main window once the waiting window has opened it.
    std::function<ISessionMain*()> sessionMain;
    std::function<IPaperAudio*()> paperAudio;
    // The application's message loop; returns when the application ends.
    std::function<int()> runMessageLoop;
    std::function<void(bool show)> showTrayWnd;
    std::function<void(int step, bool debug)> logStep;
    // Adds the program's own fonts to the application (none: nothing added).
    std::function<void()> installFonts;
    // Fills the seat-number screen's, login's and confirmation window's fields from the run.
    std::function<void(const QString& kind, QWidget& window)> setupWindow;

    // ---- the exam-room path and the next subject ----
    platform::IProcesses* processes = nullptr;
    IMessagePresenter* presenter = nullptr;
    TLoginCtrl* login = nullptr;  // the run's login controller
    // The protocol client the room start made; none: nothing is sent.
    std::function<IProtocolResolveClient*()> protocol;
    // Resets the service locator and fetches the test driver; an exception stops the start.
    std::function<void()> resetServices;
    // Ends the auxiliary programs (KillAllTask) and prepares the upload folder.
    std::function<void()> killAllTask;
    std::function<void()> checkAndEmptyUpPath;
    // What the guard daemon gets to reach this client (in place of a window handle).
    std::function<std::string()> applicationHandle;
    // Makes the examinee data folder; false when it cannot (the examinee has been told). None: false.
    std::function<bool()> forceClientPath;
    // The splash's work: 0 exam affairs, 1 question-bank download, 2 check and unpack the paper
    // (EPAPER.strTKFileName on the offline pack); and the server configuration update.
    std::function<bool(int tag)> startDownData;
    std::function<bool()> downLoadAndUpdateConfigSrv;
    int configSrvAttempts = kConfigSrvAttempts;
    int configSrvPauseMs = kConfigSrvPauseMs;
    // In place of the timer between two server-configuration attempts: called with the pause's
    // length, and the next attempt follows at once.
    std::function<void(int ms)> pause;
    std::function<void()> quit;  // the quit sequence
    std::function<void(bool suspend)> setCtrlAltDel;
    // This host's primary IPv4 address and all its IPv4 addresses in the host's order
    // (default: the platform's adapters).
    std::function<std::string()> primaryAddress;
    std::function<std::vector<std::string>()> localAddresses;
    // Next subject: a waiting controller decides the exam mode (KSMode 7) and draws the paper;
    // false with the reason.
    std::function<bool(std::string& reason)> judgeNextSubject;
    // The main window re-initialised for the new paper and its show handler run.
    std::function<void()> initMainWindow2;
    // The hand-in window is marked as initialised.
    std::function<void()> handInWindowInitialised;
    std::function<void(bool busy)> hourglass;
    // The examinee's subject order (the data module's QX_GetStuOrderIDInfo).
    std::function<void()> getStuOrderIDInfo;
    // Stores an item of the offline pack record (default: the data module).
    std::function<bool(const std::string& permitCardId, const std::string& section, const std::string& item,
                       const std::string& value)>
        examPackSave;
};

// The offline exam pack's subjects, filled by its login: the lists are the pack's comma-separated
// "data" values, one entry per subject.
struct TExamPackSubjects {
    int index = 0;  // current subject in the lists
    std::string indexText;
    int OrderID = 0;
    std::string OrderIDText;
    std::string PermitCardID;
    std::string OrderIDs, TKFileNames, ModuleIDs, ModuleNames, Papers;
    std::string path;  // the pack's folder, with a final "/"
};

class TGStepCtrl {
public:
    void SetEnv(TStepEnv env) { m_env = std::move(env); }
    TStepEnv& Env() { return m_env; }

    // The whole run; true when the exam window's message loop ran and ended normally.
    bool DoWork(const TEPAPER& epaper);
    bool DoWork_epaper(const TEPAPER& epaper);
    bool DoWork_epaper2(const TEPAPER& epaper);
    // The exam-room start path (DoWork when the run is not an e-paper run).
    bool DoWork_examroom(const TEPAPER& epaper);
    // The next subject of a multi-subject exam. Returns at once (the exam room's form waits for
    // its login reply); done runs once with the outcome, false with sLastErrMsg set. A call while
    // one is pending starts nothing more: its done hears the pending one's outcome.
    void DoWork2(std::function<void(bool ok)> done);
    bool DoWork2_epaper();
    // The local IPv4 address on the invigilator machine's network.
    std::string GetLocalIp();

    // Starts the paper's continuous audio by paper type (1, 2: nothing to start; 3: play).
    bool KYExam_ZH(bool launcherRule);
    // Hides the progress backdrop of the run (the waiting window does before the exam opens).
    void HideBackdrop();

    std::string sLastErrMsg;
    // Windows asked for, in order, with their results ("login=1"), and the backdrop's steps.
    std::vector<std::string> trace;

private:
    TSessionState& s() const;
    IClock& clock() const;
    void loadConfiguration(const char* configSrv = "config/ConfigSrv_epaper.ini",
                           const char* config = "config/Config_epaper.ini");
    void makeSessionCode();
    void startSibling(const std::string& name, const std::vector<std::string>& args);
    void downloadConfigSrv(int attempt, std::function<void(bool ok)> done);
    void signOutAndStop(const std::string& text);
    void nextSubjectFailed(const std::string& text);
    bool startNextSubject(TStuExamInfo& stu);
    void nextSubjectLoggedIn(bool loggedIn);
    bool nextSubjectError(const std::exception& e);  // false, after the message and the quit sequence
    void settleNextSubject(bool ok);
    IMessagePresenter& presenter() const;
    TLoginCtrl& login() const;
    void step(int n, bool debug = false);
    int exec(const QString& kind);
    void beginAnswering(bool examRoom);
    void startExam();
    void debug(const std::string& text);
    // The exam-room chain, one step per function; each returns to the event loop where it waits.
    void next(std::function<void()> f, int ms = 0);
    void endRoom(bool examOpen);
    void roomInfo(const std::string& text);
    void roomStart();
    void roomPrepare();
    void roomConnected(bool ok);
    void roomLogin();
    void roomPaper();

    TStepEnv m_env;
    QObject m_context;                  // owns the chain's timers: none outlives the controller
    uint64_t m_chain = 0;               // the run a continuation belongs to
    std::optional<bool> m_roomOutcome;  // set once the chain settles: true with the exam window open
    std::function<void()> m_endStartupLoop;
    std::unique_ptr<IStartupBackdrop> m_backdrop;
    TdmMain* m_dm = nullptr;
    // Who waits for the next subject in progress (none: no next subject is starting).
    std::vector<std::function<void(bool ok)>> m_nextSubjectDone;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // continuations outlive no controller
};

// The last address of the host's list whose leading parts are those of the server address (all
// but its last part); the primary address when none is, or when the server address has no dot.
// Parts are compared whole, so 10.1.2.3 never matches 110.1.2.5.
std::string QX_SelectLocalIp(const std::string& serverAddress, const std::string& primary,
                             const std::vector<std::string>& localAddresses);

// "QXexam" + time as yyyymmddhhnnsszzz + (r + 10000), then its MD5 in upper-case hexadecimal.
std::string QX_MakeSessionCode(TDateTime now, uint32_t r, IEncryptFactory& encrypt);

// Where a launcher-path start puts the paper's continuous audio: the used time less 15 s (not
// below 0) against the audio's total time; percent 100 and nothing to play once it is used up.
struct TAudioStart {
    int totalSeconds = 0;
    int usedSeconds = 0;
    uint32_t percent = 0;
    bool play = false;
};
TAudioStart QX_AudioStartPosition(const TStuExamInfo& stu, bool multiModule, double totalTime);

// The program's own fonts from "Fonts/" beside the program, added to the application only (never
// installed for the system) when the family is missing; the number added.
int QX_InstallFonts(const std::string& appPath);

}  // namespace qx

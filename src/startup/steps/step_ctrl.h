#pragma once
// The start-up step controller: makes the start-up windows one after another, shows each modally
// through the window factory, decides from each result what comes next, and finally runs the
// application's message loop until the exam ends.
//
// Window kinds it asks the factory for: "stunocollect" (seat-number screen), "login",
// "loginconfirm" (confirmation with the device tests) and "waitexam" (waiting window; result 1:
// the exam window is open).
#include "base/clock.h"
#include "base/datetime.h"
#include "model/services/log_service.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

inline const QString kKindStuNoCollect = "stunocollect";
inline const QString kKindLogin = "login";
inline const QString kKindLoginConfirm = "loginconfirm";
inline const QString kKindWaitExam = "waitexam";

// The progress backdrop behind every start-up window.
class IStartupBackdrop {
public:
    virtual ~IStartupBackdrop() = default;
    virtual void SetMachineNo(const std::string& text) = 0;
    virtual void SetTitle(const std::string& text) = 0;  // shrunk to fit
    virtual void SetInfo(const std::string& text) = 0;
    virtual void ShowAndPaint() = 0;
    virtual void HideBackdrop() = 0;
};

// The paper's continuous audio, as the interpretation facade plays it.
class IPaperAudio {
public:
    virtual ~IPaperAudio() = default;
    virtual double TotalTime() = 0;  // seconds
    virtual bool SetPositionPercent(uint32_t percent) = 0;
    virtual bool Play() = 0;
};

struct TStepEnv {
    TSessionState* session = nullptr;  // nullptr: Session()
    IWindowFactory* windows = nullptr;
    QWidget* parent = nullptr;
    std::string appPath;               // program folder with a final "/"
    IClock* clock = nullptr;           // nullptr: Clock()
    IEncryptFactory* encrypt = nullptr;
    TQXConfig* config = nullptr;       // loaded here from config/Config_epaper.ini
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
};

class TGStepCtrl {
public:
    static TGStepCtrl& Instance();

    void SetEnv(TStepEnv env) { m_env = std::move(env); }
    TStepEnv& Env() { return m_env; }

    // The whole run; true when the exam window's message loop ran and ended normally.
    bool DoWork(const TEPAPER& epaper);
    bool DoWork_epaper(const TEPAPER& epaper);
    bool DoWork_epaper2(const TEPAPER& epaper);

    // Starts the paper's continuous audio by paper type (1, 2: nothing to start; 3: play).
    bool KYExam_ZH(bool launcherRule);

    std::string sLastErrMsg;
    // Windows asked for, in order, with their results ("login=1"), and the backdrop's steps.
    std::vector<std::string> trace;

private:
    TSessionState& s() const;
    void loadConfiguration();
    void step(int n, bool debug = false);
    int exec(const QString& kind);
    void startExam();
    void debug(const std::string& text);

    TStepEnv m_env;
    std::unique_ptr<IStartupBackdrop> m_backdrop;
    TdmMain* m_dm = nullptr;
};

// One line per command-line setting, "name=value".
std::string QX_DescribeSettings(const TEPAPER& epaper);

// The run's session code ("" until the first start path makes it); made once.
std::string& qx_SessionCode();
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

#pragma once
// The e-paper preview's paper choice (the program restarts on the chosen paper), the hook of the
// automatic UI test run, and the hidden debug tools of the main window, which do nothing unless
// a setting switches them on.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/services/run_way.h"
#include "session/clock/exam_clocks.h"

namespace qx {

class IClientTest;
class ITestControl;
class IClock;

class IPreviewContext {
public:
    virtual ~IPreviewContext() = default;
    virtual void Log(TLogType, const std::string&) {}
    // The rules of the way the run settled: a paper is chosen again only off the room's link.
    virtual const TRunRules& Rules() = 0;
    // The paper choice; the chosen paper's id, nothing when cancelled.
    virtual std::optional<std::string> SelectPaper() = 0;
    virtual std::string CurrentPaperId() = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // Ends the application; the program body then restarts it with the restart arguments.
    virtual void Terminate() = 0;
};

struct TRestartState {
    std::vector<std::string> args;  // the command line's arguments (without the program)
    bool qx_bRestart = false;
};

// In the first argument holding "CallByExamStudent", that text becomes "CallByExamStudent=" + id.
void ApplyRestartPaper(std::vector<std::string>& args, const std::string& paperId);
bool QX_EpaperPreview_SelectPaper(IPreviewContext& ctx, TRestartState& restart);

// At every show of the main window: hands the save and hand-in buttons to the automatic test
// driver (when there is one) and sets its state to 3.
void DoTest(IClientTest* driver, ITestControl* saveButton, ITestControl* handPaperButton);

// The setting that switches the debug tools on: [sys] DebugTools=1 in config/local.ini of the
// program folder; off when the file or the key is missing.
bool QX_DebugToolsEnabled(const std::string& appPath);

// The hidden debug tools; every action is refused while the setting is off.
class TDebugTools {
public:
    explicit TDebugTools(bool enabled) : m_enabled(enabled) {}
    bool Enabled() const { return m_enabled; }

    // Ctrl+Shift+F8: flips the debug switch; stays off while the tools are disabled.
    bool ToggleDebug();
    bool qx_bDebug = false;

    // "修改当前组时间": 300 s off the current part when more than 300 s are left.
    bool TakePartTime(int& gpCurrentLeftTime);
    // "显示当前题号": the text of the plain box.
    std::optional<std::string> CurrentQuestionText(const std::string& questionId) const;
    // One tick of the save (or state-report) stress test: the button caption, the internal clock
    // set to the system time, then the action.
    std::optional<std::string> StressTick(bool saveTest, IClock& clock, const std::function<void()>& action);

private:
    bool m_enabled;
    int m_count3 = 0, m_count4 = 0;
};

}  // namespace qx

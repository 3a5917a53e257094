#pragma once
// The examinee's tools of one exam window, bound into the session controller's hooks: the
// calculator (one window at a time; its notepad lines come from and go back to the controller,
// which keeps them in note.qtx; a calculator that closed itself after an overflow is reopened by
// the exam clock), the operation hint window (made once, shown without waiting), and the starter
// of the outside program of an operation, subjective or composite question whose icon was
// clicked. Main thread only.
#include "model/contracts/builder_interfaces.h"
#include "platform/system/desktop.h"
#include "session/ctrl/main_ctrl_deps.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace qx {

class IMainFormModel;
class IMessagePresenter;
class TQuestion;
class Tfrmopehint;
namespace platform {
class IProcesses;
}  // namespace platform
namespace calc {
class Tfm_calc_main;
}  // namespace calc

// The room the exam window leaves between its header (with the hand-in button) and the question
// view's bottom bar, within area (screen coordinates); the whole area where either is not shown.
// The tool windows keep to it so that they cover none of those buttons.
QRect QX_ToolBand(QWidget* appWindow, const QRect& area);

struct TExamToolsEnv {
    TSessionState* session = nullptr;  // required: the examinee, the package, the restart flag
    IMessagePresenter* presenter = nullptr;  // required: the tools' messages
    platform::IProcesses* processes = nullptr;  // required: the material folder's opener
    platform::IDesktop* desktop = nullptr;      // required: the desktop's default opener
    TQXConfig* config = nullptr;
    std::shared_ptr<IEncryptFactory> encrypt;
    ILogServicePtr log;
    std::string appPath;                        // the outside programs' folder (AppInfo.xml, StartApp.ini)
    std::function<IMainFormModel&()> model;     // the main window's model (the hint's text, folder, time)
    QWidget* appWindow = nullptr;               // the exam window "界面切换" minimises and restores
    std::function<IStartAppPtr()> makeStarter;  // none: operation icons start nothing (logged)
};

class TExamTools {
public:
    explicit TExamTools(TExamToolsEnv env);
    ~TExamTools();
    TExamTools(const TExamTools&) = delete;
    TExamTools& operator=(const TExamTools&) = delete;

    // Fills openCalculator, closeCalculator, showOpeHint and startOpeApp.
    void Bind(TMainCtrlDeps& hooks);

    void OpenCalculator(const std::vector<std::string>& lines,
                        std::function<void(const std::vector<std::string>&)> onClose);
    // Closes the calculator (its notepad is handed back first) and frees it.
    void CloseCalculator();
    void ShowOpeHint(const std::string& questId);
    // "打开素材": the folder opened with the opener StartApp.ini names, else the desktop's default.
    platform::DesktopResult OpenMaterialFolder(const std::string& folder);
    void StartOpeApp(TQuestion* quest);

    calc::Tfm_calc_main* Calculator() const;
    // Places the open calculator in area, between the exam window's header and bottom bar.
    void PlaceCalculator(const QRect& area);
    Tfrmopehint* OpeHint() const;
    IStartAppPtr Starter() const { return m_starter; }

private:
    bool prepareStarter();

    TExamToolsEnv m_env;
    QPointer<calc::Tfm_calc_main> m_calc;
    QPointer<Tfrmopehint> m_hint;
    IStartAppPtr m_starter;
};

}  // namespace qx

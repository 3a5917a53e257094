#pragma once
// The automatic test mode: whenever another window becomes active, the actions that belong to
// that window (by its name) are performed a second later, and each stage is reported to the
// invigilator machine (517 login and confirmation, 518 answering, 519 hand-in). Actions listed
// before the last one performed are never performed again. A see-through overlay says that a
// test runs.
#include "base/clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace qx {

class IProtocolResolveClient;
class ISessionMain;
class TSessionState;

struct TAutoTestEnv {
    std::function<IProtocolResolveClient*()> protocol;
    // The open exam's session (nullptr while no exam window is open): the answering passes save
    // through it.
    std::function<ISessionMain*()> sessionMain;
    TSessionState* session = nullptr;  // required: marked as testing, the examinee's left time
    IClock* clock = nullptr;           // required
    // Runs next once ms milliseconds have passed, from the event loop (default: a single-shot
    // timer); the action that asks returns at once.
    std::function<void(int ms, std::function<void()> next)> after;
    std::function<uint32_t(uint32_t n)> random;  // a number below n
    std::function<QWidget*()> createOverlay;     // default: the transparent form, ending with exitProcess
    std::function<void(int code)> exitProcess;   // required without createOverlay: ends the program at once
    std::function<void()> quit;                  // required: the quit sequence
    std::function<void()> endApplication;        // required: ends the application's loop
    std::function<void(const std::string& source, const std::string& text)> log;
};

class TDmAutoTest : public QObject {
public:
    struct TAction {
        std::string name;
        std::string category;  // the window's name
        int tag;
        std::function<void(QWidget* form)> run;
    };

    // Throws std::invalid_argument without session state, clock, quit sequence or application end.
    explicit TDmAutoTest(TAutoTestEnv env);
    ~TDmAutoTest() override;

    // With "#test#" (exactly) as first parameter: the module, with parameters 2-4 as student
    // number, password and machine number. nullptr otherwise.
    static TDmAutoTest* CheckAutoTest(const std::vector<std::string>& params, TAutoTestEnv env);

    // A window became active: remember its name and perform its actions a second later.
    void ActiveFormChange(QWidget* form);
    // The delay timer's work: the actions of the remembered window from the last index on.
    void PerformActions();
    // Left-button press and release at (1, 1), delivered to the control itself.
    static void ClickControl(QWidget* control);

    bool FIsAutoTesting = false;
    int FLastActionIndex = 0;
    std::string FCurFormName;
    std::string FStudentNo = "Test", FPassword = "Test", FMacNum;
    QTimer TimerOptDelay;
    std::vector<TAction> ActlOpt;
    QPointer<QWidget> overlay;
    std::vector<std::string> performed;  // action names, in order

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Runs next after ms on form's behalf: dropped when the form is gone by then.
    void after(int ms, QWidget* form, std::function<void(QWidget* form)> next);
    void report(int cmd, int state);
    // The main window's five answering passes, one step per pause: answer, save (again every
    // 200 ms for at most 20 s), report, next question; then the hand-in.
    void actMain(QWidget* form);
    void mainPass(QWidget* form, int pass);
    void mainSave(QWidget* form, int pass, uint64_t startMs);
    void mainNext(QWidget* form, int pass);
    void mainHandIn(QWidget* form);
    QPointer<QWidget> m_form;
    TAutoTestEnv m_env;
};

// The module of the run, nullptr outside the test mode.
TDmAutoTest* DmAutoTest();

}  // namespace qx

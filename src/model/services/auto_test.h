#pragma once
// Automatic test driver: with "#test#" on the command line the login, confirmation, waiting
// and main windows hand their controls to this driver, which fills in the login and presses
// the main window's buttons on a one-second timer. Controls and timer are abstract here; the
// window layer binds them to its widgets. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qx {

inline constexpr const char* IID_IClientTest = "{E1DB8C91-CC08-4E00-AF6F-001B5D2139FD}";

// Test states: the window under test.
inline constexpr int Cst_Test_Login = 0;
inline constexpr int Cst_Test_LoginConfirm = 1;
inline constexpr int Cst_Test_BuildPaper = 2;
inline constexpr int Cst_Test_Main = 3;
inline constexpr int Cst_Test_HandPaperConfirm = 4;

// A window control the driver may fill or press.
class ITestControl {
public:
    virtual ~ITestControl() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual bool Enabled() const = 0;
    // Left-button press and release at the point, in the control's own coordinates.
    virtual void SendClick(int x, int y) = 0;
};

// The driver's timer; the window layer supplies one that fires on the event loop.
class ITestTimer {
public:
    virtual ~ITestTimer() = default;
    virtual void SetInterval(int ms) = 0;
    virtual void SetOnTimer(std::function<void()> onTimer) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// The controls under test (not owned) and the login texts.
struct TTest_CtrlInfo {
    ITestControl* Login_StudentNo = nullptr;
    ITestControl* Login_Password = nullptr;
    ITestControl* Login_OK = nullptr;
    ITestControl* Login_Cancel = nullptr;
    ITestControl* LoginConfirm_Ok = nullptr;
    ITestControl* LoginConfirm_Cancel = nullptr;
    ITestControl* ReExam_Passwd = nullptr;
    ITestControl* ReExam_OK = nullptr;
    ITestControl* ReExam_Cancel = nullptr;
    ITestControl* BuildPaper_Start = nullptr;
    ITestControl* BuildPaper_Cancel = nullptr;
    ITestControl* Main_Save = nullptr;
    ITestControl* Main_HandPaper = nullptr;
    ITestControl* HandPaperConfirm_OK = nullptr;
    ITestControl* HandPaperConfirm_Cancel = nullptr;
    std::string StudentNo;
    std::string Passwd;
    std::string ReExamPasswd;
    std::array<uint8_t, 100> ReserveData{};
};

// The one record the windows fill before handing it to the driver.
extern TTest_CtrlInfo g_Test_CtrlInfo;

class IClientTest {
public:
    virtual ~IClientTest() = default;
    virtual void SetCtrlInfo(const TTest_CtrlInfo& ctrlInfo) = 0;
    virtual void Set_State(int nState) = 0;
};

class TClientTest : public IClientTest {
public:
    static constexpr int kTimerIntervalMs = 1000;
    // From this main-state tick on the driver hands the paper in once it may.
    static constexpr int kHandPaperTick = 15;

    explicit TClientTest(std::unique_ptr<ITestTimer> timer);
    ~TClientTest() override;
    TClientTest(const TClientTest&) = delete;
    TClientTest& operator=(const TClientTest&) = delete;

    void SetCtrlInfo(const TTest_CtrlInfo& ctrlInfo) override;
    // Sets the state and starts the timer.
    void Set_State(int nState) override;

    // One timer tick (public so the window layer's timer and tests can drive it).
    void onMainTimer();

    int State() const { return m_state; }
    int MainCount() const { return m_mainCnt; }

private:
    static void Click(ITestControl* control);

    int m_mainCnt = 0;
    std::unique_ptr<ITestTimer> m_mainTimer;
    int m_state = 0;
    TTest_CtrlInfo m_ctrlInfo;
};

using TestTimerFactory = std::function<std::unique_ptr<ITestTimer>()>;
// The timer the single driver is built with; set before the first GetClientTestObj. Without
// one the driver gets a timer that never fires.
void SetTestTimerFactory(TestTimerFactory factory);

// The single driver, created on the first call and kept for the life of the process.
std::shared_ptr<IClientTest> GetClientTestObj();

}  // namespace qx

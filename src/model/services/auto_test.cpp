/*
 * Steps the login and main windows through a test run, one timer tick at a time. Set_State chooses
 * the state and starts the timer; each tick then acts on the controls last copied in by
 * SetCtrlInfo, so fill those in first. Null controls are skipped.
 */
#include "model/services/auto_test.h"

namespace qx {

TTest_CtrlInfo g_Test_CtrlInfo;

namespace {

class IdleTestTimer : public ITestTimer {
public:
    void SetInterval(int) override {}
    void SetOnTimer(std::function<void()>) override {}
    void Start() override { m_active = true; }
    void Stop() override { m_active = false; }
    bool Active() const override { return m_active; }

private:
    bool m_active = false;
};

// A function-local static is built on first use, so a factory can be set even during static
// initialisation.
TestTimerFactory& timerFactory() {
    static TestTimerFactory f;
    return f;
}

}  // namespace

TClientTest::TClientTest(std::unique_ptr<ITestTimer> timer) : m_mainTimer(std::move(timer)) {
    // A null timer is replaced here, so the other methods use m_mainTimer without checking it.
    if (!m_mainTimer) m_mainTimer = std::make_unique<IdleTestTimer>();
    m_mainTimer->Stop();
    m_mainTimer->SetInterval(kTimerIntervalMs);
    m_mainTimer->SetOnTimer([this] { onMainTimer(); });
}

TClientTest::~TClientTest() {
    m_mainTimer->Stop();
    // The callback captures this, so it is detached before the object goes.
    m_mainTimer->SetOnTimer(nullptr);
}

void TClientTest::SetCtrlInfo(const TTest_CtrlInfo& ctrlInfo) { m_ctrlInfo = ctrlInfo; }

void TClientTest::Set_State(int nState) {
    m_state = nState;
    m_mainTimer->Start();
}

void TClientTest::Click(ITestControl* control) {
    if (control) control->SendClick(1, 1);
}

void TClientTest::onMainTimer() {
    switch (m_state) {
    case Cst_Test_Login:
        m_mainTimer->Stop();
        if (m_ctrlInfo.Login_StudentNo) m_ctrlInfo.Login_StudentNo->SetText(m_ctrlInfo.StudentNo);
        if (m_ctrlInfo.Login_Password) m_ctrlInfo.Login_Password->SetText(m_ctrlInfo.Passwd);
        break;
    case Cst_Test_LoginConfirm:
    case Cst_Test_BuildPaper: m_mainTimer->Stop(); break;
    case Cst_Test_Main:
        ++m_mainCnt;
        if (m_mainCnt == 1) Click(m_ctrlInfo.Main_Save);
        // At 1000 ms a tick, hand-in is first tried after about 15 seconds. While either button is
        // missing or disabled the timer keeps running, so the check repeats on the next tick.
        if (m_mainCnt >= kHandPaperTick && m_ctrlInfo.Main_Save && m_ctrlInfo.Main_HandPaper &&
            m_ctrlInfo.Main_Save->Enabled() && m_ctrlInfo.Main_HandPaper->Enabled()) {
            m_mainTimer->Stop();
            Click(m_ctrlInfo.Main_HandPaper);
        }
        break;
    case Cst_Test_HandPaperConfirm:
        m_mainTimer->Stop();
        Click(m_ctrlInfo.HandPaperConfirm_OK);
        break;
    default: break;
    }
}

void SetTestTimerFactory(TestTimerFactory factory) { timerFactory() = std::move(factory); }

std::shared_ptr<IClientTest> GetClientTestObj() {
    // Never freed: windows may still hold the driver while the process ends.
    static auto* g_ClientTestInstance = new std::shared_ptr<IClientTest>(
        std::make_shared<TClientTest>(timerFactory() ? timerFactory()() : nullptr));
    return *g_ClientTestInstance;
}

}  // namespace qx

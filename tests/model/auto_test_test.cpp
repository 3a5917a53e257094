/*
 * Checks a timer-driven driver, TClientTest, that fills in and clicks exam client controls
 * according to the state it is given. The fixture hands it a fake timer and a TTest_CtrlInfo
 * pointing at eight fake controls. A test sets a state, fires ticks by hand, then reads the
 * recorded texts and clicks. Ticks run synchronously, so no event loop or real waiting is
 * involved.
 */
#include "model/services/auto_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

struct FakeControl : ITestControl {
    std::string text;
    bool enabled = true;
    std::vector<std::pair<int, int>> clicks;
    void SetText(const std::string& t) override { text = t; }
    bool Enabled() const override { return enabled; }
    void SendClick(int x, int y) override { clicks.emplace_back(x, y); }
};

struct FakeTimer : ITestTimer {
    int interval = 0;
    bool active = true;  // the driver must stop it itself
    std::function<void()> onTimer;
    void SetInterval(int ms) override { interval = ms; }
    void SetOnTimer(std::function<void()> f) override { onTimer = std::move(f); }
    void Start() override { active = true; }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    // Fires like a window timer: only while running.
    void Tick() {
        // The callback may call Stop from inside this call; the next Tick then finds active false
        // and does nothing.
        if (active && onTimer) onTimer();
    }
};

class ClientTestDriver : public ::testing::Test {
protected:
    ClientTestDriver() {
        auto t = std::make_unique<FakeTimer>();
        // Keep the raw pointer before the move: afterwards t is null and the driver owns the
        // timer, so this pointer is valid only while the driver lives.
        timer = t.get();
        driver = std::make_unique<TClientTest>(std::move(t));
        info.Login_StudentNo = &studentNo;
        info.Login_Password = &password;
        info.Login_OK = &loginOk;
        info.LoginConfirm_Ok = &confirmOk;
        info.BuildPaper_Start = &buildStart;
        info.Main_Save = &save;
        info.Main_HandPaper = &handPaper;
        info.HandPaperConfirm_OK = &handConfirmOk;
        info.StudentNo = "110101200001";
        info.Passwd = "440301199001011234";
        driver->SetCtrlInfo(info);
    }
    // Sums over all eight controls, so a click on the wrong one also shows up in the total.
    int clicksOnAll() const {
        size_t n = 0;
        for (const FakeControl* c :
             {&studentNo, &password, &loginOk, &confirmOk, &buildStart, &save, &handPaper, &handConfirmOk})
            n += c->clicks.size();
        return static_cast<int>(n);
    }

    // Declared before driver, so they are destroyed after it and the pointers it was given through
    // info stay valid for its whole life.
    FakeControl studentNo, password, loginOk, confirmOk, buildStart, save, handPaper, handConfirmOk;
    TTest_CtrlInfo info;
    FakeTimer* timer = nullptr;
    std::unique_ptr<TClientTest> driver;
};

TEST_F(ClientTestDriver, CreatedStoppedWithOneSecondInterval) {
    // The fixture has already called SetCtrlInfo, so this also shows that supplying the controls
    // does not start the timer.
    EXPECT_FALSE(timer->Active());
    EXPECT_EQ(timer->interval, 1000);
    timer->Tick();
    EXPECT_EQ(clicksOnAll(), 0);
}

TEST_F(ClientTestDriver, OneShotStatesActOnceAndStop) {
    struct Case {
        int state;
        bool fillsLogin;
        FakeControl* clicked;  // nullptr: nothing clicked
    };
    const Case cases[] = {
        {Cst_Test_Login, true, nullptr},
        {Cst_Test_LoginConfirm, false, nullptr},
        {Cst_Test_BuildPaper, false, nullptr},
        {Cst_Test_HandPaperConfirm, false, &handConfirmOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        studentNo.text.clear();
        password.text.clear();
        // No other control is clicked in these cases, so clearing this one brings clicksOnAll back
        // to zero for each case.
        handConfirmOk.clicks.clear();
        driver->Set_State(c.state);
        EXPECT_TRUE(timer->Active());
        timer->Tick();
        timer->Tick();  // stopped: the second tick never arrives
        EXPECT_FALSE(timer->Active());
        EXPECT_EQ(studentNo.text, c.fillsLogin ? info.StudentNo : "");
        EXPECT_EQ(password.text, c.fillsLogin ? info.Passwd : "");
        int expectedClicks = c.clicked ? 1 : 0;
        EXPECT_EQ(clicksOnAll(), expectedClicks);
        if (c.clicked) {
            EXPECT_EQ(c.clicked->clicks, (std::vector<std::pair<int, int>>{{1, 1}}));
        }
    }
}

TEST_F(ClientTestDriver, UnknownStateKeepsTickingAndDoesNothing) {
    driver->Set_State(9);
    // Twenty ticks go past the fifteenth, where the main state would hand in.
    for (int i = 0; i < 20; ++i) timer->Tick();
    EXPECT_TRUE(timer->Active());
    EXPECT_EQ(clicksOnAll(), 0);
}

TEST_F(ClientTestDriver, MainStateSavesFirstAndHandsInFromTheFifteenthTick) {
    driver->Set_State(Cst_Test_Main);
    timer->Tick();
    EXPECT_EQ(save.clicks, (std::vector<std::pair<int, int>>{{1, 1}}));
    // With the tick above this makes 14, one short of the hand-in.
    for (int i = 2; i <= 14; ++i) timer->Tick();
    EXPECT_TRUE(handPaper.clicks.empty());
    EXPECT_TRUE(timer->Active());
    timer->Tick();  // 15th
    EXPECT_EQ(handPaper.clicks.size(), 1u);
    EXPECT_FALSE(timer->Active());
    EXPECT_EQ(save.clicks.size(), 1u);
}

TEST_F(ClientTestDriver, MainStateWaitsWhileAButtonIsDisabled) {
    handPaper.enabled = false;
    driver->Set_State(Cst_Test_Main);
    // The count runs past 15 while the hand-in is blocked, so the threshold must mean "15 or
    // later"; an exact match would never fire afterwards.
    for (int i = 1; i <= 30; ++i) timer->Tick();
    EXPECT_TRUE(timer->Active());
    EXPECT_EQ(save.clicks.size(), 1u);
    EXPECT_TRUE(handPaper.clicks.empty());

    handPaper.enabled = true;
    save.enabled = false;  // both must be enabled
    timer->Tick();
    EXPECT_TRUE(handPaper.clicks.empty());

    save.enabled = true;
    timer->Tick();
    EXPECT_EQ(handPaper.clicks.size(), 1u);
    EXPECT_FALSE(timer->Active());
    // 30 blocked ticks, one with save disabled and one that hands in: waiting ticks count too.
    EXPECT_EQ(driver->MainCount(), 32);
}

TEST_F(ClientTestDriver, MainCountIsNeverReset) {
    driver->Set_State(Cst_Test_Main);
    timer->Tick();
    timer->Tick();
    driver->Set_State(Cst_Test_HandPaperConfirm);
    timer->Tick();
    driver->Set_State(Cst_Test_Main);
    timer->Tick();  // third main tick: no second save
    EXPECT_EQ(save.clicks.size(), 1u);
    // Two main ticks before the switch and one after make 3; the hand-in confirmation tick between
    // them is not counted.
    EXPECT_EQ(driver->MainCount(), 3);
}

TEST_F(ClientTestDriver, MissingControlsAreSkipped) {
    driver->SetCtrlInfo(TTest_CtrlInfo{});
    for (int state : {Cst_Test_Login, Cst_Test_Main, Cst_Test_HandPaperConfirm}) {
        driver->Set_State(state);
        // Sixteen ticks take the main state through both its save and its hand-in with null
        // controls.
        for (int i = 0; i < 16; ++i) timer->Tick();
    }
    EXPECT_EQ(clicksOnAll(), 0);
    EXPECT_EQ(studentNo.text, "");
}

TEST(ClientTestSingleton, SameInstanceOnEveryCall) {
    auto first = GetClientTestObj();
    // Checked first, because two null results would also compare equal below.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetClientTestObj().get(), first.get());
}

}  // namespace
}  // namespace qx

// The whole-paper view's watch over the paper audio: the rollback arithmetic, both rollback
// branches, the volume slider, the device and early-stop checks, and the engine's events carried
// into the GUI thread (also from another thread, and never into a destroyed view).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QSlider>

#include <thread>

#include "views/support/whole_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace qxtest;

TEST(WholeRollbackPlan, WhilePlaying) {
    struct Case {
        double total;
        std::optional<double> position;
        bool playing;
        int rollback;
        bool ok;
        int T, U, V;
        uint32_t P;
    };
    const Case cases[] = {
        {600, 100, true, 30, true, 600, 100, 70, 1166},  // the invigilator's half minute
        {600, 100, true, 200, true, 600, 100, 0, 0},     // not before the start
        {600, 100.4, true, -50, true, 600, 100, 150, 2500},
        {600, 599.6, true, -10, true, 600, 600, 600, 9990},        // not past the end
        {600, std::nullopt, true, 30, true, 600, 600, 570, 9500},  // position unreadable: the end
        {600, 0, false, 30, true, 600, 600, 570, 9500},            // stopped at 0: counts as ended
        {600, 0, true, 30, true, 600, 0, 0, 0},
        {0, 10, true, 30, false, 0, 10, 0, 0},  // no length: nothing to divide by
        {0.4, 0, true, 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.rollback));
        const auto p = qx::QX_PlanRollbackPlaying(c.total, c.position, c.playing, c.rollback);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.T, c.T);
        EXPECT_EQ(p.U, c.U);
        // V and P have no meaning without a length, so only T and U are compared for a refused
        // plan.
        if (!c.ok) continue;
        EXPECT_EQ(p.V, c.V);
        EXPECT_EQ(p.P, c.P);
    }
}

// U is the used time less the rollback, never below 0, and the audio is replayed only when U falls
// before its end: 700 - 200 = 500 lies within 600 s and gives 500 * 10000 / 600 = 8333, while 700
// - 50 = 650 does not. With a total of 0 no U can qualify.
TEST(WholeRollbackPlan, AfterTheAudioEnded) {
    struct Case {
        int used, rollback;
        double total;
        bool replay;
        int U;
        uint32_t P;
    };
    const Case cases[] = {
        {700, 50, 600, false, 650, 0},  // still beyond the audio: nothing replayed
        {700, 200, 600, true, 500, 8333}, {700, 800, 600, true, 0, 0},
        {100, 0, 0, false, 100, 0},  // no audio
        {0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.used) + " " + std::to_string(c.rollback));
        const auto p = qx::QX_PlanRollbackEnded(c.used, c.rollback, c.total);
        EXPECT_EQ(p.replay, c.replay);
        EXPECT_EQ(p.U, c.U);
        if (c.replay) {
            EXPECT_EQ(p.P, c.P);
        }
    }
}

class WholeAudioTest : public WholeFixture {
protected:
    // The tests call this before MakeView. Type 4 with subject code "1" brings the volume panel
    // and the watch; code "2" leaves both out.
    void Watched(bool on = true) {
        session.g_StuExamInfo->ExamType = 4;
        session.g_StuExamInfo->SpecialtySubjectCode = on ? "1" : "2";
    }
    // One watch tick after more than two seconds.
    void Tick() {
        // One millisecond over the limit, because a tick within two seconds of the last check is
        // skipped. The timer slot is called directly so that no test waits for real time, and the
        // event loop then runs whatever the tick queued.
        clock.Advance(2001);
        view->tmrRefreshTimer();
        QApplication::processEvents();
    }
    // Text and delay are joined as "text|delay", so one matcher checks both and the order of the
    // messages.
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const auto& c : messages.calls) out.push_back(c.text + "|" + std::to_string(c.delay));
        return out;
    }
    // Filled by the log hook that the missing-device test installs, one "operation remark" entry
    // per call.
    std::vector<std::string> records;
};

// The expected 1166 is (100 - 30) * 10000 / 600, so it relies on the fake audio starting with a
// total of 600 s.
TEST_F(WholeAudioTest, RollbackWhilePlayingMovesTheAudioBack) {
    MakeView();
    audio->playing = true;
    audio->position = 100;
    EXPECT_TRUE(view->ExamRollback("q1", "1", 30, 0));
    EXPECT_THAT(audio->positionsSet, ElementsAre(1166u));
    // The flag has to be down again after the call, since the early-stop check stays silent for as
    // long as it is set.
    EXPECT_FALSE(view->qx_bRollbacking);
    // A playing audio without length cannot be moved: false, nothing set.
    audio->positionsSet.clear();
    audio->total = 0;
    EXPECT_FALSE(view->ExamRollback("q1", "1", 30, 0));
    EXPECT_THAT(audio->positionsSet, IsEmpty());
}

TEST_F(WholeAudioTest, RollbackAfterTheEndReplaysFromTheUsedExamTime) {
    session.bMultiModuleExamMode = false;
    // The length is in minutes and the time left in seconds: 20 * 60 - 500 = 700 s used, the base
    // of the rollbacks below.
    session.g_StuExamInfo->ExamLength = 20;  // 1200 s
    session.g_StuExamInfo->Set_LeftTime0(500);
    MakeView();
    audio->playing = false;
    EXPECT_TRUE(view->ExamRollback("q1", "1", 50, 0));  // 650 >= 600
    EXPECT_THAT(audio->positionsSet, IsEmpty());
    EXPECT_EQ(audio->playCalls, 0);
    EXPECT_TRUE(view->ExamRollback("q1", "1", 200, 0));  // to 500 s
    EXPECT_THAT(audio->positionsSet, ElementsAre(8333u));
    EXPECT_TRUE(audio->playing);
    // It cannot start again: false.
    audio->playing = false;
    audio->canPlay = false;
    EXPECT_FALSE(view->ExamRollback("q1", "1", 200, 0));
    // The multi-subject exam counts with its own length and left time.
    session.bMultiModuleExamMode = true;
    session.g_StuExamInfo->ExamLength2 = 10;  // 600 s, 100 s used
    session.g_StuExamInfo->Set_LeftTime2(500);
    audio->canPlay = true;
    audio->positionsSet.clear();
    EXPECT_TRUE(view->ExamRollback("q1", "1", 40, 0));
    ASSERT_EQ(audio->positionsSet.size(), 1u);
    EXPECT_EQ(audio->positionsSet[0], 60u * 10000 / 600);
}

TEST_F(WholeAudioTest, WithoutThisExamTypeThereIsNoVolumeAndNoWatch) {
    Watched(false);
    MakeView();
    // isVisibleTo tells whether the panel would show with its parent, so the check holds even if
    // the view itself is never shown.
    EXPECT_FALSE(view->pnlVolume->isVisibleTo(view.get()));
    audio->device = false;
    Tick();
    EXPECT_THAT(audio->deviceChecks, IsEmpty());
    EXPECT_EQ(quits, 0);
}

TEST_F(WholeAudioTest, TheVolumeSliderShowsAndSetsTheMasterVolume) {
    Watched();
    // Set before MakeView, because the slider takes its starting value from the audio while the
    // view is being made.
    audio->volume = 35;
    MakeView();
    EXPECT_TRUE(view->pnlVolume->isVisibleTo(view.get()));
    EXPECT_EQ(view->trackbarPlay->value(), 35);
    EXPECT_THAT(audio->volumesSet, IsEmpty());  // showing the value sets nothing
    view->trackbarPlay->setValue(70);
    EXPECT_THAT(audio->volumesSet, ElementsAre(70));
    EXPECT_TRUE(view->tmrRefresh.isActive());
}

TEST_F(WholeAudioTest, AnEarlyStopEndsTheExamALateOneDoesNot) {
    Watched();
    MakeView();
    audio->playing = true;
    // This tick sees the audio playing and sets qx_bQX_AC_IsPlaying; the later ticks can then
    // recognise a stop.
    Tick();
    EXPECT_TRUE(qx::qx_bQX_AC_IsPlaying);
    audio->playing = false;
    // A stop at 95% counts as the normal end, one at 80% as a failure. The 95% tick leaves the
    // watch active, which lets the same stopped audio be judged again below.
    audio->percent = 95;
    Tick();
    EXPECT_THAT(messages.calls, IsEmpty());
    audio->percent = 80;
    // Checked at most every two seconds.
    clock.Advance(1000);
    view->tmrRefreshTimer();
    QApplication::processEvents();
    EXPECT_THAT(messages.calls, IsEmpty());
    Tick();
    EXPECT_THAT(Shown(), ElementsAre("当前试题播放出错（只播放了80%），请检查播放设备插口是否已插好。\r\n"
                                     "系统即将退出，请联系监考人员处理。|30"));
    EXPECT_EQ(quits, 1);
    // With the timer stopped, the failure is not found again and the exam is not ended a second
    // time.
    EXPECT_FALSE(view->tmrRefresh.isActive());
}

TEST_F(WholeAudioTest, NoEarlyStopWhileRollingBackOrHandingIn) {
    Watched();
    MakeView();
    audio->playing = true;
    Tick();
    audio->playing = false;
    // Far below the early-stop limit, so only the two flags keep the exam going. Each is tested
    // with the other down.
    audio->percent = 10;
    session.qx_ky_bHandPaper = true;
    Tick();
    session.qx_ky_bHandPaper = false;
    view->qx_bRollbacking = true;
    Tick();
    EXPECT_THAT(messages.calls, IsEmpty());
    EXPECT_EQ(quits, 0);
}

TEST_F(WholeAudioTest, AMissingPlaybackDeviceStopsTheClockRecordsAndQuits) {
    Watched();
    // The hook stands in for the session's log and must be in place before the tick that finds the
    // device missing.
    session.qx_AddToLogRecList = [this](uint16_t op, const std::string& remark, qx::TDateTime) {
        records.push_back(std::to_string(op) + " " + remark);
    };
    MakeView();
    audio->device = false;
    Tick();
    EXPECT_THAT(audio->deviceChecks, ElementsAre(2));
    EXPECT_TRUE(session.g_StuExamInfo->bStopLeftTime);
    EXPECT_THAT(records, ElementsAre("6020 2"));
    EXPECT_THAT(
        Shown(),
        ElementsAre("系统检测不到播放设备，考试计时已停止。\r\n系统即将退出，请联系监考人员处理。|15"));
    EXPECT_EQ(quits, 1);
}

TEST_F(WholeAudioTest, EngineEventsArriveAsQueuedCallsWithTheirTextAndASecondFatalOneIsIgnored) {
    Watched();
    MakeView();
    ASSERT_TRUE(audio->Bound());
    // From the engine's own thread: nothing is handled there.
    std::thread engine([this] {
        audio->Fire(4, "播放出错，请检查播放设备。");
        audio->Fire(4, "second");
    });
    // Joining first ensures that both events are already posted when the empty message list is
    // checked; they wait there until this thread runs its event loop.
    engine.join();
    EXPECT_THAT(messages.calls, IsEmpty());
    QApplication::processEvents();
    EXPECT_THAT(Shown(), ElementsAre("播放出错，请检查播放设备。|15"));
    // The second event still replaces the stored text although it shows no message and causes no
    // second quit. The message shown above kept the first event's text.
    EXPECT_EQ(view->sSendMessage, "second");
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(session.g_StuExamInfo->bStopLeftTime);
}

TEST_F(WholeAudioTest, DeviceNoticesAreShownAndLeaveTheExamRunning) {
    MakeView();
    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c : {Case{2, "找不到录音设备|6"}, Case{3, "找不到播放设备|6"}}) {
        messages.calls.clear();
        // The text passed is empty, so the notice shown comes from the view's own wording for the
        // code.
        ASSERT_TRUE(view->QX_SendMessage(c.code, ""));
        QApplication::processEvents();
        EXPECT_THAT(Shown(), ElementsAre(c.text));
    }
    messages.calls.clear();
    // Called directly, past the queue, so an unknown code is handled at once and the check needs
    // no event loop.
    view->QX_WM_KY(99, 0);
    EXPECT_THAT(messages.calls, IsEmpty());
    EXPECT_EQ(quits, 0);
}

TEST_F(WholeAudioTest, ADestroyedViewGetsNoEngineEvents) {
    Watched();
    MakeView();
    // Queued before the view goes, delivered never.
    std::thread engine([this] { audio->Fire(4, "late"); });
    engine.join();
    // The order matters: the event is still pending when the view goes, and only the processEvents
    // after it could deliver it.
    view.reset();
    QApplication::processEvents();
    EXPECT_THAT(messages.calls, IsEmpty());
    // The audio outlives the view, so the view's end has to unbind its callback; a later Fire then
    // finds no receiver and returns false.
    EXPECT_FALSE(audio->Bound());
    EXPECT_FALSE(audio->Fire(4, "after"));
    EXPECT_EQ(quits, 0);
}

}  // namespace

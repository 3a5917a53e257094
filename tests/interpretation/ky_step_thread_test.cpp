// The step thread beside the view's tick on real threads: it reaches the view only on the GUI
// thread, it is stopped and joined when its owner goes, a failed step quits through the tick, and
// a hand-over that never comes times out instead of hanging.
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

#include "interpretation/audio_engine.h"
#include "interpretation/steps/ky_step_runner.h"
#include "interpretation/support/engine_fixture.h"
#include "model/exam/question.h"

namespace qx::test {
namespace {

using Clk = std::chrono::steady_clock;

// The view's side on the GUI thread: audio plays and recordings run for a tenth of their
// seconds in real time.
class GuiHost : public IKYStepHost, public IKYFlowHost {
public:
    // Set by the fixture once the runner exists, since the runner itself needs this host to be
    // constructed. It must be in place before Start, because the callbacks reach the state through
    // it.
    TKYStepRunner* runner = nullptr;
    // Counts calls that arrive on a wrong thread. It is atomic because in just that case it is
    // written outside the GUI thread.
    std::atomic<int> offThread{0};
    // resting tells a test that the rest has really begun. With startsRecordings false the request
    // to record goes unanswered, which is how the timeout test gets its missing hand-over.
    bool resting = false, startsRecordings = true;
    std::string quitText;
    std::vector<std::string> logLines;

    void Check() {
        if (QThread::currentThread() != app().thread()) ++offThread;
    }
    bool Until(Clk::time_point t) { return Clk::now() < t; }
    // One paper second becomes 100 ms, so a sound of 2 seconds plays for 200 ms of real time.
    Clk::time_point After(int seconds) { return Clk::now() + std::chrono::milliseconds(seconds * 100); }
    TQuestion* Current() { return runner->State().At(runner->State().m_questIndex.load()); }

    bool PlayQuestionAudio(int index, std::string&) override {
        Check();
        playUntil = After(runner->State().At(index)->QSoundPlayTime);
        return true;
    }
    bool PlayBeep() override {
        Check();
        playUntil = After(Current()->QDuSoundHintTime);
        return true;
    }
    bool IsPlaying() override {
        Check();
        return Until(playUntil);
    }
    // Reports complete playback every time, so a sound that ends is not taken for one that broke
    // off early.
    uint32_t PlayedPercent() override {
        Check();
        return 100;
    }
    bool StopPlay() override {
        Check();
        playUntil = Clk::now();
        return true;
    }
    bool ArmSegmentSave(int, std::string&) override {
        Check();
        return true;
    }
    bool IsRecording() override {
        Check();
        return Until(recordUntil);
    }
    void StopRecording() override {
        Check();
        recordUntil = Clk::now();
    }
    bool RecordIsEmpty() override {
        Check();
        return false;
    }
    bool ReplayPrepare() override {
        Check();
        return true;
    }
    void ReplayStop() override { Check(); }
    // Plays the view's part in the hand-overs: the steps ask by code, and the answer goes back
    // through fields of the shared state.
    void Post(int code, int lParam) override {
        Check();
        // lParam is the recording length in seconds. The end time is set before iQX_RC_Start is
        // zeroed, because the zero tells the waiting step that recording has begun, and it must
        // then find a recording in progress.
        if (code == KY_StartRecord && startsRecordings) {
            recordUntil = After(lParam);
            runner->State().iQX_RC_Start = 0;
        }
        // lParam 1 opens the panel; only then is the replay reported as ready.
        if (code == KY_ReplayPanel && lParam == 1) runner->State().bQX_RC_Replay_Init = true;
        if (code == KY_ReplayButtons) {
            runner->State().replayButtonsShown = true;
            runner->State().qx_bReplayOK = true;  // the examinee confirms
        }
    }
    void PostMain(int, int) override { Check(); }
    void Ui(TKYUi what, const std::string&) override {
        Check();
        if (what == TKYUi::RestShow) resting = true;
    }
    void DoSaveAns2(bool) override { Check(); }
    void SendStuState2(int, int) override { Check(); }
    void StopExamClock(bool) override { Check(); }
    // A call that gets here counts as a violation, whichever thread makes it.
    void Sleep(int) override { ++offThread; }  // the thread pauses on its own
    uint64_t TickMs() override {
        Check();
        return 0;
    }
    void Log(const std::string& line, bool) override {
        Check();
        logLines.push_back(line);
    }

    // The thread functions of this interface do nothing here; the tests watch the real thread
    // through runner->Thread() and TKYExamThread::Running().
    bool ThreadExists() override { return false; }
    void StartThread() override {}
    void StopThread() override {}
    std::string ThreadStopText() override { return {}; }
    void ShowStem(int) override { Check(); }
    // Marks the question as finished, which the short-paper test then checks for each question.
    void DoSaveAns() override {
        Check();
        Current()->QFinish2 = true;
    }
    // Schedule and examinee both have 0 left, so there is no shortfall to credit.
    int LeftTimeAfter(const std::string&) override { return 0; }
    int ExamineeLeftTime() override { return 0; }
    void AddLeftTimeCredit(int) override {}
    int StepCurrent() override { return 0; }
    // The flow's queries go to the same fakes as those of the steps, so both sides see one
    // playback and one recording.
    bool RC_IsRecording() override { return IsRecording(); }
    void RC_Stop() override { StopRecording(); }
    bool AC_IsPlaying() override { return IsPlaying(); }
    void AC_Stop() override { StopPlay(); }
    void Quit(const std::string& text, int) override {
        Check();
        quitText = text;
    }

private:
    // Default time points lie at the clock's epoch, already in the past, so at first nothing is
    // playing or recording.
    Clk::time_point playUntil{}, recordUntil{};
};

// The runner is a plain pointer that each test deletes itself, since the moment of destruction is
// part of what is tested. The questions belong to the fixture and so outlive the runner that
// points to them.
class KYStepThread : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before the runner, and Check compares against its
        // thread.
        app();
        // The host is passed twice because it serves both interfaces, the one for the steps and
        // the one for the flow.
        runner = new TKYStepRunner(gui, gui, Clock());
        gui.runner = runner;
    }
    // Must be called before Start. Ids count up from 100, so the first question is 100, the number
    // expected in the failure text below.
    void Paper(std::vector<std::array<int, 5>> qs) {  // kind, sound, beep, desc, exam
        for (const auto& d : qs) {
            auto q = std::make_unique<TQuestion>();
            q->QTypeKY = d[0];
            q->QSoundPlayTime = d[1];
            q->QDuSoundHintTime = d[2];
            q->QDescTime = d[3];
            q->QExamTime = d[4];
            q->QuestionID = std::to_string(100 + questions.size());
            runner->State().m_questlist.push_back(q.get());
            questions.push_back(std::move(q));
        }
    }
    GuiHost gui;
    std::vector<std::unique_ptr<TQuestion>> questions;
    TKYStepRunner* runner = nullptr;
};

TEST_F(KYStepThread, DestroyingTheOwnerStopsAndJoinsTheThreadAtOnce) {
    // A rest of a day: a join that waited it out would never return within the test's life.
    Paper({{{3, 0, 0, -1, 86400}}});
    runner->Start(20);
    // Waiting for the rest makes sure the thread is in the middle of its long wait when the runner
    // is deleted; deleting earlier would not test that.
    ASSERT_TRUE(waitFor([&] { return gui.resting; }, 5000));
    EXPECT_EQ(TKYExamThread::Running(), 1);
    delete runner;
    EXPECT_EQ(TKYExamThread::Running(), 0);
    QCoreApplication::processEvents();  // calls queued by the thread are dropped with their receiver
    EXPECT_EQ(gui.offThread.load(), 0);
}

TEST_F(KYStepThread, AShortPaperRunsToItsEndOnlyTouchingTheViewOnTheGuiThread) {
    // Instructions, question, replay check and rest, so each of the four kinds passes through the
    // real thread once.
    Paper({{{1, 2, 0, -1, 0}}, {{2, 2, 1, -1, 2}}, {{4, 0, 0, -1, 1}}, {{3, 0, 0, -1, 1}}});
    runner->Start(20);
    // Index 4 means that all four questions are behind. The thread must also be gone, because the
    // index alone does not show that it has ended.
    ASSERT_TRUE(
        waitFor([&] { return runner->State().m_questIndex.load() == 4 && !runner->Thread(); }, 15000));
    for (const auto& q : questions) EXPECT_TRUE(q->QFinish2) << q->QuestionID;
    EXPECT_EQ(TKYExamThread::Running(), 0);
    EXPECT_EQ(gui.offThread.load(), 0);
    EXPECT_EQ(gui.quitText, "");
    delete runner;
}

TEST_F(KYStepThread, AFailedStepStopsTheThreadAndTheTickQuitsWithItsText) {
    // Kind 7 is outside the known kinds 1 to 4, so the first step already fails.
    Paper({{{7, 0, 0, -1, 0}}});
    runner->Start(20);
    ASSERT_TRUE(waitFor([&] { return !gui.quitText.empty(); }, 5000));
    EXPECT_EQ(gui.quitText, "无效口译试题类型：试题100 类型7");
    // The tick has to be off after the quit; one that went on could report the same failure again.
    EXPECT_FALSE(runner->TickRunning());
    delete runner;
    EXPECT_EQ(TKYExamThread::Running(), 0);
}

TEST_F(KYStepThread, ARecordingStartThatNeverComesTimesOutAndQuits) {
    Paper({{{2, 0, 0, -1, 5}}});
    gui.startsRecordings = false;
    // Shortens the wait for the view and must be set before Start. The limit is part of the
    // message, so the 300 appears again in the expected text.
    runner->handOverTimeoutMs = 300;
    runner->Start(20);
    ASSERT_TRUE(waitFor([&] { return !gui.quitText.empty(); }, 5000));
    EXPECT_EQ(gui.quitText, "等待界面响应超时（启动录音，300毫秒）");
    delete runner;
}

}  // namespace
}  // namespace qx::test

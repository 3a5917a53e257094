// The confirmation screen's sound-device tests over the facade and the fake backend.
#include "interpretation/sound_device_test.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "base/clock.h"
#include "fixtures/mp3_tone.h"
#include "interpretation/ky_exam.h"
#include "interpretation/support/engine_fixture.h"
#include "model/services/message_presenter.h"
#include "views/frame/screenshot.h"

namespace qx::test {
namespace {

// Keeps what the sound test sends its host as plain lists, so a test can compare a whole sequence
// at once. AskYesNo returns the preset answer immediately, which lets the question be asked and
// settled inside a single tick.
struct Host : ISoundTestHost {
    void ShowMessage(const std::string& t, int s) override {
        // Text and number are joined with a slash, so one comparison checks both, as in
        // "播放测试MP3文件不存在/15".
        messages.push_back(t + "/" + std::to_string(s));
    }
    bool AskYesNo(const std::string& t) override {
        questions.push_back(t);
        return answer;
    }
    void RecordEvent(int c, const std::string& r) override { events.push_back(std::to_string(c) + ":" + r); }
    int SendStateReport(int s, int p) override {
        // Packs both arguments into one number: 511 and 1 give 5111. The second has to stay below
        // 10 to be told apart from the first.
        reports.push_back(s * 10 + p);
        return 0;
    }
    void Quit() override { quit = true; }
    void HideTestScreen() override { hidden = true; }
    void Log(const std::string& l) override { logs.push_back(l); }
    std::vector<std::string> messages, questions, events, logs;
    std::vector<int> reports;
    bool answer = true, quit = false, hidden = false;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(ky.Init(false));
        SetClock(&clock);
    }
    // Moves the clock first and then passes on the new time, so the refresh sees the time as
    // already elapsed. No timer runs here; a test has to call this for the controller to notice a
    // change.
    void tick(TSoundDeviceTest& t, uint64_t ms) {
        clock.Advance(ms);
        t.OnRefreshTimer(clock.MonotonicMs());
    }
    // Frees the engine while the backend and folder it was built on still exist, then takes the
    // fake clock out of global use before that member is destroyed.
    void TearDown() override {
        engines->Free();
        SetClock(nullptr);
    }
    FakeClock clock;
    ScratchDir dir;
    platform::FakeAudioBackend fake;
    // Built from dir and fake, so it must stay declared after them; ky in turn needs engines.
    std::shared_ptr<TKYEngineOwner> engines =
        std::make_shared<TKYEngineOwner>(fakeEngineOptions(dir.path(), fake));
    TKYExam ky{engines};
    Host host;
    TRecordingMessagePresenter soundPresenter;
};

TEST_F(SoundTest, RecordReplayAndConfirm) {
    // The last argument picks the test: false records and replays, true plays a prepared sound
    // file.
    TSoundDeviceTest t(ky, host, clock, dir.path(), false);
    t.QX_KY_Init();
    ASSERT_TRUE(t.ShowTests());
    EXPECT_TRUE(t.ui.recordEnabled);
    EXPECT_FALSE(t.ui.playEnabled);
    t.OnRecordClick();
    ASSERT_EQ(t.ui.status, "录音中") << (host.logs.empty() ? "" : host.logs.back());
    EXPECT_FALSE(t.ui.recordEnabled);
    ASSERT_TRUE(fake.Feed(tonePcm(10.0)));
    ky.Engine()->playTimerTimer();  // the engine stops itself at 10 s
    tick(t, 100);
    EXPECT_EQ(t.ui.status, "录音完成");
    EXPECT_TRUE(t.ui.playEnabled);
    EXPECT_EQ(t.ui.progressMarkX, 872);

    t.OnPlayClick();
    ASSERT_EQ(t.ui.status, "播放进度");
    auto* replay = fake.lastStream;
    ASSERT_NE(replay, nullptr);
    // The label follows the clock: the replay stream has not been advanced yet, and 4000 ms
    // already read as 4 seconds.
    tick(t, 4000);
    EXPECT_EQ(t.ui.timeLabel, "00:00:04 / 00:00:10");
    tick(t, 60000);  // far past the end: the label never shows more than the length
    EXPECT_EQ(t.ui.timeLabel, "00:00:10 / 00:00:10");
    // Advancing by the full length ends the replay, but the controller learns of it in the next
    // tick. That tick asks the question and, on a yes, hides the screen, records the event and
    // sends the report.
    replay->Advance(replay->Length());
    tick(t, 100);
    EXPECT_EQ(host.questions, std::vector<std::string>{"请确认您使用的设备是否正常？"});
    EXPECT_TRUE(host.hidden);
    EXPECT_EQ(host.events, std::vector<std::string>{"22:清晰"});
    EXPECT_EQ(host.reports, std::vector<int>{5111});
    EXPECT_EQ(t.ui.status, "回放完成");
}

TEST_F(SoundTest, NoAtTheQuestionLeavesTheRecordButtonForAnotherTry) {
    host.answer = false;
    TSoundDeviceTest t(ky, host, clock, dir.path(), false);
    t.ShowTests();
    t.OnRecordClick();
    ASSERT_TRUE(fake.Feed(tonePcm(10.0)));
    // The engine's own timer is off in these options, so its end-of-recording check has to be run
    // by hand before the controller's tick can see the result.
    ky.Engine()->playTimerTimer();
    tick(t, 100);
    t.OnPlayClick();
    fake.lastStream->Advance(fake.lastStream->Length());
    tick(t, 100);
    EXPECT_EQ(host.events, std::vector<std::string>{"22:不清晰"});
    EXPECT_FALSE(host.hidden);
    EXPECT_TRUE(t.ui.recordEnabled);
}

TEST_F(SoundTest, WithoutAMicrophoneTheRecordingTestStartsNothing) {
    // The engine already exists by now, so this acts like a microphone missing when the test
    // screen opens.
    fake.inputs.clear();
    TSoundDeviceTest t(ky, host, clock, dir.path(), false);
    t.ShowTests();
    t.OnRecordClick();
    EXPECT_EQ(host.messages, std::vector<std::string>{"系统检测不到录音设备。/6"});
    EXPECT_TRUE(t.ui.status.isEmpty());
    EXPECT_FALSE(ky.QX_RC_IsRecording());
    EXPECT_TRUE(t.ui.noRecordDevicePicture);
}

TEST_F(SoundTest, ListeningTestWorksWithoutAMicrophone) {
    fake.inputs.clear();
    // ShowTests looks for this name in the folder given to the controller; without the file it
    // returns false and asks the host to quit.
    ASSERT_TRUE(MakeToneMp3(dir / "playtest.mp3", 2.0, 440));
    TSoundDeviceTest t(ky, host, clock, dir.path(), true);
    QProgressBar gauge;
    gauge.setMaximum(10000);
    QLabel label;
    t.BindGauge(&gauge, &label);
    ASSERT_TRUE(t.ShowTests());
    EXPECT_FALSE(t.ui.recordVisible);
    EXPECT_TRUE(t.ui.playEnabled);
    EXPECT_FALSE(t.ui.recordSliderEnabled);
    EXPECT_TRUE(t.ui.gaugeVisible);
    t.OnPlayClick();
    ASSERT_EQ(t.ui.status, "播放进度") << (host.logs.empty() ? "" : host.logs.back());
    EXPECT_EQ(t.qx_iTestRecordLength, 20);
    // The order matters to what is simulated: the sound ends, the engine's timer runs, then the
    // controller refreshes. The gauge then stands at its maximum of 10000.
    fake.lastStream->Advance(fake.lastStream->Length());
    ky.Engine()->playTimerTimer();
    tick(t, 100);
    EXPECT_EQ(gauge.value(), 10000);
    EXPECT_EQ(host.events, std::vector<std::string>{"22:清晰"});
    EXPECT_TRUE(t.ui.playEnabled);
    EXPECT_TRUE(t.ui.status.isEmpty());
}

TEST_F(SoundTest, MissingTestSoundEndsTheProgramAfterAMessage) {
    TSoundDeviceTest t(ky, host, clock, dir.path(), true);
    EXPECT_FALSE(t.ShowTests());
    EXPECT_EQ(host.messages, std::vector<std::string>{"播放测试MP3文件不存在/15"});
    EXPECT_TRUE(host.quit);
}

TEST_F(SoundTest, VolumeSlidersAreCapped) {
    fake.lines[1].level = 0.9f;
    TSoundDeviceTest t(ky, host, clock, dir.path(), false);
    t.ShowTests();
    // The line stands at 0.9, yet the slider shows 60. Moving it to 95 sets the line to 0.8, while
    // the playback slider passes 35 through as 0.35.
    EXPECT_EQ(t.ui.recordSlider, 60);
    t.OnRecordSlider(95);
    EXPECT_FLOAT_EQ(fake.lines[1].level, 0.8f);
    t.OnPlaySlider(35);
    EXPECT_FLOAT_EQ(fake.masterVolume, 0.35f);
}

TEST_F(SoundTest, PanelScreenshots) {
    ASSERT_TRUE(MakeToneMp3(dir / "playtest.mp3", 1.0, 440));
    for (bool listening : {false, true}) {
        // The panel at its own size, centred as the confirmation window will hold it.
        TSoundTestPanel panel(ky, clock, soundPresenter, dir.path(), listening);
        if (!listening) {
            panel.controller().OnRecordClick();
            // Six seconds stay below the ten at which the engine stops itself, so the picture is
            // taken with a recording still running.
            ASSERT_TRUE(fake.Feed(tonePcm(6.0, 300, 20000)));
            panel.controller().OnKY(8);
            panel.refresh();
        }
        panel.adjustSize();
        // The callback centres the panel for the screen size it is given; two saved pictures are
        // expected per kind of panel.
        const QStringList saved = QX_SaveScreenshots(
            QStringLiteral(QX_BINARY_DIR "/screenshots"),
            listening ? "sound_test_listening" : "sound_test_recording", [&](QSize screen) {
                panel.move(QX_CentreOn(screen, panel.size()));
                return QList<QWidget*>{&panel};
            });
        EXPECT_EQ(saved.size(), 2);
        // Both turns of the loop share one engine, so the recording must end before the listening
        // panel is built.
        if (!listening) ky.QX_RC_Stop();
        // The device question goes to the presenter the panel was handed, as the system's own box.
        soundPresenter.calls.clear();
        // The presenter is shared by both turns too: its calls are cleared so the count of 1 holds
        // each time, and one fresh answer is supplied.
        soundPresenter.answers = {true};
        EXPECT_TRUE(panel.AskYesNo("请确认您使用的设备是否正常？"));
        ASSERT_EQ(soundPresenter.calls.size(), 1u);
        EXPECT_EQ(soundPresenter.calls[0].kind, "ShowBooleanMsg");
        EXPECT_EQ(soundPresenter.calls[0].type, 4);
    }
}

}  // namespace
}  // namespace qx::test

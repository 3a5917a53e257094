// The engine's configuration, loading rules, playback state machine, seeking, the play timer's
// failure counter and the volume codes, over the fake backend.
#include <QLabel>
#include <QProgressBar>

#include <filesystem>

#include "fixtures/mp3_tone.h"
#include "interpretation/support/engine_fixture.h"

namespace qx::test {
namespace {

using platform::DecodedAudio;
using platform::DecodeResult;

class Engine : public EngineFixture {};

// No configsound.ini is written for this fixture, so the values checked here are the engine's own
// defaults.
TEST_F(Engine, WithoutConfigFileRecordsAt22050AndEncodesAt32k) {
    EXPECT_EQ(engine->qx_SampleRate, 22050);
    EXPECT_EQ(engine->qx_BitRate, 32);
    EXPECT_EQ(engine->BytesPerSecond(), 44100);
    const std::string& h = engine->WaveHdr;
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(h.substr(0, 4), "RIFF");
    // Offset 24 of a WAV header holds the sample rate and offset 28 the byte rate: 22050 samples
    // of 2 bytes on one channel make 44100.
    EXPECT_EQ(le32At(h, 24), 22050u);
    EXPECT_EQ(le32At(h, 28), 44100u);
}

class EngineWithConfig : public EngineFixture {
    // The test body asks for no reload, so the ini has to be on disk by the time the engine is set
    // up; writing it in the body would come too late.
    void beforeCreate() override {
        dir.write("configsound.ini", "[config]\r\nSampleRate=16000\r\nBitRate=24\r\n");
    }
};

TEST_F(EngineWithConfig, ReadsRateAndBitRateFromConfigSound) {
    EXPECT_EQ(engine->qx_SampleRate, 16000);
    EXPECT_EQ(engine->qx_BitRate, 24);
    EXPECT_EQ(le32At(engine->WaveHdr, 24), 16000u);
    ASSERT_TRUE(engine->QX_AC_Init(true, "", false));
    // The configured rate must reach the output device as well as the WAV header, and opening the
    // output has to be the first thing asked of the backend.
    EXPECT_EQ(fake.calls.front(), "InitOutput(-1,16000)");
}

TEST_F(Engine, BackendOfAnotherVersionNeverInitialises) {
    // The version is changed after the engine exists, so this passes because QX_AC_Init itself
    // compares versions.
    fake.version = 0x0203;
    EXPECT_FALSE(engine->QX_AC_Init(true, "", false));
    EXPECT_EQ(engine->LastLogErrorMsg(), "播放器初始化失败：音频后端版本不匹配");
    EXPECT_FALSE(engine->bBASS_Init);
}

// Runs one engine through a table of files, so each row also starts from whatever the row before
// it left loaded. The two 8-bit rows return the same decoded audio and differ in file size alone:
// 4000 bytes is refused for its sample width, 500 bytes is accepted but keeps no samples.
TEST_F(Engine, LoadAcceptsOnlyUsableAudio) {
    const std::string tone = dir / "tone.mp3";
    ASSERT_TRUE(MakeToneMp3(tone, 2.0, 440));
    const std::string text = dir.write("notmp3.mp3", std::string(4000, 'x'));
    const std::string small = dir.write("small.mp3", std::string(500, 'y'));
    // Sparse: past the bound without writing a quarter gigabyte.
    const std::string huge = dir.write("huge.mp3", "");
    // One byte past the bound is the smallest size that must be refused.
    std::filesystem::resize_file(huge, qx::platform::kAudioFileMaxBytes + 1);
    struct Case {
        const char* name;
        std::string file;
        std::function<DecodeResult(const std::string&, DecodedAudio&)> decode;
        bool result;
        std::string log;    // expected last log line ("" = not checked)
        size_t pcmAtLeast;  // bytes of PCM expected
    } cases[] = {
        {"missing", dir / "nothere.mp3", nullptr, false, "文件不存在：" + (dir / "nothere.mp3"), 0},
        {"not mp3", text, nullptr, false, "MP3文件无效：" + text, 0},
        {"8-bit large", text,
         [](const std::string&, DecodedAudio& a) {
             a.sampleRate = 22050;
             a.channels = 1;
             a.bitsPerSample = 8;
             a.pcm = "ab";
             return DecodeResult::Ok;
         },
         false, "MP3文件采样位数不正确：要求16位，实际8位", 0},
        {"8-bit small", small,
         [](const std::string&, DecodedAudio& a) {
             a.sampleRate = 22050;
             a.channels = 1;
             a.bitsPerSample = 8;
             a.pcm = "ab";
             return DecodeResult::Ok;
         },
         true, "", 0},
        {"3 channels large", text,
         [](const std::string&, DecodedAudio& a) {
             a.sampleRate = 22050;
             a.channels = 3;
             a.pcm = "abcdef";
             return DecodeResult::Ok;
         },
         false, "MP3文件声道不正确：要求单声道或立体声", 0},
        {"tone", tone, nullptr, true, "", 2 * 44100 - 4410},
        {"past the size bound", huge, nullptr, false,
         "加载MP3文件出错: " + huge + " is larger than " + std::to_string(qx::platform::kAudioFileMaxBytes) +
             " bytes",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without a decoder of their own assign null here, which also removes the override of
        // the row before; otherwise the tone row would get the fake three-channel audio.
        fake.decodeOverride = c.decode;
        EXPECT_EQ(engine->QX_AC_Load(c.file, false), c.result);
        if (!c.log.empty()) {
            EXPECT_EQ(engine->LastLogErrorMsg(), c.log);
        }
        // The tone row asks for at least 2 * 44100 - 4410 = 83790 bytes: two seconds of 16-bit
        // mono at 22050 Hz, less a tenth of a second of tolerance.
        EXPECT_GE(engine->MP3MemoryStream.size(), c.pcmAtLeast);
        // Zero means exactly empty, not "at least nothing". The oversized file comes after the
        // tone row, so it also shows that a refused load drops the audio loaded earlier.
        if (c.pcmAtLeast == 0) {
            EXPECT_TRUE(engine->MP3MemoryStream.empty());
        }
    }
    // An accepted file without audio leaves nothing to play.
    fake.decodeOverride = cases[3].decode;
    ASSERT_TRUE(engine->QX_AC_Load(small, false));
    EXPECT_FALSE(engine->QX_AC_Init(false, "", false));
    EXPECT_EQ(engine->LastLogErrorMsg(), "播放器初始化失败：音频文件还未加载");
}

class Playback : public EngineFixture {
protected:
    // Loading has to come before QX_AC_Init, which fails when no audio is loaded. The base SetUp
    // runs first because the engine, the fake and the scratch directory come from it.
    void SetUp() override {
        EngineFixture::SetUp();
        const std::string tone = dir / "q.mp3";
        ASSERT_TRUE(MakeToneMp3(tone, 4.0, 440));
        ASSERT_TRUE(engine->QX_AC_Load(tone, true));
        ASSERT_TRUE(engine->QX_AC_Init(false, "", false));
        stream = fake.lastStream;
        ASSERT_NE(stream, nullptr);
    }
    // Borrowed from the fake backend. Once QX_AC_Stop has run, the fake reports no stream, so a
    // test must not follow this pointer past that call.
    platform::FakeAudioBackend::Stream* stream = nullptr;
};

// No real timer drives the test: Advance moves the fake stream, and a direct call to
// playTimerTimer lets the engine notice. Without that tick the percent and current time checked
// below would not follow the stream.
TEST_F(Playback, PlayPauseResumeRunToTheEndAndStop) {
    EXPECT_NEAR(engine->QX_AC_TotalTime(), 4.0, 0.1);
    EXPECT_EQ(engine->TotalBytes, stream->Length());
    ASSERT_TRUE(engine->QX_AC_Play());
    EXPECT_TRUE(engine->QX_AC_IsPlaying());
    EXPECT_FALSE(engine->QX_AC_Play());
    EXPECT_EQ(engine->LastLogErrorMsg(), "播放失败：当前正在播放中");
    EXPECT_TRUE(stream->playing);

    stream->Advance(stream->Length() / 4);
    engine->playTimerTimer();
    EXPECT_EQ(engine->iPlayPosPercent, 25u);
    EXPECT_NEAR(engine->CurrentTime, engine->TotalTime / 4, 0.01);
    // The position, not the length.
    EXPECT_NEAR(engine->QX_AC_GetCurrentTime(), engine->TotalTime / 4, 0.01);

    ASSERT_TRUE(engine->QX_AC_Pause());
    engine->playTimerTimer();
    EXPECT_FALSE(engine->QX_AC_IsPlaying());
    ASSERT_TRUE(engine->QX_AC_Resume());
    engine->playTimerTimer();
    EXPECT_TRUE(engine->QX_AC_IsPlaying());

    // From a quarter of the way in, another full length runs past the end. The tick has to end
    // playback by itself, and QX_AC_Stop must still succeed afterwards and release the stream;
    // with no stream left, pausing fails.
    stream->Advance(stream->Length());
    engine->playTimerTimer();
    EXPECT_FALSE(engine->QX_AC_IsPlaying());
    EXPECT_TRUE(engine->QX_AC_Stop());
    EXPECT_EQ(fake.lastStream, nullptr);
    EXPECT_FALSE(engine->QX_AC_Pause());
}

// Values above the full range land on the total instead of failing. The expected positions
// multiply before dividing: for a total of 176400, 3333 hundredths give 3333 * 176400 / 10000 =
// 58794, while dividing first would give 17 * 3333 = 56661.
TEST_F(Playback, SeeksByPercentAndHundredthsAreCapped) {
    const int64_t total = engine->TotalBytes;
    struct Case {
        bool hundredths;
        uint32_t value;
        int64_t want;
    } cases[] = {
        {false, 250, total},  {false, 50, 50 * total / 100},      {false, 0, 0},
        {true, 12000, total}, {true, 3333, 3333 * total / 10000},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.hundredths ? engine->QX_AC_SetPositionPercent2(c.value)
                                 : engine->QX_AC_SetPositionPercent(c.value));
        EXPECT_EQ(stream->position, c.want) << c.value;
    }
    ASSERT_TRUE(engine->QX_AC_SetPositionPercent(50));
    uint32_t p = 0;
    ASSERT_TRUE(engine->QX_AC_GetPositionPercent(p));
    EXPECT_EQ(p, 50u);
    // A backend that cannot tell its position must surface as a false return and a log line, not
    // as a percentage.
    stream->failPosition = true;
    EXPECT_FALSE(engine->QX_AC_GetPositionPercent(p));
    EXPECT_EQ(engine->LastLogErrorMsg(), "获取播放位置失败");
}

TEST_F(Playback, ProgressGaugeAndLabelFollowTheTick) {
    QProgressBar gauge;
    // QProgressBar ignores values outside its range and its default maximum is 100, so the 5000
    // expected at half way needs this wider range.
    gauge.setMaximum(10000);
    QLabel label;
    // With no widgets handed over yet, an update has nothing to draw on and reports false.
    EXPECT_FALSE(engine->QX_AC_ProgressUpdate(4, 1));
    ASSERT_TRUE(engine->QX_AC_ProgressSetup(&gauge, &label));
    ASSERT_TRUE(engine->QX_AC_Play());
    stream->Advance(stream->Length() / 2);
    engine->playTimerTimer();
    EXPECT_EQ(gauge.value(), 5000);
    EXPECT_EQ(label.text(), "00:00:02 / 00:00:04  ");
    // Reaching the end puts the gauge back to 0 and clears the label, rather than leaving them at
    // the full length.
    stream->Advance(stream->Length());
    engine->playTimerTimer();
    EXPECT_EQ(gauge.value(), 0);
    EXPECT_TRUE(label.text().isEmpty());
}

TEST_F(Playback, ThirtyFirstFailingTickRaisesCodeFour) {
    std::vector<std::pair<int, std::string>> sent;
    engine->qx_funSendMessageFunc = [&](int code, const std::string& text) {
        sent.emplace_back(code, text);
        return 0;
    };
    bool fail = true;
    // The hook throws inside the tick. The exception must stay inside playTimerTimer, since one
    // that escaped would end the test in the loop below.
    engine->tickFault = [&] {
        if (fail) throw std::runtime_error("device gone");
    };
    for (int i = 0; i < 30; ++i) engine->playTimerTimer();
    EXPECT_TRUE(sent.empty());
    fail = false;
    engine->playTimerTimer();  // one good tick starts the count again
    fail = true;
    // Sixty failures have now happened, but just thirty in a row since the good tick, so the limit
    // is still not passed.
    for (int i = 0; i < 30; ++i) engine->playTimerTimer();
    EXPECT_TRUE(sent.empty());
    engine->playTimerTimer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, KY_Fatal);
    EXPECT_EQ(sent[0].second, "播放出错，请检查播放设备。\r\n系统即将退出，请联系监考人员处理。");
    // The count is not cleared by reporting: the next failing tick sends the message again at once
    // instead of waiting for another thirty-one.
    engine->playTimerTimer();
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Engine, PreparingPlaybackWhileRecordingTriesOnceAndKeepsTheOutput) {
    ASSERT_TRUE(engine->QX_RC_Init());
    ASSERT_TRUE(engine->QX_RC_Start(engine->iMicrophone, 60, QSize(872, 100)));
    ASSERT_TRUE(engine->QX_AC_LoadMemory(std::string(1000, 'z')));
    // Drops the calls made by starting the recording, so that the counts below belong to
    // QX_AC_Init alone.
    fake.calls.clear();
    fake.failCreateStream = true;
    EXPECT_FALSE(engine->QX_AC_Init(false, "", false));
    int creates = 0, frees = 0;
    for (const auto& c : fake.calls) {
        // Each comparison adds 1 when it matches and 0 otherwise.
        creates += c == "CreateStream";
        frees += c == "FreeOutput" || c == "FreeInput";
    }
    EXPECT_EQ(creates, 1);
    // Freeing either device here would cut off the running recording, which is why the retry used
    // when idle must not happen.
    EXPECT_EQ(frees, 0);
    EXPECT_TRUE(engine->QX_RC_IsRecording());
    // Stopping a recording prepares a stream for its replay, so stream creation has to work again
    // before QX_RC_Stop.
    fake.failCreateStream = false;
    EXPECT_TRUE(engine->QX_RC_Stop());
}

TEST_F(Engine, PreparingPlaybackRetriesThreeTimesWhenIdle) {
    ASSERT_TRUE(engine->QX_AC_LoadMemory(std::string(1000, 'z')));  // nothing playable
    fake.calls.clear();
    EXPECT_FALSE(engine->QX_AC_Init(false, "", false));
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "CreateStream"), 3);
    // Searching backwards from position 0 can match just at the start, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(engine->LastLogErrorMsg().rfind("播放器初始化失败：3加载音频失败=0", 0), 0u);
}

TEST_F(Engine, VolumeCodes) {
    fake.masterVolume = 0.426f;
    // 0.426 is 42.6 percent and must round to 43; truncation would give 42.
    EXPECT_EQ(engine->QX_AC_GetSystemVolume(), 43);
    EXPECT_EQ(engine->QX_AC_SetSystemVolume(70), 0);
    EXPECT_FLOAT_EQ(fake.masterVolume, 0.7f);
    // A negative level from the backend is reported as volume 0, not passed on as a negative
    // number.
    fake.masterVolume = -1;
    EXPECT_EQ(engine->QX_AC_GetSystemVolume(), 0);

    // The microphone is the last input line that is not off.
    ASSERT_TRUE(engine->QX_RC_Init());
    EXPECT_EQ(engine->iMicrophone, 1);
    EXPECT_EQ(engine->QX_RC_GetSystemVolume(), 50);
    EXPECT_EQ(engine->QX_RC_SetSystemVolume(80), 0);
    EXPECT_FLOAT_EQ(fake.lines[1].level, 0.8f);
    fake.failSetInputLine = true;
    EXPECT_EQ(engine->QX_RC_SetSystemVolume(80), -3);
    // The backend is still set to refuse the line, yet the result changes from -3 to -2: a missing
    // microphone is found before the backend is asked.
    engine->iMicrophone = -1;
    EXPECT_EQ(engine->QX_RC_SetSystemVolume(80), -2);
    EXPECT_EQ(engine->QX_RC_GetSystemVolume(), -2);
}

// With the input side failing, both calls give -1, distinct from -2 for no microphone and -3 for a
// refused setting.
TEST_F(Engine, RecordingVolumeIsMinusOneWithoutARecordingSide) {
    fake.failInitInput = true;
    EXPECT_EQ(engine->QX_RC_GetSystemVolume(), -1);
    EXPECT_EQ(engine->QX_RC_SetSystemVolume(50), -1);
    fake.failInitInput = false;
    for (auto& l : fake.lines) l.off = true;
    EXPECT_FALSE(engine->QX_RC_Init());
    EXPECT_EQ(engine->LastLogErrorMsg(), "找不到麦克风");
}

}  // namespace
}  // namespace qx::test

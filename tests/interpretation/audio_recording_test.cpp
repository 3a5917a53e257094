// Recording into memory: the WAV header, the self-stop, silence reports, the waveform, and
// replay with seeking, backup and restore from MP3 segments.
#include "fixtures/mp3_tone.h"
#include "interpretation/support/engine_fixture.h"

namespace qx::test {
namespace {

class Recording : public EngineFixture {
protected:
    // A fatal assertion in a helper leaves just the helper, so a test carries on after a failed
    // start and its later checks may fail as a consequence.
    void start(int seconds = 60) {
        ASSERT_TRUE(engine->QX_RC_Init());
        ASSERT_TRUE(engine->QX_RC_Start(engine->iMicrophone, seconds, QSize(872, 100)))
            << engine->sLastErrorMsg;
    }
};

// The device number is checked without QX_RC_Init having run. Both refusals must leave the wave
// stream empty, without even a header, so a failed start cannot be taken for a recording.
TEST_F(Recording, StartRefusesAnInvalidDeviceAndReportsTheBackendsReason) {
    EXPECT_FALSE(engine->QX_RC_Start(-1, 10, QSize(872, 100)));
    EXPECT_EQ(engine->sLastErrorMsg, "录音设备号无效：-1");
    EXPECT_TRUE(engine->WaveStream.Empty());
    ASSERT_TRUE(engine->QX_RC_Init());
    fake.failStartCapture = true;
    EXPECT_FALSE(engine->QX_RC_Start(engine->iMicrophone, 10, QSize(872, 100)));
    EXPECT_EQ(engine->sLastErrorMsg, "启动录音失败：capture refused");
    EXPECT_FALSE(engine->QX_RC_IsRecording());
    EXPECT_TRUE(engine->WaveStream.Empty());
}

TEST_F(Recording, HeaderWhileRecordingAndAfterTheStop) {
    start();
    record(tonePcm(1.5));
    std::string b = engine->WaveStream.Snapshot();
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // While recording, the header describes an empty file: 36 is the 44 header bytes less the
    // first 8, and the data length is 0, although 1.5 * 44100 = 66150 bytes already follow it.
    EXPECT_EQ(le32At(b, 4), 36u);
    EXPECT_EQ(le32At(b, 40), 0u);
    EXPECT_EQ(b.size(), 44u + 66150u);
    ASSERT_TRUE(engine->QX_RC_Stop());
    EXPECT_FALSE(engine->QX_RC_IsRecording());
    b = engine->WaveStream.Snapshot();
    // Stopping fills in the lengths: here 66194 - 8 = 66186 for the whole and 66150 for the data.
    EXPECT_EQ(le32At(b, 4), b.size() - 8);
    EXPECT_EQ(le32At(b, 40), b.size() - 44);
    EXPECT_EQ(engine->QX_RC_Replay_TotalTime(), 2);  // 1.5 s rounds to 2
    // A second stop has nothing to do.
    EXPECT_TRUE(engine->QX_RC_Stop());
    EXPECT_FALSE(engine->QX_RC_IsEmpty());
}

TEST_F(Recording, StopsItselfAtTheRequestedLength) {
    start(3);
    record(tonePcm(2.99));
    EXPECT_TRUE(engine->QX_RC_IsRecording());
    // The last hundredth of a second reaches the limit. The tick is then called by hand, and after
    // it both the engine and the fake backend must have left capturing.
    record(tonePcm(0.01), false);
    engine->playTimerTimer();
    EXPECT_FALSE(engine->QX_RC_IsRecording());
    EXPECT_FALSE(fake.Capturing());
}

// At 44100 bytes a second the limit of 15 s is 661500 bytes, and the first whole sample past it
// makes 661502, the count each silence report must carry. Counting starts over after a report: two
// need 1323004 bytes, which 30.2 s (1331820 bytes) covers. A report with 0 bytes tells that sound
// came back, and comes just after a silence report.
TEST_F(Recording, SilenceReportsAfterFifteenSecondsAndWhenSoundReturns) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, int>> script;  // seconds, amplitude
        std::vector<int> reports;                    // 0: sound again; else silence (> limit)
    } cases[] = {
        {"14.9 s of silence", {{14.9, 0}}, {}},
        {"15.1 s of silence", {{15.1, 0}}, {1}},
        {"magnitude 65 counts as silent", {{15.1, 65}}, {1}},
        {"magnitude 66 is sound", {{15.1, 66}}, {}},
        {"silence then sound", {{15.1, 0}, {1.0, 8000}}, {1, 0}},
        {"30.2 s of silence", {{30.2, 0}}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> got;
        std::vector<int> counts;
        // Set anew for each row because it captures that row's own vectors by reference.
        engine->qx_funRecordEmptyFunc = [&](int, int bytes, int, int secs) {
            got.push_back(bytes == 0 ? 0 : 1);
            counts.push_back(bytes);
            EXPECT_EQ(secs, 15);
            return true;
        };
        start();
        for (const auto& [secs, amp] : c.script) {
            // A constant magnitude: a square wave of the amplitude.
            std::string pcm = tonePcm(secs, 0, 0);
            // The tone buffer just supplies the right length; every sample is overwritten.
            // Alternating signs keep the magnitude equal throughout, whereas a sine would pass
            // through silent values and blur the border between 65 and 66.
            for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
                const auto s = static_cast<int16_t>((i / 2) % 2 ? amp : -amp);
                // Samples are stored low byte first: -66 is 0xFFBE and becomes BE, FF.
                pcm[i] = static_cast<char>(s & 0xff);
                pcm[i + 1] = static_cast<char>((s >> 8) & 0xff);
            }
            record(pcm);
        }
        EXPECT_EQ(got, c.reports);
        for (int n : counts) {
            if (n) {
                EXPECT_EQ(n, 44100 * 15 + 2);
            }
        }
        // The engine is shared by all rows, so each must end its recording before the next one
        // starts.
        ASSERT_TRUE(engine->QX_RC_Stop());
    }
}

// Five of ten seconds fill half of the 872 columns, so drawing ends near 436: column 200 is drawn
// and 600 is not. The amplitude of 30000 is close to the 16-bit maximum, which makes the wave
// reach row 10, near the top.
TEST_F(Recording, WaveformColumnsFollowTheSignal) {
    start(10);
    record(tonePcm(5.0, 440, 30000));
    const QImage& img = engine->imageRecordProgress;
    ASSERT_EQ(img.size(), QSize(872, 100));
    // Left half drawn (green), right half still black with the blue centre line.
    EXPECT_EQ(img.pixelColor(200, 10), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(600, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(600, 50), QColor(Qt::blue));
    EXPECT_NEAR(engine->shapeProgressX, 436, 2);
}

TEST_F(Recording, LevelBarModeCountsNothingForIsEmpty) {
    ASSERT_TRUE(engine->QX_RC_Init());
    ASSERT_TRUE(engine->QX_RC_StartBar(engine->iMicrophone, 10, 300, true));
    record(tonePcm(1.0, 440, 30000));
    EXPECT_GT(engine->levelBarValue, 500);
    ASSERT_TRUE(engine->QX_RC_Stop());
    EXPECT_EQ(engine->levelBarValue, 0);
    // A second of loud sound was captured, but a level test must not pass for an answer, unlike an
    // ordinary recording, which is no longer empty after its stop.
    EXPECT_TRUE(engine->QX_RC_IsEmpty());
}

class Replay : public Recording {
protected:
    // Takes the stream afresh after every stop, because a second recording in the same test is
    // replayed through another stream and the old pointer must not be kept.
    void recordSeconds(double s) {
        start();
        record(tonePcm(s));
        ASSERT_TRUE(engine->QX_RC_Stop());
        stream = fake.lastStream;
        ASSERT_NE(stream, nullptr);
    }
    platform::FakeAudioBackend::Stream* stream = nullptr;
};

// Seeking clamps to the recording at both ends. The fractional form is expected to round to four
// decimals: 33.33335 becomes 333334 millionths, and 88200 * 333334 / 1000000 gives 29400, where
// rounding down to 333333 would give 29399.
TEST_F(Replay, SeeksByPercentInBothForms) {
    recordSeconds(2.0);
    const int64_t total = engine->TotalBytes2;
    EXPECT_EQ(total, 88200);
    ASSERT_TRUE(engine->QX_RC_Replay());
    struct Case {
        double d;
        bool integer;
        int64_t want;
    } cases[] = {{-5.0, false, 0},
                 {250, true, total},
                 {50.0, false, total * 500000 / 1000000},
                 {33.33335, false, total * 333334 / 1000000},
                 {-3, true, 0}};
    for (const auto& c : cases) {
        EXPECT_TRUE(c.integer ? engine->QX_RC_ReplayByPercentInt(static_cast<int>(c.d))
                              : engine->QX_RC_ReplayByPercent(c.d));
        EXPECT_EQ(stream->position, c.want) << c.d;
    }
}

TEST_F(Replay, RunsToTheEndAndTheTickStopsIt) {
    recordSeconds(1.0);
    ASSERT_TRUE(engine->QX_RC_Replay());
    EXPECT_TRUE(engine->QX_RC_IsReplaying());
    stream->Advance(stream->Length() / 2);
    engine->playTimerTimer();
    // Half of the stream is half of the 872 pixel width given when recording started.
    EXPECT_EQ(engine->shapeProgressX, 436);
    stream->Advance(stream->Length());
    engine->playTimerTimer();
    EXPECT_FALSE(engine->QX_RC_IsReplaying());
    EXPECT_FALSE(engine->bqx_rc_replaying);
}

TEST_F(Replay, BackupAndRestoreBringTheSameRecordingBack) {
    recordSeconds(1.0);
    const std::string first = engine->WaveStream.Snapshot();
    // With null the backup stays inside the engine, for QX_RC_Replay_Backup_Restore; with a string
    // the caller gets the copy.
    ASSERT_TRUE(engine->QX_RC_Replay_Backup(nullptr));
    // A different length makes the restore visible: 132300 bytes of samples must go back to 44100.
    recordSeconds(3.0);
    ASSERT_TRUE(engine->QX_RC_Replay_Backup_Restore());
    EXPECT_EQ(engine->WaveStream.Snapshot(), first);
    EXPECT_EQ(engine->TotalBytes2, 44100);
    std::string copy;
    ASSERT_TRUE(engine->QX_RC_Replay_Backup(&copy));
    EXPECT_EQ(copy, first);
    // Emptied so that the check after the null restore proves the call sets no message of its own.
    engine->sLastErrorMsg.clear();
    EXPECT_FALSE(engine->QX_RC_Replay_Restore2(nullptr));
    EXPECT_TRUE(engine->sLastErrorMsg.empty());
    ASSERT_TRUE(engine->QX_RC_Replay_Restore2(&copy));
}

TEST_F(Replay, RestoreFromSegments) {
    const std::string a = dir / "0001.mp3", b = dir / "0002.mp3",
                      bad = dir.write("0003.mp3", "not audio at all");
    ASSERT_TRUE(MakeToneMp3(a, 2.0, 440));
    ASSERT_TRUE(MakeToneMp3(b, 1.0, 880));
    recordSeconds(0.5);
    const std::string before = engine->WaveStream.Snapshot();

    // A missing file: nothing changes, the file is named.
    EXPECT_FALSE(engine->QX_RC_Replay_Restore({a, dir / "gone.mp3", b}));
    EXPECT_EQ(engine->sLastErrorMsg, "恢复录音回放失败：加载 gone.mp3 失败");
    EXPECT_EQ(engine->WaveStream.Snapshot(), before);
    // Nothing decodable: a failure, not an empty recording.
    EXPECT_FALSE(engine->QX_RC_Replay_Restore({bad}));
    EXPECT_EQ(engine->sLastErrorMsg, "恢复录音回放失败：加载 0003.mp3 失败");
    EXPECT_EQ(engine->WaveStream.Snapshot(), before);
    EXPECT_FALSE(engine->QX_RC_Replay_Restore({}));
    EXPECT_EQ(engine->sLastErrorMsg, "恢复录音回放失败：没有MP3文件");

    // Good segments (a damaged one among them is skipped) join into one WAV.
    ASSERT_TRUE(engine->QX_RC_Replay_Restore({a, bad, b})) << engine->sLastErrorMsg;
    const std::string w = engine->WaveStream.Snapshot();
    EXPECT_EQ(le32At(w, 24), 22050u);
    EXPECT_EQ(le32At(w, 40), w.size() - 44);
    EXPECT_NEAR(engine->TotalTime2, 3.0, 0.2);

    // The joined samples are each segment's own, in list order, whatever their lengths and
    // wherever a damaged one lies.
    auto decoded = [](const std::string& f) {
        platform::DecodedAudio d;
        // A non-fatal check, because fatal ones need a function that returns void and this one
        // returns the samples.
        EXPECT_EQ(platform::DecodeMp3Bytes(readAll(f), d), platform::DecodeResult::Ok) << f;
        return d.pcm;
    };
    const std::string pa = decoded(a), pb = decoded(b);
    EXPECT_EQ(w.substr(44), pa + pb);
    // A second restore replaces the first instead of adding to it, and a file listed twice is
    // played twice.
    ASSERT_TRUE(engine->QX_RC_Replay_Restore({b, bad, a, b})) << engine->sLastErrorMsg;
    EXPECT_EQ(engine->WaveStream.Snapshot().substr(44), pb + pa + pb);
}

TEST_F(Replay, LoadedAndRestoredWavTakeTheFilesOwnRate) {
    // An MP3 at 16000 Hz keeps 16000 Hz in its WAV header.
    const std::string pcm = tonePcm(1.0, 440, 8000, 16000);
    const std::string f = dir / "16k.mp3";
    ASSERT_TRUE(EncodePcmToMp3File(pcm, MakeBEConfig(16000, 1, 32, false), 2, f, nullptr));
    std::string wav;
    ASSERT_TRUE(engine->QX_MP3_LoadMP3FileToMemoryStream(f, wav));
    EXPECT_EQ(le32At(wav, 24), 16000u);
    ASSERT_TRUE(engine->QX_RC_Replay_Restore({f}));
    EXPECT_EQ(le32At(engine->WaveStream.Snapshot(), 24), 16000u);
    // Also guards the rate used for the length: 32000 bytes counted at 22050 Hz would come to
    // about 0.73 s, outside the tolerance.
    EXPECT_NEAR(engine->TotalTime2, 1.0, 0.15);
}

TEST_F(Replay, CombineWritesOneMp3AndLeavesTheSegmentEncoderAlone) {
    const std::string a = dir / "a.mp3", b = dir / "b.mp3";
    ASSERT_TRUE(
        EncodePcmToMp3File(tonePcm(1.0, 440, 8000, 44100), MakeBEConfig(44100, 1, 64, false), 2, a, nullptr));
    ASSERT_TRUE(
        EncodePcmToMp3File(tonePcm(1.0, 440, 8000, 44100), MakeBEConfig(44100, 1, 64, false), 2, b, nullptr));
    const std::string out = dir / "all.mp3";
    ASSERT_TRUE(engine->QX_MP3_Combine({a, b}, out));
    std::string bytes = readAll(out);
    platform::DecodedAudio d;
    ASSERT_EQ(platform::DecodeMp3Bytes(bytes, d), platform::DecodeResult::Ok);
    EXPECT_EQ(d.sampleRate, 44100);
    EXPECT_NEAR(static_cast<double>(d.pcm.size()) / 88200, 2.0,
                0.2);  // each encode adds its delay and padding
    // A segment written afterwards is still at the recording's rate.
    ASSERT_TRUE(engine->QX_RC_Encode(tonePcm(1.0), dir / "seg.mp3"));
    bytes = readAll(dir / "seg.mp3");
    ASSERT_EQ(platform::DecodeMp3Bytes(bytes, d), platform::DecodeResult::Ok);
    EXPECT_EQ(d.sampleRate, 22050);
    EXPECT_FALSE(engine->QX_MP3_Combine({}, out));
    EXPECT_EQ(engine->sLastErrorMsg, "合并MP3失败：没有MP3文件");
}

// Zero crossings per second of mono 16-bit samples from..to seconds: twice the tone's frequency.
double crossingsPerSecond(const std::string& pcm, int rate, double from, double to) {
    const size_t a = static_cast<size_t>(from * rate),
                 b = std::min(pcm.size() / 2, static_cast<size_t>(to * rate));
    auto sample = [&](size_t i) {
        // The low byte is made unsigned first, or a value of 0x80 and above would spread its sign
        // over the high byte. The shift binds tighter than the or.
        return static_cast<int16_t>(static_cast<unsigned char>(pcm[2 * i]) | pcm[2 * i + 1] << 8);
    };
    int n = 0;
    // Starts one sample in, since each sample is compared with the one before it. Zero counts as
    // positive.
    for (size_t i = a + 1; i < b; ++i) n += (sample(i - 1) < 0) != (sample(i) < 0);
    return n / (to - from);
}

TEST_F(Replay, CombineJoinsSegmentsOfDifferentLengthsInOrder) {
    struct Segment {
        double seconds, frequency;
    } segments[] = {{1.0, 440}, {2.5, 880}, {0.3, 440}, {1.2, 660}};
    std::vector<std::string> files;
    size_t decodedBytes = 0;
    for (const auto& s : segments) {
        // The name uses the count before the push, so the files run from seg0 to seg3.
        files.push_back(dir / ("seg" + std::to_string(files.size()) + ".mp3"));
        ASSERT_TRUE(EncodePcmToMp3File(tonePcm(s.seconds, s.frequency), MakeBEConfig(22050, 1, 32, false), 2,
                                       files.back(), nullptr));
        platform::DecodedAudio d;
        ASSERT_EQ(platform::DecodeMp3Bytes(readAll(files.back()), d), platform::DecodeResult::Ok);
        // The sum uses what each file really decodes to, not its nominal seconds, because encoding
        // changes the length.
        decodedBytes += d.pcm.size();
    }
    const std::string out = dir / "all.mp3";
    ASSERT_TRUE(engine->QX_MP3_Combine(files, out)) << engine->sLastErrorMsg;
    platform::DecodedAudio all;
    ASSERT_EQ(platform::DecodeMp3Bytes(readAll(out), all), platform::DecodeResult::Ok);
    EXPECT_EQ(all.sampleRate, 22050);
    // One encode's delay and padding at most.
    EXPECT_NEAR(static_cast<double>(all.pcm.size()), static_cast<double>(decodedBytes), 0.1 * 44100);
    // Each tone where its segment lies (away from the joins).
    double at = 0;
    for (const auto& s : segments) {
        // The 0.3 s segment is left out: cutting 0.15 s from each end leaves an empty window. For
        // the second segment the window is 1.15 to 3.35 s and the expected rate 1760 crossings,
        // give or take 44.
        if (s.seconds >= 0.5) {
            EXPECT_NEAR(crossingsPerSecond(all.pcm, 22050, at + 0.15, at + s.seconds - 0.15), 2 * s.frequency,
                        0.05 * s.frequency)
                << "segment at " << at << " s";
        }
        // Adds nominal lengths, while the decoded segments may be slightly longer; the 0.15 s
        // margins absorb that drift.
        at += s.seconds;
    }
}

TEST_F(Replay, NoiseReductionHookExchangesFiles) {
    recordSeconds(1.0);
    EXPECT_TRUE(engine->QX_NR_Record(false));  // no hook: nothing to do
    const std::string reduced = MakeWaveHeader(22050, 1, 16, 22050 * 2) + tonePcm(1.0, 220);
    std::string seenSrc;
    engine->qx_funNoiseReduceFunc = [&](const std::string& src, const std::string& dst, int timeout,
                                        int& used) {
        seenSrc = src;
        EXPECT_EQ(timeout, 300000);
        // The destination is put directly before the source's file name, so the engine has to pass
        // it ready for joining. The temporary stream closes at the end of this statement, so the
        // file is complete before the hook returns.
        std::ofstream(dst + std::filesystem::path(src).filename().string(), std::ios::binary) << reduced;
        used = 5;
        return true;
    };
    ASSERT_TRUE(engine->QX_NR_Record(false));
    EXPECT_EQ(engine->WaveStream.Snapshot(), reduced);
    // The exchanged source is temporary and must be gone once the reduced recording has been taken
    // over.
    EXPECT_FALSE(exists(seenSrc));
    // Reporting success is not enough: without a file to read back, the call must fail.
    engine->qx_funNoiseReduceFunc = [](const std::string&, const std::string&, int, int&) { return true; };
    EXPECT_FALSE(engine->QX_NR_Record(true));  // no output file
}

}  // namespace
}  // namespace qx::test

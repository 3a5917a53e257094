// The auto-save worker: segments written while recording and the remainder at the stop, MP3
// files that decode back to what was recorded, a failed write written again, and the host's
// done callback on the GUI thread.
#include <QThread>

#include "interpretation/support/engine_fixture.h"

namespace qx::test {
namespace {

constexpr int kFrame = 576;  // samples per MP3 frame at 22050 Hz

class AutoSave : public EngineFixture {
protected:
    void start(int segmentSeconds, TQXGetAutoSaveFileNameFunc namer = nullptr) {
        ASSERT_TRUE(engine->QX_RC_Init());
        ASSERT_TRUE(
            engine->QX_RC_SetAutoSave(3, dir / "up", dir / "up2", std::move(namer), true, segmentSeconds, 0));
        ASSERT_TRUE(engine->QX_RC_Start(engine->iMicrophone, 3600, QSize(872, 100)));
    }
    std::string seg(int i) const { return dir / ("AnsPath/" + TfrmBASS::QX_RC_GetAutoSaveFileNameFunc(i)); }
    int written() const {
        int n = 0;
        while (exists(seg(n + 1))) ++n;
        return n;
    }
    // Decoded samples of a segment (mono 22050 Hz checked).
    size_t decodedSamples(int i) {
        platform::DecodedAudio d;
        EXPECT_EQ(platform::DecodeMp3Bytes(readAll(seg(i)), d), platform::DecodeResult::Ok) << seg(i);
        EXPECT_EQ(d.sampleRate, 22050);
        EXPECT_EQ(d.channels, 1);
        EXPECT_EQ(d.bitrate, 32000);
        EXPECT_FALSE(d.vbr);
        return d.pcm.size() / 2;
    }
};

TEST_F(AutoSave, HundredTwentyFiveSecondsGiveThreeSegments) {
    struct Done {
        int id;
        std::string file, dst, dst2;
        bool onGuiThread;
    };
    std::vector<Done> done;
    engine->qx_funAutoSaveFileDone = [&](int id, const std::string& f, const std::string& d1,
                                         const std::string& d2, std::string& sign) {
        done.push_back({id, f, d1, d2, QThread::currentThread() == app().thread()});
        sign = f + ".signed";
        return true;
    };
    start(60);
    const std::string pcm = tonePcm(125.0, 330.0, 9000);
    const size_t minute = 60 * 44100;
    record(pcm.substr(0, minute), false);
    ASSERT_TRUE(waitFor([&] { return written() == 1; })) << "segment 1 not written during the recording";
    record(pcm.substr(minute, minute), false);
    ASSERT_TRUE(waitFor([&] { return written() == 2; })) << "segment 2 not written during the recording";
    record(pcm.substr(2 * minute), false);
    EXPECT_EQ(written(), 2);
    ASSERT_TRUE(engine->QX_RC_Stop());
    ASSERT_EQ(written(), 3);
    EXPECT_FALSE(exists(seg(4)));

    // Encoder delay and padding lengthen each file a little: never shorter, at most three frames more.
    const size_t want[] = {60 * 22050, 60 * 22050, 5 * 22050};
    for (int i = 1; i <= 3; ++i) {
        const size_t got = decodedSamples(i);
        EXPECT_GE(got, want[i - 1]) << i;
        EXPECT_LE(got, want[i - 1] + 3 * kFrame) << i;
    }
    ASSERT_EQ(done.size(), 3u);
    for (const auto& d : done) {
        EXPECT_EQ(d.id, 3);
        EXPECT_EQ(d.dst, dir / "up");
        EXPECT_EQ(d.dst2, dir / "up2");
        EXPECT_TRUE(d.onGuiThread);
    }
    EXPECT_EQ(done[2].file, seg(3));
    EXPECT_EQ(engine->qx_sSignFileName, seg(3) + ".signed");
    std::lock_guard<std::mutex> lock(engine->autoSaveMutex());
    EXPECT_EQ(engine->qx_iAutoSaveFileIndex, 3);
    EXPECT_EQ(engine->qx_iAutoSaveStart, static_cast<int64_t>(44 + pcm.size()));
}

TEST_F(AutoSave, AFailedWriteIsWrittenAgainUnderTheSameNumber) {
    std::mutex m;
    std::vector<int> asked;
    // The first try of segment 1 names a folder that does not exist: the write fails.
    start(2, [&](int i) {
        std::lock_guard<std::mutex> lock(m);
        const bool first = std::count(asked.begin(), asked.end(), i) == 0;
        asked.push_back(i);
        return (i == 1 && first ? "missing/" : "") + TfrmBASS::QX_RC_GetAutoSaveFileNameFunc(i);
    });
    record(tonePcm(5.0), false);
    ASSERT_TRUE(waitFor([&] { return written() == 2; }));
    ASSERT_TRUE(engine->QX_RC_Stop());
    EXPECT_EQ(written(), 3);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 1), 2);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 2), 1);
    const size_t got = decodedSamples(1);
    EXPECT_GE(got, 2u * 22050);
}

TEST_F(AutoSave, AllOfALongBacklogIsWrittenAtTheStop) {
    // A worker that fell behind (or a capture that delivered late) still writes everything.
    start(1);
    record(tonePcm(4.5), false);
    ASSERT_TRUE(engine->QX_RC_Stop());
    EXPECT_EQ(written(), 5);
    EXPECT_GE(decodedSamples(5), 22050u / 2);
}

TEST_F(AutoSave, AStopGivesUpWaitingForAStuckSegmentButEnds) {
    engine->msStopWait = 300;
    std::atomic<bool> release{false};
    // The namer holds the worker inside the last segment until released.
    start(60, [&](int i) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return TfrmBASS::QX_RC_GetAutoSaveFileNameFunc(i);
    });
    record(tonePcm(2.0), false);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine->QX_RC_Stop());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
    // The stop ended while the segment was still held.
    EXPECT_FALSE(release);
    EXPECT_FALSE(engine->QX_RC_IsRecording());
    release = true;
    // The worker still finishes its segment.
    EXPECT_TRUE(waitFor([&] { return written() == 1 && !engine->qx_bAutoSaveLast; }));
}

TEST_F(AutoSave, SettingsAreClampedAndRefusedWhileRecording) {
    struct Case {
        int seconds;
        int64_t want;
    } cases[] = {{-5, 60}, {5000, 3600}, {0, 0}, {60, 60}};
    for (const auto& c : cases) {
        ASSERT_TRUE(engine->QX_RC_SetAutoSave(0, dir / "up", "", nullptr, true, c.seconds, -3));
        EXPECT_EQ(engine->qx_iAutoSaveSeconds, c.want);
        EXPECT_EQ(engine->qx_iAutoSaveBytes, c.want * 44100);
        EXPECT_EQ(engine->qx_iAutoSaveFileIndex, 0);
    }
    ASSERT_TRUE(engine->QX_RC_Init());
    ASSERT_TRUE(engine->QX_RC_Start(engine->iMicrophone, 60, QSize(872, 100)));
    EXPECT_FALSE(engine->QX_RC_SetAutoSave(0, dir / "other", "", nullptr, true, 10, 0));
    EXPECT_EQ(engine->LastLogErrorMsg(), "设置录音自动保存参数失败：当前正在录音，不能设置录音自动保存参数");
    EXPECT_EQ(engine->qx_iAutoSaveSeconds, 60);
    ASSERT_TRUE(engine->QX_RC_Stop());
}

TEST_F(AutoSave, ZeroSecondsWritesNothingAndTheStopDoesNotWait) {
    // No time to wait: a stop that asked for a last segment would log its timeout.
    engine->msStopWait = 0;
    ASSERT_TRUE(engine->QX_RC_Init());
    ASSERT_TRUE(engine->QX_RC_SetAutoSave(0, dir / "up", "", nullptr, true, 0, 0));
    ASSERT_TRUE(engine->QX_RC_Start(engine->iMicrophone, 60, QSize(872, 100)));
    record(tonePcm(3.0), false);
    ASSERT_TRUE(engine->QX_RC_Stop());
    EXPECT_EQ(engine->LastLogErrorMsg().find("超时"), std::string::npos) << engine->LastLogErrorMsg();
    EXPECT_EQ(written(), 0);
}

TEST_F(AutoSave, RemaindersAtTheBoundary) {
    struct Case {
        size_t extraBytes;
        int files;
    } cases[] = {{0, 1}, {20, 1}, {44, 2}};  // below 44 bytes nothing more; 44 bytes is a tiny file
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extraBytes);
        std::filesystem::remove_all(dir / "AnsPath");
        std::filesystem::create_directories(dir / "AnsPath");
        start(1);
        record(tonePcm(1.0) + std::string(c.extraBytes, '\x01'), false);
        ASSERT_TRUE(engine->QX_RC_Stop());
        EXPECT_EQ(written(), c.files);
    }
}

}  // namespace
}  // namespace qx::test

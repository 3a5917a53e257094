// The facade: preparation levels and their neutral answers, replay without a microphone, the
// engine outliving facades, the owner's one engine, its streams closed for the program's end and
// its end, the names, and the locator handing the facade out.
#include "interpretation/ky_exam.h"
#include "common/process_services.h"
#include "fixtures/mp3_tone.h"
#include "interpretation/support/engine_fixture.h"
#include "model/locator/qx_publib.h"

namespace qx::test {
namespace {

class Facade : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    ScratchDir dir;
    platform::FakeAudioBackend fake;
    std::shared_ptr<TKYEngineOwner> engines =
        std::make_shared<TKYEngineOwner>(fakeEngineOptions(dir.path(), fake));
};

TEST_F(Facade, WithoutAMicrophoneRecordingAnswersNeutrallyWhilePlaybackAndReplayWork) {
    for (auto& l : fake.lines) l.off = true;
    TKYExam ky(engines);
    EXPECT_FALSE(ky.QX_RC_IsRecording());
    EXPECT_FALSE(ky.QX_RC_Start(10, QSize(872, 100)));
    EXPECT_EQ(ky.QX_RC_GetSystemVolume(), -9);
    EXPECT_EQ(ky.QX_RC_SetSystemVolume(50), -9);
    EXPECT_FALSE(ky.QX_Check_SoundDevice(1));
    EXPECT_FALSE(ky.QX_Check_SoundDevice(3));
    EXPECT_TRUE(ky.QX_Check_SoundDevice(2));
    EXPECT_EQ(ky.QX_RC_Replay_TotalTime(), 0);
    EXPECT_EQ(ky.LastErrMsg(), "找不到麦克风");

    const std::string q = dir / "q.mp3", s = dir / "0001.mp3";
    ASSERT_TRUE(MakeToneMp3(q, 2.0, 440));
    ASSERT_TRUE(MakeToneMp3(s, 3.0, 440));
    ASSERT_TRUE(ky.QX_AC_Load(q, true));
    ASSERT_TRUE(ky.QX_AC_Init(false, "", false));
    EXPECT_TRUE(ky.QX_AC_Play());
    // Stored recordings replay on a PC without a microphone.
    ASSERT_TRUE(ky.QX_RC_Replay_Restore({s})) << ky.LastErrMsg2();
    EXPECT_EQ(ky.QX_RC_Replay_TotalTime(), 3);
    EXPECT_TRUE(ky.QX_RC_Replay());
    EXPECT_TRUE(ky.QX_RC_IsReplaying());
}

TEST_F(Facade, OutputVolumeIsMinusNineWhenTheOutputCannotStart) {
    fake.version = 0x0100;
    TKYExam ky(engines);
    EXPECT_EQ(ky.QX_AC_GetSystemVolume(), -9);
    EXPECT_EQ(ky.QX_AC_SetSystemVolume(10), -9);
    fake.version = platform::kAudioBackendVersion;
    EXPECT_EQ(ky.QX_AC_GetSystemVolume(), 50);
}

TEST_F(Facade, ANewFacadeControlsTheSameEngineAndItsRecording) {
    auto first = std::make_unique<TKYExam>(engines);
    ASSERT_TRUE(first->Init(false));
    ASSERT_TRUE(first->QX_RC_Start(60, QSize(872, 100)));
    TfrmBASS* engine = first->Engine();
    first.reset();
    TKYExam second(engines);
    ASSERT_TRUE(second.Init(false));
    EXPECT_EQ(second.Engine(), engine);
    EXPECT_TRUE(second.QX_RC_IsRecording());
    ASSERT_TRUE(fake.Feed(tonePcm(1.0)));
    EXPECT_TRUE(second.QX_RC_Stop());
    EXPECT_EQ(second.QX_RC_Replay_TotalTime(), 1);
}

// The owner makes the engine once, on first need; once the run frees it, every facade answers
// neutrally instead of making another, and an owner or engine without its parts is refused.
TEST_F(Facade, TheOwnerKeepsOneEngineUntilFreedAndRefusesMissingParts) {
    TKYExam ky(engines);
    EXPECT_EQ(engines->Existing(), nullptr);
    EXPECT_EQ(ky.ProgramFolder(), "");
    ASSERT_TRUE(ky.Init(false));
    TfrmBASS* engine = engines->Existing();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(ky.ProgramFolder(), engine->app_path);
    EXPECT_EQ(engines->Engine(true), engine);

    // The devices are the machine's: a second engine while one lives is refused.
    TAudioEngineOptions o = fakeEngineOptions(dir.path(), fake);
    EXPECT_THROW(TfrmBASS second(o), std::logic_error);
    TKYExam other(std::make_shared<TKYEngineOwner>(o));
    EXPECT_FALSE(other.Init(false));
    EXPECT_NE(other.sLastErrorMsg().find("音频模块初始化失败"), std::string::npos);

    engines->Free();
    EXPECT_EQ(engines->Existing(), nullptr);
    EXPECT_FALSE(ky.Init(false));
    EXPECT_EQ(ky.Engine(), nullptr);
    EXPECT_EQ(ky.BASSFORM(), nullptr);
    EXPECT_FALSE(ky.QX_AC_Play());
    EXPECT_EQ(ky.QX_AC_GetSystemVolume(), -9);
    EXPECT_EQ(engines->Existing(), nullptr);
    // With the first engine gone, another owner may make one.
    EXPECT_TRUE(other.Init(false));

    struct Case {
        const char* name;
        bool backend, clock;
    } cases[] = {{"no backend", false, true}, {"no clock", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAudioEngineOptions missing = o;
        if (!c.backend) missing.backend = nullptr;
        if (!c.clock) missing.clock = nullptr;
        EXPECT_THROW(TKYEngineOwner{missing}, std::logic_error);
        EXPECT_THROW(TfrmBASS{missing}, std::logic_error);
    }
    EXPECT_THROW(TKYExam{nullptr}, std::logic_error);
}

// The program's end closes every stream of the engine, whatever it was doing, and leaves the
// engine in place; an owner that made no engine makes none for it.
TEST_F(Facade, ClosingTheStreamsForTheEndStopsPlaybackAndRecordingAndKeepsTheEngine) {
    engines->CloseStreams();
    EXPECT_EQ(engines->Existing(), nullptr);

    TKYExam ky(engines);
    const std::string q = dir / "q.mp3";
    ASSERT_TRUE(MakeToneMp3(q, 2.0, 440));
    ASSERT_TRUE(ky.QX_AC_Load(q, true));
    ASSERT_TRUE(ky.QX_AC_Init(false, "", false));
    ASSERT_TRUE(ky.QX_AC_Play());
    ASSERT_TRUE(ky.QX_RC_Start(60, QSize(872, 100)));
    ASSERT_NE(fake.lastStream, nullptr);
    ASSERT_TRUE(fake.Capturing());
    TfrmBASS* engine = engines->Existing();

    engines->CloseStreams();
    EXPECT_EQ(fake.lastStream, nullptr);  // the playback stream is closed
    EXPECT_FALSE(fake.Capturing());
    EXPECT_FALSE(fake.Feed(tonePcm(0.1)));
    EXPECT_EQ(engines->Existing(), engine);
    EXPECT_FALSE(ky.QX_AC_IsPlaying());
    EXPECT_FALSE(ky.QX_RC_IsRecording());
}

TEST_F(Facade, Names) {
    const std::pair<int, std::string> exams[] = {
        {0, "经济师考试"}, {1, "交替翻译"}, {2, "同声传译"}, {3, "口译综合"}, {9, "其它考试"}};
    for (const auto& [n, name] : exams) EXPECT_EQ(TKYExam::ExamTypeName(n), name);
    const std::pair<int, std::string> kinds[] = {
        {1, "指导语"}, {2, "播放试题"}, {3, "休息时间"}, {4, "回放"}, {7, "未知口译试题类型7"}};
    for (const auto& [n, name] : kinds) EXPECT_EQ(TKYExam::KY_QuestTypeName(n), name);
}

TEST_F(Facade, TheLocatorHandsOutTheFacadeOverTheOneEngine) {
    TQXPubLibOptions options = qx::test::ProcessServiceOptions();
    options.appPath = dir.path();
    TQXPubLib lib(options);
    RegisterInterpretationServices(lib, engines);
    auto facade = lib.GetKYExam();
    ASSERT_TRUE(facade);
    ASSERT_NE(dynamic_cast<TKYExam*>(facade.get()), nullptr);
    ASSERT_NE(engines->Existing(), nullptr);
    EXPECT_EQ(facade->BASSFORM(), static_cast<IAudioEngine*>(engines->Existing()));
    EXPECT_EQ(qx_KYExam, facade);
    qx_KYExam.reset();
}

}  // namespace
}  // namespace qx::test

// The whole-paper view's paper audio over the facade: neutral answers with nothing loaded, playback
// of a loaded paper audio, and the engine's event callback bound and released.
#include "interpretation/view/paper_audio.h"
#include "fixtures/mp3_tone.h"
#include "interpretation/ky_exam.h"
#include "interpretation/support/engine_fixture.h"

namespace qx::test {
namespace {

class PaperAudio : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    ScratchDir dir;
    platform::FakeAudioBackend fake;
    std::shared_ptr<TKYEngineOwner> engines =
        std::make_shared<TKYEngineOwner>(fakeEngineOptions(dir.path(), fake));
};

TEST_F(PaperAudio, PlaysTheLoadedAudioAndCarriesTheEnginesEvents) {
    auto ky = std::make_shared<TKYExam>(engines);
    {
        TKYPaperAudio none(nullptr);
        EXPECT_EQ(none.QX_AC_TotalTime(), 0);
        EXPECT_FALSE(none.QX_AC_Play());
        none.SetSendMessageFunc([](int, const std::string&) { return 0; });  // no engine: nothing
    }
    const std::string q = dir / "paper.mp3";
    ASSERT_TRUE(MakeToneMp3(q, 2.0, 440));
    ASSERT_TRUE(ky->QX_AC_Load(q, true));
    ASSERT_TRUE(ky->QX_AC_Init(false, "", false));
    ASSERT_NE(ky->Engine(), nullptr);
    {
        TKYPaperAudio audio(ky);
        EXPECT_NEAR(audio.QX_AC_TotalTime(), 2.0, 0.2);
        EXPECT_TRUE(audio.QX_AC_Play());
        EXPECT_TRUE(audio.QX_AC_IsPlaying());
        EXPECT_TRUE(audio.QX_Check_SoundDevice(2));
        int got = -1;
        audio.SetSendMessageFunc([&got](int id, const std::string&) { return got = id; });
        ASSERT_TRUE(ky->Engine()->qx_funSendMessageFunc);
        ky->Engine()->qx_funSendMessageFunc(3, "x");
        EXPECT_EQ(got, 3);
    }
    // Gone with the adapter: the engine no longer calls into it.
    EXPECT_FALSE(ky->Engine()->qx_funSendMessageFunc);
}

// The views' provider plays through the facade the run hands it, each time it is asked; a run
// that hands none gives the views no paper audio, and one that hands nothing is refused.
TEST_F(PaperAudio, TheInstalledProviderUsesTheFacadeTheRunHandsIt) {
    const auto before = g_PaperAudioProvider;
    IKYExamPtr handed;
    int asked = 0;
    QX_InstallPaperAudio([&] {
        ++asked;
        return handed;
    });
    ASSERT_TRUE(g_PaperAudioProvider);
    EXPECT_EQ(g_PaperAudioProvider(), nullptr);
    handed = std::make_shared<TKYExam>(engines);
    const std::string q = dir / "paper.mp3";
    ASSERT_TRUE(MakeToneMp3(q, 1.0, 440));
    ASSERT_TRUE(std::static_pointer_cast<TKYExam>(handed)->QX_AC_Load(q, true));
    ASSERT_TRUE(std::static_pointer_cast<TKYExam>(handed)->QX_AC_Init(false, "", false));
    IWholePaperAudioPtr audio = g_PaperAudioProvider();
    ASSERT_NE(audio, nullptr);
    EXPECT_NEAR(audio->QX_AC_TotalTime(), 1.0, 0.2);
    EXPECT_EQ(asked, 2);
    EXPECT_THROW(QX_InstallPaperAudio(nullptr), std::logic_error);
    g_PaperAudioProvider = before;
}

}  // namespace
}  // namespace qx::test

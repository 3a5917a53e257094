// qxtool audio encode and decode: the recording's segmenter run over a WAV file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "common/child_sanitizer.h"
#include "interpretation/audio_engine.h"
#include "interpretation/lame_enc.h"
#include "interpretation/support/engine_fixture.h"

namespace qx::test {
namespace {

class AudioCli : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("QX_BIN_DIR");
        tool = std::string(bin ? bin : QX_BINARY_DIR "/bin") + "/qxtool";
        ASSERT_TRUE(std::filesystem::exists(tool)) << "qxtool not built: " << tool;
    }
    // args: a whole command line when it names the tool itself, else the tool's arguments.
    int run(const std::string& args) {
        const std::string cmd = args.find(tool) != std::string::npos ? args : tool + " " + args;
        const int status = std::system((cmd + " >" + (dir / "out") + " 2>" + (dir / "err")).c_str());
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        qxtest::ExpectNoSanitizerReport(cmd, code, readAll(dir / "out") + readAll(dir / "err"));
        return code;
    }
    std::string tool;
    ScratchDir dir;
};

TEST_F(AudioCli, EncodeCutsAWavIntoSegmentsThatDecodeBack) {
    const std::string pcm = tonePcm(5.0);
    dir.write("in.wav", MakeWaveHeader(22050, 1, 16, static_cast<uint32_t>(pcm.size())) + pcm);
    ASSERT_EQ(run("audio encode --segment 2 " + (dir / "in.wav") + " " + (dir / "segs")), 0)
        << readAll(dir / "err");
    for (const char* f : {"0001.mp3", "0002.mp3", "0003.mp3"})
        EXPECT_TRUE(exists(dir / ("segs/" + std::string(f)))) << f;
    EXPECT_FALSE(exists(dir / "segs/0004.mp3"));
    ASSERT_EQ(run("audio decode " + (dir / "segs/0003.mp3") + " " + (dir / "last.wav")), 0)
        << readAll(dir / "err");
    const std::string wav = readAll(dir / "last.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(le32At(wav, 24), 22050u);
    EXPECT_NEAR(static_cast<double>(wav.size() - 44) / 44100, 1.0, 0.1);
}

// The command writes as it decodes, through a buffer smaller than this sound: the file must
// still be the header and every sample the decoder gives in memory, the lengths filled in.
TEST_F(AudioCli, DecodeWritesWhatTheDecoderGivesInMemory) {
    const std::string mp3 = dir / "long.mp3";
    ASSERT_TRUE(EncodePcmToMp3File(tonePcm(12.0, 300, 9000, 44100), MakeBEConfig(44100, 1, 64, false), 2, mp3,
                                   nullptr));
    platform::DecodedAudio d;
    ASSERT_EQ(platform::DecodeMp3Bytes(readAll(mp3), d), platform::DecodeResult::Ok);
    ASSERT_GT(d.pcm.size(), 1000000u);
    ASSERT_EQ(run("audio decode " + mp3 + " " + (dir / "long.wav")), 0) << readAll(dir / "err");
    EXPECT_TRUE(readAll(dir / "long.wav") ==
                MakeWaveHeader(44100, 1, 16, static_cast<uint32_t>(d.pcm.size())) + d.pcm);
    // An output that cannot be written is reported, and nothing is left under its name.
    EXPECT_EQ(run("audio decode " + mp3 + " " + (dir / "missing/x.wav")), 1);
    EXPECT_NE(readAll(dir / "err").find("missing/x.wav"), std::string::npos) << readAll(dir / "err");
    EXPECT_FALSE(exists(dir / "missing/x.wav"));
}

// Through PortAudio on a virtual ALSA device the test sets up in a HOME of its own: the
// device reads its input from a file and writes what it plays to another.
TEST_F(AudioCli, RecordsAndPlaysOnAVirtualDevice) {
    const std::string home = dir / "home";
    dir.write("home/capture.raw", tonePcm(30.0, 440, 12000));
    dir.write("home/.asoundrc",
              "pcm.!default {\n  type plug\n  slave.pcm \"qxvirtual\"\n}\n"
              "pcm.qxvirtual {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                  home +
                  "/played.raw\"\n"
                  "  infile \"" +
                  home + "/capture.raw\"\n  format \"raw\"\n}\n");
    const std::string env = "HOME=" + home + " ";
    ASSERT_EQ(run(env + tool + " audio devices"), 0);
    const std::string devices = readAll(dir / "out");
    std::printf("%s", devices.c_str());
    ASSERT_EQ(devices.find("(none)"), std::string::npos) << "the virtual ALSA device could not be set up";

    ASSERT_EQ(run(env + tool + " audio record --seconds 2 --segment 1 " + (dir / "rec")), 0)
        << readAll(dir / "err");
    ASSERT_TRUE(exists(dir / "rec/0001.mp3")) << readAll(dir / "out");
    platform::DecodedAudio d;
    ASSERT_EQ(platform::DecodeMp3Bytes(readAll(dir / "rec/0001.mp3"), d), platform::DecodeResult::Ok);
    EXPECT_EQ(d.sampleRate, 22050);
    EXPECT_GE(d.pcm.size(), 44100u);

    ASSERT_EQ(run(env + tool + " audio play " + (dir / "rec/0001.mp3")), 0) << readAll(dir / "err");
    EXPECT_GE(readAll(home + "/played.raw").size(), 44100u / 2);
}

// The samples of a WAV file's data chunk ("" when there is none).
std::string wavData(const std::string& wav) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = le32At(wav, at + 4);
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// Files made by the lame encoder at the rates papers come in decode to the samples the reference
// decoder gives: the encoder's delay at the start and its padding at the end are dropped, so the
// decode is as long as what was encoded.
TEST_F(AudioCli, DecodeDropsTheEncodersDelayAndPaddingAsTheReferenceDecoderDoes) {
    if (std::system("command -v lame >/dev/null 2>&1 && command -v mpg123 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lame or mpg123 is not installed";
    const struct {
        int rate, channels;
        const char* resample;  // lame's --resample, in kHz
        // The reference decoder trims the MPEG-1 rates; an MPEG-2 file (below 32 kHz) keeps its
        // delay and padding there, and here alike.
        bool trimmed;
    } rows[] = {{44100, 2, "44.1", true}, {22050, 1, "22.05", false}, {16000, 1, "16", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.rate) + " Hz, " + std::to_string(r.channels) + " channel(s)");
        // 3.3 s of a tone, the channels interleaved (the second a fifth above the first).
        const std::string left = tonePcm(3.3, 440, 9000, r.rate);
        const std::string right = tonePcm(3.3, 660, 7000, r.rate);
        std::string pcm;
        for (size_t i = 0; i < left.size(); i += 2) {
            pcm.append(left, i, 2);
            if (r.channels == 2) pcm.append(right, i, 2);
        }
        const std::string name = "tone" + std::to_string(r.rate);
        dir.write(name + ".wav",
                  MakeWaveHeader(r.rate, r.channels, 16, static_cast<uint32_t>(pcm.size())) + pcm);
        ASSERT_EQ(std::system(("lame --quiet --resample " + std::string(r.resample) + " " +
                               (dir / (name + ".wav")) + " " + (dir / (name + ".mp3")))
                                  .c_str()),
                  0);
        ASSERT_EQ(
            std::system(
                ("mpg123 -q -w " + (dir / (name + ".ref.wav")) + " " + (dir / (name + ".mp3"))).c_str()),
            0);
        ASSERT_EQ(run("audio decode " + (dir / (name + ".mp3")) + " " + (dir / (name + ".out.wav"))), 0)
            << readAll(dir / "err");
        const std::string ours = readAll(dir / (name + ".out.wav"));
        const std::string reference = wavData(readAll(dir / (name + ".ref.wav")));
        ASSERT_GE(ours.size(), 44u);
        EXPECT_EQ(le32At(ours, 24), static_cast<uint32_t>(r.rate));
        ASSERT_FALSE(reference.empty());
        const std::string decoded = wavData(ours);
        if (r.trimmed) {
            EXPECT_EQ(decoded.size(), pcm.size()) << "not as long as what was encoded";
        }
        EXPECT_TRUE(decoded == reference) << "the samples differ from the reference decoder's";
    }
}

TEST_F(AudioCli, BadInputIsRefusedWithAReason) {
    dir.write("junk.mp3", "not audio");
    EXPECT_EQ(run("audio decode " + (dir / "junk.mp3") + " " + (dir / "x.wav")), 1);
    EXPECT_NE(readAll(dir / "err").find("not valid MP3"), std::string::npos);
    EXPECT_EQ(run("audio encode " + (dir / "junk.mp3") + " " + (dir / "o")), 1);
    EXPECT_NE(readAll(dir / "err").find("not a 16-bit mono PCM WAV"), std::string::npos);
}

}  // namespace
}  // namespace qx::test

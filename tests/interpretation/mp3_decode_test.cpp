// Decoding MP3 bytes into PCM: the buffer is sized once from the file, so streams whose first
// frame misleads that estimate, damaged and joined streams must still decode in full.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "interpretation/lame_enc.h"
#include "interpretation/support/engine_fixture.h"
#include "platform/audio/audio_backend.h"
#include "platform/support/scratch_dir.h"

namespace qx::test {
namespace {

using platform::DecodedAudio;
using platform::DecodeMp3Bytes;
using platform::DecodeResult;

std::string encode(const ScratchDir& dir, double seconds, int rate, int kbps, bool vbr) {
    const std::string f =
        dir / ("t" + std::to_string(rate) + "_" + std::to_string(kbps) + (vbr ? "v" : "c") + ".mp3");
    EXPECT_TRUE(EncodePcmToMp3File(tonePcm(seconds, 440, 8000, rate), MakeBEConfig(rate, 1, kbps, vbr), 2, f,
                                   nullptr));
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

DecodedAudio decode(const std::string& bytes, DecodeResult want = DecodeResult::Ok) {
    DecodedAudio d;
    EXPECT_EQ(DecodeMp3Bytes(bytes, d), want);
    return d;
}

TEST(Mp3Decode, LengthsAndJoinsComeOutWhole) {
    ScratchDir dir;
    const std::string cbr = encode(dir, 2.0, 22050, 32, false), vbr = encode(dir, 2.0, 44100, 64, true);
    const std::string low = encode(dir, 1.0, 22050, 32, false), high = encode(dir, 3.0, 22050, 128, false);
    const std::string other = encode(dir, 1.0, 16000, 32, false);
    const DecodedAudio c = decode(cbr), v = decode(vbr), l = decode(low), h = decode(high);

    EXPECT_EQ(c.sampleRate, 22050);
    EXPECT_EQ(c.channels, 1);
    EXPECT_NEAR(static_cast<double>(c.pcm.size()) / 44100, 2.0, 0.1);
    EXPECT_EQ(v.sampleRate, 44100);
    EXPECT_NEAR(static_cast<double>(v.pcm.size()) / 88200, 2.0, 0.1);
    ASSERT_EQ(l.sampleRate, 22050);
    ASSERT_EQ(h.sampleRate, 22050);
    // A short, low-rate stream first sizes the buffer far too small for what follows it. Each
    // join may add a frame (the next stream's tag frame), never lose one.
    const double frame = 1152 * 2;
    auto joined = [&](const std::string& bytes, size_t want, int joins) {
        const DecodedAudio d = decode(bytes);
        EXPECT_GE(d.pcm.size(), want);
        EXPECT_LE(static_cast<double>(d.pcm.size()), static_cast<double>(want) + joins * frame);
        return d;
    };
    const DecodedAudio lhh = joined(low + high + high, l.pcm.size() + 2 * h.pcm.size(), 2);
    EXPECT_EQ(lhh.pcm.substr(0, l.pcm.size()), l.pcm);
    joined(high + low, h.pcm.size() + l.pcm.size(), 1);
    // Bytes after the last frame add nothing.
    EXPECT_EQ(decode(cbr + std::string(5000, '\x5a')).pcm, c.pcm);
    // A cut stream gives what it holds.
    const DecodedAudio cut = decode(cbr.substr(0, cbr.size() / 2));
    EXPECT_GT(cut.pcm.size(), c.pcm.size() / 3);
    EXPECT_LT(cut.pcm.size(), c.pcm.size());
    // A stream that changes its rate keeps what came before the change, never samples of
    // another rate under the first one's header.
    const DecodedAudio mixed = decode(cbr + other);
    EXPECT_EQ(mixed.sampleRate, 22050);
    EXPECT_EQ(mixed.pcm, c.pcm);
    // Nothing decodable.
    std::string error;
    DecodedAudio none;
    EXPECT_EQ(DecodeMp3Bytes("", none, &error), DecodeResult::NotValid);
    EXPECT_EQ(DecodeMp3Bytes(std::string(3000, '\x17'), none, &error), DecodeResult::NotValid);
    EXPECT_TRUE(none.pcm.empty());
}

// Joined files are decoded onto the samples already held: those stay as they are, and a file
// that gives nothing leaves the buffer untouched, through the backends as through the function.
TEST(Mp3Decode, AppendsOntoSamplesAlreadyHeld) {
    ScratchDir dir;
    const std::string one = encode(dir, 1.0, 22050, 32, false), two = encode(dir, 2.0, 44100, 64, true);
    const DecodedAudio a = decode(one), b = decode(two);
    // The function; the fake backend; the fake decoding through its override (the interface's
    // own way: a whole decode, then appended).
    for (const int way : {0, 1, 2}) {
        platform::FakeAudioBackend fake;
        if (way == 2)
            fake.decodeOverride = [](const std::string& bytes, DecodedAudio& out) {
                return DecodeMp3Bytes(bytes, out);
            };
        std::string pcm = "held";
        DecodedAudio format;
        auto append = [&](const std::string& bytes) {
            return way == 0 ? platform::DecodeMp3AppendBytes(bytes, pcm, format)
                            : fake.DecodeMp3Append(bytes, pcm, format);
        };
        ASSERT_EQ(append(one), DecodeResult::Ok);
        EXPECT_EQ(format.sampleRate, 22050);
        EXPECT_TRUE(format.pcm.empty());
        EXPECT_EQ(append(std::string(3000, '\x17')), DecodeResult::NotValid);
        ASSERT_EQ(append(two), DecodeResult::Ok);
        EXPECT_EQ(format.sampleRate, 44100);
        EXPECT_TRUE(pcm == "held" + a.pcm + b.pcm) << "way " << way;
    }
}

}  // namespace
}  // namespace qx::test

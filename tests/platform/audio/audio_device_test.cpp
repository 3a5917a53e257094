// Plays and records through PortAudio on a virtual ALSA device: the test writes a private ALSA
// configuration (a file plugin over the null device: what is played lands in a file, what is
// recorded is read from one) and points HOME at it before PortAudio starts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/audio/audio_backend.h"
#include "platform/support/scratch_dir.h"

namespace {

using namespace qx::platform;
using qx::test::ScratchDir;

// Mono 16-bit samples, low byte first, with a peak of 12000. The sample count is cut to a whole
// number: 22050 Hz for 1.0 s gives 22050 samples, so 44100 bytes.
std::string tonePcm(int rate, double seconds, double freq) {
    const size_t n = static_cast<size_t>(rate * seconds);
    std::string pcm(n * 2, '\0');
    for (size_t i = 0; i < n; ++i) {
        const auto s = static_cast<int16_t>(
            std::lround(12000 * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate)));
        pcm[2 * i] = static_cast<char>(s & 0xff);
        pcm[2 * i + 1] = static_cast<char>((s >> 8) & 0xff);
    }
    return pcm;
}

// Puts a 44-byte header before mono 16-bit PCM. The RIFF size leaves out its own first 8 bytes,
// hence 36 plus the data: 44100 bytes of tone give 44136. The byte rate is rate * 2 because one
// frame is a single 2-byte sample.
std::string wavOf(const std::string& pcm, int rate) {
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto put16 = [](std::string& s, uint16_t v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>(v >> 8);
    };
    std::string w = "RIFF";
    put32(w, static_cast<uint32_t>(36 + pcm.size()));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);
    put16(w, 1);
    put32(w, static_cast<uint32_t>(rate));
    put32(w, static_cast<uint32_t>(rate * 2));
    put16(w, 2);
    put16(w, 16);
    w += "data";
    put32(w, static_cast<uint32_t>(pcm.size()));
    return w + pcm;
}

// Root mean square level of 16-bit little-endian samples, 0 for empty input; an odd last byte is
// ignored. The unsigned casts stop a byte of 0x80 or more from sign-extending and spoiling the
// other half of the sample.
double rms(const std::string& pcm) {
    double sum = 0;
    const size_t n = pcm.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const auto s = static_cast<int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                            static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
        sum += static_cast<double>(s) * s;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

class VirtualAlsaDevice : public ::testing::Test {
protected:
    // Runs once, before any test makes a backend. The capture file must exist by then; it holds 4
    // seconds of a 440 Hz tone, well over the half second that the test waits for.
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        inFile = *dir / "capture.raw";
        outFile = *dir / "played.raw";
        dir->write("capture.raw", tonePcm(22050, 4.0, 440.0));
        dir->write(".asoundrc",
                   "pcm.!default {\n  type plug\n  slave.pcm \"qxvirtual\"\n}\n"
                   "pcm.qxvirtual {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                       outFile + "\"\n  infile \"" + inFile + "\"\n  format \"raw\"\n}\n");
        // ALSA reads ~/.asoundrc when PortAudio first starts, which is in this program only here.
        ::setenv("HOME", dir->path().c_str(), 1);
        ::unsetenv("ALSA_CONFIG_PATH");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static inline ScratchDir* dir = nullptr;
    static inline std::string inFile, outFile;
};

TEST_F(VirtualAlsaDevice, PlaysAndRecordsThroughPortAudio) {
    LinuxAudioBackend backend;
    const auto outputs = backend.OutputDevices();
    const auto inputs = backend.InputDevices();
    for (const auto& d : outputs)
        std::printf("output %d: %s (%s)%s\n", d.index, d.name.c_str(), d.driver.c_str(),
                    d.isDefault ? " default" : "");
    for (const auto& d : inputs)
        std::printf("input %d: %s (%s)%s\n", d.index, d.name.c_str(), d.driver.c_str(),
                    d.isDefault ? " default" : "");
    // No GTEST_SKIP: a CI machine where the virtual device cannot be made must fail loudly.
    ASSERT_FALSE(outputs.empty()) << "no output device: the virtual ALSA device could not be set up ("
                                  << backend.LastError() << ")";
    ASSERT_FALSE(inputs.empty()) << "no input device: the virtual ALSA device could not be set up ("
                                 << backend.LastError() << ")";

    // Playback: one second of tone reaches the device's file.
    ASSERT_TRUE(backend.InitOutput(-1, 22050)) << backend.LastError();
    // Playback uses 660 Hz and the capture file 440 Hz, so the two directions carry different
    // signals.
    const std::string played = tonePcm(22050, 1.0, 660.0);
    auto stream = backend.CreateStream(wavOf(played, 22050));
    ASSERT_TRUE(stream) << backend.LastError();
    // Length counts the PCM bytes alone, 44100 here, without the 44-byte header.
    EXPECT_EQ(stream->Length(), static_cast<int64_t>(played.size()));
    ASSERT_TRUE(stream->Play(true));
    // The deadline keeps a stream that never ends from hanging the run; the check after the loop
    // then reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stream->IsActive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stream->IsActive()) << "playback did not end";
    EXPECT_EQ(stream->Position(), stream->Length());
    // The stream is released before its output is read back from the file.
    stream.reset();
    const std::string out = qx::test::readAll(outFile);
    // Half of the tone, 22050 bytes, is enough, so the check does not depend on an exact byte
    // count. The level check then rules out a file of silence, whose level would be 0 against
    // about 8485 for the full tone.
    EXPECT_GE(out.size(), played.size() / 2) << "the device file got " << out.size() << " bytes";
    EXPECT_GT(rms(out), 1000.0);

    // Capture: the device reads its input file; what arrives through the callback is the tone.
    ASSERT_TRUE(backend.InitInput(-1)) << backend.LastError();
    // Guards the captured bytes, which the callback appends to while this thread polls their size.
    // Both are declared before the capture object, so they outlive it when the test returns early.
    std::mutex mutex;
    std::string captured;
    auto capture = backend.StartCapture(22050, 1, [&](const char* data, size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        captured.append(data, n);
        return true;
    });
    ASSERT_TRUE(capture) << backend.LastError();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for 22050 bytes, which is 11025 samples or half a second, or for the deadline. The
    // inner scope drops the lock before the sleep; otherwise the callback would be blocked for
    // most of the wait.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (captured.size() >= 22050 || std::chrono::steady_clock::now() > until) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // From here on the captured bytes are read without the lock, so the capture has to be stopped
    // first.
    capture->Stop();
    std::printf("captured %zu bytes\n", captured.size());
    ASSERT_GE(captured.size(), 22050u);
    // Compares levels, not bytes, so the point in the tone where capture began does not matter. A
    // sine with peak 12000 has a level of about 8485, so roughly 6985 to 9985 passes.
    EXPECT_NEAR(rms(captured), rms(tonePcm(22050, 1.0, 440.0)), 1500.0);
}

}  // namespace

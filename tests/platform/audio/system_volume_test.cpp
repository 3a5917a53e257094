/*
 * Drives TSystemVolume with a scripted CommandRunner, so the mixer tests need no sound device. A
 * test's answer function plays the installed programs, and the test then checks both the value
 * returned and the command line recorded last. Callers see volumes from 0 to 65535, while the
 * mixer programs are spoken to in percent. The last test runs real programs through
 * RunCommandCapture.
 */
#include "platform/audio/system_volume.h"

#include <gtest/gtest.h>

namespace {

using namespace qx::platform;

// The runner captures this, so a Script must stay where it is and outlive the TSystemVolume using
// it; declaring it first in a test ensures that.
struct Script {
    std::vector<std::string> calls;
    std::function<int(const std::vector<std::string>&, std::string&)> answer;
    CommandRunner runner() {
        return [this](const std::vector<std::string>& argv, std::string& out) {
            std::string c;
            for (const auto& a : argv) c += (c.empty() ? "" : " ") + a;
            calls.push_back(c);
            return answer(argv, out);
        };
    }
};

TEST(SystemVolume, PulseAudioWhenPactlAnswers) {
    Script s;
    s.answer = [](const std::vector<std::string>& argv, std::string& out) {
        // RunCommandCapture also returns -1 for a program that does not exist, so this plays a
        // machine without amixer.
        if (argv[0] != "pactl") return -1;
        out = argv[1] == "get-source-volume"
                  ? "Volume: mono: 39321 /  60% / -13.31 dB\n"
                  : "Volume: front-left: 52428 /  80% / -5.81 dB,   front-right: 52428 /  80%\n";
        return 0;
    };
    TSystemVolume v(s.runner());
    EXPECT_EQ(v.GetVolume(TDeviceName::Master), 80u * 65535 / 100);
    EXPECT_EQ(v.Mixer(), "pactl");
    EXPECT_EQ(v.GetVolume(TDeviceName::Microphone), 60u * 65535 / 100);
    // 65535 / 2 is 32767, and 32767 * 100 / 65535 is cut to 49, not rounded to 50.
    EXPECT_EQ(v.SetVolume(TDeviceName::Master, 65535 / 2), VolumeResult::Ok);
    EXPECT_EQ(s.calls.back(), "pactl set-sink-volume @DEFAULT_SINK@ 49%");
    EXPECT_EQ(v.Mute(), VolumeResult::Ok);
    EXPECT_EQ(s.calls.back(), "pactl set-sink-mute @DEFAULT_SINK@ toggle");
    // A 0 alone could also be a silent device; LastResult tells the two apart.
    EXPECT_EQ(v.GetVolume(TDeviceName::Synth), 0u);
    EXPECT_EQ(v.LastResult(), VolumeResult::Unsupported);
}

TEST(SystemVolume, AlsaMixerWhenOnlyAmixerAnswers) {
    Script s;
    s.answer = [](const std::vector<std::string>& argv, std::string& out) {
        if (argv[0] != "amixer") return -1;
        if (argv[1] == "get" && argv[2] == "Capture") return 1;  // no microphone line
        out = "Simple mixer control 'Master',0\n  Mono: Playback 45 [70%] [-18.00dB] [on]\n";
        return 0;
    };
    TSystemVolume v(s.runner());
    EXPECT_EQ(v.GetVolume(TDeviceName::Master), 70u * 65535 / 100);
    EXPECT_EQ(v.Mixer(), "amixer");
    EXPECT_EQ(v.GetVolume(TDeviceName::Microphone), 0u);  // line not found: 0, no message
    EXPECT_EQ(v.VolumeUp(), VolumeResult::Ok);
    EXPECT_EQ(s.calls.back(), "amixer set Master 2%+");
    EXPECT_EQ(v.SetVolume(TDeviceName::WaveOut, 65535), VolumeResult::Ok);
    EXPECT_EQ(s.calls.back(), "amixer set PCM 100%");
}

TEST(SystemVolume, NoMixerIsUnsupportedAndReadsZero) {
    Script s;
    s.answer = [](const std::vector<std::string>&, std::string&) { return -1; };
    TSystemVolume v(s.runner());
    EXPECT_EQ(v.GetVolume(TDeviceName::Master), 0u);
    EXPECT_EQ(v.LastResult(), VolumeResult::Unsupported);
    EXPECT_EQ(v.SetVolume(TDeviceName::Master, 100), VolumeResult::Unsupported);
    EXPECT_EQ(v.VolumeDown(), VolumeResult::Unsupported);
    EXPECT_EQ(s.calls.size(), 2u);  // asked once which mixer exists
}

TEST(SystemVolume, RunsRealProgramsWithoutAShell) {
    std::string out;
    // A shell would end the command at the semicolon and expand $HOME; here both reach echo as
    // plain text.
    EXPECT_EQ(RunCommandCapture({"echo", "a;b", "$HOME"}, out), 0);
    EXPECT_EQ(out, "a;b $HOME\n");
    EXPECT_EQ(RunCommandCapture({"no-such-program-here"}, out), -1);
}

}  // namespace

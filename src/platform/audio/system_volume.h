#pragma once
// The desktop's mixer: volumes of the master output, the microphone, the wave output and the
// synthesiser, and the volume keys. Spoken to through PulseAudio's pactl when it answers, else
// through ALSA's amixer; where neither answers, everything is Unsupported and volumes read 0.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qx::platform {

enum class TDeviceName { Master = 0, Microphone = 1, WaveOut = 2, Synth = 3 };
enum class VolumeResult { Ok, Failed, Unsupported };

// Runs a program from its argument vector (no shell) and gives its exit code and output;
// -1 when it cannot be started.
using CommandRunner = std::function<int(const std::vector<std::string>& argv, std::string& output)>;
int RunCommandCapture(const std::vector<std::string>& argv, std::string& output);
// The same with a deadline (none when limit is 0): a program still running then is killed and the
// answer is -2.
int RunCommandCaptureWithin(const std::vector<std::string>& argv, std::string& output,
                            std::chrono::milliseconds limit);

class TSystemVolume {
public:
    explicit TSystemVolume(CommandRunner runner = RunCommandCapture) : m_run(std::move(runner)) {}

    // 0 .. 65535; 0 when there is no mixer or the line is not found.
    unsigned GetVolume(TDeviceName dn);
    VolumeResult SetVolume(TDeviceName dn, unsigned value);
    VolumeResult Mute();
    VolumeResult VolumeUp();
    VolumeResult VolumeDown();
    // What the last call found ("pactl", "amixer" or "" when neither answered).
    const std::string& Mixer() const { return m_mixer; }
    VolumeResult LastResult() const { return m_last; }

private:
    bool detect();
    VolumeResult run(const std::vector<std::string>& argv, std::string* out = nullptr);

    CommandRunner m_run;
    std::string m_mixer;
    bool m_detected = false;
    VolumeResult m_last = VolumeResult::Ok;
};

}  // namespace qx::platform

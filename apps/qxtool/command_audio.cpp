// qxtool audio: sound devices, mixer lines and test tones (decoding is in command_audio_decode.cpp;
// playback, recording and encoding run the engine in qxtool-gui, command_audio_engine.cpp).
#include "command.h"

#include <algorithm>
#include <iostream>

#include "fixtures/mp3_tone.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/system_volume.h"

namespace {

using namespace qx;

// Adds three commands to the shared audio group: one lists devices, one writes a sine tone as MP3,
// one reads or changes a mixer line. Parsing fills a single static AudioArgs, and each callback
// then passes its values to a plain function that does the work and returns an exit code, which
// the callback leaves for main. Failures end in one line on stderr and code 1. The device list
// uses the audio backend handed in by main, while the volume command makes its own mixer object.
int fail(const std::string& why) {
    std::cerr << "error: " << why << "\n";
    return 1;
}

// Only devices that can play or record now: one whose card or sound server went, or whose sound
// server has nothing to play into, is left out.
void listDevices(const char* title, const std::vector<platform::AudioDeviceInfo>& all) {
    std::cout << title << ":\n";
    // Set by printed devices, not by the list's size, so a list holding only disabled devices
    // still ends in "(none)".
    bool any = false;
    for (const auto& d : all) {
        if (!d.enabled) continue;
        any = true;
        std::cout << "  " << d.index << ": " << d.name << " [" << d.driver << "]"
                  << (d.isDefault ? " (default)" : "") << "\n";
    }
    if (!any) std::cout << "  (none)\n";
}

int devices(platform::IAudioBackend& b) {
    listDevices("outputs", b.OutputDevices());
    listDevices("inputs", b.InputDevices());
    return 0;
}

int volume(const std::string& line, int set, bool mute, bool up, bool down) {
    using platform::TDeviceName;
    using platform::VolumeResult;
    const std::pair<const char*, TDeviceName> names[] = {{"master", TDeviceName::Master},
                                                         {"mic", TDeviceName::Microphone},
                                                         {"wave", TDeviceName::WaveOut},
                                                         {"synth", TDeviceName::Synth}};
    // This starting value is never acted on: an unmatched name returns below before dn is used.
    TDeviceName dn = TDeviceName::Master;
    bool known = false;
    for (const auto& [n, d] : names)
        if (line == n) dn = d, known = true;
    if (!known) return fail("unknown line: " + line + " (master, mic, wave, synth)");
    platform::TSystemVolume v;
    VolumeResult r = VolumeResult::Ok;
    // Percent is scaled to 0..65535 in whole numbers: 50 gives 50 * 65535 / 100 = 32767. Anything
    // above 100 counts as 100, and a negative value leaves the volume alone.
    if (set >= 0) r = v.SetVolume(dn, static_cast<unsigned>(std::min(set, 100)) * 65535u / 100u);
    // The keys work without dn, so --line has no bearing on them. Combined options run in this
    // fixed order, whatever their order on the command line.
    if (mute) r = v.Mute();
    if (up) r = v.VolumeUp();
    if (down) r = v.VolumeDown();
    if (r == VolumeResult::Unsupported) return fail("no mixer answers here (pactl, amixer): unsupported");
    if (r == VolumeResult::Failed) return fail("the mixer refused");
    const unsigned now = v.GetVolume(dn);
    // GetVolume returns a bare number, so a missing mixer shows only in LastResult. With no option
    // given, r is still Ok and this is the first check that can notice it.
    if (v.LastResult() == VolumeResult::Unsupported)
        return fail("no mixer answers here (pactl, amixer): unsupported");
    std::cout << line << ": " << now << " / 65535 (" << v.Mixer() << ")\n";
    return 0;
}

int tone(double seconds, double frequency, const std::string& out) {
    std::string error;
    if (!MakeToneMp3(out, seconds, frequency, &error)) return fail(error);
    std::cout << out << "\n";
    return 0;
}

struct AudioArgs {
    std::string out, line = "master";
    // Stands for "no --set given"; 0 could not, since it is a valid volume.
    int set = -1;
    double toneSeconds = 1.0, frequency = 440.0;
    bool mute = false, up = false, down = false;
};

qxtool::Registrar reg("audio", [](CLI::App& root, const qxtool::Services& services) {
    // Static because the callbacks run during parsing, after this setup function has returned.
    static AudioArgs a;
    auto* audio = qxtool::group(root, "audio", qxtool::kAudioGroup);
    audio->add_subcommand("devices", "List the output and input devices")->callback([&services] {
        qxtool::setExitCode(devices(services.audio));
    });
    // play, record, encode: command_audio_engine.cpp; decode: command_audio_decode.cpp
    auto* t = audio->add_subcommand("tone", "Write an MP3 of a sine tone (mono, 22050 Hz, 32 kbit/s)");
    t->add_option("--seconds", a.toneSeconds, "length, up to 600 s")->default_val(1.0);
    t->add_option("--frequency", a.frequency, "frequency in Hz, 20 to 10000")->default_val(440.0);
    t->add_option("OUT_MP3", a.out)->required();
    t->callback([] { qxtool::setExitCode(tone(a.toneSeconds, a.frequency, a.out)); });
    auto* v = audio->add_subcommand("volume", "Read or set a mixer line's volume, or press a volume key");
    v->add_option("--line", a.line, "master, mic, wave or synth")->default_val("master");
    v->add_option("--set", a.set, "volume in percent");
    v->add_flag("--mute", a.mute, "press the mute key");
    v->add_flag("--up", a.up, "press volume up");
    v->add_flag("--down", a.down, "press volume down");
    v->callback([] { qxtool::setExitCode(volume(a.line, a.set, a.mute, a.up, a.down)); });
});

}  // namespace

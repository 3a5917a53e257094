// qxtool audio: sound devices, playback, recording into MP3 segments through the engine, the
// same segmenter run over a WAV file (decoding is in command_audio_decode.cpp).
#include "command.h"

#ifdef QX_WITH_AUDIO

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "base/durable_file.h"
#include "fixtures/mp3_tone.h"
#include "interpretation/audio_engine.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/system_volume.h"

namespace {

namespace fs = std::filesystem;
using namespace qx;

QCoreApplication& coreApp() {
    static int argc = 1;
    static char name[] = "qxtool";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

int fail(const std::string& why) {
    std::cerr << "error: " << why << "\n";
    return 1;
}

int devices(platform::IAudioBackend& b) {
    const auto outs = b.OutputDevices();
    const auto ins = b.InputDevices();
    std::cout << "outputs:\n";
    for (const auto& d : outs)
        std::cout << "  " << d.index << ": " << d.name << " [" << d.driver << "]"
                  << (d.isDefault ? " (default)" : "") << "\n";
    if (outs.empty()) std::cout << "  (none)\n";
    std::cout << "inputs:\n";
    for (const auto& d : ins)
        std::cout << "  " << d.index << ": " << d.name << " [" << d.driver << "]"
                  << (d.isDefault ? " (default)" : "") << "\n";
    if (ins.empty()) std::cout << "  (none)\n";
    return 0;
}

// The engine in a program folder of its own.
std::unique_ptr<TfrmBASS> makeEngine(const std::string& appPath, platform::IAudioBackend& backend,
                                     IClock& clock) {
    coreApp();
    TAudioEngineOptions o;
    o.appPath = appPath;
    o.backend = &backend;
    o.clock = &clock;
    o.startTimer = false;
    return std::make_unique<TfrmBASS>(o);
}

void tickUntil(TfrmBASS* e, const std::function<bool()>& done) {
    while (!done()) {
        e->playTimerTimer();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

int play(const std::string& file, const qxtool::Services& services) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return fail("no such file: " + file);
    const std::unique_ptr<TfrmBASS> engine =
        makeEngine(fs::temp_directory_path().string(), services.audio, services.clock);
    TfrmBASS* e = engine.get();
    if (!e->QX_AC_Load(file, true) || !e->QX_AC_Init(false, "", false) || !e->QX_AC_Play())
        return fail(e->LastLogErrorMsg());
    std::cout << "playing " << file << " (" << e->QX_AC_TotalTime() << " s)\n";
    tickUntil(e, [&] { return !e->QX_AC_IsPlaying(); });
    e->QX_AC_Stop();
    std::cout << "done\n";
    return 0;
}

// The host's part of a segment: move it from the engine's folder into the output folder.
TQXAutoSaveFileDone mover(int& count) {
    return [&count](int, const std::string& file, const std::string& dst, const std::string&,
                    std::string& sign) {
        const std::string to = (fs::path(dst) / fs::path(file).filename()).string();
        std::string error;
        if (!RenameDurable(file, to, &error)) {
            std::cerr << "error: " << error << "\n";
            return false;
        }
        sign = to;
        ++count;
        std::cout << to << "\n";
        return true;
    };
}

int record(int seconds, int segment, const std::string& outDir, const qxtool::Services& services) {
    if (seconds <= 0) return fail("--seconds must be above 0");
    std::error_code ec;
    fs::create_directories(outDir, ec);
    const std::unique_ptr<TfrmBASS> engine = makeEngine(outDir, services.audio, services.clock);
    TfrmBASS* e = engine.get();
    int count = 0;
    e->qx_funAutoSaveFileDone = mover(count);
    if (!e->QX_RC_Init()) return fail(e->LastLogErrorMsg());
    if (!e->QX_RC_SetAutoSave(0, outDir, "", nullptr, true, segment, 0)) return fail(e->LastLogErrorMsg());
    if (!e->QX_RC_StartBar(e->iMicrophone, seconds, 100, true)) return fail(e->sLastErrorMsg);
    std::cerr << "recording " << seconds << " s from the default input\n";
    tickUntil(e, [&] { return !e->QX_RC_IsRecording(); });
    std::cerr << count << " segment(s)\n";
    return count > 0 ? 0 : 1;
}

int encode(int segment, const std::string& inWav, const std::string& outDir, IClock& clock) {
    std::string bytes, error;
    if (!ReadFileBytes(inWav, bytes, &error)) return fail(error);
    platform::DecodedAudio format;
    size_t off = 0, size = 0;
    if (!platform::ParseWav(bytes, format, off, size) || format.channels != 1)
        return fail("not a 16-bit mono PCM WAV: " + inWav);
    std::error_code ec;
    fs::create_directories(outDir, ec);
    // The engine records at the configured rate: configure it to the file's.
    const fs::path work = fs::path(outDir) / ".qxtool-encode";
    fs::create_directories(work, ec);
    if (!WriteFileDurable(
            (work / "configsound.ini").string(),
            "[config]\r\nSampleRate=" + std::to_string(format.sampleRate) + "\r\nBitRate=32\r\n", &error))
        return fail("cannot write the encoder's settings: " + error);
    platform::FakeAudioBackend fileInput;
    int count = 0;
    int rc = 0;
    {
        const std::unique_ptr<TfrmBASS> engine = makeEngine(work.string(), fileInput, clock);
        TfrmBASS* e = engine.get();
        e->qx_funAutoSaveFileDone = mover(count);
        const int seconds = static_cast<int>(size / static_cast<size_t>(e->BytesPerSecond())) + 2;
        if (!e->QX_RC_Init() || !e->QX_RC_SetAutoSave(0, outDir, "", nullptr, true, segment, 0) ||
            !e->QX_RC_StartBar(e->iMicrophone, seconds, 100, true)) {
            rc = fail(e->LastLogErrorMsg() + e->sLastErrorMsg);
        } else {
            const size_t step = static_cast<size_t>(e->BytesPerSecond());
            for (size_t at = 0; at < size; at += step) {
                fileInput.Feed(bytes.substr(off + at, std::min(step, size - at)));
                e->QX_RC_Draw_Draw_EngineBar(false);
                QCoreApplication::processEvents();
            }
            if (!e->QX_RC_Stop()) rc = fail(e->sLastErrorMsg);
        }
    }
    fs::remove_all(work, ec);
    std::cerr << count << " segment(s)\n";
    return rc ? rc : (count > 0 ? 0 : 1);
}

int volume(const std::string& line, int set, bool mute, bool up, bool down) {
    using platform::TDeviceName;
    using platform::VolumeResult;
    const std::pair<const char*, TDeviceName> names[] = {{"master", TDeviceName::Master},
                                                         {"mic", TDeviceName::Microphone},
                                                         {"wave", TDeviceName::WaveOut},
                                                         {"synth", TDeviceName::Synth}};
    TDeviceName dn = TDeviceName::Master;
    bool known = false;
    for (const auto& [n, d] : names)
        if (line == n) dn = d, known = true;
    if (!known) return fail("unknown line: " + line + " (master, mic, wave, synth)");
    platform::TSystemVolume v;
    VolumeResult r = VolumeResult::Ok;
    if (set >= 0) r = v.SetVolume(dn, static_cast<unsigned>(std::min(set, 100)) * 65535u / 100u);
    if (mute) r = v.Mute();
    if (up) r = v.VolumeUp();
    if (down) r = v.VolumeDown();
    if (r == VolumeResult::Unsupported) return fail("no mixer answers here (pactl, amixer): unsupported");
    if (r == VolumeResult::Failed) return fail("the mixer refused");
    const unsigned now = v.GetVolume(dn);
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
    std::string file, out, in, line = "master";
    int seconds = 10, segment = 60, set = -1;
    double toneSeconds = 1.0, frequency = 440.0;
    bool mute = false, up = false, down = false;
};

qxtool::Registrar reg("audio", [](CLI::App& root, const qxtool::Services& services) {
    static AudioArgs a;
    auto* audio = qxtool::group(root, "audio", qxtool::kAudioGroup);
    audio->add_subcommand("devices", "List the output and input devices")->callback([&services] {
        qxtool::setExitCode(devices(services.audio));
    });
    auto* p = audio->add_subcommand("play", "Play an MP3 or WAV file on the default output");
    p->add_option("FILE", a.file)->required();
    p->callback([&services] { qxtool::setExitCode(play(a.file, services)); });
    auto* r = audio->add_subcommand("record", "Record from the default input into MP3 segments");
    r->add_option("--seconds", a.seconds, "length of the recording")->default_val(10);
    r->add_option("--segment", a.segment, "segment length in seconds")->default_val(60);
    r->add_option("OUT_DIR", a.out)->required();
    r->callback([&services] { qxtool::setExitCode(record(a.seconds, a.segment, a.out, services)); });
    auto* e = audio->add_subcommand("encode", "Cut a 16-bit mono WAV into MP3 segments as a recording is");
    e->add_option("--segment", a.segment, "segment length in seconds")->default_val(60);
    e->add_option("IN_WAV", a.in)->required();
    e->add_option("OUT_DIR", a.out)->required();
    e->callback([&services] { qxtool::setExitCode(encode(a.segment, a.in, a.out, services.clock)); });
    // decode: command_audio_decode.cpp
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

#endif  // QX_WITH_AUDIO

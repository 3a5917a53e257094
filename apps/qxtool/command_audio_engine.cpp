// qxtool-gui audio: playback, recording into MP3 segments through the engine, and the same
// segmenter run over a WAV file. The engine is a Qt object of the GUI libraries; the other audio
// commands are qxtool's own (command_audio.cpp, command_audio_decode.cpp).
#include "command.h"

#ifdef QX_WITH_AUDIO

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "base/durable_file.h"
#include "interpretation/audio_engine.h"
#include "platform/audio/audio_backend.h"

namespace {

namespace fs = std::filesystem;
using namespace qx;

// Plays, records and encodes by driving one audio engine by hand, with its own timer switched off.
// Playing and recording run on the backend handed in by main and tick the engine until it reports
// that it is idle; encoding pushes a WAV file's samples through a fake input instead. Recording
// and encoding share a callback that moves each finished segment into the output folder and counts
// it, and that count decides their exit code. The engine must be given the callback, then
// initialised, then told where to save, before it is started.
QCoreApplication& coreApp() {
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    // The local static creates the application once, on the first call.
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

// The engine in a program folder of its own.
std::unique_ptr<TfrmBASS> makeEngine(const std::string& appPath, platform::IAudioBackend& backend,
                                     IClock& clock) {
    // The Qt application has to exist before the engine, a Qt object, is made and before events
    // are processed.
    coreApp();
    TAudioEngineOptions o;
    o.appPath = appPath;
    o.backend = &backend;
    o.clock = &clock;
    // The commands below do the ticking: tickUntil for playing and recording, the feeding loop for
    // encoding.
    o.startTimer = false;
    return std::make_unique<TfrmBASS>(o);
}

// The condition is tested before the first tick, so an engine that is already idle returns at
// once. Because of the sleep, the end may be noticed about 200 ms late.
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
    // Short-circuiting keeps the order load, init, play and stops at the first step that fails, so
    // the message read next belongs to that step.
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
    // The caller's counter is captured by reference, so it has to be alive whenever the engine
    // calls this.
    return [&count](int, const std::string& file, const std::string& dst, const std::string&,
                    std::string& sign) {
        const std::string to = (fs::path(dst) / fs::path(file).filename()).string();
        std::string error;
        // A failed move returns false before the counter and sign are touched, so only segments
        // that reached the output folder are counted.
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
    // Checked before the output folder is created, so a bad length leaves nothing behind.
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
    // Nothing here stops the recording: the length went to StartBar, and this only waits for the
    // engine to report the end.
    tickUntil(e, [&] { return !e->QX_RC_IsRecording(); });
    std::cerr << count << " segment(s)\n";
    // A run that yields no segment counts as a failure, even when no step reported an error.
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
    // Declared outside the engine's block because the engine holds a pointer to it and must be
    // destroyed first.
    platform::FakeAudioBackend fileInput;
    int count = 0;
    int rc = 0;
    {
        const std::unique_ptr<TfrmBASS> engine = makeEngine(work.string(), fileInput, clock);
        TfrmBASS* e = engine.get();
        e->qx_funAutoSaveFileDone = mover(count);
        // The limit must lie beyond the sound, or recording could end before everything is fed. At
        // 22050 Hz, 16-bit mono, a second is 44100 bytes: 100000 bytes give 2 + 2 = 4 s for about
        // 2.3 s of sound.
        const int seconds = static_cast<int>(size / static_cast<size_t>(e->BytesPerSecond())) + 2;
        if (!e->QX_RC_Init() || !e->QX_RC_SetAutoSave(0, outDir, "", nullptr, true, segment, 0) ||
            !e->QX_RC_StartBar(e->iMicrophone, seconds, 100, true)) {
            rc = fail(e->LastLogErrorMsg() + e->sLastErrorMsg);
        } else {
            const size_t step = static_cast<size_t>(e->BytesPerSecond());
            // Feeds one second at a time with a shorter last piece: 100000 bytes at 44100 per
            // second go in as 44100, 44100 and 11800. There is no sleep, so encoding does not take
            // the sound's playing time.
            for (size_t at = 0; at < size; at += step) {
                fileInput.Feed(bytes.substr(off + at, std::min(step, size - at)));
                // With the timer off, the engine gets its turn through this call after each piece,
                // before the next is fed.
                e->QX_RC_Draw_Draw_EngineBar(false);
                QCoreApplication::processEvents();
            }
            // The limit set above is longer than the sound, so the recording has to be ended
            // explicitly.
            if (!e->QX_RC_Stop()) rc = fail(e->sLastErrorMsg);
        }
    }
    // Done after the block above has destroyed the engine, which had this as its program folder.
    // An error in removing it does not change the result.
    fs::remove_all(work, ec);
    std::cerr << count << " segment(s)\n";
    return rc ? rc : (count > 0 ? 0 : 1);
}

// One object serves all three commands; record and encode both bind segment and out, so their
// defaults for segment must agree.
struct EngineArgs {
    std::string file, out, in;
    int seconds = 10, segment = 60;
};

qxtool::Registrar reg("audio~engine", [](CLI::App& root, const qxtool::Services& services) {
    static EngineArgs a;
    auto* audio = qxtool::group(root, "audio", qxtool::kAudioGroup);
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
});

}  // namespace

#endif  // QX_WITH_AUDIO

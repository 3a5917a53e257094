// qxtool audio decode: an MP3 file into a WAV file. Kept apart from the other audio commands so
// that the light qxtool program runs it without loading Qt and the sound devices' libraries.
#include "command.h"

#ifdef QX_WITH_AUDIO

#include <iostream>

#include "base/durable_file.h"
#include "interpretation/wave_header.h"
#include "platform/audio/audio_backend.h"

namespace {

using namespace qx;

int fail(const std::string& why) {
    std::cerr << "error: " << why << "\n";
    return 1;
}

int decode(const std::string& in, const std::string& out) {
    std::string bytes, error;
    if (!ReadFileBytes(in, bytes, &error)) return fail(error);
    platform::DecodedAudio a;
    if (platform::DecodeMp3Bytes(bytes, a, &error) != platform::DecodeResult::Ok) return fail("not valid MP3: " + in + " (" + error + ")");
    // The header and the samples go out as they are, without joining them into one more copy.
    DurableFile f;
    if (!f.Open(out, &error, true) ||
        !f.Write(MakeWaveHeader(a.sampleRate, a.channels, 16, static_cast<uint32_t>(a.pcm.size())), &error) ||
        !f.Write(a.pcm, &error) || !f.Commit(nullptr, nullptr, true, &error))
        return fail(error);
    std::cout << out << ": " << a.sampleRate << " Hz, " << a.channels << " channel(s), "
              << static_cast<double>(a.pcm.size()) / (2.0 * a.channels * a.sampleRate) << " s\n";
    return 0;
}

// "audio~decode" sorts after "audio", so in the whole program the group's own file adds it first.
qxtool::Registrar reg("audio~decode", [](CLI::App& root) {
    static std::string in, out;
    auto* d = qxtool::group(root, "audio", qxtool::kAudioGroup)->add_subcommand("decode", "Decode an MP3 file into a WAV file");
    d->add_option("IN_MP3", in)->required();
    d->add_option("OUT_WAV", out)->required();
    d->callback([] { qxtool::setExitCode(decode(in, out)); });
});

}  // namespace

#endif  // QX_WITH_AUDIO

// qxtool audio decode: an MP3 file into a WAV file, with the platform's decoder alone.
#include "command.h"

#include <iostream>

#include "base/durable_file.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/wave_header.h"

namespace {

using namespace qx;

int fail(const std::string& why) {
    std::cerr << "error: " << why << "\n";
    return 1;
}

// Writes the samples as they are decoded, through a small buffer, into the WAV file; the
// header's sizes are filled in at the end. No buffer of the whole sound is ever made.
class WaveFileSink : public platform::IPcmSink {
public:
    explicit WaveFileSink(const std::string& path) : m_path(path) {}
    bool Begin(const platform::DecodedAudio& format, size_t) override {
        m_format = format;
        m_buffer.reserve(kBufferBytes);
        // Opened only once there is sound to write: input that is not MP3 leaves no file.
        return m_file.Open(m_path, &error, true) && m_file.Write(std::string(kWaveHeaderBytes, '\0'), &error);
    }
    bool Add(const char* data, size_t size) override {
        m_bytes += size;
        if (m_buffer.size() + size > kBufferBytes && !flush()) return false;
        m_buffer.append(data, size);
        return true;
    }
    bool Finish() {
        const std::string header =
            MakeWaveHeader(m_format.sampleRate, m_format.channels, 16, static_cast<uint32_t>(m_bytes));
        return flush() && m_file.WriteAt(0, header.data(), header.size(), &error) &&
               m_file.Commit(nullptr, nullptr, true, &error);
    }
    uint64_t bytes() const { return m_bytes; }
    std::string error;

private:
    static constexpr size_t kBufferBytes = 64 * 1024;
    static constexpr size_t kWaveHeaderBytes = 44;  // filled in by Finish
    bool flush() {
        const bool ok = m_file.Write(m_buffer, &error);
        m_buffer.clear();
        return ok;
    }
    std::string m_path, m_buffer;
    platform::DecodedAudio m_format;
    DurableFile m_file;
    uint64_t m_bytes = 0;
};

int decode(const std::string& in, const std::string& out) {
    std::string bytes, error;
    if (!ReadFileBytes(in, bytes, &error)) return fail(error);
    platform::DecodedAudio a;
    WaveFileSink wav(out);
    const platform::DecodeResult r = platform::DecodeMp3ToSink(bytes, wav, a, &error);
    if (r != platform::DecodeResult::Ok)
        return fail(wav.error.empty() ? "not valid MP3: " + in + " (" + error + ")" : wav.error);
    if (!wav.Finish()) return fail(wav.error);
    std::cout << out << ": " << a.sampleRate << " Hz, " << a.channels << " channel(s), "
              << static_cast<double>(wav.bytes()) / (2.0 * a.channels * a.sampleRate) << " s\n";
    return 0;
}

// "audio~decode" sorts after "audio", so in the whole program the group's own file adds it first.
qxtool::Registrar reg("audio~decode", [](CLI::App& root, const qxtool::Services&) {
    static std::string in, out;
    auto* d = qxtool::group(root, "audio", qxtool::kAudioGroup)
                  ->add_subcommand("decode", "Decode an MP3 file into a WAV file");
    d->add_option("IN_MP3", in)->required();
    d->add_option("OUT_WAV", out)->required();
    d->callback([] { qxtool::setExitCode(decode(in, out)); });
});

}  // namespace

/*
 * Synthesises a sine tone as 16-bit samples in memory and runs them through LAME into a string of
 * MP3 bytes. The arguments are checked before the encoder is created, and its settings have to be
 * in place before lame_init_params. Writing to disk is a separate last step, so a failed encoding
 * leaves an existing target file as it was. Failures come back as an empty string or false, with
 * the reason in the caller's optional string.
 */
#include "files/mp3_tone.h"

#include "base/durable_file.h"

#include <lame/lame.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qx {
namespace {

constexpr int kSampleRate = 22050;
constexpr int kBitRate = 32;
constexpr double kFadeSeconds = 0.02;

struct LameCloser {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};

std::string failWith(std::string* error, const std::string& why) {
    if (error) *error = why;
    return {};
}

}  // namespace

std::string EncodeToneMp3(double seconds, double frequency, std::string* error) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(seconds > 0 && seconds <= 600)) return failWith(error, "length must be above 0 and at most 600 seconds");
    if (!(frequency >= 20 && frequency <= 10000)) return failWith(error, "frequency must be 20 to 10000 Hz");

    std::unique_ptr<lame_global_flags, LameCloser> gf(lame_init());
    if (!gf) return failWith(error, "the MP3 encoder cannot be started");
    lame_set_num_channels(gf.get(), 1);
    lame_set_in_samplerate(gf.get(), kSampleRate);
    lame_set_out_samplerate(gf.get(), kSampleRate);
    lame_set_mode(gf.get(), MONO);
    lame_set_brate(gf.get(), kBitRate);
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_quality(gf.get(), 5);
    // No VBR tag: it would need the finished file rewritten in place.
    lame_set_bWriteVbrTag(gf.get(), 0);
    if (lame_init_params(gf.get()) < 0) return failWith(error, "the MP3 encoder refused its settings");

    const auto count = static_cast<size_t>(std::lround(seconds * kSampleRate));
    // 0.02 s at 22050 Hz gives 441 samples.
    const auto fade = static_cast<size_t>(kFadeSeconds * kSampleRate);
    std::vector<short> pcm(count);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < count; ++i) {
        double gain = 0.5;
        if (i < fade) gain *= static_cast<double>(i) / static_cast<double>(fade);
        // i stays below count, so the unsigned subtraction cannot wrap; the last sample gets a
        // factor of 1/441. With fewer than 881 samples the two ramps overlap and both factors
        // apply.
        if (count - i < fade) gain *= static_cast<double>(count - i) / static_cast<double>(fade);
        pcm[i] = static_cast<short>(std::lround(32767.0 * gain * std::sin(2 * pi * frequency * static_cast<double>(i) / kSampleRate)));
    }

    std::string out;
    std::vector<unsigned char> buf;
    constexpr size_t kChunk = 8192;
    for (size_t pos = 0; pos < count; pos += kChunk) {
        const size_t n = std::min(kChunk, count - pos);
        // LAME's worst case for one call is 1.25 times the samples plus 7200 bytes: 17440 for a
        // full chunk of 8192.
        buf.resize(n * 5 / 4 + 7200);
        int w = lame_encode_buffer(gf.get(), pcm.data() + pos, nullptr, static_cast<int>(n), buf.data(),
                                   static_cast<int>(buf.size()));
        if (w < 0) return failWith(error, "the MP3 encoder failed (" + std::to_string(w) + ")");
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(w));
    }
    // The encoder holds samples back between calls; without the flush the end of the tone would be
    // missing.
    buf.resize(7200);
    int w = lame_encode_flush(gf.get(), buf.data(), static_cast<int>(buf.size()));
    if (w < 0) return failWith(error, "the MP3 encoder failed (" + std::to_string(w) + ")");
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(w));
    return out;
}

bool MakeToneMp3(const std::string& fileName, double seconds, double frequency, std::string* error) {
    std::string bytes = EncodeToneMp3(seconds, frequency, error);
    if (bytes.empty()) return false;
    if (!WriteFileDurable(fileName, bytes)) {
        failWith(error, "cannot write " + fileName);
        return false;
    }
    return true;
}

}  // namespace qx

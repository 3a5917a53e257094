// MP3 decoding stands apart from the device backend so that a program that only decodes
// (qxtool audio decode) links libmpg123 without PortAudio.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/audio/audio_backend.h"

namespace qx::platform {

namespace {

struct Mpg123Handle {
    mpg123_handle* h = nullptr;
    ~Mpg123Handle() {
        if (h) {
            mpg123_close(h);
            mpg123_delete(h);
        }
    }
};

// The input goes to the decoder in pieces of this size: the decoder copies what it is fed, and a
// piece it has used up is reused for the next instead of one copy of the whole file.
constexpr size_t kFeedBytes = 64 * 1024;

// Appends the samples to pcm, reserved once from the decoder's estimate: pages the estimate's
// slack leaves unused are never touched.
class StringSink : public IPcmSink {
public:
    explicit StringSink(std::string& pcm) : m_pcm(pcm) {}
    bool Begin(const DecodedAudio&, size_t estimatedBytes) override {
        m_pcm.reserve(std::min(m_pcm.size() + estimatedBytes, kDecodedPcmMaxBytes));
        return true;
    }
    bool Add(const char* data, size_t size) override {
        if (size > kDecodedPcmMaxBytes - std::min(m_pcm.size(), kDecodedPcmMaxBytes)) {
            m_overBound = true;
            return false;
        }
        m_pcm.append(data, size);
        return true;
    }
    bool OverBound() const { return m_overBound; }

private:
    std::string& m_pcm;
    bool m_overBound = false;
};

}  // namespace

DecodeResult DecodeMp3ToSink(std::string_view bytes, IPcmSink& sink, DecodedAudio& format,
                             std::string* error) {
    format = DecodedAudio{};
    auto fail = [&](DecodeResult r, const std::string& why) {
        if (error) *error = why;
        return r;
    };
    int err = MPG123_OK;
    Mpg123Handle mh;
    mh.h = mpg123_new(nullptr, &err);
    if (!mh.h) return fail(DecodeResult::Failed, std::string("mpg123_new: ") + mpg123_plain_strerror(err));
    // MPG123_FLAGS replaces every flag: gapless is named again, so the encoder's delay and padding
    // (told by the file's info frame) are dropped and the samples are the recorded ones.
    mpg123_param(mh.h, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Always 16-bit samples, at whatever rate and channel count the file has.
    mpg123_format_none(mh.h);
    const long* rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (size_t i = 0; i < nrates; ++i)
        mpg123_format(mh.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh.h) != MPG123_OK) return fail(DecodeResult::Failed, mpg123_strerror(mh.h));
    // The input's size is known: the decoder can then tell the length, so the caller can size
    // its buffer once.
    mpg123_set_filesize(mh.h, static_cast<off_t>(bytes.size()));
    size_t fed = 0;
    auto feedMore = [&] {
        const size_t n = std::min(kFeedBytes, bytes.size() - fed);
        const bool ok =
            mpg123_feed(mh.h, reinterpret_cast<const unsigned char*>(bytes.data() + fed), n) == MPG123_OK;
        fed += n;
        return ok;
    };
    if (!bytes.empty() && !feedMore()) return fail(DecodeResult::Failed, mpg123_strerror(mh.h));

    size_t added = 0;
    const size_t block = std::max<size_t>(mpg123_outblock(mh.h), 4608);  // the most one frame gives
    bool haveFormat = false;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t done = 0;
        // One frame's samples in the decoder's own buffer, handed on from there.
        const int rc = mpg123_decode_frame(mh.h, &frameNumber, &audio, &done);
        if (rc == MPG123_OK) {
            if (done > 0) {
                if (!sink.Add(reinterpret_cast<const char*>(audio), done))
                    return fail(DecodeResult::Failed, "the decoded samples could not be stored");
                added += done;
            }
            continue;
        }
        if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(mh.h, &rate, &channels, &enc);
            if (haveFormat && (rate != format.sampleRate || channels != format.channels))
                break;  // a change of format mid-file: keep what came before
            if (!haveFormat) {
                format.sampleRate = static_cast<int>(rate);
                format.channels = channels;
                format.bitsPerSample = 16;
                // An estimate from the file size and the first frame (close for constant bit
                // rates, exact with a length tag), with some slack; capped, since a wrong first
                // frame must not ask for a huge buffer. A longer stream grows the buffer.
                size_t estimate = 0;
                const off_t samples = mpg123_length(mh.h);
                if (samples > 0 && channels > 0) {
                    const size_t n = static_cast<size_t>(samples) * static_cast<size_t>(channels) * 2;
                    estimate = std::min(n + n / 32 + 2 * block, bytes.size() * 256 + block);
                }
                if (!sink.Begin(format, estimate))
                    return fail(DecodeResult::Failed, "the decoded samples could not be stored");
            }
            haveFormat = true;
            continue;
        }
        if (rc == MPG123_NEED_MORE && fed < bytes.size()) {
            if (!feedMore()) return fail(DecodeResult::Failed, mpg123_strerror(mh.h));
            continue;
        }
        if (rc == MPG123_ERR && added == 0) return fail(DecodeResult::NotValid, mpg123_strerror(mh.h));
        break;  // all input decoded (MPG123_NEED_MORE, MPG123_DONE), or damage after good frames
    }
    if (!haveFormat || added == 0) return fail(DecodeResult::NotValid, "no MPEG audio frames");
    mpg123_frameinfo fi{};
    if (mpg123_info(mh.h, &fi) == MPG123_OK) {
        format.bitrate = fi.bitrate * 1000;
        format.vbr = fi.vbr != MPG123_CBR;
    }
    return DecodeResult::Ok;
}

DecodeResult DecodeMp3Bytes(std::string_view bytes, DecodedAudio& out, std::string* error) {
    std::string pcm;
    const DecodeResult r = DecodeMp3AppendBytes(bytes, pcm, out, error);
    out.pcm = std::move(pcm);
    return r;
}

DecodeResult DecodeMp3AppendBytes(std::string_view bytes, std::string& pcm, DecodedAudio& out,
                                  std::string* error) {
    const size_t before = pcm.size();
    StringSink sink(pcm);
    const DecodeResult r = DecodeMp3ToSink(bytes, sink, out, error);
    if (sink.OverBound() && error)
        *error = "the decoded samples pass " + std::to_string(kDecodedPcmMaxBytes) + " bytes";
    if (r != DecodeResult::Ok) pcm.resize(before);
    return r;
}

}  // namespace qx::platform

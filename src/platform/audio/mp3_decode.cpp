// MP3 decoding stands apart from the device backend so that a program that only decodes
// (qxtool audio decode) links libmpg123 without PortAudio.
#include <mpg123.h>

#include <algorithm>
#include <cstring>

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

}  // namespace

DecodeResult DecodeMp3Bytes(const std::string& bytes, DecodedAudio& out, std::string* error) {
    out = DecodedAudio{};
    auto fail = [&](DecodeResult r, const std::string& why) {
        if (error) *error = why;
        return r;
    };
    int err = MPG123_OK;
    Mpg123Handle mh;
    mh.h = mpg123_new(nullptr, &err);
    if (!mh.h) return fail(DecodeResult::Failed, std::string("mpg123_new: ") + mpg123_plain_strerror(err));
    mpg123_param(mh.h, MPG123_FLAGS, MPG123_QUIET, 0.0);
    // Always 16-bit samples, at whatever rate and channel count the file has.
    mpg123_format_none(mh.h);
    const long* rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (size_t i = 0; i < nrates; ++i) mpg123_format(mh.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh.h) != MPG123_OK) return fail(DecodeResult::Failed, mpg123_strerror(mh.h));
    // The whole input at once, its size known: the decoder can then tell the length, so the
    // samples are decoded straight into a buffer sized once.
    mpg123_set_filesize(mh.h, static_cast<off_t>(bytes.size()));
    if (!bytes.empty() &&
        mpg123_feed(mh.h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != MPG123_OK)
        return fail(DecodeResult::Failed, mpg123_strerror(mh.h));

    std::string& pcm = out.pcm;
    size_t used = 0;
    const size_t block = std::max<size_t>(mpg123_outblock(mh.h), 4608);  // the most one frame gives
    bool haveFormat = false;
    for (;;) {
        if (pcm.size() - used < block) pcm.resize(std::max(pcm.size() * 2, used + 64 * block));
        size_t done = 0;
        const int rc = mpg123_read(mh.h, pcm.data() + used, pcm.size() - used, &done);
        used += done;
        if (rc == MPG123_OK) continue;
        if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(mh.h, &rate, &channels, &enc);
            if (haveFormat && (rate != out.sampleRate || channels != out.channels))
                break;  // a change of format mid-file: keep what came before
            out.sampleRate = static_cast<int>(rate);
            out.channels = channels;
            out.bitsPerSample = 16;
            if (!haveFormat) {
                // An estimate from the file size and the first frame (close for constant bit
                // rates, exact with a length tag), with some slack; capped, since a wrong first
                // frame must not ask for a huge buffer. A longer stream grows the buffer.
                const off_t samples = mpg123_length(mh.h);
                if (samples > 0 && channels > 0) {
                    const size_t n = static_cast<size_t>(samples) * static_cast<size_t>(channels) * 2;
                    const size_t want = n + n / 32 + 2 * block;
                    const size_t cap = bytes.size() * 256 + block;
                    if (want > pcm.size()) pcm.resize(std::min(want, cap));
                }
            }
            haveFormat = true;
            continue;
        }
        if (rc == MPG123_ERR && used == 0) {
            pcm.clear();
            return fail(DecodeResult::NotValid, mpg123_strerror(mh.h));
        }
        break;  // all fed input decoded (MPG123_NEED_MORE, MPG123_DONE), or damage after good frames
    }
    pcm.resize(used);
    if (!haveFormat || out.pcm.empty()) return fail(DecodeResult::NotValid, "no MPEG audio frames");
    mpg123_frameinfo fi{};
    if (mpg123_info(mh.h, &fi) == MPG123_OK) {
        out.bitrate = fi.bitrate * 1000;
        out.vbr = fi.vbr != MPG123_CBR;
    }
    return DecodeResult::Ok;
}

}  // namespace qx::platform

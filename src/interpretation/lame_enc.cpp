/*
 * Encodes 16-bit PCM to MP3 with LAME. A TLameEnc is used in a fixed order: beInit sets up the
 * encoder and sizes the output buffer, beEnc feeds samples and writes to the caller's file, and
 * beDeinit flushes the rest and frees the encoder. EncodePcmToMp3File runs that sequence on a
 * .part file and renames it when complete, so a failed encoding does not replace an existing
 * target.
 */
#include "interpretation/lame_enc.h"

#include <lame/lame.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "base/durable_file.h"

namespace qx {

// beInit reads these modes back as 3 for mono, 1 for joint stereo and anything else for dual
// channel. With vbr on, dwBitrate is not used; the quality and maximum rate in the config apply
// instead.
TBEConfig MakeBEConfig(int sampleRate, int channels, int bitrateKbps, bool vbr) {
    TBEConfig c;
    c.dwSampleRate = sampleRate;
    c.nMode = channels == 1 ? 3 : channels == 2 ? 1 : 2;
    c.dwBitrate = bitrateKbps;
    c.bEnableVBR = vbr ? -1 : 0;
    return c;
}

struct TLameEnc::State {
    lame_global_flags* gf = nullptr;
    int channels = 1;
    int blockAlign = 2;
    std::vector<unsigned char> out;
    std::vector<int16_t> left, right;
};

TLameEnc::TLameEnc() : m(std::make_unique<State>()) {}

TLameEnc::~TLameEnc() {
    if (m->gf) lame_close(m->gf);
}

// Returns 0 on success, 1 when LAME gives no handle, and a higher number for a parameter error. It
// may be called again on the same object, as the previous encoder is closed first.
int TLameEnc::beInit(const TBEConfig& c, int blockAlign) {
    try {
        if (m->gf) lame_close(m->gf);
        m->gf = lame_init();
        if (!m->gf) return 1;
        m->channels = c.nMode == 3 ? 1 : 2;
        // Without a given block size, samples are taken as tightly packed: 2 bytes for mono, 4 for
        // stereo.
        m->blockAlign = blockAlign > 0 ? blockAlign : 2 * m->channels;
        lame_set_in_samplerate(m->gf, c.dwSampleRate);
        if (c.dwReSampleRate > 0) lame_set_out_samplerate(m->gf, c.dwReSampleRate);
        lame_set_num_channels(m->gf, m->channels);
        lame_set_mode(m->gf, c.nMode == 3 ? MONO : c.nMode == 1 ? JOINT_STEREO : DUAL_CHANNEL);
        if (c.bEnableVBR) {
            lame_set_VBR(m->gf, vbr_default);
            lame_set_VBR_quality(m->gf, static_cast<float>(c.nVBRQuality));
            lame_set_VBR_max_bitrate_kbps(m->gf, c.dwMaxBitrate);
        } else {
            lame_set_VBR(m->gf, vbr_off);
            lame_set_brate(m->gf, c.dwBitrate);
        }
        lame_set_bWriteVbrTag(m->gf, c.bWriteVBRHeader ? 1 : 0);
        lame_set_error_protection(m->gf, c.bCRC ? 1 : 0);
        lame_set_copyright(m->gf, c.bCopyright ? 1 : 0);
        lame_set_original(m->gf, c.bOriginal ? 1 : 0);
        lame_set_extension(m->gf, c.bPrivate ? 1 : 0);
        lame_set_emphasis(m->gf, c.dwEmphasis);
        const int rc = lame_init_params(m->gf);
        if (rc < 0) {
            lame_close(m->gf);
            m->gf = nullptr;
            // Shifted by one to keep clear of the 1 returned above: LAME's -1 becomes 2.
            return -rc + 1;
        }
        // Counts the samples of all channels in one MP3 frame: 1152 per channel in stereo give
        // 2304, and FBufSize becomes 1.25 * 2304 + 7200 = 10,080. The output buffer is 32 times
        // that, as the flush and the tag frame use it too.
        FNumSamples = static_cast<uint32_t>(lame_get_framesize(m->gf) * m->channels);
        FBufSize = static_cast<uint32_t>(1.25 * FNumSamples + 7200);
        m->out.assign(FBufSize * 32, 0);
        return 0;
    } catch (const std::bad_alloc&) {  // the encoder's buffers
        return kFailed;
    }
}

// Does not close fd, which stays the caller's. Success is kDone, not 0; LAME's negative codes come
// back as positive numbers.
int TLameEnc::beEnc(const std::string& pcm, std::FILE* fd) {
    if (!m->gf || !fd) return kFailed;
    try {
        // The input bytes for one MP3 frame: 2304 / 2 * 4 = 4608 for packed stereo.
        const size_t inputBufSize =
            FNumSamples / static_cast<size_t>(m->channels) * static_cast<size_t>(m->blockAlign);
        size_t done = 0;
        while (done != pcm.size()) {
            const size_t toRead = std::min(inputBufSize, pcm.size() - done);
            // Rounds down, so bytes at the end that do not fill a block are dropped: 4610 bytes of
            // packed stereo leave 2 that are not encoded. They still count in done, which lets the
            // loop end.
            const size_t frames = toRead / static_cast<size_t>(m->blockAlign);
            m->left.resize(frames);
            m->right.resize(m->channels == 2 ? frames : 0);
            const char* p = pcm.data() + done;
            for (size_t i = 0; i < frames; ++i) {
                // Copied with memcpy because the byte buffer gives no guarantee of alignment for
                // int16_t.
                int16_t s;
                std::memcpy(&s, p + i * static_cast<size_t>(m->blockAlign), 2);
                m->left[i] = s;
                if (m->channels == 2) {
                    std::memcpy(&s, p + i * static_cast<size_t>(m->blockAlign) + 2, 2);
                    m->right[i] = s;
                }
            }
            const int n =
                lame_encode_buffer(m->gf, m->left.data(), m->channels == 2 ? m->right.data() : nullptr,
                                   static_cast<int>(frames), m->out.data(), static_cast<int>(m->out.size()));
            if (n < 0) return -n;
            // 0 bytes is normal, since LAME holds samples back until it can complete a frame.
            if (n > 0 && std::fwrite(m->out.data(), 1, static_cast<size_t>(n), fd) != static_cast<size_t>(n))
                return kFailed;
            done += toRead;
        }
        return kDone;
    } catch (const std::bad_alloc&) {  // the encoder's buffers
        return kFailed;
    }
}

// Must follow beEnc, because LAME still holds the last samples. With a null fd the flushed bytes
// are discarded and only the encoder is released. Another beInit is needed before encoding again.
int TLameEnc::beDeinit(std::FILE* fd) {
    int result = 0;
    if (m->gf) {
        const int n = lame_encode_flush(m->gf, m->out.data(), static_cast<int>(m->out.size()));
        if (n < 0) result = -n;
        else if (n > 0 &&
                 (!fd || std::fwrite(m->out.data(), 1, static_cast<size_t>(n), fd) != static_cast<size_t>(n)))
            result = kFailed;
        if (result == 0 && fd && lame_get_bWriteVbrTag(m->gf)) {
            // The Info frame at the start tells decoders the encoder delay and padding, so
            // segments decode to exactly the samples that went in.
            const size_t tag = lame_get_lametag_frame(m->gf, m->out.data(), m->out.size());
            // When the buffer is too small LAME returns the size it needs and writes nothing, so a
            // larger value must not be written out.
            if (tag > 0 && tag <= m->out.size()) {
                // LAME has already put a placeholder frame at the start, so this overwrites it
                // without shifting the audio. The MP3 must therefore begin at offset 0 of a
                // seekable file; afterwards the position returns to the end.
                const long end = std::ftell(fd);
                if (std::fseek(fd, 0, SEEK_SET) != 0 || std::fwrite(m->out.data(), 1, tag, fd) != tag ||
                    std::fseek(fd, end, SEEK_SET) != 0)
                    result = kFailed;
            }
        }
        lame_close(m->gf);
        m->gf = nullptr;
    }
    m->out.clear();
    m->out.shrink_to_fit();
    return result;
}

bool EncodePcmToMp3File(const std::string& pcm, const TBEConfig& config, int blockAlign,
                        const std::string& mp3File, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    TLameEnc enc;
    int rc = enc.beInit(config, blockAlign);
    if (rc != 0) return fail(std::to_string(rc) + ": " + mp3File);
    const std::string part = mp3File + ".part";
    std::FILE* fd = std::fopen(part.c_str(), "wb");
    if (!fd) return fail(std::string(std::strerror(errno)) + ": " + mp3File);
    rc = enc.beEnc(pcm, fd);
    // After a failed beEnc the encoder is still released, but rc keeps the first error.
    if (rc == TLameEnc::kDone) rc = enc.beDeinit(fd);
    else enc.beDeinit(nullptr);
    // The data must be on disk before the rename, or a power loss could leave the final name on an
    // incomplete file. The close is a separate statement so that it happens even when flushing
    // fails.
    const bool flushed = std::fflush(fd) == 0 && ::fsync(fileno(fd)) == 0;
    const bool closed = std::fclose(fd) == 0;
    if (rc != 0 || !flushed || !closed) {
        std::remove(part.c_str());
        // A failed flush or close has no encoder code, so kFailed is reported in place of a
        // misleading 0.
        return fail(std::to_string(rc != 0 ? rc : TLameEnc::kFailed) + ": " + mp3File);
    }
    std::string why;
    if (!RenameDurable(part, mp3File, &why)) {
        std::remove(part.c_str());
        return fail(why);
    }
    return true;
}

}  // namespace qx

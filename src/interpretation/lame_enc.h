#pragma once
// The MP3 stream encoder: beInit / beEnc / beDeinit over libmp3lame, configured by the encoder
// record below. One encoder at a time per TLameEnc object.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace qx {

// The encoder configuration record (332 bytes, little-endian 32-bit fields).
struct TBEConfig {
    int32_t dwConfig = 256;  // LAME format
    int32_t dwStructVersion = 1;
    int32_t dwStructSize = 332;
    int32_t dwSampleRate = 22050;
    int32_t dwReSampleRate = 0;
    int32_t nMode = 3;       // 3 mono, 1 joint stereo, 2 dual channel
    int32_t dwBitrate = 32;  // kbit/s
    int32_t dwMaxBitrate = 320;
    int32_t nPreset = 0;
    int32_t dwMpegVersion = 0;
    int32_t dwPsyModel = 0;
    int32_t dwEmphasis = 0;
    int32_t bPrivate = 0, bCRC = 0, bCopyright = 0, bOriginal = 0;
    int32_t bWriteVBRHeader = 0;
    int32_t bEnableVBR = 0;  // -1 on
    int32_t nVBRQuality = 4;
    int32_t reserved[64] = {};
};
static_assert(sizeof(TBEConfig) == 332, "encoder record size");

// Fills the record for the rate, channel count, bit rate (kbit/s) and VBR switch.
TBEConfig MakeBEConfig(int sampleRate, int channels, int bitrateKbps, bool vbr);

class TLameEnc {
public:
    static constexpr int kDone = 7;    // beEnc: the whole input was encoded
    static constexpr int kFailed = 9;  // an exception or a short read/write

    TLameEnc();
    ~TLameEnc();
    TLameEnc(const TLameEnc&) = delete;
    TLameEnc& operator=(const TLameEnc&) = delete;

    // 0, or an encoder error code; blockAlign is bytes per sample frame.
    int beInit(const TBEConfig& config, int blockAlign);
    // Encodes the PCM bytes into the file; kDone when all went in.
    int beEnc(const std::string& pcm, std::FILE* fd);
    // Flushes the encoder into the file and closes the encoder stream; 0 on success.
    int beDeinit(std::FILE* fd);

    uint32_t FNumSamples = 0;  // samples per chunk the encoder takes
    uint32_t FBufSize = 0;     // smallest output buffer

private:
    struct State;
    std::unique_ptr<State> m;
};

// Encodes raw PCM into an MP3 file, written under a temporary name and renamed into place.
// False with the reason in *error.
bool EncodePcmToMp3File(const std::string& pcm, const TBEConfig& config, int blockAlign,
                        const std::string& mp3File, std::string* error);

}  // namespace qx

/*
 * Builds the WAV header as a byte string, writing each number low byte first by shifting, so the
 * result does not depend on the machine's byte order.
 */
#include "platform/audio/wave_header.h"

namespace qx {

namespace {

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

}  // namespace

std::string MakeWaveHeader(int sampleRate, int channels, int bitsPerSample, uint32_t dataSize) {
    // The RIFF size leaves out its own first eight bytes: 44 - 8 = 36, plus the samples.
    std::string h = "RIFF" + le32(36 + dataSize) + "WAVEfmt " + le32(16);
    h += static_cast<char>(1);
    h += static_cast<char>(0);
    h += static_cast<char>(channels & 0xff);
    h += static_cast<char>((channels >> 8) & 0xff);
    h += le32(static_cast<uint32_t>(sampleRate));
    h += le32(static_cast<uint32_t>(channels * sampleRate * bitsPerSample / 8));
    // Bytes per sample frame: 2 channels of 16 bits give 4.
    const int align = channels * (bitsPerSample / 8);
    h += static_cast<char>(align & 0xff);
    h += static_cast<char>((align >> 8) & 0xff);
    h += static_cast<char>(bitsPerSample & 0xff);
    h += static_cast<char>((bitsPerSample >> 8) & 0xff);
    h += "data" + le32(dataSize);
    return h;
}

}  // namespace qx

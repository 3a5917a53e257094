#pragma once
// The 44-byte WAV header of a 16-bit PCM recording, beside the WAV reader (ParseWav).
#include <cstdint>
#include <string>

namespace qx {

std::string MakeWaveHeader(int sampleRate, int channels, int bitsPerSample, uint32_t dataSize);

}  // namespace qx

#pragma once
// The 44-byte WAV header of a 16-bit PCM recording; Qt-free, so that a program writing only WAV
// files links it without the audio engine.
#include <cstdint>
#include <string>

namespace qx {

std::string MakeWaveHeader(int sampleRate, int channels, int bitsPerSample, uint32_t dataSize);

}  // namespace qx

#pragma once
// A short MP3 of a sine tone, made with libmp3lame: real audio for the sample packages and for
// tests, made by our own code. The same arguments always give the same bytes.
#include <string>

namespace qx {

// Mono, 22050 Hz, 32 kbit/s constant bit rate, with a short fade in and out. seconds in (0, 600],
// frequency in [20, 10000] Hz. The MP3 bytes, or "" with the reason in *error.
std::string EncodeToneMp3(double seconds, double frequency, std::string* error = nullptr);
// The same written to fileName (replaced when it exists). False with the reason in *error.
bool MakeToneMp3(const std::string& fileName, double seconds, double frequency, std::string* error = nullptr);

}  // namespace qx

#pragma once
// Speech-like 16-bit mono PCM for the audio benches: a few tones with a wandering envelope and
// some noise, the same samples for the same seed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

inline std::string speechPcm(int rate, int seconds, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 600);
    const size_t n = static_cast<size_t>(rate) * static_cast<size_t>(seconds);
    std::string s(n * 2, '\0');
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);
        const double v =
            env * (6000 * std::sin(2 * M_PI * 220 * t) + 2500 * std::sin(2 * M_PI * 660 * t)) + noise(rng);
        const auto x = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        s[2 * i] = static_cast<char>(x & 0xff);
        s[2 * i + 1] = static_cast<char>((x >> 8) & 0xff);
    }
    return s;
}

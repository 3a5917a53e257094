#pragma once
// Helpers shared by the parts of the audio engine (devices and playback, recording, replay and
// combining, auto-save and encoding); not for use outside them.
#include <QString>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qx::audio_detail {

constexpr const char* kSource = "audio engine";

inline std::string fmt(const char* pattern, const std::string& a) {
    std::string s = pattern;
    const auto at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, a);
    return s;
}

inline std::string withSlash(std::string p) {
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

inline void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::string le32(uint32_t v) {
    std::string s(4, '\0');
    put32(s, 0, v);
    return s;
}

inline int16_t sampleAt(const std::string& b, size_t i) {
    return static_cast<int16_t>(static_cast<unsigned char>(b[2 * i]) |
                                static_cast<unsigned char>(b[2 * i + 1]) << 8);
}

// Seconds as a time of day, "hh:mm:ss".
inline QString timeText(double seconds) {
    long s = seconds > 0 ? static_cast<long>(seconds) : 0;
    s %= 86400;
    return QString::asprintf("%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

inline std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

struct TickFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace qx::audio_detail

// Encoding a recording into 60-s MP3 segments (CBR 32 kbit/s, mono, 22050 Hz): our encoder
// wrapper next to the lame command-line encoder on the same 10 minutes of PCM. The counter
// "x_realtime" is seconds of audio encoded per second of wall time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "interpretation/lame_enc.h"
#include "platform/audio/system_volume.h"

namespace {

constexpr int kRate = 22050;
constexpr int kSeconds = 600;
constexpr int kSegment = 60;

// Speech-like: a few tones with a wandering envelope and some noise.
const std::string& pcm() {
    static const std::string data = [] {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 600);
        const size_t n = static_cast<size_t>(kRate) * kSeconds;
        std::string s(n * 2, '\0');
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);
            const double v = env * (6000 * std::sin(2 * M_PI * 220 * t) + 2500 * std::sin(2 * M_PI * 660 * t)) + noise(rng);
            const auto x = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            s[2 * i] = static_cast<char>(x & 0xff);
            s[2 * i + 1] = static_cast<char>((x >> 8) & 0xff);
        }
        return s;
    }();
    return data;
}

std::string workDir() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "qxbenchXXXXXX").string();
        return std::string(::mkdtemp(t.data()));
    }();
    return dir;
}

void BM_SegmentsThroughOurEncoder(benchmark::State& state) {
    const std::string& data = pcm();
    const size_t seg = static_cast<size_t>(kRate) * 2 * kSegment;
    const qx::TBEConfig config = qx::MakeBEConfig(kRate, 1, 32, false);
    for (auto _ : state) {
        for (size_t at = 0, i = 1; at < data.size(); at += seg, ++i) {
            std::string error;
            const std::string file = workDir() + "/" + std::to_string(i) + ".mp3";
            if (!qx::EncodePcmToMp3File(data.substr(at, seg), config, 2, file, &error)) state.SkipWithError(error.c_str());
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SegmentsThroughOurEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SegmentsThroughLameCommand(benchmark::State& state) {
    const std::string& data = pcm();
    const size_t seg = static_cast<size_t>(kRate) * 2 * kSegment;
    std::vector<std::string> raws;
    for (size_t at = 0, i = 1; at < data.size(); at += seg, ++i) {
        raws.push_back(workDir() + "/" + std::to_string(i) + ".raw");
        std::ofstream(raws.back(), std::ios::binary) << data.substr(at, seg);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < raws.size(); ++i) {
            std::string out;
            const int rc = qx::platform::RunCommandCapture(
                {"lame", "--quiet", "-r", "-s", "22.05", "--bitwidth", "16", "--signed", "--little-endian", "-m", "m",
                 "--cbr", "-b", "32", raws[i], raws[i] + ".mp3"},
                out);
            if (rc != 0) state.SkipWithError("the lame command failed or is missing");
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SegmentsThroughLameCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(workDir());
    return 0;
}

// Packing and unpacking a 200 MB tree of mixed files in both formats.
// The tree is made once per run (deterministic content) under $QX_BENCH_DIR or the temporary
// folder; compare by hand with `zip -r` and `unzip` of the same tree (kept with QX_BENCH_KEEP=1).
#include "files/archive/compress_factory.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BenchTree {
public:
    BenchTree() {
        const char* base = std::getenv("QX_BENCH_DIR");
        std::string tmpl = (fs::path(base ? base : fs::temp_directory_path().string()) / "qx_archive_bench_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        m_root = tmpl;
        make(m_root / "tree");
        std::cerr << "bench tree: " << (m_root / "tree").string() << " (" << m_bytes / 1000000 << " MB)\n";
    }
    ~BenchTree() {
        if (std::getenv("QX_BENCH_KEEP")) return;
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    fs::path tree() const { return m_root / "tree"; }
    fs::path work() const { return m_root; }
    uint64_t bytes() const { return m_bytes; }

private:
    void add(const fs::path& p, const std::string& s) {
        writeFile(p, s);
        m_bytes += s.size();
    }
    void make(const fs::path& t) {
        std::mt19937_64 rng(20111207);
        static const char* words[] = {"exam", "paper", "question", "answer", "选择题", "判断", "score", "module",
                                      "database", "audio", "section", "考生", "record", "material", "office"};
        // Text: compressible documents and question texts, 80 MB.
        for (int i = 0; i < 400; ++i) {
            std::string s;
            while (s.size() < 200000) {
                s += words[rng() % 15];
                s += (rng() % 9 == 0) ? "\r\n" : " ";
            }
            add(t / ("text/part" + std::to_string(i % 8)) / ("doc" + std::to_string(i) + ".txt"), s);
        }
        // Media: incompressible audio and pictures, 80 MB.
        for (int i = 0; i < 20; ++i) {
            std::string s(4 << 20, '\0');
            for (size_t k = 0; k + 8 <= s.size(); k += 8) {
                uint64_t v = rng();
                std::memcpy(&s[k], &v, 8);
            }
            add(t / "media" / ("clip" + std::to_string(i) + ".mp3"), s);
        }
        // Databases: records with repeated structure, 40 MB.
        for (int i = 0; i < 4; ++i) {
            std::string s;
            while (s.size() < 10000000) {
                char rec[64];
                std::snprintf(rec, sizeof rec, "%08llu|Q%06llu|%c|%5.2f|",
                              static_cast<unsigned long long>(rng() % 100000000),
                              static_cast<unsigned long long>(rng() % 1000000), 'A' + static_cast<int>(rng() % 4),
                              static_cast<double>(rng() % 10000) / 100.0);
                s.append(rec, 48);
            }
            add(t / "db" / ("bank" + std::to_string(i) + ".mdb"), s);
        }
        // Many small files in nested folders, about 10 MB.
        for (int i = 0; i < 2000; ++i) {
            std::string s(1024 + rng() % 8192, '\0');
            for (char& c : s) c = static_cast<char>('a' + rng() % 26);
            add(t / ("small/d" + std::to_string(i % 20)) / ("s" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".ini"), s);
        }
    }
    fs::path m_root;
    uint64_t m_bytes = 0;
};

BenchTree& tree() {
    static BenchTree t;
    return t;
}

const char* kFormats[] = {"zip", "qxzip"};

void BM_Pack(benchmark::State& state) {
    const std::string format = kFormats[state.range(0)];
    const std::string password = state.range(1) ? "secret" : "";
    auto archiver = qx::TFileCompressFactory().CreateIFileCompress(format);
    const std::string arc = (tree().work() / ("bench." + format)).string();
    for (auto _ : state)
        if (!archiver->qx_compress_directory(tree().tree().string(), arc, password, nullptr)) state.SkipWithError("pack failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree().bytes()));
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(arc)) / 1e6;
    state.SetLabel(format + (password.empty() ? "" : " with password"));
}

void BM_Unpack(benchmark::State& state) {
    const std::string format = kFormats[state.range(0)];
    const std::string password = state.range(1) ? "secret" : "";
    auto archiver = qx::TFileCompressFactory().CreateIFileCompress(format);
    const std::string arc = (tree().work() / ("bench_u." + format)).string();
    const std::string out = (tree().work() / "out").string();
    if (!archiver->qx_compress_directory(tree().tree().string(), arc, password, nullptr)) state.SkipWithError("pack failed");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        if (archiver->qx_decompress_all(arc, password, out, nullptr) != 0) state.SkipWithError("unpack failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree().bytes()));
    state.SetLabel(format + (password.empty() ? "" : " with password"));
}

BENCHMARK(BM_Pack)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unpack)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Unpacking a paper package with the client's chain: the sample practice package of the build
// (share/sample/practice.zip beside bin/, or QX_SAMPLE_PACKAGE), cold into an empty folder and
// again over a folder that already holds it. Without the sample a package of the same shape is
// made from a generated source.
#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "files/packages/practice_unpack.h"
#include "fixtures/package_maker.h"
#include "model/material/common_math.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path scratch;
    std::string package;
    bool sample = false;

    Fixture() {
        scratch = fs::temp_directory_path() / ("qx_package_bench_" + std::to_string(::getpid()));
        fs::create_directories(scratch);
        if (const char* env = std::getenv("QX_SAMPLE_PACKAGE")) package = env;
        if (package.empty())
            package =
                (fs::read_symlink("/proc/self/exe").parent_path() / "../share/sample/practice.zip").string();
        std::error_code ec;
        sample = fs::exists(package, ec);
        if (!sample) makeSynthetic();
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }

    static void write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // A bank of 160 KB, a material package of office documents and texts.
    void makeSynthetic() {
        const fs::path src = scratch / "src";
        write(src / "package.ini", "[package]\n");
        write(src / "Describe.ini",
              "[TKData]\nPackageName=tkdata.qx\nCompressType=2\nCompressPass=p\nVerifyClassify=2\n");
        write(src / "TKConfig.ini",
              "[data]\nDBFileName=TKData.db\nVerifyClassify=2\nMaterialCompressType=4\n"
              "MaterialCompressFile=material.qx\nMeterialCompressPass=m\n");
        std::mt19937 gen(7);
        std::string bank(160 * 1024, '\0');
        for (size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<char>(i % 7 ? 'a' + gen() % 4 : gen());
        write(scratch / "bank.db", bank);
        for (const char* q : {"Word/5001/a.txt", "Excel/6001/b.txt", "Colligate/7001/c.txt"})
            write(src / "operation" / q, std::string(4096, 'x'));
        qx::TEncryptFactory enc;
        qx::TPackageMakeOptions o;
        o.bankFile = (scratch / "bank.db").string();
        o.encrypt = &enc;
        o.tempFiles = &qx::platform::TempFiles();
        package = (scratch / "practice.zip").string();
        qx::MakePaperPackage(src.string(), package, o);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool unpackInto(const std::string& runDir) {
    static qx::TEncryptFactory enc;
    qx::TSessionState s;
    qx::TPracticeUnpackOptions o;
    o.encrypt = &enc;
    o.tempFiles = &qx::platform::TempFiles();
    o.clock = &qx::Clock();
    o.processes = &qx::platform::Processes();
    o.fileSystem = &qx::platform::FileSystem();
    qx::TMaterialCompressors archivers;
    o.compressors = &archivers;
    return qx::UnpackPracticePackage(fixture().package, runDir, s, o).ok;
}

void BM_UnpackSamplePackage(benchmark::State& state) {
    const fs::path run = fixture().scratch / "cold";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(run);
        fs::create_directories(run);
        state.ResumeTiming();
        if (!unpackInto(run.string() + "/")) state.SkipWithError("unpacking failed");
    }
    state.SetLabel(fixture().sample ? "sample practice.zip" : "generated package");
    state.counters["package_bytes"] = static_cast<double>(fs::file_size(fixture().package));
    qx::TQXCommonMath::ClearResourceFiles();
}
BENCHMARK(BM_UnpackSamplePackage)->Unit(benchmark::kMillisecond);

// A second unpacking into a folder that already holds the package: the chain checks what is
// there and skips the work, so this measures the check-and-skip, not an unpacking.
void BM_CheckAndSkipUnpackedPackage(benchmark::State& state) {
    const fs::path run = fixture().scratch / "warm";
    fs::remove_all(run);
    fs::create_directories(run);
    if (!unpackInto(run.string() + "/")) state.SkipWithError("unpacking failed");
    for (auto _ : state)
        if (!unpackInto(run.string() + "/")) state.SkipWithError("unpacking failed");
    state.SetLabel(fixture().sample ? "sample practice.zip" : "generated package");
    qx::TQXCommonMath::ClearResourceFiles();
}
BENCHMARK(BM_CheckAndSkipUnpackedPackage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

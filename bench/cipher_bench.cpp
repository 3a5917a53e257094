// What `qxtool crypt encrypt-file`/`decrypt-file` do on a 64 MiB file: the AES and DES file
// forms streamed into a durable destination (temporary file, fsync, rename, folder fsync).
// Compare the whole commands with openssl, for example:
//   openssl enc -aes-128-ecb -nopad -K 6B657900000000000000000000000000 -in F -out G
//   openssl enc -des-ecb -nopad -K 6B65790000000000 -provider legacy -provider default -in F -out G
#include "files/crypto/encrypt_factory.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr size_t kSize = 64u << 20;

const std::string& plainFile() {
    static const std::string name = [] {
        std::string n = "/tmp/qx_cipher_bench_" + std::to_string(::getpid()) + ".bin";
        std::ofstream f(n, std::ios::binary);
        std::string chunk(1 << 20, '\0');
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
        for (size_t i = 0; i < kSize / chunk.size(); ++i)
            f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return n;
    }();
    return name;
}

template <bool Aes>
void BM_EncipherFile(benchmark::State& state) {
    const std::string out = plainFile() + (Aes ? ".aes" : ".des");
    for (auto _ : state) {
        qx::TEncryptFactory f;
        int32_t err = 0;
        if (!f.CryptFileTo(true, Aes ? qx::CN_Encrypt_AES : qx::CN_Encrypt_DES, plainFile(), out, "key", err))
            state.SkipWithError("encipher failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    std::remove(out.c_str());
}

template <bool Aes>
void BM_DecipherFile(benchmark::State& state) {
    const std::string enc = plainFile() + (Aes ? ".aes2" : ".des2"), out = enc + ".plain";
    const uint8_t algo = Aes ? qx::CN_Encrypt_AES : qx::CN_Encrypt_DES;
    qx::TEncryptFactory f;
    int32_t err = 0;
    if (!f.CryptFileTo(true, algo, plainFile(), enc, "key", err)) state.SkipWithError("encipher failed");
    for (auto _ : state) {
        if (!f.CryptFileTo(false, algo, enc, out, "key", err)) state.SkipWithError("decipher failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    std::remove(enc.c_str());
    std::remove(out.c_str());
}

BENCHMARK_TEMPLATE(BM_EncipherFile, true)->Name("EncryptFile/AES/64MiB")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DecipherFile, true)->Name("DecryptFile/AES/64MiB")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_EncipherFile, false)->Name("EncryptFile/DES/64MiB")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DecipherFile, false)->Name("DecryptFile/DES/64MiB")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(plainFile().c_str());
    return 0;
}

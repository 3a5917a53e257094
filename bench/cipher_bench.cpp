// What `qxtool crypt encrypt-file`/`decrypt-file` cost on a 64 MiB file (the AES and DES file forms
// streamed into a durable destination: temporary file, fsync, rename, folder fsync), next to
// `openssl enc` doing the same cipher in the same mode over the same bytes, made just as durable
// (its output synced, renamed into place, the folder synced). The two run alternately as whole
// commands (bench/paired_runs.h); the medians and their ratio are printed.
//
//   bench_cipher_bench [aes] [des]      (default: both)
// The file is made under $QX_BENCH_DIR or the temporary folder; qxtool is the build's (bin/).
#include "paired_runs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kSize = 64u << 20;

struct Dir {
    Dir() {
        const char* base = std::getenv("QX_BENCH_DIR");
        std::string tmpl =
            (fs::path(base ? base : fs::temp_directory_path().string()) / "qx_cipher_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
        std::ofstream f(file("plain.bin"), std::ios::binary);
        std::string chunk(1 << 20, '\0');
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
        for (size_t i = 0; i < kSize / chunk.size(); ++i)
            f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    ~Dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// The openssl command writing `out` as durably as qxtool does.
std::vector<std::string> OpensslDurable(const std::string& cipherArgs, const std::string& in,
                                        const std::string& out, const std::string& dir) {
    const std::string tmp = out + ".tmp";
    return {"sh", "-c",
            "openssl enc " + cipherArgs + " -in '" + in + "' -out '" + tmp + "' && sync '" + tmp +
                "' && mv '" + tmp + "' '" + out + "' && sync '" + dir + "'"};
}

// Whether file a from byte `skip` on holds the bytes of file b.
bool SameBytes(const std::string& a, const std::string& b, std::streamoff skip = 0) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    fa.seekg(skip);
    return fa && fb &&
           std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb), {});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) wanted = {"aes", "des"};
    const std::string qxtool = qxbench::BuiltProgram("qxtool");
    Dir dir;
    const std::string plain = dir.file("plain.bin");
    struct Form {
        std::string name, algo, opensslArgs;
    };
    // The key "key" as both read it: zero-padded to the cipher's key size.
    const std::vector<Form> forms = {
        {"aes", "2", "-aes-128-ecb -nopad -K 6B657900000000000000000000000000"},
        {"des", "1", "-des-ecb -nopad -K 6B65790000000000 -provider legacy -provider default"},
    };
    for (const Form& f : forms) {
        if (std::find(wanted.begin(), wanted.end(), f.name) == wanted.end()) continue;
        const std::string ours = dir.file("ours." + f.name), theirs = dir.file("openssl." + f.name);
        const std::string oursBack = ours + ".plain", theirsBack = theirs + ".plain";
        qxbench::RunPaired(
            f.name + ": encipher a 64 MiB file into a durable file", "qxtool crypt encrypt-file",
            [&] {
                return qxbench::RunCommand(
                    {qxtool, "crypt", "encrypt-file", "--algo", f.algo, "--key", "key", plain, ours});
            },
            "openssl enc -e, synced",
            [&] {
                return qxbench::RunCommand(OpensslDurable("-e " + f.opensslArgs, plain, theirs, dir.path));
            });
        // The file form is the plain length (8 bytes) and then the cipher text.
        std::printf("  the same cipher text as openssl's: %s\n", SameBytes(ours, theirs, 8) ? "yes" : "NO");
        qxbench::RunPaired(
            f.name + ": decipher it into a durable file", "qxtool crypt decrypt-file",
            [&] {
                return qxbench::RunCommand(
                    {qxtool, "crypt", "decrypt-file", "--algo", f.algo, "--key", "key", ours, oursBack});
            },
            "openssl enc -d, synced",
            [&] {
                return qxbench::RunCommand(
                    OpensslDurable("-d " + f.opensslArgs, theirs, theirsBack, dir.path));
            });
        std::printf("  deciphered back to the plain file: %s\n",
                    SameBytes(oursBack, plain) && SameBytes(theirsBack, plain) ? "yes" : "NO");
    }
    return 0;
}

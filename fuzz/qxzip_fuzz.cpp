// Fuzzes the packed-format reader: every routine on arbitrary bytes, with the checksum both
// as given and recomputed (so that inputs get past it to the list and the records).
// Nothing may be written outside the target folder.
#include "files/archive/qxzip.h"
#include "files/archive/qxzip_table.h"

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string& workDir() {
    static const std::string dir = [] {
        std::string t = (fs::temp_directory_path() / "qxzip_fuzz_XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    // Registered after dir exists, so it runs before dir is destroyed at exit.
    static const bool cleanup = (std::atexit([] {
                                     std::error_code ec;
                                     fs::remove_all(workDir(), ec);
                                 }),
                                 true);
    (void)cleanup;
    return dir;
}

void fixChecksum(std::string& a) {
    if (a.size() < 32) return;
    uint32_t sum = 0;
    for (size_t i = 16; i < a.size(); ++i) sum += qx::cst_qx_check_bytes[static_cast<uint8_t>(a[i])];
    for (int i = 0; i < 4; ++i) a[12 + i] = static_cast<char>(sum >> (8 * i));
}

void runAll(const std::string& bytes) {
    const std::string dir = workDir();
    const std::string arc = dir + "/in.qx", out = dir + "/sub/out";
    std::ofstream(arc, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    (void)qx::qx_decompress_all(arc, "", out, nullptr);
    (void)qx::qx_decompress_directory(arc, "", out, "a", nullptr);
    (void)qx::qx_decompress_file(arc, "", out, "a", nullptr);
    std::vector<qx::QxListEntry> entries;
    qx::qx_list_entries(arc, entries);
    // Only the archive and the target folder may exist in the work folder.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string p = e.path().string();
        if (p != arc && p != dir + "/sub" && p.rfind(out, 0) != 0) std::abort();
    }
    std::error_code ec;
    fs::remove_all(dir + "/sub", ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    runAll(bytes);
    fixChecksum(bytes);
    runAll(bytes);
    return 0;
}

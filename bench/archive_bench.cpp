// Packing and unpacking a 200 MB tree of mixed files as whole commands, next to Info-ZIP doing
// the same work, run alternately (bench/paired_runs.h): `qxtool pack --format zip` against
// `zip -r -6` (the level the packer uses), with and without a password, and `qxtool unpack`
// against `unzip`. The packer spreads its work over several threads and zip uses one, so the
// packing goal is judged on the processor time of the command (user + system,
// bench/paired_cpu.h); its wall time is printed beside it without a goal. The tree is made once per run
// (deterministic content) under $QX_BENCH_DIR or the temporary folder (kept with QX_BENCH_KEEP=1).
#include "paired_cpu.h"
#include "paired_runs.h"

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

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
        std::string tmpl =
            (fs::path(base ? base : fs::temp_directory_path().string()) / "qx_archive_bench_XXXXXX").string();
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
        static const char* words[] = {"exam",    "paper", "question", "answer",   "选择题",
                                      "判断",    "score", "module",   "database", "audio",
                                      "section", "考生",  "record",   "material", "office"};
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
                              static_cast<unsigned long long>(rng() % 1000000),
                              'A' + static_cast<int>(rng() % 4), static_cast<double>(rng() % 10000) / 100.0);
                s.append(rec, 48);
            }
            add(t / "db" / ("bank" + std::to_string(i) + ".mdb"), s);
        }
        // Many small files in nested folders, about 10 MB.
        for (int i = 0; i < 2000; ++i) {
            std::string s(1024 + rng() % 8192, '\0');
            for (char& c : s) c = static_cast<char>('a' + rng() % 26);
            add(t / ("small/d" + std::to_string(i % 20)) / ("s" + std::to_string(i % 7)) /
                    ("f" + std::to_string(i) + ".ini"),
                s);
        }
    }
    fs::path m_root;
    uint64_t m_bytes = 0;
};

BenchTree& tree() {
    static BenchTree t;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument names the one comparison to run: pack, password or unpack.
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    const std::string qxtool = qxbench::BuiltProgram("qxtool");
    const std::string src = tree().tree().string();
    const std::string ours = (tree().work() / "ours.zip").string(),
                      theirs = (tree().work() / "zip.zip").string();
    auto removeArchives = [&] {
        std::error_code ec;
        fs::remove(ours, ec);
        fs::remove(theirs, ec);
    };
    // zip stores the names as given: run it inside the tree, as the packer names entries.
    auto zipCommand = [&](const std::string& extra) {
        return "cd '" + src + "' && zip -q -r -6 " + extra + " '" + theirs + "' .";
    };
    if (wanted("pack")) {
        qxbench::RunPaired(
            "pack a 200 MB tree into a zip archive", "qxtool pack --format zip",
            [&] {
                return qxbench::RunCommand({qxtool, "pack", "--format", "zip", src, ours});
            },
            "zip -r -6",
            [&] {
                return qxbench::RunCommand({"sh", "-c", zipCommand("")});
            },
            0, removeArchives);
        // The same level and strategy and (neither syncs its archive) the same writing: the
        // processor time shows the work.
        qxbench::RunPairedCpu("pack a 200 MB tree, processor time of the command (user + system)",
                              "qxtool pack --format zip", {qxtool, "pack", "--format", "zip", src, ours},
                              "zip -r -6", {"sh", "-c", zipCommand("")}, 1.0, removeArchives);
    }
    if (wanted("password")) {
        qxbench::RunPaired(
            "pack a 200 MB tree into a zip archive with a password", "qxtool pack --format zip --password",
            [&] {
                return qxbench::RunCommand(
                    {qxtool, "pack", "--format", "zip", "--password", "secret", src, ours});
            },
            "zip -r -6 -P",
            [&] {
                return qxbench::RunCommand({"sh", "-c", zipCommand("-P secret")});
            },
            0, removeArchives);
        qxbench::RunPairedCpu("pack it with a password, processor time of the command (user + system)",
                              "qxtool pack --format zip --password",
                              {qxtool, "pack", "--format", "zip", "--password", "secret", src, ours},
                              "zip -r -6 -P", {"sh", "-c", zipCommand("-P secret")}, 1.0, removeArchives);
    }
    if (!wanted("unpack")) return 0;
    // Unpacking both from the same archive.
    removeArchives();
    if (!qxbench::RunCommand({qxtool, "pack", "--format", "zip", src, ours})) return 1;
    const std::string outOurs = (tree().work() / "out_ours").string(),
                      outTheirs = (tree().work() / "out_unzip").string();
    qxbench::RunPaired(
        "unpack that archive (200 MB)", "qxtool unpack",
        [&] {
            return qxbench::RunCommand({qxtool, "unpack", ours, outOurs});
        },
        "unzip -q",
        [&] {
            return qxbench::RunCommand({"unzip", "-q", "-o", ours, "-d", outTheirs});
        },
        1.0,
        [&] {
            std::error_code ec;
            fs::remove_all(outOurs, ec);
            fs::remove_all(outTheirs, ec);
        });
    return 0;
}

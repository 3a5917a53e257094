// qxtool's whole commands next to the programs they stand beside, each side a whole command run
// alternately (bench/paired_runs.h, bench/paired_cpu.h), with the ratio and its goal:
// - start: `qxtool version` against the smallest program linked to Qt Core (bench_tool_bare_core:
//   makes its application object, prints the version), on the wall clock (goal 1.5x);
// - MP3 decode: `qxtool audio decode` of a 60-s segment (mono, 16000 Hz, 32 kbit/s) into a WAV file
//   against `mpg123 -w` followed by an fsync of its WAV and folder, as our durable write does
//   (goal 1.1x);
// - MP3 segment encoding: `qxtool audio encode --segment 60` of ten minutes of 16-bit mono PCM
//   (22050 Hz) against the lame command on each 60-s raw segment with the settings our encoder
//   uses, each output and the folder fsynced as our segments are (goal 1.2x);
// - packing and unpacking a 10 MB tree: `qxtool pack --format zip` against `zip -r -6` and
//   `qxtool unpack` against `unzip`, in processor time of the command (goal 1.1x each);
// - refusing inputs whose counts pass their bounds (a server configuration declaring 2^31-1
//   packages, a 40 KB packed archive whose list inflates to forty million lines, a zip with 2,979
//   end records of 16 MB directories) against `qxtool version`, in processor time: a refusal costs
//   about what the tool's start does (goal 2x each; before the bounds these took 6 to 400 s).
//
//   bench_tool_bench [start|decode|encode|pack|refuse]     (all when none is named)
// Needs lame, mpg123, zip and unzip. The data is made under $QX_BENCH_DIR or the temporary folder.
#include "paired_cpu.h"
#include "paired_runs.h"
#include "speech_pcm.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/support/crafted_qxzip.h"
#include "files/support/crafted_zip.h"
#include "platform/audio/wave_header.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fsyncPath(const std::string& path, bool directory) {
    const int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A file and its folder on disk, as our durable writes leave them.
bool flushed(const std::string& file) {
    return fsyncPath(file, false) && fsyncPath(fs::path(file).parent_path().string(), true);
}

const std::vector<std::string> kLameSettings = {
    "--quiet", "-r", "--bitwidth", "16", "--signed", "--little-endian", "-m", "m", "--cbr", "-b", "32"};

void benchStart(const std::string& qxtool) {
    qxbench::DefaultPairs() = 21;  // runs of a few ms: more pairs for a steady median
    qxbench::RunPaired(
        "start: print the version", "qxtool version",
        [&] {
            return qxbench::RunCommand({qxtool, "version"});
        },
        "a bare program linked to Qt Core",
        [&] { return qxbench::RunCommand({qxbench::BuiltProgram("bench_tool_bare_core")}); }, 1.5);
    qxbench::DefaultPairs() = 7;
}

void benchDecode(const std::string& qxtool, const fs::path& dir) {
    const fs::path raw = dir / "segment16k.raw";
    writeFile(raw, speechPcm(16000, 60));
    const std::string mp3 = (dir / "segment16k.mp3").string();
    std::vector<std::string> make = {"lame"};
    make.insert(make.end(), kLameSettings.begin(), kLameSettings.end());
    make.insert(make.end(), {"-s", "16", raw.string(), mp3});
    if (!qxbench::RunCommand(make)) {
        std::printf("decode: lame cannot make the segment\n");
        return;
    }
    const std::string ours = (dir / "ours.wav").string(), theirs = (dir / "mpg123.wav").string();
    qxbench::RunPaired(
        "MP3 decode: a 60-s segment (16000 Hz mono) into a durable WAV file", "qxtool audio decode",
        [&] {
            return qxbench::RunCommand({qxtool, "audio", "decode", mp3, ours});
        },
        "mpg123 -w, fsync",
        [&] {
            return qxbench::RunCommand({"mpg123", "-q", "-w", theirs, mp3}) && flushed(theirs);
        },
        1.1);
}

void benchEncode(const std::string& qxtool, const fs::path& dir) {
    constexpr int kRate = 22050, kSeconds = 600, kSegment = 60;
    const std::string pcm = speechPcm(kRate, kSeconds);
    const fs::path wav = dir / "ten_minutes.wav";
    writeFile(wav, qx::MakeWaveHeader(kRate, 1, 16, static_cast<uint32_t>(pcm.size())) + pcm);
    const fs::path rawDir = dir / "raw";
    fs::create_directories(rawDir);
    std::vector<std::string> raws;
    const size_t seg = static_cast<size_t>(kRate) * 2 * kSegment;
    for (size_t at = 0, i = 1; at < pcm.size(); at += seg, ++i) {
        raws.push_back((rawDir / (std::to_string(i) + ".raw")).string());
        writeFile(raws.back(), pcm.substr(at, seg));
    }
    const fs::path ours = dir / "ours_segments", theirs = dir / "lame_segments";
    auto clear = [&] {
        std::error_code ec;
        fs::remove_all(ours, ec);
        fs::remove_all(theirs, ec);
        fs::create_directories(theirs, ec);
    };
    qxbench::RunPaired(
        "MP3 segment encoding: 10 min of PCM (22050 Hz mono) into durable 60-s segments",
        "qxtool audio encode",
        [&] {
            return qxbench::RunCommand({qxtool, "audio", "encode", "--segment", std::to_string(kSegment),
                                        wav.string(), ours.string()});
        },
        "lame per segment, fsync",
        [&] {
            for (const auto& r : raws) {
                const std::string out = (theirs / (fs::path(r).stem().string() + ".mp3")).string();
                std::vector<std::string> argv = {"lame"};
                argv.insert(argv.end(), kLameSettings.begin(), kLameSettings.end());
                argv.insert(argv.end(), {"-s", "22.05", r, out});
                if (!qxbench::RunCommand(argv) || !flushed(out)) return false;
            }
            return true;
        },
        1.2, clear);
}

// About 10 MB in 200 files of words, as papers, answers and logs compress.
fs::path makeTree(const fs::path& dir) {
    const fs::path tree = dir / "tree";
    std::mt19937 rng(11);
    const char* words[] = {"answer ", "paper ",   "question ",     "examinee ",     "record ", "segment ",
                           "folder ", "setting ", "\u8003\u751f ", "\u8bd5\u5377 ", "12345 ",  "\r\n"};
    std::uniform_int_distribution<size_t> pick(0, sizeof words / sizeof words[0] - 1);
    for (int f = 0; f < 200; ++f) {
        const fs::path p = tree / ("part" + std::to_string(f % 10)) / ("file" + std::to_string(f) + ".txt");
        fs::create_directories(p.parent_path());
        std::string text;
        while (text.size() < 50 * 1024) text += words[pick(rng)];
        writeFile(p, text);
    }
    return tree;
}

void benchPack(const std::string& qxtool, const fs::path& dir) {
    const std::string src = makeTree(dir).string();
    const std::string ours = (dir / "ours.zip").string(), theirs = (dir / "zip.zip").string();
    auto removeArchives = [&] {
        std::error_code ec;
        fs::remove(ours, ec);
        fs::remove(theirs, ec);
    };
    // zip stores the names as given: run it inside the tree, as the packer names entries.
    qxbench::RunPairedCpu("pack a 10 MB tree, processor time of the command (user + system)",
                          "qxtool pack --format zip", {qxtool, "pack", "--format", "zip", src, ours},
                          "zip -r -6", {"sh", "-c", "cd '" + src + "' && zip -q -r -6 '" + theirs + "' ."},
                          1.1, removeArchives);
    removeArchives();
    if (!qxbench::RunCommand({qxtool, "pack", "--format", "zip", src, ours})) {
        std::printf("unpack: cannot pack the tree\n");
        return;
    }
    const std::string outOurs = (dir / "out_ours").string(), outTheirs = (dir / "out_unzip").string();
    qxbench::RunPairedCpu("unpack that archive, processor time of the command (user + system)",
                          "qxtool unpack", {qxtool, "unpack", ours, outOurs}, "unzip -q",
                          {"unzip", "-q", "-o", ours, "-d", outTheirs}, 1.1, [&] {
                              std::error_code ec;
                              fs::remove_all(outOurs, ec);
                              fs::remove_all(outTheirs, ec);
                          });
}

void benchRefuse(const std::string& qxtool, const fs::path& dir) {
    fs::create_directories(dir / "prog/config");
    writeFile(dir / "prog/config/ConfigSrv.ini",
              "[sys]\r\nkdid=P1\r\n[TKDB]\r\nTKCount=2147483647\r\n[TkData01]\r\nTKName=t.qx\r\n");
    const std::string list = (dir / "list.qx").string(), ends = (dir / "ends.zip").string();
    qxtest::writeQxListOfBlankLines(list, qxtest::kInflatedQxListLines, "");
    qxtest::writeZipOfEndRecords(ends, qxtest::kEndRecordsInTail, 16u << 20);
    const std::string out = (dir / "refused").string();
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"refuse: TKCount of 2147483647", {qxtool, "config", "show", (dir / "prog").string()}},
        {"refuse: a file list of forty million lines", {qxtool, "unpack", list, out}},
        {"refuse: 2,979 end records", {qxtool, "unpack", ends, out}},
    };
    for (const auto& c : cases)
        qxbench::RunPairedCpu(c.what, "qxtool refusing it", c.args, "qxtool version", {qxtool, "version"}, 2.0,
                              nullptr, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    const char* base = std::getenv("QX_BENCH_DIR");
    std::string tmpl =
        (fs::path(base ? base : fs::temp_directory_path().string()) / "qxtoolbench.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    const std::string qxtool = qxbench::BuiltProgram("qxtool");
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("qxtool's whole commands against the programs they stand beside; load average %.2f\n",
                load[0]);
    if (wanted("start")) benchStart(qxtool);
    if (wanted("decode")) benchDecode(qxtool, dir);
    if (wanted("encode")) benchEncode(qxtool, dir);
    if (wanted("pack")) benchPack(qxtool, dir);
    if (wanted("refuse")) benchRefuse(qxtool, dir);
    getloadavg(load, 3);
    std::printf("load average at the end %.2f\n", load[0]);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

// MP3 work of the interpretation papers next to the command-line tools doing the same work, run
// alternately (bench/paired_runs.h):
// - decoding a 60-s segment (mono, 16000 Hz, 32 kbit/s) into a WAV file: `qxtool audio decode`
//   against `mpg123 -w`, both whole commands (the two WAV files come out byte for byte the same,
//   which the bench checks), once against the bare command and once against equal work (the
//   command followed by an fsync of its WAV and of the folder, which our durable write does);
//   then the start-up of each program alone, and the decode and write without a program start
//   (our decoder and durable write against a bare libmpg123 loop writing with stdio), which
//   together tell where a whole command's time goes;
// - combining five 60-s segments (mono, 22050 Hz, 32 kbit/s) into one MP3 (`QX_MP3_Combine`, in
//   this process; nothing in the system runs it as a command) against `mpg123 -s` piped into
//   `lame` with the settings our encoder uses (same rate, mono, CBR 32 kbit/s, lame's default
//   quality, no tag frame, not marked original: the two files come out byte for byte the same,
//   which the bench checks), bare and followed by an fsync of the file and its folder;
// - encoding ten minutes of PCM into 60-s segments with our encoder wrapper (in this process)
//   against the lame command on the same raw segments (its ten process starts are a few ms of
//   the seconds measured).
// Needs the mpg123 and lame commands (scripts/deps.sh installs both).
#include <mpg123.h>
#include <unistd.h>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/durable_file.h"
#include "interpretation/audio_engine.h"
#include "interpretation/lame_enc.h"
#include "paired_runs.h"
#include "platform/audio/audio_backend.h"
#include "speech_pcm.h"

namespace {

namespace fs = std::filesystem;

struct WorkDir {
    fs::path path;
    WorkDir() {
        std::string t = (fs::temp_directory_path() / "qxaudiobenchXXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a durable write adds to a command that only wrote the file: its data and its folder flushed.
bool flushed(const std::string& file) {
    return qx::FsyncFile(file) && qx::FsyncDirectory(fs::path(file).parent_path().string());
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::string x, y;
    return qx::ReadFileBytes(a, x) && qx::ReadFileBytes(b, y) && x == y;
}

// What `qxtool audio decode` does after its start-up.
bool oursInProcess(const std::string& mp3, const std::string& wav) {
    std::string bytes, error;
    if (!qx::ReadFileBytes(mp3, bytes, &error)) return false;
    qx::platform::DecodedAudio a;
    if (qx::platform::DecodeMp3Bytes(bytes, a, &error) != qx::platform::DecodeResult::Ok) return false;
    qx::DurableFile f;
    return f.Open(wav, &error, true) &&
           f.Write(qx::MakeWaveHeader(a.sampleRate, a.channels, 16, static_cast<uint32_t>(a.pcm.size())),
                   &error) &&
           f.Write(a.pcm, &error) && f.Commit(nullptr, nullptr, true, &error);
}

// What the mpg123 command does after its start-up: decode a block, write it, until the end.
bool bareMpg123(const std::string& mp3, const std::string& wav) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) return false;
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0.0);
    bool ok = mpg123_open(h, mp3.c_str()) == MPG123_OK;
    long rate = 0;
    int channels = 0, enc = 0;
    ok = ok && mpg123_getformat(h, &rate, &channels, &enc) == MPG123_OK;
    FILE* out = ok ? std::fopen(wav.c_str(), "wb") : nullptr;
    if (out) {
        std::string header(44, '\0');
        std::fwrite(header.data(), 1, header.size(), out);
        std::vector<unsigned char> buf(16384);
        size_t total = 0, done = 0;
        int rc;
        while ((rc = mpg123_read(h, buf.data(), buf.size(), &done)) == MPG123_OK || rc == MPG123_NEW_FORMAT) {
            std::fwrite(buf.data(), 1, done, out);
            total += done;
        }
        header = qx::MakeWaveHeader(static_cast<int>(rate), channels, 16, static_cast<uint32_t>(total));
        std::fseek(out, 0, SEEK_SET);
        std::fwrite(header.data(), 1, header.size(), out);
        ok = std::fclose(out) == 0;
    } else {
        ok = false;
    }
    mpg123_close(h);
    mpg123_delete(h);
    return ok;
}

void benchDecode(const fs::path& dir) {
    const std::string mp3 = (dir / "segment16k.mp3").string();
    if (!qx::EncodePcmToMp3File(speechPcm(16000, 60), qx::MakeBEConfig(16000, 1, 32, false), 2, mp3,
                                nullptr)) {
        std::printf("decode: cannot make the segment\n");
        return;
    }
    const std::string qxtool = qxbench::BuiltProgram("qxtool");
    const std::string ours = (dir / "ours.wav").string(), theirs = (dir / "mpg123.wav").string();
    if (!qxbench::RunCommand({qxtool, "audio", "decode", mp3, ours}) ||
        !qxbench::RunCommand({"mpg123", "-q", "-w", theirs, mp3}) || !sameBytes(ours, theirs))
        std::printf("decode: mpg123 does not write the same WAV as ours; its figures compare unequal work\n");
    qxbench::RunPaired(
        "decode a 60-s MP3 segment (16000 Hz mono) into a WAV file", "qxtool audio decode",
        [&] {
            return qxbench::RunCommand({qxtool, "audio", "decode", mp3, ours});
        },
        "mpg123 -w",
        [&] {
            return qxbench::RunCommand({"mpg123", "-q", "-w", theirs, mp3});
        },
        1.5);
    qxbench::RunPaired(
        "the same, equal work: the baseline's WAV made durable too", "qxtool audio decode",
        [&] {
            return qxbench::RunCommand({qxtool, "audio", "decode", mp3, ours});
        },
        "mpg123 -w, fsync",
        [&] {
            return qxbench::RunCommand({"mpg123", "-q", "-w", theirs, mp3}) && flushed(theirs);
        },
        1.5);
    qxbench::RunPaired(
        "start-up alone (the command's help, the version)", "qxtool audio decode --help",
        [&] {
            return qxbench::RunCommand({qxtool, "audio", "decode", "--help"});
        },
        "mpg123 --version",
        [&] {
            return qxbench::RunCommand({"mpg123", "--version"});
        });
    qxbench::RunPaired(
        "decode and write the same segment in this process", "DecodeMp3Bytes + durable write",
        [&] { return oursInProcess(mp3, ours); }, "bare libmpg123 loop + stdio",
        [&] { return bareMpg123(mp3, theirs); }, 1.5);
}

void benchCombine(const fs::path& dir) {
    constexpr int kRate = 22050;
    std::vector<std::string> segments;
    for (int i = 0; i < 5; ++i) {
        segments.push_back((dir / ("seg" + std::to_string(i) + ".mp3")).string());
        if (!qx::EncodePcmToMp3File(speechPcm(kRate, 60, 11 + static_cast<unsigned>(i)),
                                    qx::MakeBEConfig(kRate, 1, 32, false), 2, segments.back(), nullptr)) {
            std::printf("combine: cannot make the segments\n");
            return;
        }
    }
    static int argc = 1;
    static char name[] = "bench_audio";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    qx::platform::FakeAudioBackend backend;
    qx::TAudioEngineOptions o;
    o.appPath = dir.string();
    o.backend = &backend;
    o.clock = &qx::Clock();
    o.startTimer = false;
    auto engine = std::make_unique<qx::TfrmBASS>(o);
    const std::string ours = (dir / "combined.mp3").string();
    const std::string theirs = (dir / "lame.mp3").string();
    std::string pipeline = "mpg123 -q -s";
    for (const auto& s : segments) pipeline += " '" + s + "'";
    // -t: no tag frame, -o: not marked original, as our encoder writes.
    pipeline +=
        " | lame --quiet -r -s 22.05 --bitwidth 16 --signed --little-endian -m m --cbr -b 32 -t -o - '" +
        theirs + "'";
    if (!engine->QX_MP3_Combine(segments, ours) || !qxbench::RunCommand({"sh", "-c", pipeline}) ||
        !sameBytes(ours, theirs))
        std::printf(
            "combine: the baseline does not write the same file as ours; its figures compare unequal work\n");
    qxbench::RunPaired(
        "combine five 60-s MP3 segments (22050 Hz mono) into one MP3", "QX_MP3_Combine (in process)",
        [&] { return engine->QX_MP3_Combine(segments, ours); }, "mpg123 -s | lame",
        [&] {
            return qxbench::RunCommand({"sh", "-c", pipeline});
        },
        1.5);
    qxbench::RunPaired(
        "the same, equal work: the baseline's MP3 made durable too", "QX_MP3_Combine (in process)",
        [&] { return engine->QX_MP3_Combine(segments, ours); }, "mpg123 -s | lame, fsync",
        [&] {
            return qxbench::RunCommand({"sh", "-c", pipeline}) && flushed(theirs);
        },
        1.5);
}

void benchEncode(const fs::path& dir) {
    constexpr int kRate = 22050, kSeconds = 600, kSegment = 60;
    const std::string data = speechPcm(kRate, kSeconds);
    const size_t seg = static_cast<size_t>(kRate) * 2 * kSegment;
    std::vector<std::string> raws;
    for (size_t at = 0, i = 1; at < data.size(); at += seg, ++i) {
        raws.push_back((dir / (std::to_string(i) + ".raw")).string());
        writeFile(raws.back(), data.substr(at, seg));
    }
    const qx::TBEConfig config = qx::MakeBEConfig(kRate, 1, 32, false);
    qxbench::RunPaired(
        "encode 10 min of PCM (22050 Hz mono) into 60-s MP3 segments", "our encoder wrapper (in process)",
        [&] {
            for (size_t at = 0, i = 1; at < data.size(); at += seg, ++i)
                if (!qx::EncodePcmToMp3File(data.substr(at, seg), config, 2,
                                            (dir / (std::to_string(i) + ".mp3")).string(), nullptr))
                    return false;
            return true;
        },
        "lame command per segment",
        [&] {
            for (const auto& raw : raws)
                if (!qxbench::RunCommand({"lame", "--quiet", "-r", "-s", "22.05", "--bitwidth", "16",
                                          "--signed", "--little-endian", "-m", "m", "--cbr", "-b", "32", raw,
                                          raw + ".mp3"}))
                    return false;
            return true;
        });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    WorkDir dir;
    if (only.empty() || only == "decode") benchDecode(dir.path);
    if (only.empty() || only == "combine") benchCombine(dir.path);
    if (only.empty() || only == "encode") benchEncode(dir.path);
    return 0;
}

// The sample papers walked from outside the client to the hand-in: the real QVTMPractice runs as a
// separate process on a virtual X screen, and an examinee (samples_walk.py on xexaminee.py) drives
// it through the X server only. The runs share out the four display set-ups (no window manager or
// openbox, 1366x768 or 1920x1080) so that every sample runs once and the interpretation paper on a
// 1366x768 kiosk screen. Each step checks that every window lies inside the screen and that the
// full-screen ones cover it; the screen is shot at each window (build/screenshots/samples_*).
// Afterwards what the walk left on disk is read back: the operation programs the icons started,
// the recorded answer of the interpretation paper.
#include "support/outside_run.h"

#include "platform/audio/audio_backend.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* sample;   // the walk's name for it
    const char* package;  // under the build's share/sample
    int width, height;
    const char* wm;                 // "" a kiosk
    const char* previewMode = "1";  // the launcher's preview flag; "0" runs the parts' clocks
    const char* examType = "5";     // the exam type and specialty code the launcher passes
    const char* examCode = "2";
};

std::ostream& operator<<(std::ostream& o, const Case& c) {
    return o << c.sample << " " << c.width << "x" << c.height << " " << (*c.wm ? c.wm : "no window manager");
}

std::string Name(const ::testing::TestParamInfo<Case>& i) {
    return std::string(i.param.sample) + "_" + std::to_string(i.param.width) +
           (*i.param.wm ? "_openbox" : "_kiosk");
}

// A virtual sound card in the examinee's HOME: what is played goes to a file, what is recorded
// comes from a file holding a tone, so the interpretation paper records real audio. Each output
// stream gets a file of its own (played.raw, then played.raw.0001, ...), so what has been played
// only grows: by default the plugin empties played.raw whenever a stream opens, and a stream
// opened after the walk took its count (the paper audio's, on a slow machine) made it shrink.
void VirtualSoundCard(const fs::path& home) {
    std::ofstream tone(home / "capture.raw", std::ios::binary);
    for (int i = 0; i < 44100 * 30; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        tone.write(reinterpret_cast<const char*>(&v), 2);
    }
    std::ofstream(home / ".asoundrc")
        << "pcm.!default {\n  type plug\n  slave.pcm \"qxvirtual\"\n}\n"
        << "pcm.qxvirtual {\n  type file\n  slave.pcm \"null\"\n  file \"" << (home / "played.raw").string()
        << "\"\n  infile \"" << (home / "capture.raw").string()
        << "\"\n  format \"raw\"\n  truncate false\n}\n";
}

std::vector<fs::path> FilesUnder(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         ++it)
        if (it->is_regular_file() && it->path().extension() == ext) out.push_back(it->path());
    return out;
}

class SamplesWalk : public ::testing::TestWithParam<Case> {};

TEST_P(SamplesWalk, ToTheHandInThroughTheXServer) {
    const Case& c = GetParam();
    if (const std::string missing = MissingTool({"Xvfb", "python3", c.wm}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder dir("qxsamples");
    ASSERT_FALSE(dir.Path().empty());
    PracticeInstall install(dir.Path(), std::string(c.package) + ".zip");
    // The sounds the launcher writes beside the client (the reading cue and the listening test).
    for (const char* f : {"duyin.mp3", "playtest.mp3"})
        if (fs::exists(fs::path(QX_BINARY_DIR) / "share/sounds" / f))
            fs::copy_file(fs::path(QX_BINARY_DIR) / "share/sounds" / f, install.Program() / f);
    VirtualSoundCard(dir.Path() / "home");

    OutsideScreen screen;
    const std::string started = screen.Start(dir.Path(), c.width, c.height, c.wm, install.Env());
    ASSERT_EQ(started, "");
    const auto env = screen.Env(install.Env());
    Child client, examinee;
    std::vector<std::string> argv = install.ClientArgv();
    argv[4] = c.previewMode;
    argv[5] = c.examType;
    argv[6] = c.examCode;
    ASSERT_TRUE(client.Start(argv, env, (dir.Path() / "client.log").string()));
    ASSERT_TRUE(
        examinee.Start(ExamineeArgv("samples_walk.py", {screen.Display(), ShotFolder().string(), c.sample}),
                       env, (dir.Path() / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir.Path() / "examinee.log");
    std::cout << walk;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir.Path() / "client.log");
    EXPECT_THAT(walk, ::testing::HasSubstr("handed in"));
    EXPECT_THAT(walk, ::testing::Not(::testing::HasSubstr("geometry:")));

    const std::string sample = c.sample;
    if (sample == "whole" || sample == "ab") {
        EXPECT_THAT(walk, ::testing::HasSubstr("operation icons: 2"));
        // The whole-paper package gives its page the room of the part description pane.
        EXPECT_THAT(walk, ::testing::HasSubstr(sample == "whole" ? "description pane: absent"
                                                                 : "description pane: shown"));
        EXPECT_THAT(walk, ::testing::HasSubstr("answered: short answer typed"));
        // Each icon started the desktop opener on its question's material folder, where the hint
        // showed the material the stem asks for; the documents are read back from the disk.
        const std::string opened = FileText(install.Started());
        EXPECT_THAT(opened, ::testing::HasSubstr("/5001"));
        EXPECT_THAT(opened, ::testing::HasSubstr("/6001"));
        const fs::path work = install.Program() / "73920485162738";
        EXPECT_THAT(walk,
                    ::testing::HasSubstr("hint folder: " + (work / "5001").string() + " | 通知.docx\n"));
        EXPECT_THAT(walk,
                    ::testing::HasSubstr("hint folder: " + (work / "6001").string() + " | 成绩.xlsx\n"));
        for (const auto& [file, part] : {std::pair{work / "5001" / "通知.docx", "word/document.xml"},
                                         std::pair{work / "6001" / "成绩.xlsx", "xl/workbook.xml"}}) {
            const std::string bytes = FileText(file);
            EXPECT_EQ(bytes.substr(0, 2), "PK") << file << " is no zip";
            EXPECT_THAT(bytes, ::testing::HasSubstr(part)) << file;
        }
    } else if (sample == "pen") {
        EXPECT_THAT(walk, ::testing::HasSubstr("operation icon clicked: 1"));
        EXPECT_THAT(walk, ::testing::HasSubstr("pen pad buttons whole"));
        EXPECT_THAT(walk, ::testing::HasSubstr("pen pad docked: focus on push button '全屏'"));
        EXPECT_THAT(FileText(install.Started()), ::testing::HasSubstr("/8101"))
            << "the work question's program";
        // The hint names the work question's own folder.
        EXPECT_THAT(walk,
                    ::testing::HasSubstr(
                        "hint folder: " + (install.Program() / "73920485162738" / "8101").string() + " |"));
    } else if (sample == "interp") {
        EXPECT_THAT(walk, ::testing::HasSubstr("replay check confirmed"));
        EXPECT_THAT(walk, ::testing::HasSubstr("interpretation board hidden"));
        // The passage's recording: MP3 segments named by the question id, holding the seconds
        // the step recorded (4 s).
        const auto segments = FilesUnder(install.Program() / "UpPath", ".mp3");
        ASSERT_FALSE(segments.empty()) << "no recorded answer under " << install.Program() / "UpPath";
        double seconds = 0;
        for (const auto& f : segments) {
            EXPECT_EQ(f.filename().string().rfind("30012_", 0), 0u) << f;
            qx::platform::DecodedAudio d;
            ASSERT_EQ(qx::platform::DecodeMp3Bytes(FileText(f), d), qx::platform::DecodeResult::Ok) << f;
            if (d.sampleRate > 0 && d.channels > 0)
                seconds += static_cast<double>(d.pcm.size()) / 2 / d.sampleRate / d.channels;
        }
        EXPECT_GE(seconds, 3.0) << "the passage records 4 s";
    } else if (sample == "audio") {
        // The paper audio's watch runs for this exam type: its volume slider shows, and the audio
        // played to its end is no early stop.
        EXPECT_THAT(walk, ::testing::HasSubstr("volume slider shown"));
        EXPECT_THAT(walk, ::testing::HasSubstr("exam goes on after the paper audio"));
    } else if (sample == "parts") {
        EXPECT_THAT(walk, ::testing::HasSubstr("part warning: 第一部分 单项选择题"));
        EXPECT_THAT(walk, ::testing::HasSubstr("moved on: first part locked at its time"));
        EXPECT_THAT(walk, ::testing::HasSubstr("leave confirmation: digit"));
        EXPECT_THAT(walk, ::testing::HasSubstr("third part entered"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SamplesWalk,
    ::testing::Values(Case{"interp", "interp_short", 1366, 768, ""},
                      Case{"whole", "whole", 1920, 1080, "openbox"}, Case{"ab", "ab", 1366, 768, "openbox"},
                      Case{"pen", "pen", 1920, 1080, ""}, Case{"parts", "parts", 1366, 768, "", "0"},
                      Case{"audio", "interpretation", 1366, 768, "openbox", "1", "4", "1"}),
    Name);

}  // namespace
}  // namespace qxtest

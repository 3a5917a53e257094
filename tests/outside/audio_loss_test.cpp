// The playback device goes away while the paper audio plays: the real QVTMPractice plays the
// paper's audio through ALSA's PulseAudio plugin into a PulseAudio of the test's own (a null
// sink, on a private socket), the examinee (samples_walk.py "audio_lost") drives it through the X
// server, and the test takes the device away once the paper audio plays: it stops the sound
// server, unloads its sink (the server keeps running with nothing to play into), or unloads the
// sink of a server that then moves the stream to its dummy output (as a desktop's server does when
// its last card goes). The paper-audio watch must then find no playback device: it says so (the
// exam clock stopped) and the client quits by itself. (A practice run keeps no event log on disk:
// the event 6020 the same path adds, and the exam clock it stops, are read from outside by the
// exam-room walks of the listening-exam room.) qxtool lists only the outputs the server can play
// into.
#include "support/outside_run.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The interpretation sample with a paper audio of two minutes: still playing when the server goes.
std::string AudioLossPackage(const fs::path& dir, const fs::path& out) {
    const fs::path src = fs::path(QX_SOURCE_DIR) / "share/sample/package/interpretation";
    const fs::path copy = dir / "package";
    std::error_code ec;
    fs::create_directories(copy, ec);
    for (const auto& e : fs::directory_iterator(src)) fs::copy_file(e.path(), copy / e.path().filename(), ec);
    std::string ini = FileText(copy / "package.ini");
    const size_t at = ini.find("PAPER.MP3=");
    if (at == std::string::npos) return "the sample package has no paper audio";
    ini.replace(at, ini.find('\n', at) - at, "PAPER.MP3=120,440");
    std::ofstream(copy / "package.ini", std::ios::trunc) << ini;
    const fs::path bin = QX_BINARY_DIR;
    Child make;
    const fs::path log = dir / "package.log";
    if (!make.Start({(bin / "bin/qxtool").string(), "package", "make", "--bank",
                     (bin / "share/sample/sample_bank.db").string(), copy.string(), out.string()},
                    {"PATH=/usr/bin:/bin"}, log.string()))
        return "qxtool did not start";
    if (make.Wait(120s) != 0) return "qxtool package make failed: " + FileText(log);
    return {};
}

// How the device goes away under the paper audio.
enum class AudioLossWay { ServerStopped, SinkUnloaded, MovedToDummyOutput };

void WalkPracticeAudioLoss(AudioLossWay way, const std::string& stem) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "openbox"}); !missing.empty())
        GTEST_SKIP() << missing;
    if (access("/usr/bin/pulseaudio", X_OK) != 0 || access("/usr/bin/pactl", X_OK) != 0)
        GTEST_SKIP()
            << "pulseaudio or pactl is not installed: the sound device cannot be taken away under the paper "
               "audio here";
    TempFolder dir(stem);
    ASSERT_FALSE(dir.Path().empty());
    const fs::path package = dir.Path() / "audio_long.zip";
    ASSERT_EQ(AudioLossPackage(dir.Path(), package), "");
    PracticeInstall install(dir.Path(), "interpretation.zip");
    fs::copy_file(package, install.Paper(), fs::copy_options::overwrite_existing);
    for (const char* f : {"duyin.mp3", "playtest.mp3"})
        if (fs::exists(fs::path(QX_BINARY_DIR) / "share/sounds" / f))
            fs::copy_file(fs::path(QX_BINARY_DIR) / "share/sounds" / f, install.Program() / f);
    // Every sound of the client goes to the PulseAudio below.
    std::ofstream(dir.Path() / "home" / ".asoundrc")
        << "pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n";
    PrivatePulse pulse;
    ASSERT_EQ(pulse.Start(dir.Path()), "");
    // The server makes its dummy output once its last sink goes, and moves the stream there.
    if (way == AudioLossWay::MovedToDummyOutput) {
        ASSERT_EQ(pulse.Pactl({"load-module", "module-always-sink"}), "");
    }

    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir.Path(), 1366, 768, "openbox", install.Env()), "");
    auto env = screen.Env(install.Env());
    for (const std::string& v : pulse.ClientEnv()) env.push_back(v);
    Child client, examinee;
    std::vector<std::string> argv = install.ClientArgv();
    argv[4] = "1";  // preview
    argv[5] = "4";  // the exam type and specialty code whose paper audio is watched
    argv[6] = "1";
    ASSERT_TRUE(client.Start(argv, env, (dir.Path() / "client.log").string()));
    const fs::path walkLog = dir.Path() / "examinee.log";
    ASSERT_TRUE(examinee.Start(
        ExamineeArgv("samples_walk.py", {screen.Display(), ShotFolder().string(), "audio_lost"}), env,
        walkLog.string()));
    // The device goes once the paper audio plays.
    bool playing = false;
    for (int i = 0; i < 2400 && examinee.Running(); ++i) {
        if (FileText(walkLog).find("paper audio playing") != std::string::npos) {
            playing = true;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    std::string takenAway;
    if (playing) {
        if (way == AudioLossWay::ServerStopped) pulse.Stop();
        else takenAway = pulse.Pactl({"unload-module", "module-null-sink"});
    }
    const int rc = examinee.Wait(std::chrono::seconds(120));
    const std::string walk = FileText(walkLog);
    std::cout << walk;
    // The quit sequence ends the client by itself.
    const int clientRc = client.Wait(std::chrono::seconds(60));
    screen.Stop();
    pulse.Stop();
    ASSERT_TRUE(playing) << "the paper audio never played:\n"
                         << walk << "\n---- client\n"
                         << FileText(dir.Path() / "client.log");
    ASSERT_EQ(takenAway, "") << "the sink could not be unloaded";
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir.Path() / "client.log");
    EXPECT_THAT(walk, ::testing::HasSubstr("device loss told: 系统检测不到播放设备，考试计时已停止。"));
    EXPECT_NE(clientRc, -1) << "the client did not quit by itself";
}

TEST(AudioLoss, TheSoundServerStoppedDuringThePaperAudioStopsTheExamAsNoPlaybackDevice) {
    WalkPracticeAudioLoss(AudioLossWay::ServerStopped, "qxaudioloss");
}

// The server keeps answering, so the device still opens: only the server knows nothing plays.
TEST(AudioLoss, TheSinkUnloadedDuringThePaperAudioStopsTheExamAsNoPlaybackDevice) {
    WalkPracticeAudioLoss(AudioLossWay::SinkUnloaded, "qxaudiounload");
}

// The stream goes on into the dummy output, where nobody hears it.
TEST(AudioLoss, TheStreamMovedToTheDummyOutputStopsTheExamAsNoPlaybackDevice) {
    WalkPracticeAudioLoss(AudioLossWay::MovedToDummyOutput, "qxaudiodummy");
}

// qxtool audio devices against the test's own server: the outputs that lead to it are listed while
// it has a sink, left out once the sink is unloaded or only the dummy output is left, and listed
// again when a sink comes back. The same without pactl on the PATH, where a stream is tried on
// the device instead.
TEST(AudioLoss, QxtoolListsOnlyTheOutputsTheSoundServerCanPlayInto) {
    if (access("/usr/bin/pulseaudio", X_OK) != 0 || access("/usr/bin/pactl", X_OK) != 0)
        GTEST_SKIP() << "pulseaudio or pactl is not installed: no sound server to take the sink from here";
    TempFolder dir("qxaudiolist");
    ASSERT_FALSE(dir.Path().empty());
    fs::create_directories(dir.Path() / "home");
    std::ofstream(dir.Path() / "home" / ".asoundrc")
        << "pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n";
    PrivatePulse pulse;
    ASSERT_EQ(pulse.Start(dir.Path()), "");
    // The outputs qxtool lists, with pactl on the PATH or not.
    auto outputs = [&](bool withPactl) {
        std::vector<std::string> env = pulse.ClientEnv();
        env.push_back("HOME=" + (dir.Path() / "home").string());
        env.push_back(withPactl ? "PATH=/usr/bin:/bin" : "PATH=" + (dir.Path() / "empty").string());
        const fs::path out = dir.Path() / "devices.txt";
        std::error_code ec;
        fs::remove(out, ec);
        Child tool;
        if (!tool.Start({(fs::path(QX_BINARY_DIR) / "bin/qxtool").string(), "audio", "devices"}, env,
                        out.string()))
            return std::string("qxtool did not start");
        const int rc = tool.Wait(std::chrono::seconds(60));
        const std::string text = FileText(out);
        if (rc != 0) return "qxtool exited " + std::to_string(rc) + ": " + text;
        const size_t from = text.find("outputs:\n"), to = text.find("inputs:\n");
        return from == std::string::npos || to == std::string::npos ? "no lists: " + text
                                                                    : text.substr(from + 9, to - from - 9);
    };
    struct Step {
        const char* what;
        std::vector<std::string> pactl;   // what is done to the server first
        bool listed, listedWithoutPactl;  // without pactl the dummy output cannot be told from a sink
    } steps[] = {
        {"a null sink", {}, true, true},
        {"the sink unloaded", {"unload-module", "module-null-sink"}, false, false},
        {"a sink again", {"load-module", "module-null-sink"}, true, true},
        {"the dummy output made", {"load-module", "module-always-sink"}, true, true},
        {"only the dummy output left", {"unload-module", "module-null-sink"}, false, true},
    };
    for (const Step& step : steps) {
        if (!step.pactl.empty()) {
            ASSERT_EQ(pulse.Pactl(step.pactl), "") << step.what;
        }
        for (bool withPactl : {true, false}) {
            const std::string listed = outputs(withPactl);
            std::cout << step.what << (withPactl ? "" : " (no pactl)") << ":\n" << listed;
            if (withPactl ? step.listed : step.listedWithoutPactl)
                EXPECT_THAT(listed, ::testing::HasSubstr("pulse")) << step.what;
            else EXPECT_EQ(listed, "  (none)\n") << step.what << (withPactl ? "" : " (no pactl)");
        }
    }
}

}  // namespace
}  // namespace qxtest

// The sound server goes away while the paper audio plays: the real QVTMPractice plays the
// paper's audio through ALSA's PulseAudio plugin into a PulseAudio of the test's own (a null
// sink, on a private socket), the examinee (samples_walk.py "audio_lost") drives it through the X
// server, and the test stops the sound server once the paper audio plays. The paper-audio watch
// must then find no playback device: it says so (the exam clock stopped) and the client quits by
// itself. (A practice run keeps no event log on disk: the event 6020 the same path adds, and the
// exam clock it stops, are read from outside by the exam-room walk of the listening-exam room.)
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

TEST(AudioLoss, TheSoundServerStoppedDuringThePaperAudioStopsTheExamAsNoPlaybackDevice) {
    for (const char* tool : {"Xvfb", "python3", "openbox"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed: the client cannot be driven from outside here";
    if (access("/usr/bin/pulseaudio", X_OK) != 0)
        GTEST_SKIP()
            << "pulseaudio is not installed: the sound server cannot be stopped under the paper audio here";
    TempFolder dir("qxaudioloss");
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
    // The server goes once the paper audio plays.
    bool playing = false;
    for (int i = 0; i < 2400 && examinee.Running(); ++i) {
        if (FileText(walkLog).find("paper audio playing") != std::string::npos) {
            playing = true;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    if (playing) pulse.Stop();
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
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir.Path() / "client.log");
    EXPECT_THAT(walk, ::testing::HasSubstr("device loss told: 系统检测不到播放设备，考试计时已停止。"));
    EXPECT_NE(clientRc, -1) << "the client did not quit by itself";
}

}  // namespace
}  // namespace qxtest

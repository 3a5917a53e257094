/*
 * Drives the desktop's mixer by running command-line programs and reading their text. Each volume
 * call goes through detect(), which probes once and remembers the mixer for the object's life;
 * run() then executes the command and records the outcome in m_last. A caller of GetVolume needs
 * that record, since a returned 0 may be silence or a failure. RunCommandCaptureWithin does the
 * process work beneath the default runner: pipe, spawn, read, reap.
 */
#include "platform/audio/system_volume.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <regex>

#include "platform/pipe_read.h"
#include "platform/platform_log.h"

extern char** environ;

namespace qx::platform {

namespace {
constexpr const char* kSource = "mixer";

// The first "N%" in a mixer's answer.
int firstPercent(const std::string& text) {
    static const std::regex re(R"((\d{1,3})%)");
    std::smatch m;
    if (!std::regex_search(text, m, re)) return -1;
    // PulseAudio can amplify beyond full volume: 150% is read as 100, which keeps the scaled
    // result within 65535.
    return std::min(100, std::stoi(m[1].str()));
}

// Master and WaveOut both map to the default sink under pactl, so setting one moves the other.
// Synth would land there too, which is why GetVolume and SetVolume turn it away first.
std::string pactlObject(TDeviceName dn) { return dn == TDeviceName::Microphone ? "source" : "sink"; }
std::string pactlTarget(TDeviceName dn) {
    return dn == TDeviceName::Microphone ? "@DEFAULT_SOURCE@" : "@DEFAULT_SINK@";
}
std::string amixerControl(TDeviceName dn) {
    switch (dn) {
    case TDeviceName::Master: return "Master";
    case TDeviceName::Microphone: return "Capture";
    case TDeviceName::WaveOut: return "PCM";
    case TDeviceName::Synth: return "Synth";
    }
    return "Master";
}
}  // namespace

int RunCommandCapture(const std::vector<std::string>& argv, std::string& output) {
    return RunCommandCaptureWithin(argv, output, std::chrono::milliseconds(0));
}

int RunCommandCaptureWithin(const std::vector<std::string>& argv, std::string& output,
                            std::chrono::milliseconds limit) {
    output.clear();
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of spawned programs; the copy made as
    // descriptor 1 lacks the flag and survives the exec as the program's stdout.
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which outlive the spawn call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit.count() > 0) deadline = std::chrono::steady_clock::now() + limit;
    // A pipe reaches end of file only when no write end is open, hence the parent's close of
    // fds[1] before this read.
    const bool timedOut = !ReadPipeUntil(fds[0], output, deadline);
    // Killing comes before the wait below, which would otherwise block for as long as the program
    // keeps running.
    if (timedOut) ::kill(pid, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    // Reaps the child so that no zombie stays behind; a signal that interrupts the wait only
    // restarts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (timedOut) return -2;
    // A program ended by a signal has no exit code and gives -1, the same as one that never
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TSystemVolume::detect() {
    // A failed probe is remembered too: later calls get false without running anything, even if a
    // sound server has started since.
    if (m_detected) return !m_mixer.empty();
    m_detected = true;
    std::string out;
    if (m_run({"pactl", "get-sink-volume", "@DEFAULT_SINK@"}, out) == 0) m_mixer = "pactl";
    else if (m_run({"amixer", "get", "Master"}, out) == 0) m_mixer = "amixer";
    if (m_mixer.empty()) log(lt_Info, kSource, "no mixer answers (pactl, amixer): volumes unsupported");
    return !m_mixer.empty();
}

VolumeResult TSystemVolume::run(const std::vector<std::string>& argv, std::string* out) {
    std::string o;
    const int rc = m_run(argv, o);
    if (out) *out = o;
    m_last = rc == 0 ? VolumeResult::Ok : VolumeResult::Failed;
    return m_last;
}

unsigned TSystemVolume::GetVolume(TDeviceName dn) {
    if (!detect()) {
        m_last = VolumeResult::Unsupported;
        return 0;
    }
    std::string out;
    if (m_mixer == "pactl") {
        if (dn == TDeviceName::Synth) {
            m_last = VolumeResult::Unsupported;
            return 0;
        }
        run({"pactl", "get-" + pactlObject(dn) + "-volume", pactlTarget(dn)}, &out);
    } else {
        run({"amixer", "get", amixerControl(dn)}, &out);
    }
    const int p = m_last == VolumeResult::Ok ? firstPercent(out) : -1;
    // Multiplying before dividing keeps the precision: 50% gives 50 * 65535 / 100 = 32767.
    return p < 0 ? 0 : static_cast<unsigned>(p) * 65535u / 100u;
}

VolumeResult TSystemVolume::SetVolume(TDeviceName dn, unsigned value) {
    if (!detect()) return m_last = VolumeResult::Unsupported;
    // The clamp bounds the product as well as the result; the division rounds down, so 65535 gives
    // 100% and 16384 gives 25%.
    const std::string pct = std::to_string(std::min(value, 65535u) * 100u / 65535u) + "%";
    if (m_mixer == "pactl") {
        if (dn == TDeviceName::Synth) return m_last = VolumeResult::Unsupported;
        return run({"pactl", "set-" + pactlObject(dn) + "-volume", pactlTarget(dn), pct});
    }
    return run({"amixer", "set", amixerControl(dn), pct});
}

VolumeResult TSystemVolume::Mute() {
    if (!detect()) return m_last = VolumeResult::Unsupported;
    // A toggle, so a second call brings the sound back.
    if (m_mixer == "pactl") return run({"pactl", "set-sink-mute", "@DEFAULT_SINK@", "toggle"});
    return run({"amixer", "set", "Master", "toggle"});
}

VolumeResult TSystemVolume::VolumeUp() {
    if (!detect()) return m_last = VolumeResult::Unsupported;
    if (m_mixer == "pactl") return run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "+2%"});
    return run({"amixer", "set", "Master", "2%+"});
}

VolumeResult TSystemVolume::VolumeDown() {
    if (!detect()) return m_last = VolumeResult::Unsupported;
    if (m_mixer == "pactl") return run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "-2%"});
    return run({"amixer", "set", "Master", "2%-"});
}

}  // namespace qx::platform

/*
 * Runs the outside programs of a test as child processes and builds the throwaway surroundings
 * they need: a temporary folder, an installed copy of the client, a virtual X screen with an
 * optional session bus and window manager, and a private sound server. The screen, the sound
 * server and pactl all start through Child, which sends output to a log file and passes each end
 * it reaps through Ended for the sanitizer check. The environment lists are handed to the child
 * whole, so a variable missing from them is unset there. OutsideScreen::Start has to come before
 * Env, which reads the display and bus address found by it.
 */
#include "outside/support/outside_run.h"

#include "common/child_sanitizer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qxtest {

namespace fs = std::filesystem;

// Spawns argv[0] as a path, without a PATH search, which is why callers put /usr/bin/env in front
// of bare tool names. The pointer arrays refer to the caller's strings, which need to live only
// until posix_spawn returns.
bool Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& outFile) {
    m_status = -1;
    m_name = argv.empty() ? std::string() : fs::path(argv[0]).filename().string();
    // With {"/usr/bin/env", "Xvfb", ...} the sanitizer report names Xvfb instead of env.
    if (m_name == "env" && argv.size() > 1) m_name = argv[1];
    m_out = outFile;
    // Taken before the spawn: the log is opened for appending, so it may already hold text from an
    // earlier child.
    m_outStart = OutputOffset(outFile);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in order, so stdout is already the log here and stderr joins it.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int rc = posix_spawn(&m_pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    // A pid of -1 means no child: Running returns false, Stop does nothing and Wait returns
    // m_status, still -1.
    if (rc != 0) m_pid = -1;
    return rc == 0;
}

// Polls every 100 ms and returns the exit status as Ended computes it, or -1 once the timeout has
// passed and the child was stopped. After a timeout m_status holds the real end, so a second Wait
// returns that, for example 143 after SIGTERM.
int Child::Wait(std::chrono::seconds timeout) {
    if (m_pid <= 0) return m_status;  // already seen to end (Running)
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) return Ended(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Stop();
    return -1;
}

// This also reaps: a child found ended is passed to Ended here, and its status stays in m_status
// for a later Wait.
bool Child::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        Ended(status);
        return false;
    }
    return true;
}

// Gives the child about 3 s (30 polls of 100 ms) to end on SIGTERM before SIGKILL. A second call
// finds m_pid at -1 and does nothing.
void Child::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 30; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            Ended(status);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    Ended(status);
}

// The pid is cleared as soon as the child is reaped, since the system may reuse the number and a
// later kill would hit a stranger. A signal end maps to 128 plus its number: SIGKILL (9) gives
// 137.
int Child::Ended(int status) {
    const pid_t pid = m_pid;
    m_pid = -1;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ExpectNoSanitizerReport(m_name, m_status, ChildOutput(m_out, m_outStart), pid);
    return m_status;
}

// A file that cannot be opened gives an empty string. Zip and MP3 bytes come through unchanged, as
// text mode converts nothing on Linux.
std::string FileText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream s(path ? path : "");
    for (std::string dir; std::getline(s, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

// Returns a message for the first tool not found, or an empty string. Empty names are skipped, so
// a case without a window manager can pass its "" along.
std::string MissingTool(std::initializer_list<std::string> tools) {
    for (const std::string& tool : tools)
        if (!tool.empty() && !OnPath(tool))
            return tool + " is not installed: the client cannot be driven from outside here";
    return {};
}

TempFolder::TempFolder(const std::string& stem) {
    std::string tmpl = (fs::temp_directory_path() / (stem + ".XXXXXX")).string();
    // mkdtemp fills in the X's inside tmpl itself. On failure m_path stays empty, which callers
    // test and the destructor respects.
    if (mkdtemp(tmpl.data()) != nullptr) m_path = tmpl;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
}

// Returns an empty string on success, otherwise the reason. The X server comes first because the
// window manager needs its display number.
std::string OutsideScreen::Start(const fs::path& dir, int width, int height, const std::string& windowManager,
                                 const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Xvfb writes the display number it found free to the pipe's end it inherits.
    const bool started = m_xvfb.Start({"/usr/bin/env", "Xvfb", "-displayfd", std::to_string(fds[1]),
                                       "-screen", "0", size, "-nolisten", "tcp"},
                                      env, (dir / "xvfb.log").string());
    // The parent's copy of the write end must go, or the read below would never see end of file if
    // Xvfb died without writing a number.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (started && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return "Xvfb did not start: " + FileText(dir / "xvfb.log");
    // Xvfb writing "99" and a newline gives ":99".
    m_display = ":" + number;
    // A session bus: Qt's accessibility bridge and the examinee meet on the accessibility bus it
    // starts on demand. Without dbus-daemon the examinee has no names and uses window corners.
    if (OnPath("dbus-daemon")) {
        const fs::path socket = dir / "bus";
        const std::string address = "unix:path=" + socket.string();
        if (m_bus.Start({"/usr/bin/env", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--address=" + address},
                        env, (dir / "bus.log").string())) {
            // Waits up to 2.5 s for the socket. If it never appears, m_busAddress is not set, Env
            // leaves out the bus variables and the run goes on without them.
            for (int i = 0; i < 50 && !fs::exists(socket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (fs::exists(socket)) m_busAddress = address;
        }
    }
    if (windowManager.empty()) return "";
    std::vector<std::string> wmEnv = Env(env);
    if (!m_wm.Start({"/usr/bin/env", windowManager}, wmEnv, (dir / "wm.log").string()))
        return windowManager + " did not start";
    // The manager owns the screen once it has set its check window on the root; a short wait is
    // enough here, and a manager that died at once is reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (!m_wm.Running()) return windowManager + " stopped: " + FileText(dir / "wm.log");
    return "";
}

std::vector<std::string> OutsideScreen::Env(std::vector<std::string> env) const {
    env.push_back("DISPLAY=" + m_display);
    if (!m_busAddress.empty()) {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
        env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    }
    return env;
}

void OutsideScreen::Stop() {
    // The window manager is a client of the X server, so it ends before its display disappears.
    m_wm.Stop();
    m_bus.Stop();
    m_xvfb.Stop();
}

std::vector<std::string> ExamineeArgv(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (access("/usr/bin/python3", X_OK) == 0) argv = {"/usr/bin/python3"};
    else argv = {"/usr/bin/env", "python3"};
    // No compiled modules beside the scripts: a run leaves the source tree as it was.
    argv.push_back("-B");
    argv.push_back(fs::path(script).is_absolute() ? script : (DriverFolder() / script).string());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Lays out everything under dir: the program folder, the paper, a stub opener and a home. The
// plain copy_file calls throw when a source is missing; only the files tested with exists are
// optional.
PracticeInstall::PracticeInstall(const fs::path& dir, const std::string& paperPackage) {
    const fs::path bin = QX_BINARY_DIR, src = QX_SOURCE_DIR;
    m_program = dir / "program";
    fs::create_directories(m_program);
    fs::copy_file(bin / "bin/QVTMPractice", m_program / "QVTMPractice");
    for (const char* f : {"kcgz.mht", "czzn.mht"}) fs::copy_file(src / "share/client" / f, m_program / f);
    for (const char* f : {"ProtocolDef.mht", "SYLarger.gif", "HasKS.gif"})
        if (fs::exists(bin / "share/client" / f)) fs::copy_file(bin / "share/client" / f, m_program / f);
    m_paper = dir / "qxtempp" / "data.tmp";
    fs::create_directories(m_paper.parent_path());
    fs::copy_file(bin / "share/sample" / (paperPackage.empty() ? "practice.zip" : paperPackage), m_paper);
    m_started = dir / "started.txt";
    const fs::path opener = dir / "stubs" / "opener";
    fs::create_directories(opener.parent_path());
    // The stub opens nothing: it appends its arguments as one line to started.txt, where a test
    // reads what the client asked to open. The temporary stream closes at the end of this
    // statement, so the script is complete before it is made executable.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << m_started.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    std::ofstream(m_program / "StartApp.ini") << "[Desktop]\nOpener=" << opener.string() << "\n";
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directories(dir / "home" / v);
        // The XDG rules require the runtime directory to be accessible to its owner alone, hence
        // replace and not add.
        fs::permissions(dir / "home" / v, fs::perms::owner_all, fs::perm_options::replace);
        m_env.push_back(std::string(v) + "=" + (dir / "home" / v).string());
    }
    m_env.push_back("TMPDIR=" + (dir / "home").string());
    m_env.push_back("PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    m_env.push_back("HOME=" + (dir / "home").string());
    m_env.push_back("QT_QPA_PLATFORM=xcb");
    m_env.push_back("PYTHONPATH=" + DriverFolder().string());
    m_env.push_back("PYTHONDONTWRITEBYTECODE=1");
    // A sanitizer build's settings (its suppressions of uninstrumented libraries) reach the client.
    for (const char* v : {"TSAN_OPTIONS", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(v)) m_env.push_back(std::string(v) + "=" + value);
}

// The order is fixed: SamplesWalk overwrites entries 4, 5 and 6 by index, so inserting an argument
// before them would break it.
std::vector<std::string> PracticeInstall::ClientArgv() const {
    return {(m_program / "QVTMPractice").string(),
            "CallByExamStudent2",
            m_paper.string(),
            "1",
            "1",
            "5",
            "2",
            "050",
            "英语",
            "2026年度专业技术人员职业资格考试"};
}

fs::path DriverFolder() { return fs::path(QX_SOURCE_DIR) / "tests/outside"; }

fs::path ShotFolder() {
    const fs::path shots = fs::path(QX_BINARY_DIR) / "screenshots";
    std::error_code ec;
    fs::create_directories(shots, ec);
    return shots;
}

std::string PrivatePulse::Start(const fs::path& dir) {
    m_run = dir / "pulse";
    fs::create_directories(m_run / "home");
    fs::permissions(m_run, fs::perms::owner_all, fs::perm_options::replace);
    m_clientConf = m_run / "client.conf";
    // Without this a client that cannot reach the private server could start one of its own.
    std::ofstream(m_clientConf) << "autospawn = no\n";
    m_socket = m_run / "native";
    const std::vector<std::string> env = {
        "HOME=" + (m_run / "home").string(), "XDG_RUNTIME_DIR=" + m_run.string(),
        "PULSE_RUNTIME_PATH=" + m_run.string(), "PULSE_CLIENTCONFIG=" + m_clientConf.string(),
        "PATH=/usr/bin:/bin"};
    // The -n option skips the default startup script, so the null sink and the socket module are
    // what gets loaded.
    const std::vector<std::string> argv = {"/usr/bin/pulseaudio",
                                           "-n",
                                           "--daemonize=no",
                                           "--exit-idle-time=-1",
                                           "--use-pid-file=no",
                                           "--system=false",
                                           "-L",
                                           "module-null-sink",
                                           "-L",
                                           "module-native-protocol-unix socket=" + m_socket.string()};
    if (!m_server.Start(argv, env, (dir / "pulse.log").string())) return "pulseaudio did not start";
    // Waits up to 20 s for the socket, but leaves early when the server has died so that its log
    // is reported at once.
    for (int i = 0; i < 200 && !fs::exists(m_socket); ++i) {
        if (!m_server.Running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!fs::exists(m_socket)) return "pulseaudio made no socket: " + FileText(dir / "pulse.log");
    return {};
}

std::vector<std::string> PrivatePulse::ClientEnv() const {
    return {"PULSE_SERVER=unix:" + m_socket.string(), "PULSE_CLIENTCONFIG=" + m_clientConf.string()};
}

// Runs pactl to its end, for at most 30 s, and returns an empty string on exit code 0. Needs Start
// first, for the socket and the folder.
std::string PrivatePulse::Pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = ClientEnv();
    env.push_back("HOME=" + (m_run / "home").string());
    env.push_back("PATH=/usr/bin:/bin");
    const fs::path log = m_run / "pactl.log";
    std::error_code ec;
    // Child appends to its log, so the old one is removed to keep an error message to this call's
    // output.
    fs::remove(log, ec);
    Child pactl;
    if (!pactl.Start(argv, env, log.string())) return "pactl did not start";
    const int rc = pactl.Wait(std::chrono::seconds(30));
    return rc == 0 ? std::string() : "pactl exited " + std::to_string(rc) + ": " + FileText(log);
}

}  // namespace qxtest

/*
 * Runs the room server as a child process and lets a test follow it through files in one temporary
 * folder. Start prepares the served folder, forks, and polls until the child writes its ports to
 * the ready file or ends. Stop and the polling loop both reap the child and hand its status to
 * ended, which checks the output of that run and clears pid. Events are read back from the file
 * the server was told to write, so they remain readable after it has stopped.
 */
#include "room/support/room_process.h"

#include "common/child_sanitizer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qxroom {

namespace fs = std::filesystem;

namespace {
// A file that can't be opened reads as an empty string, so callers need no check for one that
// isn't there yet.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

std::string TRoomServerProcess::ServerProgram() {
    // A variable that is set but empty counts as unset, and the build's own bin folder is used.
    const char* bin = std::getenv("QX_BIN_DIR");
    return std::string(bin && *bin ? bin : QX_BINARY_DIR "/bin") + "/qx_room_server";
}

std::string TRoomServerProcess::BuiltSample() { return QX_BINARY_DIR "/share/sample/room"; }

TRoomServerProcess::~TRoomServerProcess() {
    // The child must be gone before its folder is removed. A root given by the caller outside
    // m_work is left in place.
    if (pid > 0) Stop(SIGKILL);
    std::error_code ec;
    if (!m_work.empty()) fs::remove_all(m_work, ec);
}

bool TRoomServerProcess::Start() { return Start(Options()); }

bool TRoomServerProcess::Start(const Options& o) {
    m_error.clear();
    // The work folder is made once and reused by later starts on the same object.
    if (m_work.empty()) {
        char tmpl[] = "/tmp/qx_room_XXXXXX";
        if (!::mkdtemp(tmpl)) {
            m_error = "mkdtemp failed";
            return false;
        }
        m_work = tmpl;
    }
    std::error_code ec;
    // Without a root each start replaces the earlier copy, and with it whatever the server had
    // stored there. To restart on the same data, pass the previous root.
    if (o.root.empty()) {
        root = m_work + "/room";
        fs::remove_all(root, ec);
        fs::copy(o.sample.empty() ? BuiltSample() : o.sample, root,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            m_error = "cannot copy the sample: " + ec.message();
            return false;
        }
    } else {
        root = o.root;
    }
    try {
        room = LoadRoomDescription(root + "/room.json");
    } catch (const std::exception& e) {
        m_error = e.what();
        return false;
    }
    const std::string ready = m_work + "/ready.json";
    m_events = m_work + "/events.txt";
    // A ready file left from an earlier start would be taken for the new server's and give its old
    // ports.
    fs::remove(ready, ec);
    std::vector<std::string> args = {ServerProgram(),
                                     "--root",
                                     root,
                                     "--ready-file",
                                     ready,
                                     "--events",
                                     m_events,
                                     "--udp-port",
                                     std::to_string(o.udpPort),
                                     "--ftp-port",
                                     std::to_string(o.ftpPort)};
    if (!o.clientDir.empty()) {
        args.push_back("--client-dir");
        args.push_back(o.clientDir);
    }
    if (!o.control.empty()) {
        args.push_back("--control");
        args.push_back(o.control);
    }
    // The log is opened for appending, so its length before the fork marks where this run's output
    // begins.
    m_logStart = qxtest::OutputOffset(m_work + "/server.log");
    pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = m_work + "/server.log";
        if (std::FILE* f = std::fopen(log.c_str(), "a")) {
            ::dup2(fileno(f), 1);
            ::dup2(fileno(f), 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The server writes its ready file or ends; the limit only guards against a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // Checked before the ready file, so a child that ended early, including one whose execv
        // failed with 127, is reported with its log.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended(status);
            m_error = "qx_room_server ended: " + readText(m_work + "/server.log");
            return false;
        }
        if (fs::exists(ready, ec)) {
            try {
                const auto j = nlohmann::json::parse(readText(ready));
                udpPort = j.at("udpPort").get<int>();
                ftpPort = j.at("ftpPort").get<int>();
                return true;
            } catch (const std::exception& e) {
                m_error = std::string("ready file: ") + e.what();
                return false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "qx_room_server did not get ready: " + readText(m_work + "/server.log");
    return false;
}

// When the wait runs out pid stays set, so a caller can try again with a stronger signal.
int TRoomServerProcess::Stop(int sig) {
    if (pid <= 0) return -1;
    ::kill(pid, sig);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended(status);
    return status;
}

void TRoomServerProcess::ended(int status) {
    // Follows the shell's convention: an exit code is kept, and death by SIGKILL (9) becomes 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    qxtest::ExpectNoSanitizerReport("qx_room_server", code,
                                    qxtest::ChildOutput(m_work + "/server.log", m_logStart), pid);
    pid = -1;
}

std::vector<std::string> TRoomServerProcess::Events() const {
    std::vector<std::string> lines;
    // The server may be writing a line as it is read: only whole lines count.
    std::string text = readText(m_events);
    // With "a\nb\npar" the last newline is at 3 and the text is cut from 4, leaving two lines.
    // With no newline at all everything is dropped.
    const size_t end = text.find_last_of('\n');
    text.erase(end == std::string::npos ? 0 : end + 1);
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

// The file is read at least once, even with ms at 0, and from its start, so a line written before
// the call also counts.
bool TRoomServerProcess::WaitForEvent(const std::string& prefix, int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        for (const auto& l : Events())
            if (l.rfind(prefix, 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Takes the first pid in the kernel's list of the server's children; an empty list makes atoi
// return 0.
pid_t TRoomServerProcess::FtpChildPid() const {
    if (pid <= 0) return 0;
    const std::string children =
        readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    return static_cast<pid_t>(std::atoi(children.c_str()));
}

}  // namespace qxroom

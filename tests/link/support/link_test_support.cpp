/*
 * Implements the link tests' helpers, chiefly two FTP servers that run as Python child processes.
 * Each server constructor writes its script to a temporary folder, forks, and waits on a pipe for
 * the child to print the port the kernel gave it. Until that line arrives the port stays 0, which
 * is what ok() tests, so a caller checks ok() before using port(). The destructors stop and reap
 * the child before deleting files.
 */
#include "link/support/link_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxtest {

// Works on the snapshot that lines() takes under the lock, so other threads can go on logging
// meanwhile. A line comes out as level|source|text, for example "Warn|link|retry".
std::string RecordingLog::all() const {
    std::string s;
    for (const auto& l : lines()) s += l.level + "|" + l.source + "|" + l.text + "\n";
    return s;
}

// Objects that are not frames, and null, fail the cast and are skipped. The values are copied out,
// so a test can read them after the call; their order must match the fields of FrameCopy.
void FrameRecorder::Update(qx::TQXObject* obj) {
    auto* f = dynamic_cast<qx::ICommFrame*>(obj);
    if (!f) return;
    frames.push_back({f->Get_Cmd(), f->Get_OldCmd(), f->Get_SEQ(), f->Get_DataValues(),
                      f->Get_SourceAddress(), f->Get_SourcePort(), f->Get_FrameTime()});
}

// Binds to port 0 so that the kernel picks a port, then reads the choice back with getsockname.
// Returns 0 if either call fails. The port is not reserved once the socket closes, so use it
// promptly.
int FreePort(bool udp) {
    const int s = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
}

namespace {
// Takes the served folder and a "1" or "0" flag as arguments. The port must be the first line
// printed, and flushed at once: stdout is a pipe here, so Python would otherwise buffer it while
// the constructor waits.
constexpr const char* kServerScript = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
root, fail_first = sys.argv[1], sys.argv[2] == "1"
auth = DummyAuthorizer()
auth.add_user("exam", "s3cret", root, perm="elradfmwMT")
state = {"failed": False}
class Handler(FTPHandler):
    def ftp_RETR(self, file):
        if fail_first and not state["failed"]:
            state["failed"] = True
            self.close()
            return
        return FTPHandler.ftp_RETR(self, file)
Handler.authorizer = auth
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

// Every connection gets its own daemon thread, so one stalled session does not block the next. The
// held list keeps references to the sockets, since Python closes a socket once it is collected and
// the client would see a disconnect instead of a stall. The 4096-byte receive buffer is set before
// listening, so accepted connections inherit it and an upload backs up quickly. PASV splits the
// port into two bytes: 50000 becomes 195,80, as 195 * 256 + 80 = 50000.
constexpr const char* kStallScript = R"PY(
import socket, sys, threading, time
mode = sys.argv[1]
ctrl = socket.socket()
ctrl.bind(("127.0.0.1", 0))
ctrl.listen(16)
print(ctrl.getsockname()[1], flush=True)
held = []
def session(c):
    held.append(c)
    if mode == "greet":
        time.sleep(3600)
        return
    if mode == "trickle-greet":
        c.sendall(b"220-")
        while True:
            time.sleep(0.5)
            c.sendall(b"x")
    say = lambda s: c.sendall((s + "\r\n").encode())
    say("220 ready")
    pasv = None
    for line in c.makefile("rb"):
        verb = line.decode("latin-1").strip().split(" ")[0].upper()
        if verb == "USER": say("331 password please")
        elif verb == "PASS": say("230 logged in")
        elif verb == "PWD": say('257 "/"')
        elif verb == "SIZE": say("213 1073741824" if mode.endswith("-1g") else "213 1000000")
        elif verb in ("EPSV", "PASV"):
            pasv = socket.socket()
            pasv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            pasv.bind(("127.0.0.1", 0))
            pasv.listen(1)
            p = pasv.getsockname()[1]
            if verb == "EPSV": say("229 Entering Extended Passive Mode (|||%d|)" % p)
            else: say("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (p >> 8, p & 255))
        elif verb == "RETR" and mode == "retr":
            say("150 sending")
            d, _ = pasv.accept()
            held.append(d)
            d.sendall(b"0123456789")
            time.sleep(3600)
        elif verb == "STOR" and mode == "stor":
            say("150 receiving")
            d, _ = pasv.accept()
            held.append(d)
            d.recv(10)
            time.sleep(3600)
        elif verb == "RETR" and mode.startswith("trickle-retr"):
            say("150 sending")
            d, _ = pasv.accept()
            held.append(d)
            while True:
                d.sendall(b"t")
                time.sleep(0.5)
        elif verb == "STOR" and mode == "trickle-stor":
            say("150 receiving")
            d, _ = pasv.accept()
            held.append(d)
            while d.recv(1024):
                time.sleep(0.5)
        elif verb == "QUIT":
            say("221 bye")
            break
        else: say("200 ok")
while True:
    c, _ = ctrl.accept()
    threading.Thread(target=session, args=(c,), daemon=True).start()
)PY";

std::string python() {
    // The system interpreter carries the installed pyftpdlib.
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}
}  // namespace

TestFtpServer::TestFtpServer(bool failFirstRetr) {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/qx_ftp_XXXXXX";
    if (!::mkdtemp(tmpl)) {
        m_error = "mkdtemp failed";
        return;
    }
    m_root = tmpl;
    // The served files get a subfolder of their own, so server.py does not show up in FTP
    // listings.
    std::filesystem::create_directory(m_root + "/files");
    const std::string script = m_root + "/server.py";
    WriteFile(script, kServerScript);
    int fds[2];
    if (::pipe(fds) != 0) {
        m_error = "pipe failed";
        return;
    }
    const std::string py = python();
    const std::string files = m_root + "/files";
    // Taken before the fork so that the child can compare it with its own parent.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child has already been given another parent and must leave by itself.
        if (::getppid() != parent) ::_exit(1);
        ::dup2(fds[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp(py.c_str(), py.c_str(), script.c_str(), files.c_str(), failFirstRetr ? "1" : "0",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    // Reads until a whole line is in, because a pipe may deliver the port in pieces. Each wait is
    // limited to 15 seconds. If the child exits early, read returns 0 and ends the loop; that
    // works only because the parent closed its own write end above.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
        char buf[64];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Empty or non-numeric text gives 0, which counts as not started.
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) m_error = "pyftpdlib did not start (is python3-pyftpdlib installed?)";
    m_root = files;
}

TestFtpServer::~TestFtpServer() {
    // m_pid is still -1 if no child was started, and kill with -1 would signal every process this
    // user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(m_root).parent_path(), ec);
    }
}

// Starts up by the same pipe handshake as TestFtpServer, with the mode handed to the script as its
// argument. The script does not check it: an unknown mode simply gets "200 ok" for RETR and STOR,
// with no data connection served.
StallingFtpServer::StallingFtpServer(const std::string& mode) {
    char tmpl[] = "/tmp/qx_stall_XXXXXX";
    if (!::mkdtemp(tmpl)) {
        m_error = "mkdtemp failed";
        return;
    }
    m_dir = tmpl;
    const std::string script = m_dir + "/stall.py";
    WriteFile(script, kStallScript);
    int fds[2];
    if (::pipe(fds) != 0) {
        m_error = "pipe failed";
        return;
    }
    const std::string py = python();
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp(py.c_str(), py.c_str(), script.c_str(), mode.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
        char buf[64];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) m_error = "the stalling FTP server did not start";
}

// SIGKILL ends the child at once, whatever its sleeping session threads are doing.
StallingFtpServer::~StallingFtpServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

// If mkdtemp fails, path() stays empty and the destructor removes nothing.
TempDir::TempDir() {
    char tmpl[] = "/tmp/qx_link_XXXXXX";
    if (::mkdtemp(tmpl)) m_path = tmpl;
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports filesystem errors there instead of throwing, which in
    // a destructor would end the test program.
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces existing content. The stream closes on return, so a script is completely written before
// the child is started to run it.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

}  // namespace qxtest

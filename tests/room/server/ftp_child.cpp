/*
 * Runs an FTP server as a Python child process and keeps its process id and port. Start forks the
 * interpreter with a script given on the command line, passes the account through one pipe and
 * waits on another for the port number, which is the sign that the server is listening. Running
 * checks for an ended child without blocking, and Stop ends it and collects its exit status. Both
 * leave m_pid at -1 once the child is gone, so no signal goes to a process id the system may have
 * given to another process.
 */
#include "room/server/ftp_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qxroom {

namespace {

// Reads the account from stdin (two lines), serves the folder, prints the port it listens on.
constexpr const char* kServerScript = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
root, port = sys.argv[1], int(sys.argv[2])
user = sys.stdin.readline().rstrip("\n")
password = sys.stdin.readline().rstrip("\n")
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.permit_foreign_addresses = False
server = FTPServer(("127.0.0.1", port), FTPHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

// Prefers the system interpreter, the one for which a distribution's pyftpdlib package is
// installed; otherwise execlp searches PATH.
std::string python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace

// Port 0 lets the system choose a free port; the script prints the one it really got.
bool TFtpChild::Start(const std::string& folder, const std::string& user, const std::string& password,
                      int port) {
    Stop();
    m_error.clear();
    // The script reads one line each, so a user "a\nb" would become user "a" with password "b".
    if (user.find('\n') != std::string::npos || password.find('\n') != std::string::npos) {
        m_error = "the FTP account holds a line break";
        return false;
    }
    // out carries the port from the child, in carries the account to it. Close-on-exec drops the
    // original ends in the interpreter, while the dup2 copies on 0 and 1 stay open.
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        m_error = "pipe failed";
        return false;
    }
    // Strings are built before the fork, so the child has only system calls left to make.
    const std::string py = python();
    const std::string portText = std::to_string(port);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // The file server never outlives the invigilator side, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, no death signal would follow, so the child
        // compares parents and leaves.
        if (::getppid() != parent) ::_exit(1);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, 2);
        ::execlp(py.c_str(), py.c_str(), "-c", kServerScript, folder.c_str(), portText.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        m_error = "fork failed";
        return false;
    }
    // Sent by pipe because command-line arguments show up in the process list.
    const std::string account = user + "\n" + password + "\n";
    const bool written =
        ::write(in[1], account.data(), account.size()) == static_cast<ssize_t>(account.size());
    ::close(in[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The child prints its port or ends; the limit only guards against a hung interpreter, so a
    // busy machine that takes long to start Python does not fail the start.
    while (written && line.find('\n') == std::string::npos && ::poll(&p, 1, 120000) > 0) {
        // The number may come in pieces, such as "521" and then "43\n", so reading goes on until
        // the line feed. A read of 0 means the child ended.
        char buf[64];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // Empty or non-numeric output gives 0 and is treated as a failed start.
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        m_error = "the FTP server did not start on port " + portText +
                  " (is python3-pyftpdlib installed, the port free?)";
        Stop();
        return false;
    }
    return true;
}

bool TFtpChild::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void TFtpChild::Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // The child gets two seconds to end after SIGTERM, checked every 20 ms, and is then killed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
    m_port = 0;
}

}  // namespace qxroom

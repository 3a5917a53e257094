// Stand-in for the scoring program in tests: "<program> <socket name> <examinee list>".
// Connects to the caller's local socket and writes the reply code and a line feed: 1125 (scored)
// unless QX_FAKE_SCORING_REPLY is "fail", then 1126. Exit code 0 once the reply is sent.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string path = argv[1];
    if (path.find('/') == std::string::npos) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + path;
    }
    const char* mode = std::getenv("QX_FAKE_SCORING_REPLY");
    const std::string reply = (mode && std::string(mode) == "fail") ? "1126\n" : "1125\n";

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return 3;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return 4;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 5;
    const bool sent = ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    ::close(fd);
    return sent ? 0 : 6;
}

// The exam-room FTP client's transfers of a 50 MB file to and from a local FTP server (pyftpdlib
// on 127.0.0.1, anonymous with write access), as whole commands next to curl doing the same
// transfer, run alternately (bench/paired_runs.h): `qxtool ftp put` against `curl -T` (plain, and
// with the upload under a temporary name renamed afterwards, as the hand-in stores its package),
// and `qxtool ftp get` against `curl -o`; then the start-up of each program alone, the processor
// time the two upload commands take (user and system, less swayed by a loaded machine than the
// wall clock, and where a second program start shows), and the upload in this process (the
// exam-room client with a progress callback, against one bare libcurl request), which together
// tell where a whole command's time goes.
#include "link/core/ftp_transfer_client.h"
#include "paired_cpu.h"
#include "paired_runs.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBytes = 50u * 1024u * 1024u;

int freeTcpPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// pyftpdlib serving a folder with one 50 MB file, anonymous read and write access.
class Server {
public:
    Server() {
        std::string tmpl = (fs::temp_directory_path() / "qx_ftp_bench_XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        m_root = tmpl;
        fs::create_directory(m_root / "srv");
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
        std::ofstream out(m_root / "srv" / "big.bin", std::ios::binary);
        for (std::size_t n = 0; n < kBytes; n += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.close();
        m_port = freeTcpPort();
        const std::string py = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const std::string port = std::to_string(m_port), dir = (m_root / "srv").string();
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execlp(py.c_str(), py.c_str(), "-m", "pyftpdlib", "-w", "-i", "127.0.0.1", "-p", port.c_str(),
                     "-d", dir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !accepts(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Server() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    int port() const { return m_port; }
    fs::path target(const char* name) const { return m_root / name; }
    fs::path served(const char* name) const { return m_root / "srv" / name; }
    std::string url(const char* name) const {
        return "ftp://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }

private:
    fs::path m_root;
    int m_port = 0;
    pid_t m_pid = -1;
};

Server& server() {
    static Server s;
    return s;
}

size_t readFile(char* data, size_t size, size_t n, void* user) {
    return std::fread(data, size, n, static_cast<FILE*>(user));
}

// One upload with libcurl's own defaults, as `curl -T` makes it.
bool bareCurlUpload(const std::string& local, const std::string& url) {
    FILE* f = std::fopen(local.c_str(), "rb");
    if (!f) return false;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readFile);
    curl_easy_setopt(h, CURLOPT_READDATA, f);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kBytes));
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    std::fclose(f);
    return rc == CURLE_OK;
}

}  // namespace

int main() {
    // A 50 MB transfer on loopback takes about 45 ms, and one run of either side can take a
    // third longer than the next: 7 pairs left the ratio of the medians anywhere from 1.0 to 1.3.
    qxbench::DefaultPairs() = 21;
    Server& srv = server();
    const std::string qxtool = qxbench::BuiltProgram("qxtool");
    const std::string big = srv.served("big.bin").string();
    const std::string local = srv.target("up.bin").string();
    fs::copy_file(big, local, fs::copy_options::overwrite_existing);
    auto removeUploads = [&] {
        std::error_code ec;
        for (const char* n : {"ours.bin", "curl.bin", "ours.bin.tmp", "curl.bin.tmp"})
            fs::remove(srv.served(n), ec);
    };
    qxbench::RunPaired(
        "upload 50 MB to pyftpdlib on 127.0.0.1", "qxtool ftp put",
        [&] {
            return qxbench::RunCommand({qxtool, "ftp", "put", local, srv.url("ours.bin")});
        },
        "curl -T",
        [&] {
            return qxbench::RunCommand({"curl", "-s", "-S", "-T", local, srv.url("curl.bin")});
        },
        1.2, removeUploads);
    qxbench::RunPaired(
        "upload 50 MB under a temporary name, then rename", "qxtool ftp put --temp",
        [&] {
            return qxbench::RunCommand({qxtool, "ftp", "put", "--temp", local, srv.url("ours.bin")});
        },
        "curl -T -Q -RNFR -Q -RNTO",
        [&] {
            return qxbench::RunCommand({"curl", "-s", "-S", "-T", local, srv.url("curl.bin.tmp"), "-Q",
                                        "-RNFR curl.bin.tmp", "-Q", "-RNTO curl.bin"});
        },
        1.2, removeUploads);
    qxbench::RunPairedCpu("upload 50 MB, processor time of the command (user + system)", "qxtool ftp put",
                          {qxtool, "ftp", "put", local, srv.url("ours.bin")}, "curl -T",
                          {"curl", "-s", "-S", "-T", local, srv.url("curl.bin")}, 1.2, removeUploads);
    // The program an FTP command runs in, started through qxtool as a user starts it.
    qxbench::RunPaired(
        "start-up alone (print the FTP commands' help)", "qxtool ftp --help",
        [&] {
            return qxbench::RunCommand({qxtool, "ftp", "--help"});
        },
        "curl --help",
        [&] {
            return qxbench::RunCommand({"curl", "--help"});
        });
    qx::TFtpTransferClient client;
    int tenths = 0;
    const qx::TProgressFunc progress = [&](const std::string&, int cur, int count, bool&) {
        tenths = count > 0 ? static_cast<int>(static_cast<int64_t>(cur) * 10 / count) : 0;
    };
    qxbench::RunPaired(
        "upload 50 MB in this process", "TFtpTransferClient::UploadFile",
        [&] { return client.UploadFile("127.0.0.1", srv.port(), local, "ours.bin", progress, false) == 0; },
        "one bare libcurl request", [&] { return bareCurlUpload(local, srv.url("curl.bin")); }, 1.2,
        removeUploads);
    qxbench::RunPaired(
        "download 50 MB from pyftpdlib on 127.0.0.1", "qxtool ftp get",
        [&] {
            return qxbench::RunCommand(
                {qxtool, "ftp", "get", srv.url("big.bin"), srv.target("ours.bin").string()});
        },
        "curl -o",
        [&] {
            return qxbench::RunCommand(
                {"curl", "-s", "-S", "-o", srv.target("curl.bin").string(), srv.url("big.bin")});
        },
        1.2);
    return 0;
}

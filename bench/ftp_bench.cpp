// Downloading a 50 MB file from a local FTP server (pyftpdlib on 127.0.0.1) with the exam-room
// FTP client, next to the curl command doing the same transfer in the same run.
#include "link/core/ftp_transfer_client.h"

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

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

// pyftpdlib serving a folder with one 50 MB file, anonymous read access.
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
        for (std::size_t n = 0; n < kBytes; n += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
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
            ::execlp(py.c_str(), py.c_str(), "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port.c_str(), "-d",
                     dir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !accepts(m_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

private:
    fs::path m_root;
    int m_port = 0;
    pid_t m_pid = -1;
};

Server& server() {
    static Server s;
    return s;
}

void BM_FtpClientDownload50MB(benchmark::State& state) {
    qx::TFtpTransferClient client;
    const std::string local = server().target("client.bin").string();
    for (auto _ : state) {
        const int r = client.DownloadFile("127.0.0.1", server().port(), "big.bin", local, nullptr);
        if (r != 0) state.SkipWithError(("result " + std::to_string(r) + ": " + client.LastError()).c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FtpClientDownload50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlCommandDownload50MB(benchmark::State& state) {
    const std::string cmd = "curl -s -S -o '" + server().target("curl.bin").string() + "' ftp://127.0.0.1:" +
                            std::to_string(server().port()) + "/big.bin";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_CurlCommandDownload50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

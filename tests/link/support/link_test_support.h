#pragma once
// Helpers shared by the link tests: a log that keeps its lines, an observer that keeps a copy of
// every frame it is handed, and a real FTP server (pyftpdlib) on 127.0.0.1 in a temporary folder.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/contracts/protocol_intf.h"
#include "model/services/log_service.h"

namespace qxtest {

class RecordingLog : public qx::ILogService {
public:
    struct Line {
        std::string level, source, text;
    };
    void Debug(const std::string& s, const std::string& t) override { add("Debug", s, t); }
    void Info(const std::string& s, const std::string& t) override { add("Info", s, t); }
    void Warn(const std::string& s, const std::string& t) override { add("Warn", s, t); }
    void Error(const std::string& s, const std::string& t) override { add("Error", s, t); }
    void Fatal(const std::string& s, const std::string& t) override { add("Fatal", s, t); }
    void SetLogLevel(const std::string&) override {}
    void SetLogFileSavePath(const std::string&) override {}
    std::string Get_LogFileName() override { return {}; }
    bool Get_Synchro() override { return false; }
    void Set_Synchro(bool) override {}

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }
    // Every line's text joined, to search for what must (not) be there.
    std::string all() const;

private:
    void add(const char* level, const std::string& s, const std::string& t) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_lines.push_back({level, s, t});
    }
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

struct FrameCopy {
    int cmd = 0, oldCmd = 0, seq = 0;
    qx::TFrameDictionary data;
    std::string fromIP;
    int fromPort = 0;
    qx::TDateTime time = 0;  // the frame's time field
};

// Keeps a copy of every frame handed to Update.
class FrameRecorder : public qx::IQXObserver {
public:
    void Update(qx::TQXObject* obj) override;
    std::vector<FrameCopy> frames;
};

// A free TCP or UDP port on 127.0.0.1 at the time of the call.
int FreePort(bool udp);

// pyftpdlib serving a fresh temporary folder on 127.0.0.1 with user "exam" / password "s3cret"
// (full rights). failFirstRetr: the first RETR drops the connection, the next ones work.
class TestFtpServer {
public:
    explicit TestFtpServer(bool failFirstRetr = false);
    ~TestFtpServer();
    TestFtpServer(const TestFtpServer&) = delete;
    TestFtpServer& operator=(const TestFtpServer&) = delete;

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    const std::string& root() const { return m_root; }
    // Why the server did not start.
    const std::string& error() const { return m_error; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_root;
    std::string m_error;
};

// A hostile FTP server on 127.0.0.1 (our own, a few lines of Python): it logs anyone in and
// announces every file as 1,000,000 bytes, then stalls. "retr": a retrieval gets 10 bytes and
// then nothing; "stor": a store is read for 10 bytes and then never again; "greet": a
// connection is accepted and never greeted. The trickling modes never stop but hardly move:
// "trickle-retr" sends a byte every half second ("trickle-retr-1g" the same, its SIZE 1 GB), "trickle-stor"
// reads a kilobyte every half second, "trickle-greet" sends a greeting that grows by a byte every half
// second.
class StallingFtpServer {
public:
    explicit StallingFtpServer(const std::string& mode);
    ~StallingFtpServer();
    StallingFtpServer(const StallingFtpServer&) = delete;
    StallingFtpServer& operator=(const StallingFtpServer&) = delete;
    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    const std::string& error() const { return m_error; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_dir;
    std::string m_error;
};

// A fresh private temporary folder, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

}  // namespace qxtest

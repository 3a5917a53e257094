#pragma once
// The room's file server: pyftpdlib on 127.0.0.1 serving one folder with one account (uploads
// allowed), run as a child that ends with its parent. The account reaches the child through a
// pipe, never its command line.
#include <sys/types.h>

#include <string>

namespace qxroom {

class TFtpChild {
public:
    TFtpChild() = default;
    ~TFtpChild() { Stop(); }
    TFtpChild(const TFtpChild&) = delete;
    TFtpChild& operator=(const TFtpChild&) = delete;

    // Starts the server on port (0: a free one) and waits until it listens; False with Error().
    bool Start(const std::string& folder, const std::string& user, const std::string& password, int port);
    // SIGTERM, then SIGKILL after two seconds; waits for the child.
    void Stop();
    // True while the child runs (reaps it once it has ended).
    bool Running();

    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    const std::string& Error() const { return m_error; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
};

}  // namespace qxroom

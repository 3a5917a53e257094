#pragma once
// Local stream sockets between programs of one user: a listener at a path in a private folder,
// its connections, and a sender of one message. Everything is non-blocking and closed on exec.
#include <cstddef>
#include <string>

namespace qx::platform {

class LocalStreamListener {
public:
    LocalStreamListener() = default;
    ~LocalStreamListener();
    LocalStreamListener(const LocalStreamListener&) = delete;
    LocalStreamListener& operator=(const LocalStreamListener&) = delete;

    // Listens at path: a socket left there by an earlier run is removed first (anything else at
    // the path is left and refuses the bind), the new socket file is made owner-only (mode 0700)
    // before anyone may connect. False with the reason.
    bool Listen(const std::string& path, std::string* error);
    // Stops listening and removes the socket file, when it is still ours.
    void Close();
    bool IsListening() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    // The next waiting connection from a process of this user; connections of other users are
    // closed unread. -1 when none is waiting.
    int AcceptOwnUser();

private:
    int m_fd = -1;
    std::string m_path;
    unsigned long m_dev = 0, m_ino = 0;  // the socket file we made
};

// Whether the process at the other end of a local connection runs as this process's user.
bool PeerIsOurUser(int fd);

// Reads what is waiting on a connection: the bytes read (> 0), 0 when the peer has closed or the
// read failed, -1 when nothing is waiting.
long ReadAvailable(int fd, char* buf, std::size_t cap);
void CloseDescriptor(int fd);

// Connects to the listener at path and writes bytes, within timeoutMs; false when they could not
// all be handed over.
bool SendToLocalSocket(const std::string& path, const std::string& bytes, int timeoutMs);

}  // namespace qx::platform

#pragma once
// qx_room_server as a test peer: a fresh copy of the built sample in a private folder, the
// server started on free ports with a ready file and an events file, its event lines read back,
// and the server stopped (or killed) again.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "room/server/room_description.h"

namespace qxroom {

class TRoomServerProcess {
public:
    struct Options {
        std::string sample;     // the made sample; "" the build's share/sample/room
        std::string root;       // serve this folder as it is; "" a fresh copy of the sample
        std::string clientDir;  // --client-dir, when not empty
        std::string control;    // --control, when not empty
        int udpPort = 0, ftpPort = 0;
    };

    TRoomServerProcess() = default;
    ~TRoomServerProcess();
    TRoomServerProcess(const TRoomServerProcess&) = delete;
    TRoomServerProcess& operator=(const TRoomServerProcess&) = delete;

    // Starts and waits for the ready file (15 s); False with Error().
    bool Start(const Options& options);
    bool Start();
    // Sends sig and waits up to 10 s; the exit status as waitpid gives it, -1 when it did not end.
    int Stop(int sig = 15);
    // Waits until an event line starts with prefix; True when one did within ms.
    bool WaitForEvent(const std::string& prefix, int ms) const;
    std::vector<std::string> Events() const;
    // The pid of the file server child, 0 when none is found.
    pid_t FtpChildPid() const;

    pid_t pid = -1;
    int udpPort = 0, ftpPort = 0;
    std::string root;  // the served folder (kept after Stop; removed at destruction when made here)
    TRoomDescription room;
    const std::string& Error() const { return m_error; }

    static std::string ServerProgram();
    static std::string BuiltSample();

private:
    // Reaped: a sanitizer report the server's end shows fails the running test.
    void ended(int status);

    std::string m_error, m_work, m_events;
    std::uintmax_t m_logStart = 0;
    bool m_ownRoot = false;
};

}  // namespace qxroom

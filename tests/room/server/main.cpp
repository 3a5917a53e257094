// qx_room_server: our invigilator side of the sample exam room together with its file server,
// both on 127.0.0.1, started and stopped together (SIGTERM or SIGINT).
//
//   qx_room_server --root DIR [--udp-port N] [--ftp-port N] [--client-dir DIR] [--ready-file F]
//                  [--events F] [--control F]
//
// DIR is a copy of a made sample (room.json, ftp/); state.json is kept beside room.json.
// --control F: the invigilator's pushes, one line each, read from F as it grows (a script of
// timed pushes, or commands appended while the server runs); see room/server/push_control.h.
#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "link/core/command_pairs.h"
#include "link/core/protocol_server.h"
#include "link/transport/udp_transport.h"
#include "room/server/ftp_child.h"
#include "room/server/push_control.h"
#include "room/server/room_description.h"
#include "room/server/room_server.h"
#include "room/server/room_transport.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

// Carries a signal from the handler into the Qt event loop: the handler writes to end 1, the
// notifier in main watches end 0.
int g_signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, and write is one. A byte lost because the
// pipe is full does no harm, since one waiting byte is enough to stop the loop.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Port 0 leaves the choice to the system, and the real ports are read back after binding. An empty
// path switches its feature off, except for root, which is required.
struct Args {
    std::string root, clientDir, readyFile, eventsFile, controlFile;
    int udpPort = 0, ftpPort = 0;
};

const char* kUsage =
    "usage: qx_room_server --root DIR [--udp-port N] [--ftp-port N] [--client-dir DIR] [--ready-file F] "
    "[--events F] [--control F]\n"
    "  --control F  sends the invigilator's pushes written in F, one a line, as F grows:\n"
    "                 305 stuno=S AddTime=60 AddTimeCode=C      add time\n"
    "                 308 stuno=S AddTime=30 AddTimeCode=C UnlockGroupID=1   part unlock\n"
    "                 306 stuno=S RefreshType=T HintMsg=\"text\"  refresh (0 state, 1/2 violation,\n"
    "                                                           3/4 automatic exam, 5/6 lock screen,\n"
    "                                                           7/8 on-site scoring, 9 reset, 11 rollback)\n"
    "                 303 to=S                                  end of exam\n"
    "                 304 stuno=S posttype=3|4|5                collection\n"
    "                 sleep MS                                  later lines wait\n"
    "                 replies REQ delay MS|swap|off             late or reordered replies to REQ\n"
    "               values are sent as written; the push goes to the client of \"to\", else of\n"
    "               \"stuno\", else to every client heard from. Reports 521 and 523 are written\n"
    "               as events \"report <cmd> key=value ...\".\n";

// Takes the arguments in pairs of option and value; a repeated option overwrites the earlier
// value. Asking for help also returns false, so main prints the usage and ends with 2 in both
// cases.
bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "-h" || k == "--help") return false;
        if (i + 1 >= argc) {
            std::cerr << "missing value after " << k << "\n";
            return false;
        }
        const std::string v = argv[++i];
        // Accepts a whole decimal number from 0 to 65535: "80x" is refused because parsing stops
        // at the x, "70000" because it is out of range.
        auto port = [&](int& p) {
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (!end || *end || n < 0 || n > 65535) return false;
            p = static_cast<int>(n);
            return true;
        };
        if (k == "--root") a.root = v;
        else if (k == "--client-dir") a.clientDir = v;
        else if (k == "--ready-file") a.readyFile = v;
        else if (k == "--events") a.eventsFile = v;
        else if (k == "--control") a.controlFile = v;
        else if (k == "--udp-port") {
            // The comma operator prints the complaint and then yields false as the return value.
            if (!port(a.udpPort)) return std::cerr << "bad port " << v << "\n", false;
        } else if (k == "--ftp-port") {
            if (!port(a.ftpPort)) return std::cerr << "bad port " << v << "\n", false;
        } else {
            std::cerr << "unknown option " << k << "\n";
            return false;
        }
    }
    if (a.root.empty()) std::cerr << "--root is required\n";
    return !a.root.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        std::cerr << kUsage;
        return 2;
    }
    // Has to exist before the socket notifier and the timer, which depend on its event loop.
    QCoreApplication app(argc, argv);
    namespace fs = std::filesystem;
    const std::string root = fs::absolute(a.root).lexically_normal().string();

    qxroom::TRoomDescription room;
    // Read before anything is started, so a bad description ends the program with nothing to take
    // down.
    try {
        room = qxroom::LoadRoomDescription(root + "/room.json");
    } catch (const std::exception& e) {
        std::cerr << "qx_room_server: " << e.what() << "\n";
        return 2;
    }

    // Non-blocking on both ends: the handler must not hang on a full pipe, and the draining loop
    // below ends only because a read from the empty pipe fails at once.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction sa {};
    // Installed before the file server starts, so a signal during startup waits in the pipe until
    // the event loop runs. The child is not affected, since exec resets caught signals to their
    // default action.
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&app] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {}
        app.quit();
    });

    qxroom::TFtpChild ftp;
    if (!ftp.Start(root + "/ftp", room.ftpUser, room.ftpPassword, a.ftpPort)) {
        std::cerr << "qx_room_server: " << ftp.Error() << "\n";
        return 1;
    }

    // Opened for appending, so the lines of earlier runs stay.
    std::ofstream events;
    if (!a.eventsFile.empty()) {
        events.open(a.eventsFile, std::ios::app);
        if (!events) {
            std::cerr << "qx_room_server: cannot write " << a.eventsFile << "\n";
            return 1;
        }
    }

    // Declared before the protocol and the room server because both use it by reference and must
    // not outlive it.
    qx::SystemClock clock;
    qx::TEncryptFactory encrypt;
    auto transport = std::make_shared<qxroom::TRoomTransport>(qx::Clock());
    auto protocol = std::make_shared<qx::TProtocolResolveServer>(clock);
    std::shared_ptr<qxroom::TRoomServer> server;
    try {
        server = std::make_shared<qxroom::TRoomServer>(*protocol, room, root + "/state.json", encrypt,
                                                       [&clock] { return clock.Now(); });
    } catch (const std::exception& e) {
        std::cerr << "qx_room_server: " << e.what() << "\n";
        return 1;
    }
    // Lies inside the folder the FTP server serves, so what clients upload arrives where the room
    // server looks for it.
    server->uploadDir = root + "/ftp/" + room.uploadFolder;
    server->onEvent = [&events](const std::string& line) {
        std::cout << line << std::endl;
        if (events.is_open()) events << line << std::endl;  // flushed: tests wait for lines
    };
    // Stays null without --control, which is why the later uses test it first.
    std::shared_ptr<qxroom::TPushControl> pushes;
    if (!a.controlFile.empty()) {
        pushes = std::make_shared<qxroom::TPushControl>(*protocol, a.controlFile);
        pushes->onEvent = server->onEvent;
        // Accepts any request number, whereas the handler below turns down a request that has no
        // known reply.
        pushes->onReplies = [&server](int request, int delayMs, bool swap) {
            server->SetReplyMode(request, delayMs, swap);
            return true;
        };
        // The script names a request but the transport changes replies, so the number is
        // translated first. A negative old command removes an earlier setting.
        pushes->onOldCmd = [&transport](int request, int oldCmd) {
            const int reply = qx::ReplyOfRequest(request);
            if (reply == 0) return false;
            if (oldCmd < 0) transport->ClearReplyOldCmd(reply);
            else transport->SetReplyOldCmd(reply, oldCmd);
            return true;
        };
    }
    transport->init_data();
    if (!transport->SetListenAddress("127.0.0.1")) {
        std::cerr << "qx_room_server: cannot listen on 127.0.0.1\n";
        return 1;
    }
    protocol->SetInstance(transport);
    // Observers are added before the port is opened, so the first datagram already finds them.
    protocol->AddObserver(server);
    if (pushes) protocol->AddObserver(pushes);
    try {
        // A false result is turned into an exception so that both kinds of failure end in the same
        // message.
        if (!protocol->StartServer("127.0.0.1", a.udpPort)) throw std::runtime_error("not bound");
    } catch (const std::exception& e) {
        std::cerr << "qx_room_server: UDP port " << a.udpPort << ": " << e.what() << "\n";
        return 1;
    }
    // Asked from the transport after binding, because the requested port may have been 0.
    const int udpPort = transport->LocalPort();

    if (!a.clientDir.empty()) {
        try {
            // Can be written only now, when both real ports are known.
            const int clientPort = qxroom::WriteClientConfig(a.clientDir, root, room, udpPort, ftp.Port());
            std::cout << "client folder " << fs::absolute(a.clientDir).string() << " (client port "
                      << clientPort << ")" << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "qx_room_server: " << e.what() << "\n";
            return 1;
        }
    }
    std::cout << "invigilator side on udp 127.0.0.1:" << udpPort
              << ", file server on ftp 127.0.0.1:" << ftp.Port() << ", room " << room.kdid << room.kchid
              << " session " << room.chcid << std::endl;
    // Written last, when both servers are listening and the client folder is ready, so a waiting
    // script may start as soon as it appears. The atomic write keeps a reader from seeing half of
    // it; the content looks like {"udpPort":40001,"ftpPort":40002,"pid":1234}.
    if (!a.readyFile.empty()) {
        try {
            qxroom::WriteFileAtomically(a.readyFile, "{\"udpPort\":" + std::to_string(udpPort) +
                                                         ",\"ftpPort\":" + std::to_string(ftp.Port()) +
                                                         ",\"pid\":" + std::to_string(::getpid()) + "}\n");
        } catch (const std::exception& e) {
            std::cerr << "qx_room_server: " << e.what() << "\n";
            return 1;
        }
    }

    // A file server that ends on its own ends the room: a client would only wait in vain.
    int rc = 0;
    // Looks twice a second whether the file server is still alive; if not, the loop ends and the
    // program returns 1 instead of 0.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (!ftp.Running()) {
            std::cerr << "qx_room_server: the file server ended\n";
            rc = 1;
            app.quit();
        }
    });
    watch.start(500);
    // Runs until a signal or the watch timer quits it. Then the observers are removed before the
    // transport stops, and the file server goes last.
    app.exec();
    protocol->DelObserver(server);
    if (pushes) protocol->DelObserver(pushes);
    transport->StopServer();
    ftp.Stop();
    std::cout << "stopped" << std::endl;
    return rc;
}

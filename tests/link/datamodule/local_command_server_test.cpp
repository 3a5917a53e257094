/*
 * Runs a local command server and its clients in one process, over a real Unix socket in a
 * temporary folder. Clients write text lines holding up to three numbers, and the server hands
 * each valid line to a handler as a message number with two values. Server and test share one
 * thread, so nothing is received until pump runs the Qt event loop. The application object
 * therefore has to exist before a server listens.
 */
#include "link/datamodule/local_command_server.h"

#include "platform/network/local_socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Command = std::array<qint64, 3>;

// Qt allows one application object per process, so the tests share this one. It keeps references
// to argc and argv, which must live as long as it does and are static for that reason.
QCoreApplication& commandServerApp() {
    static int argc = 1;
    static char name[] = "local_command_server_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Runs events in slices of up to 10 ms until the condition holds or the time is up. A condition
// that stays false turns it into a plain wait during which the server keeps working.
bool pump(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met during the last slice still counts as success.
    return done();
}

// Opens a plain socket that stays open between writes, which the one-shot sender does not offer.
// The caller closes the descriptor; -1 means that the connection failed.
int connectTo(const QString& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.toLocal8Bit().constData());
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Each case on a connection of its own, all at once; each uses message numbers of its own.
TEST(LocalCommandServer, CommandLinesAndWhatIsNotOne) {
    commandServerApp();
    QTemporaryDir dir;
    // Declared before the server, so it is destroyed after it and the handler's reference stays
    // valid throughout.
    std::vector<Command> got;
    qx::TLocalCommandServer server([&](int m, qint64 w, qint64 l) { got.push_back({m, w, l}); });
    ASSERT_TRUE(server.Listen("cmd.sock", dir.path())) << server.lastError().toStdString();
    const QString path = server.fullServerName();
    EXPECT_EQ(path, dir.filePath("cmd.sock"));

    struct Case {
        std::string bytes;
        std::vector<Command> want;
    } cases[] = {
        {"2135 1 0\n", {{2135, 1, 0}}},
        {"11\n12 9\n", {{11, 0, 0}, {12, 9, 0}}},            // missing numbers are 0
        {"  21 6 7 \r\n", {{21, 6, 7}}},                     // blanks around the line
        {"abc 1 2\n31 1 0\n", {{31, 1, 0}}},                 // a bad line is skipped, the next one read
        {"41  1 0\n", {}},                                   // an empty field is no number
        {"51 1 0", {}},                                      // no end of line before the close
        {std::string(300, '6') + "\n61 0 0\n", {}},          // a line too long: the connection is dropped
        {"71 0 0\n" + std::string(300, 'x'), {{71, 0, 0}}},  // more than a line's worth without its end
    };
    // These connections and their bytes wait in the system's queue, since no events run between
    // the sends.
    for (const auto& c : cases)
        ASSERT_TRUE(qx::platform::SendToLocalSocket(path.toStdString(), c.bytes, 1000));

    // A line in two writes.
    const int split = connectTo(path);
    ASSERT_GE(split, 0);
    ASSERT_EQ(::write(split, "81 2", 4), 4);
    // Lets the server read "81 2" on its own, so it has to keep the unfinished line until the rest
    // arrives.
    pump([] { return false; }, 50);
    ASSERT_EQ(::write(split, " 3\n", 3), 3);
    ::close(split);

    // Starts at 1 for the split line; the table adds 6, which makes 7.
    size_t wanted = 1;
    for (const auto& c : cases) wanted += c.want.size();
    ASSERT_TRUE(pump([&] { return got.size() >= wanted; }, 3000)) << got.size();
    // Waits a little longer, because a surplus command could arrive after the expected number has
    // been reached.
    pump([] { return false; }, 100);
    EXPECT_EQ(got.size(), wanted);
    // Connections may be served in any order, so commands are picked out by message number from lo
    // up to but not including hi, in order of arrival.
    const auto commandsOf = [&](qint64 lo, qint64 hi) {
        std::vector<Command> out;
        for (const auto& g : got)
            if (g[0] >= lo && g[0] < hi) out.push_back(g);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        // Each case has a block of ten to itself: 2135 gives 2130 to 2139. Cases that expect
        // nothing give 0 here and are checked by their blocks below.
        const qint64 first = c.want.empty() ? 0 : c.want[0][0];
        if (first) {
            EXPECT_EQ(commandsOf(first / 10 * 10, first / 10 * 10 + 10), c.want);
        }
    }
    EXPECT_EQ(commandsOf(80, 90), (std::vector<Command>{{81, 2, 3}}));
    for (qint64 bad : {40, 50, 60}) EXPECT_TRUE(commandsOf(bad, bad + 10).empty()) << bad;
}

// The handler destroys the server that is calling it, so the server must not touch its own members
// or pass on further lines once the handler returns.
TEST(LocalCommandServer, AHandlerMayEndTheServerAndNothingListensAfterwards) {
    commandServerApp();
    QTemporaryDir dir;
    std::vector<int> got;
    std::unique_ptr<qx::TLocalCommandServer> server;
    server = std::make_unique<qx::TLocalCommandServer>([&](int m, qint64, qint64) {
        got.push_back(m);
        server.reset();
    });
    ASSERT_TRUE(server->Listen("cmd.sock", dir.path()));
    const QString path = server->fullServerName();
    ASSERT_TRUE(qx::QX_SendLocalCommand(path, 1, 0, 0));
    // Two more lines on a second connection, so commands are still waiting both there and within a
    // single read when the server goes.
    ASSERT_TRUE(qx::platform::SendToLocalSocket(path.toStdString(), "2 0 0\n3 0 0\n", 1000));
    ASSERT_TRUE(pump([&] { return !server; }, 3000));
    pump([] { return false; }, 100);
    ASSERT_EQ(got.size(), 1u) << "nothing is handed out after the server is gone";
    // Ending the server also removes its socket file, so a later sender fails to connect.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(qx::QX_SendLocalCommand(path, 4, 0, 0, 200));
}

}  // namespace

// The guard's close request from outside: the real QVTMPractice runs on a virtual X screen, and a
// separate program of the same user writes command lines to the socket the client made in its
// private runtime folder. A line that is no close request leaves the client running; the close
// request ends it.
#include "outside/support/outside_run.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

// Connects to the socket at path and writes text; false when either fails.
bool sendLine(const fs::path& path, const std::string& text) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::write(s, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(s);
    return ok;
}

TEST(CommandSocketOutside, TheGuardsCloseRequestEndsTheRunningClient) {
    if (const std::string missing = MissingTool({"Xvfb", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxocmd");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, 1366, 768, "", install.Env()), "");
    const auto env = screen.Env(install.Env());
    fs::path runtime;
    for (const auto& e : env)
        if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = e.substr(16);
    ASSERT_FALSE(runtime.empty());

    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    // The socket is named after the client's process: the one "qvtm-<pid>.sock" in the folder.
    fs::path socket;
    for (int i = 0; i < 300 && socket.empty(); ++i) {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(runtime, ec))
            if (f.path().filename().string().rfind("qvtm-", 0) == 0 && f.is_socket()) socket = f.path();
        if (socket.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(socket.empty()) << FileText(dir / "client.log");
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "only our own user may connect";

    // The file is there from the bind; connections are taken from the listen just after it, so a
    // guard (and this test) tries again while it is refused.
    const auto listening = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool sent = false;
    while (!(sent = sendLine(socket, "999 1 0\n2135 0 0\n")) && client.Running() &&
           std::chrono::steady_clock::now() < listening)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Not a close request: another message, wParam other than 1, a line too long.
    ASSERT_TRUE(sent) << FileText(dir / "client.log");
    ASSERT_TRUE(sendLine(socket, std::string(300, '7') + "\n2135 1 0\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(client.Running()) << FileText(dir / "client.log");

    ASSERT_TRUE(sendLine(socket, "2135 1 0\n"));
    const int rc = client.Wait(std::chrono::seconds(20));
    screen.Stop();
    EXPECT_EQ(rc, 0) << "the client did not end of itself:\n" << FileText(dir / "client.log");
}

}  // namespace
}  // namespace qxtest

#include "platform/network/local_socket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace qx::platform {
namespace {

namespace fs = std::filesystem;

class LocalSocket : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qx-local-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/cmd.sock";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Waits for a connection on the listener and takes it.
    static int acceptOne(LocalStreamListener& l, int ms = 2000) {
        pollfd p{l.Descriptor(), POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return -1;
        return l.AcceptOwnUser();
    }

    std::string dir, path;
};

mode_t modeOf(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(LocalSocket, TheSocketFileIsOwnerOnlyWhateverTheUmaskAndGoesOnClose) {
    const mode_t old = ::umask(0);
    LocalStreamListener l;
    std::string why;
    const bool ok = l.Listen(path, &why);
    ::umask(old);
    ASSERT_TRUE(ok) << why;
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 0777, 0700u);

    ASSERT_TRUE(SendToLocalSocket(path, "2135 1 0\n", 1000));
    const int c = acceptOne(l);
    ASSERT_GE(c, 0);
    char buf[64];
    EXPECT_EQ(ReadAvailable(c, buf, sizeof buf), 9);
    EXPECT_EQ(std::string(buf, 9), "2135 1 0\n");
    EXPECT_EQ(ReadAvailable(c, buf, sizeof buf), 0) << "the sender has closed";
    CloseDescriptor(c);

    l.Close();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_FALSE(SendToLocalSocket(path, "x\n", 200));
}

TEST_F(LocalSocket, AStaleSocketIsReplacedAnythingElseIsLeft) {
    {
        // A run that crashed leaves its socket file behind.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(s);
    }
    LocalStreamListener l;
    std::string why;
    ASSERT_TRUE(l.Listen(path, &why)) << why;
    ASSERT_TRUE(SendToLocalSocket(path, "1 2 3\n", 1000));
    const int c = acceptOne(l);
    EXPECT_GE(c, 0);
    CloseDescriptor(c);

    // The file is replaced while we listen: closing leaves the newcomer alone.
    fs::remove(path);
    std::ofstream(path) << "not ours to remove";
    l.Close();
    EXPECT_TRUE(fs::is_regular_file(path));

    // A file that is no socket is never removed: the bind fails.
    LocalStreamListener other;
    EXPECT_FALSE(other.Listen(path, &why));
    EXPECT_EQ(why, "listen: Address in use");
    EXPECT_TRUE(fs::is_regular_file(path));

    EXPECT_FALSE(other.Listen(dir + "/" + std::string(120, 'n'), &why)) << "longer than a socket path may be";
    EXPECT_EQ(why, "listen: Name error");
}

// A process of another user: refused by the file's mode, and by the peer check where the mode
// would let it in. Needs root to become that user.
TEST_F(LocalSocket, AnotherUserCannotConnectNorIsAccepted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);  // the other user may reach the path
    LocalStreamListener l;
    std::string why;
    ASSERT_TRUE(l.Listen(path, &why)) << why;

    // Exit code 0: connected and the connection was closed unread; 1: connect refused.
    const auto asNobody = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strcpy(a.sun_path, path.c_str());
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(1);
            pollfd p{s, POLLIN, 0};
            char c;
            ::_exit(::poll(&p, 1, 3000) == 1 && ::read(s, &c, 1) == 0 ? 0 : 2);
        }
        return pid;
    };
    const auto exitCode = [](pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_EQ(exitCode(asNobody()), 1) << "the owner-only mode refuses the connection";

    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    const pid_t pid = asNobody();
    pollfd p{l.Descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    EXPECT_EQ(l.AcceptOwnUser(), -1) << "the other user's connection is not handed out";
    EXPECT_EQ(exitCode(pid), 0) << "and was closed";

    ASSERT_TRUE(SendToLocalSocket(path, "1 0 0\n", 1000));
    const int c = acceptOne(l);
    EXPECT_GE(c, 0) << "our own user still gets through";
    CloseDescriptor(c);
}

}  // namespace
}  // namespace qx::platform

// The FTP client against a real FTP server (pyftpdlib) on 127.0.0.1 in a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "link/core/ftp_transfer_client.h"
#include "link/support/link_test_support.h"

using namespace qx;
using qxtest::ReadFile;
using qxtest::WriteFile;

namespace {

class FtpClient : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.ok()) GTEST_FAIL() << server.error();
        client.SetAccount("exam", "s3cret");
    }
    std::string serverFile(const std::string& name) const { return server.root() + "/" + name; }

    qxtest::TestFtpServer server;
    qxtest::TempDir local;
    TFtpTransferClient client;
};

TEST_F(FtpClient, DownloadReportsProgressAndReplacesTheLocalFile) {
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    WriteFile(serverFile("kw.zip"), data);
    WriteFile(local.file("kw.zip"), "old");
    std::vector<std::pair<int, int>> progress;
    TProgressFunc onProgress = [&](const std::string& info, int cur, int count, bool&) {
        EXPECT_EQ(info, "");
        progress.emplace_back(cur, count);
    };
    EXPECT_EQ(client.DownloadFile("127.0.0.1", server.port(), "kw.zip", local.file("kw.zip"), onProgress), 0)
        << client.LastError();
    EXPECT_EQ(ReadFile(local.file("kw.zip")), data);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(300000, 300000));
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].first, progress[i].first);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path()), {}), 1);

    // A second transfer to the same server connects again; a sub-folder path works too.
    std::filesystem::create_directories(serverFile("tk/01"));
    WriteFile(serverFile("tk/01/tk data.zip"), "abc");
    EXPECT_EQ(
        client.DownloadFile("127.0.0.1", server.port(), "tk/01/tk data.zip", local.file("tk.zip"), nullptr),
        0)
        << client.LastError();
    EXPECT_EQ(ReadFile(local.file("tk.zip")), "abc");
}

TEST_F(FtpClient, NothingToTransferAndFailures) {
    WriteFile(serverFile("empty.zip"), "");
    WriteFile(local.file("keep.zip"), "previous");
    struct Case {
        const char* name;
        std::string file;
        int want;
    } cases[] = {
        {"0-byte server file", "empty.zip", 105},
        {"missing server file", "none.zip", 105},
        {"control characters in the path", "a\r\nDELE x", 102},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client.DownloadFile("127.0.0.1", server.port(), c.file, local.file("keep.zip"), nullptr),
                  c.want)
            << c.name;
        EXPECT_EQ(ReadFile(local.file("keep.zip")), "previous") << c.name;
    }
    // A local folder that does not exist: the failure code, never an exception.
    WriteFile(serverFile("x.zip"), "x");
    EXPECT_EQ(
        client.DownloadFile("127.0.0.1", server.port(), "x.zip", local.file("no/such/dir/x.zip"), nullptr),
        102);

    // Closed port, wrong password, unusable address: connection failures.
    const int closed = qxtest::FreePort(false);
    EXPECT_EQ(client.DownloadFile("127.0.0.1", closed, "x.zip", local.file("y.zip"), nullptr), 104);
    EXPECT_EQ(client.UploadFile("127.0.0.1", closed, local.file("keep.zip"), "u.qxa", nullptr, false), 104);
    EXPECT_EQ(client.DownloadFile("127.0.0.1/x", server.port(), "x.zip", local.file("y.zip"), nullptr), 104);
    client.SetAccount("exam", "wrong");
    EXPECT_EQ(client.DownloadFile("127.0.0.1", server.port(), "x.zip", local.file("y.zip"), nullptr), 104);
    EXPECT_EQ(client.LastError().find("wrong"), std::string::npos);
    EXPECT_FALSE(client.UploadFileThread("127.0.0.1", server.port(), "a", "b", nullptr));
}

TEST_F(FtpClient, UploadWithAndWithoutTemporaryName) {
    WriteFile(local.file("a.qxa"), std::string(200000, 'q'));
    int last = -1, count = -1;
    TProgressFunc onProgress = [&](const std::string&, int cur, int n, bool&) {
        last = cur;
        count = n;
    };
    EXPECT_EQ(client.UploadFile("127.0.0.1", server.port(), local.file("a.qxa"), "a.qxa", onProgress, true),
              0)
        << client.LastError();
    EXPECT_EQ(ReadFile(serverFile("a.qxa")), std::string(200000, 'q'));
    EXPECT_FALSE(std::filesystem::exists(serverFile("a.qxa.tmp")));
    EXPECT_EQ(last, 200000);
    EXPECT_EQ(count, 200000);

    // Without the flag the file is stored under its name; an existing one is replaced.
    WriteFile(local.file("b.qxa"), "second");
    EXPECT_EQ(client.UploadFile("127.0.0.1", server.port(), local.file("b.qxa"), "a.qxa", nullptr, false), 0);
    EXPECT_EQ(ReadFile(serverFile("a.qxa")), "second");

    EXPECT_EQ(
        client.UploadFile("127.0.0.1", server.port(), local.file("missing.qxa"), "m.qxa", nullptr, true),
        105);
    std::filesystem::create_directory(local.file("folder"));
    EXPECT_EQ(client.UploadFile("127.0.0.1", server.port(), local.file("folder"), "f.qxa", nullptr, false),
              106);
    // A server folder that does not exist: both tries fail.
    EXPECT_EQ(
        client.UploadFile("127.0.0.1", server.port(), local.file("b.qxa"), "no/such/b.qxa", nullptr, true),
        102);
}

TEST(FtpClientRetry, ADroppedFirstRetrievalIsTriedAgain) {
    qxtest::TestFtpServer server(/*failFirstRetr=*/true);
    ASSERT_TRUE(server.ok()) << server.error();
    qxtest::TempDir local;
    WriteFile(server.root() + "/p.zip", "package");
    TFtpTransferClient client;
    client.SetAccount("exam", "s3cret");
    EXPECT_EQ(client.DownloadFile("127.0.0.1", server.port(), "p.zip", local.file("p.zip"), nullptr), 0)
        << client.LastError();
    EXPECT_EQ(ReadFile(local.file("p.zip")), "package");
}

// Transfers from two threads (the main thread and the hand-in worker) run one after another.
TEST_F(FtpClient, TransfersFromTwoThreads) {
    WriteFile(serverFile("t.zip"), std::string(100000, 't'));
    WriteFile(local.file("up.qxa"), "up");
    int down = -1, up = -1;
    std::thread worker([&] {
        up = client.UploadFile("127.0.0.1", server.port(), local.file("up.qxa"), "up.qxa", nullptr, true);
    });
    down = client.DownloadFile("127.0.0.1", server.port(), "t.zip", local.file("t.zip"), nullptr);
    worker.join();
    EXPECT_EQ(down, 0);
    EXPECT_EQ(up, 0);
    EXPECT_EQ(ReadFile(serverFile("up.qxa")), "up");
}

}  // namespace

// A server that goes silent in the middle of a transfer, in either direction, or never greets:
// each transfer ends with a clear error within its limits, and the local file stays as it was.
TEST(FtpClientHostile, StalledTransfersEnd) {
    qxtest::TempDir local;
    WriteFile(local.file("keep.zip"), "previous");
    WriteFile(local.file("big.qxa"), std::string(32u << 20, 'q'));  // beyond every socket buffer
    struct Case {
        const char* mode;
        bool upload;
        TTransferLimits limits;
        int want;
        const char* why;
    } cases[] = {
        // No data for 1 s: given up (a stall is not tried again; the caller decides).
        {"retr", false, {0, 1}, CN_Ftp_TransferFailed, "no data from the server for 1 s"},
        {"stor", true, {0, 1}, CN_Ftp_TransferFailed, "no data from the server for 1 s"},
        // The caller's deadline ends the whole transfer, without a second try (on a loaded
        // machine it may already end the log-in: a connection failure that names the limit).
        {"retr", false, {2, 0}, CN_Ftp_TransferFailed, "time limit"},
        {"stor", true, {2, 0}, CN_Ftp_TransferFailed, "time limit"},
        // A server that never says hello: the connection fails.
        {"greet", false, {0, 1}, CN_Ftp_ConnectFailed, "connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.upload ? " upload" : " download"));
        qxtest::StallingFtpServer server(c.mode);
        ASSERT_TRUE(server.ok()) << server.error();
        TFtpTransferClient client;
        const auto t0 = std::chrono::steady_clock::now();
        const int r = c.upload ? client.UploadFile("127.0.0.1", server.port(), local.file("big.qxa"),
                                                   "S1.qxa", nullptr, false, c.limits)
                               : client.DownloadFile("127.0.0.1", server.port(), "kw.zip",
                                                     local.file("keep.zip"), nullptr, c.limits);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("[ figures ] %s %s stalled: ended after %.2f s (%s)\n", c.mode, c.upload ? "up" : "down",
                    s, client.LastError().c_str());
        const bool limitAtLogIn = std::string(c.why) == "time limit" && r == CN_Ftp_ConnectFailed;
        if (!limitAtLogIn) {
            EXPECT_EQ(r, c.want);
        }
        // The reason names the limit that ended it; a client that ignored its limits would hang here
        // until ctest's timeout instead.
        EXPECT_NE(client.LastError().find(c.why), std::string::npos) << client.LastError();
        EXPECT_EQ(ReadFile(local.file("keep.zip")), "previous");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path()), {}), 2);  // no temporary left
}

// A server that trickles keeps bytes moving, so no stall limit ends the transfer; its overall
// deadline does: the caller's, or without one the client's own (its floor made short here), in
// either direction. The client's own deadline grows with the bytes that move, not with the size
// the server declares: a server declaring 1 GB and sending a byte every half second is cut off
// at the floor. The connect limit names itself. A guard cancels after 20 s, so that a client
// without a deadline fails here instead of waiting for days; the reason tells which one ended it.
TEST(FtpClientHostile, ATricklingServerCannotHoldATransfer) {
    qxtest::TempDir local;
    WriteFile(local.file("keep.zip"), "previous");
    WriteFile(local.file("big.qxa"), std::string(32u << 20, 'q'));
    struct Case {
        const char* mode;
        bool upload;
        TTransferLimits limits;
        int want;
        const char* why;
        double minSeconds;
        int64_t minBytesPerSecond = int64_t{1} << 40;  // the size adds nothing to the floor
    } cases[] = {
        {"trickle-retr", false, {3, 2}, CN_Ftp_TransferFailed, "time limit of 3 s", 2.5},
        {"trickle-retr", false, {0, 2}, CN_Ftp_TransferFailed, "time limit of 3 s", 2.5},
        {"trickle-retr-1g",
         false,
         {0, 2},
         CN_Ftp_TransferFailed,
         "time limit of 3 s",
         2.5,
         TFtpTransferClient::kDefaultDeadlineMinBytesPerSecond},
        {"trickle-stor", true, {0, 0}, CN_Ftp_TransferFailed, "time limit of 3 s", 2.5},
        {"trickle-greet",
         false,
         {30, -1},
         CN_Ftp_ConnectFailed,
         "no connection to the server within 10 s",
         9.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " deadline " + std::to_string(c.limits.deadlineSeconds));
        qxtest::StallingFtpServer server(c.mode);
        ASSERT_TRUE(server.ok()) << server.error();
        TFtpTransferClient client;
        client.SetDefaultDeadline(3, c.minBytesPerSecond);
        const auto t0 = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        TProgressFunc guard = [&](const std::string&, int, int, bool& cancel) {
            cancel = cancel || elapsed() > 20;
        };
        const int r = c.upload ? client.UploadFile("127.0.0.1", server.port(), local.file("big.qxa"),
                                                   "S1.qxa", guard, false, c.limits)
                               : client.DownloadFile("127.0.0.1", server.port(), "kw.zip",
                                                     local.file("keep.zip"), guard, c.limits);
        const double s = elapsed();
        std::printf("[ figures ] %s trickled: ended after %.2f s (%s)\n", c.mode, s,
                    client.LastError().c_str());
        EXPECT_EQ(r, c.want);
        EXPECT_NE(client.LastError().find(c.why), std::string::npos) << client.LastError();
        EXPECT_GT(s, c.minSeconds);
        EXPECT_EQ(ReadFile(local.file("keep.zip")), "previous");
    }
}

// The caller's stop flag, answered through the progress callback, ends a stalled transfer (within
// about a second: printed); the callback is asked while nothing moves, and nothing else ends it.
TEST(FtpClientHostile, TheCallersStopEndsAStalledTransfer) {
    qxtest::TempDir local;
    WriteFile(local.file("big.qxa"), std::string(32u << 20, 'q'));
    for (const char* mode : {"retr", "stor"}) {
        SCOPED_TRACE(mode);
        qxtest::StallingFtpServer server(mode);
        ASSERT_TRUE(server.ok()) << server.error();
        TFtpTransferClient client;
        client.SetStallSeconds(0);  // only the stop can end it
        std::atomic<bool> stop{false};
        std::atomic<int> asked{0};
        TProgressFunc progress = [&](const std::string&, int, int, bool& cancel) {
            ++asked;
            cancel = stop.load();
        };
        std::atomic<bool> done{false};
        int r = -1;
        std::thread worker([&] {
            r = std::string(mode) == "stor"
                    ? client.UploadFile("127.0.0.1", server.port(), local.file("big.qxa"), "S1.qxa", progress,
                                        true, TTransferLimits{})
                    : client.DownloadFile("127.0.0.1", server.port(), "kw.zip", local.file("kw.zip"),
                                          progress, TTransferLimits{});
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_FALSE(done.load());
        EXPECT_GE(asked.load(), 2);  // asked while stalled
        const auto t0 = std::chrono::steady_clock::now();
        stop = true;
        worker.join();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r, CN_Ftp_TransferFailed);
        EXPECT_NE(client.LastError().find("cancelled"), std::string::npos) << client.LastError();
        std::printf("[ figures ] %s stalled: ended %.2f s after the stop\n", mode, s);
        EXPECT_FALSE(std::filesystem::exists(local.file("kw.zip")));
    }
}

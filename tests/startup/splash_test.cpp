// The splash window's e-paper unpacking on its worker, the bounded download and the checks that
// stop a start with no paper to unpack.
#include "startup/splash/splash.h"
#include "common/stepping_clock.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/config_svr_info.h"
#include "model/contracts/file_transfer_intf.h"
#include "model/material/material_compressors.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "startup/splash/splash_pause.h"
#include "startup/steps/default_package.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/screenshot.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class TFailingTransfer : public qx::IFileTransferClient {
public:
    explicit TFailingTransfer(qx::FakeClock& clock) : clock_(clock) {}
    void SetAccount(const std::string&, const std::string&) override {}
    bool UploadFileThread(const std::string&, int, const std::string&, const std::string&,
                          qx::TCallBackFunc) override {
        return false;
    }
    int UploadFile(const std::string&, int, const std::string&, const std::string&, const qx::TProgressFunc&,
                   bool) override {
        return qx::CN_Ftp_TransferFailed;
    }
    int DownloadFile(const std::string&, int, const std::string&, const std::string&,
                     const qx::TProgressFunc&) override {
        ++calls;
        clock_.Advance(advanceMs);
        return calls >= succeedAt ? qx::CN_Ftp_OK : qx::CN_Ftp_ConnectFailed;
    }
    int calls = 0;
    int succeedAt = 1 << 30;
    uint64_t advanceMs = 100000;

private:
    qx::FakeClock& clock_;
};

class Splash : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        qx::QX_EnsureDefaultPackage(session.g_LocalParam, session.Run());
        splash = std::make_unique<qx::TfrmSplash>();
        qx::TSplashEnv& e = splash->Env();
        e.session = &session;
        e.way = session.Run();
        e.fileSystem = &qx::platform::FileSystem();
        e.tempFiles = &qx::platform::TempFiles();
        e.clock = &clock;
        e.tempFiles = &qx::platform::TempFiles();
        e.presenter = &presenter;
        e.encrypt = &encrypt;
        e.compressors = &archivers;
        e.paperKey = [this] { return key; };
        e.paperFile = SamplePaper();
        e.quit = [this] { ++quits; };
        e.restoreDesktop = [this] { ++restores; };
        e.clientDataPath = (dir / "data").string() + "/";
        e.appPath = (dir / "app").string() + "/";
    }
    void TearDown() override {
        splash.reset();
        StartupTest::TearDown();
    }
    qx::TMaterialCompressors archivers;  // the run's
    std::unique_ptr<qx::TfrmSplash> splash;
    qx::TEncryptFactory encrypt;
    std::string key = "Kq7vRt2mZx9";
    int quits = 0, restores = 0;
};

TEST_F(Splash, DownloadAlwaysEnds) {
    TFailingTransfer t(clock);
    splash->Env().transfer = &t;
    // 100 s per failing attempt against 300 s: at least five attempts, then the deadline.
    EXPECT_EQ(splash->Download("/tkdata/p.zip", (dir / "p.zip").string(), 300), qx::CN_Ftp_ConnectFailed);
    EXPECT_EQ(t.calls, 5);
    t.calls = 0;
    t.advanceMs = 1000;  // quick failures: attempts until the deadline has passed
    EXPECT_NE(splash->Download("/tkdata/p.zip", (dir / "p.zip").string(), 300), 0);
    EXPECT_GE(t.calls, 300);
    EXPECT_LE(t.calls, 301);
    t.calls = 0;
    EXPECT_NE(splash->Download("/tkdata/p.zip", (dir / "p.zip").string(), 0), 0);  // no deadline: still ends
    EXPECT_EQ(t.calls, qx::kDownloadMinAttempts);
    t.calls = 0;
    t.succeedAt = 2;
    EXPECT_EQ(splash->Download("/tkdata/p.zip", (dir / "p.zip").string(), 0), 0);
    EXPECT_EQ(t.calls, 2);
}

// A server that refuses at once is not asked in a tight loop: attempts are a second apart, so a
// three-second deadline on the real clock leaves only the minimum number of attempts.
TEST_F(Splash, AServerThatRefusesAtOnceIsAskedAtMostOnceASecond) {
    TFailingTransfer t(clock);
    t.advanceMs = 0;
    qx::SystemClock real;
    splash->Env().clock = &real;
    splash->Env().transfer = &t;
    EXPECT_NE(splash->Download("/tkdata/p.zip", (dir / "p.zip").string(), 3), 0);
    EXPECT_EQ(t.calls, qx::kDownloadMinAttempts);
    EXPECT_EQ(splash->downloadDiskFault, "");
}

// The pause between two attempts reads the cancel only when it starts and when woken: the cancel
// may come before the pause or while it runs (a wake-up may come without it); without one the
// run's clock ends the pause, or the real-time cap where that clock stands still.
TEST_F(Splash, TheCancelWakesThePauseBetweenAttemptsWhichReadsItOnlyThen) {
    enum Step { Wake, CancelAndWake };
    struct Case {
        const char* name;
        bool cancelledBefore;
        std::vector<Step> steps;  // one per turn of the event loop while the pause runs
        bool clockMoves;          // else the run's clock stands still and the cap ends the pause
        bool byCancel;
        int reads;  // times the cancel was read
    } cases[] = {
        {"cancelled before the pause", true, {}, false, true, 1},
        {"cancelled while pausing", false, {CancelAndWake}, false, true, 2},
        {"woken, then cancelled", false, {Wake, CancelAndWake}, false, true, 3},
        {"never cancelled: the run's clock ends it", false, {}, true, false, 1},
        {"never cancelled, the clock stands still: the cap ends it", false, {}, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::SteppingClock moving;
        qx::FakeClock still;
        qx::TWakeup wake;
        bool cancelled = c.cancelledBefore;
        int reads = 0;
        size_t next = 0;
        std::function<void()> turn = [&] {
            if (next >= c.steps.size()) return;
            if (c.steps[next++] == CancelAndWake) cancelled = true;
            wake.Wake();
            if (next < c.steps.size()) QTimer::singleShot(0, turn);
        };
        if (!c.steps.empty()) QTimer::singleShot(0, turn);
        // Only the case without steps and a still clock may reach the cap.
        const int capMs = c.steps.empty() && !c.clockMoves ? 20 : -1;
        const bool byCancel = qx::PauseUnlessCancelled(
            [&] {
                ++reads;
                return cancelled;
            },
            wake, 1000, c.clockMoves ? static_cast<qx::IClock&>(moving) : still, capMs);
        EXPECT_EQ(byCancel, c.byCancel);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(next, c.steps.size());
    }
}

TEST_F(Splash, EpaperTagsWithoutWork) {
    EXPECT_TRUE(splash->startDownData(1));
    key.clear();
    EXPECT_FALSE(splash->startDownData(2));  // no paper key: nothing copied
    EXPECT_FALSE(fs::exists(fs::path(session.G_TkTmpDir) / "tk"));
}

TEST_F(Splash, MissingPackageEntryOrPaperStopsTheStart) {
    session.g_LocalParam.SetSvrKsInfo("", "", 2, 0, 0, 0);  // a package number the configuration lacks
    EXPECT_FALSE(splash->startDownData(2));
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text, "题库编号不存在，题库编号：2");

    session.g_LocalParam.SetSvrKsInfo("", "", 1, 0, 0, 0);
    presenter.calls.clear();
    splash->Env().paperFile = (dir / "gone.zip").string();
    EXPECT_FALSE(splash->startDownData(2));
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text, "拷贝电子试卷到临时目录失败。");
    EXPECT_EQ(quits, 1);
}

TEST_F(Splash, UnpacksTheSamplePaperOnItsWorker) {
    ASSERT_TRUE(fs::exists(SamplePaper())) << "the build makes " << SamplePaper();
    std::atomic<bool> onWorker{false};
    std::vector<int> progress;
    const auto gui = std::this_thread::get_id();
    auto real = splash->Env().unpack;
    splash->Env().unpack = [&](int n, const std::string& k, const qx::TProgressFunc& p) {
        onWorker = std::this_thread::get_id() != gui;
        return real(n, k, p);
    };
    EXPECT_TRUE(splash->startDownData(2));
    for (const auto& c : presenter.calls) ADD_FAILURE() << c.text;
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(archivers.Tk()) << "the archiver the chain chose reaches the run's record";
    EXPECT_EQ(session.strLocalTKFileName, session.G_TkTmpDir + "/tk/" + qx::CN_TkDataDefaultName);
    EXPECT_TRUE(fs::exists(session.G_TkTmpDir + "/tk/TkData01/tkdata/TKData.db"));
    EXPECT_EQ(quits, 0);
}

TEST_F(Splash, UnpackProgressReachesTheWindowInOrderAndItsCancelReachesTheWork) {
    std::atomic<int> lastSeenByWork{0};
    splash->Env().unpack = [&](int, const std::string&, const qx::TProgressFunc& p) {
        for (int i = 1; i <= 40; ++i) {
            bool stop = false;
            p("unpacking", i, 40, stop);
            lastSeenByWork = i;
            if (stop) return false;
        }
        return true;
    };
    EXPECT_TRUE(splash->DoRunUnRarTkdataPro(1, "k"));
    // Every report reached the window before the wait ended, the last one last.
    EXPECT_EQ(splash->Gauge->maximum(), 40);
    EXPECT_EQ(splash->Gauge->value(), 40);

    // The window's cancel reaches a job that runs until told to stop.
    splash->Env().unpack = [&](int, const std::string&, const qx::TProgressFunc& p) {
        for (int i = 1;; ++i) {
            bool stop = false;
            p("unpacking", i, 0, stop);
            if (stop) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    QTimer::singleShot(50, [&] { splash->CancelUnpack(); });
    EXPECT_FALSE(splash->DoRunUnRarTkdataPro(1, "k"));
}

TEST_F(Splash, WorkerErrorEndsTheWaitWithAFailure) {
    splash->Env().unpack = [](int, const std::string&, const qx::TProgressFunc&) -> bool {
        throw std::runtime_error("broken archive");
    };
    EXPECT_FALSE(splash->DoRunUnRarTkdataPro(1, "k"));
    // A broken package whose descriptor names no compression ends the run's lock-down.
    EXPECT_FALSE(splash->startDownData(2));
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(presenter.calls.back().text, "解压电子试卷失败, 系统将退出！");
}

TEST_F(Splash, EmptyTempFileRemovesThePackageFolders) {
    const fs::path data = dir / "data";
    fs::create_directories(data / "tk" / "tkdata01" / "x");
    fs::create_directories(data / "kw" / "kwdata");
    std::ofstream(data / "tk" / "tkdata01" / "x" / "f") << "1";
    EXPECT_TRUE(splash->EmptyTempFile());
    EXPECT_FALSE(fs::exists(data / "tk" / "tkdata01"));
    EXPECT_FALSE(fs::exists(data / "kw" / "kwdata"));
}

}  // namespace

namespace {

TEST_F(Splash, Screenshots) {
    splash->lblIPMsg->setText(" 当前服务器IP:127.0.0.1 ");
    splash->ShowCurrInfo("正在解压考务包...");
    splash->OnProgress("", 40, 100);
    splash->show();
    const QStringList saved =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "startup_splash", [&](QSize s) {
            splash->move(qx::QX_CentreOn(s, splash->size()));
            return QList<QWidget*>{splash.get()};
        });
    EXPECT_EQ(saved.size(), 2);
}

}  // namespace

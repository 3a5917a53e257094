// The splash window on the exam-room path: the server configuration, the exam-affairs package
// fetched and checked against the configuration's check value (in every kind of run) and
// unpacked, the question-bank download with its retries, the multi-subject names, and the same
// fetch from a real FTP server on 127.0.0.1.
#include "base/codepage.h"
#include "base/strings.h"
#include "files/archive/archive_util.h"
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "files/support/crafted_qxzip.h"
#include "files/support/crafted_zip.h"
#include "link/core/ftp_transfer_client.h"
#include "link/support/link_test_support.h"
#include "model/config/config_svr_info.h"
#include "model/contracts/file_transfer_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/support/recording_log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "startup/splash/splash.h"
#include "startup/support/kw_package.h"
#include "startup/support/startup_fixture.h"

#include <gmock/gmock.h>

#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A file server in memory: server paths mapped to local files; a path may fail a number of times.
class TServingTransfer : public qx::IFileTransferClient {
public:
    void SetAccount(const std::string& u, const std::string& p) override { account = u + "/" + p; }
    bool UploadFileThread(const std::string&, int, const std::string&, const std::string&,
                          qx::TCallBackFunc) override {
        return false;
    }
    int UploadFile(const std::string&, int, const std::string&, const std::string&, const qx::TProgressFunc&,
                   bool) override {
        return qx::CN_Ftp_TransferFailed;
    }
    int DownloadFile(const std::string& host, int port, const std::string& server, const std::string& local,
                     const qx::TProgressFunc&) override {
        asked.push_back(server);
        this->host = host + ":" + std::to_string(port);
        auto f = failures.find(server);
        if (f != failures.end() && f->second > 0) {
            --f->second;
            lost();
            return qx::CN_Ftp_ConnectFailed;
        }
        auto it = files.find(server);
        if (it == files.end()) {
            lost();
            return qx::CN_Ftp_NothingToTransfer;
        }
        std::error_code ec;
        fs::copy_file(it->second, local, fs::copy_options::overwrite_existing, ec);
        return ec ? qx::CN_Ftp_LocalFileError : qx::CN_Ftp_OK;
    }
    std::map<std::string, std::string> files;
    std::map<std::string, int> failures;
    std::vector<std::string> asked;
    std::string account, host;
    qx::FakeClock* clock = nullptr;  // a failed fetch takes its time-out (100 s)

private:
    void lost() {
        if (clock) clock->Advance(100000);
    }
};

class SplashRoom : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        ResettleSession(qx::TRunWay::ExamRoom, false);
        session.G_TkTmpDir = (dir / "tmp").string() + "/";
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        session.g_LocalParam.SetSvrKsInfo("P1", "R1", 1, 0, 2, 3);
        session.g_LocalParam.SetServerAddr("127.0.0.1");
        fs::create_directories(dir / "work");
        kw = qxtest::MakeKwPackage((dir / "work").string(), qx::EncodeDateTime(2026, 12, 14, 9, 30, 0));
        writeServerConfig(kw.md5);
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
        e.compress = &zips;
        e.transfer = &transfer;
        transfer.clock = &clock;
        e.host = "10.20.30.40";  // data for the fake: nothing is contacted
        e.port = 2121;
        e.ftpUser = "exam";
        e.ftpPassword = "s3cret";
        e.appPath = appPath();
        e.clientDataPath = (dir / "data").string() + "/";
        e.retryPauseMs = 0;
        e.quit = [this] { ++quits; };
        e.isAutoTesting = [this] { return autoTesting; };
        e.applyServerConfig = [this](const std::string& name) {
            applied.push_back(name);
            auto info = std::make_shared<qx::TConfigSvrInfo>(appPath(), &encrypt, false);
            info->load(appPath() + "config/" + name, "");
            session.g_LocalParam.SetConfigSvrInfo(info);
        };
        e.setExamProject = [this](const std::string& p) { project = p; };
        e.sessionCode = [] { return std::string("ABC"); };
        e.ePaperList = [] { return std::vector<std::string>{"EP01", "EP02", "EP03"}; };
        transfer.files["ksd/config/ConfigSrv.ini"] = serverConfig;
        transfer.files["/Kwdata/P1R1/KwData.qx"] = kw.file;
    }
    void TearDown() override {
        splash.reset();
        StartupTest::TearDown();
    }
    void writeServerConfig(const std::string& kwMd5) {
        serverConfig = (dir / "work" / "ConfigSrv.ini").string();
        // Written in the system code page, as the invigilator's tools write it.
        std::ofstream(serverConfig) << qx::toAnsi(
            "[sys]\r\nServerIP=127.0.0.1\r\nkdid=P1\r\nkchid=R1\r\n[KWDB]\r\n"
            "ExamProject=专业资格考试\r\nVerifyClassify=2\r\nVerifyValue=" +
            kwMd5 +
            "\r\n[TKDB]\r\nTKCount=1\r\nCurrSelect=1\r\n[TkData01]\r\n"
            "TKName=tk01.qx\r\n");
    }
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (const auto& c : presenter.calls) t.push_back(c.text);
        return t;
    }
    std::string data() { return (dir / "data").string() + "/"; }

    std::unique_ptr<qx::TfrmSplash> splash;
    qx::TEncryptFactory encrypt;
    qx::TFileCompressFactory zips;
    TServingTransfer transfer;
    qxtest::TKwPackage kw;
    std::string serverConfig, project;
    std::vector<std::string> applied;
    bool autoTesting = false;
    int quits = 0;
};

TEST_F(SplashRoom, TheExamAffairsPackageIsFetchedCheckedAndUnpacked) {
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "ConfigSrv.ini") << "[sys]\r\nServerIP=old\r\n";
    ASSERT_TRUE(splash->startDownData(0)) << ::testing::PrintToString(texts());
    EXPECT_THAT(transfer.asked, ElementsAre("ksd/config/ConfigSrv.ini", "/Kwdata/P1R1/KwData.qx"));
    EXPECT_EQ(transfer.account, "exam/s3cret");
    EXPECT_EQ(transfer.host, "10.20.30.40:2121");
    // The old configuration is kept beside the new one, which is applied.
    EXPECT_THAT(qxtest::ReadFile((dir / "config" / "ConfigSrv.ini.bk").string()), HasSubstr("ServerIP=old"));
    EXPECT_EQ(qxtest::ReadFile((dir / "config" / "ConfigSrv.ini").string()), qxtest::ReadFile(serverConfig));
    EXPECT_THAT(applied, ElementsAre("ConfigSrv.ini"));
    EXPECT_EQ(project, "专业资格考试");
    EXPECT_TRUE(fs::exists(data() + "KW/KWData/kwdata/kw.db"));
    EXPECT_TRUE(fs::exists(data() + "KW/KWData/kwdata/rules1.htm"));
    // The exam-affairs data is this user's alone.
    const auto mode = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(data() + "KW/KWData/kwdata/kw.db"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode(data() + "KW/KWData/kwdata"), fs::perms::owner_all);
    EXPECT_EQ(mode(data() + "KW"), fs::perms::owner_all);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(presenter.calls.empty());
    EXPECT_TRUE(splash->isHidden());

    // A second start with the package in place and unchanged fetches only the configuration.
    transfer.asked.clear();
    ASSERT_TRUE(splash->startDownData(0));
    EXPECT_THAT(transfer.asked, ElementsAre("ksd/config/ConfigSrv.ini"));
}

TEST_F(SplashRoom, APackageThatFailsItsCheckIsRefusedInEveryKindOfRun) {
    struct Case {
        std::string name;
        bool testRun;
        std::string served;  // "kw": the package, "other": a different file, "": nothing
        int failFirst;
        bool result;
        std::string message;
        int kwFetches;
    } cases[] = {
        {"a good package after two broken connections", false, "kw", 2, true, "", 3},
        {"a package with another check value", false, "other", 0, false,
         "下载考务数据CRC值校验失败！请与监考老师及时联系！", 3},
        {"an automatic test run is checked too", true, "other", 0, false,
         "下载考务数据CRC值校验失败！请与监考老师及时联系！", 3},
        {"an automatic test run with the right package", true, "kw", 0, true, "", 1},
        {"a server without the package", false, "", 0, false, "下载失败：/Kwdata/P1R1/KwData.qx", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        autoTesting = c.testRun;
        presenter.calls.clear();
        transfer.asked.clear();
        transfer.files.clear();
        transfer.failures.clear();
        fs::remove_all(data());
        const std::string server = c.testRun ? "/TEST/KwData-TEST.qx" : "/Kwdata/P1R1/KwData.qx";
        const std::string configPath = c.testRun ? "Test/ConfigSrv-test.ini" : "ksd/config/ConfigSrv.ini";
        transfer.files[configPath] = serverConfig;
        if (c.served == "kw") transfer.files[server] = kw.file;
        if (c.served == "other") transfer.files[server] = serverConfig;
        // Every fetch inside one attempt fails first (Download makes at least five).
        transfer.failures[server] = c.failFirst * qx::kDownloadMinAttempts;
        EXPECT_EQ(splash->startDownData(0), c.result);
        if (c.message.empty()) {
            EXPECT_TRUE(presenter.calls.empty()) << ::testing::PrintToString(texts());
        } else {
            EXPECT_THAT(texts(), Contains(c.message));
        }
        int fetches = 0;
        for (const auto& a : transfer.asked) fetches += a == server;
        // Each attempt that fails keeps trying inside Download; a finished fetch counts once.
        if (c.failFirst == 0 && c.served != "") {
            EXPECT_EQ(fetches, c.kwFetches);
        }
        EXPECT_EQ(fs::exists(data() + "KW/KWData/kwdata/kw.db"), c.result);
        if (c.testRun) {
            EXPECT_EQ(applied.back(), "ConfigSrv-test.ini");
        }
    }
}

// An exam-affairs package whose zip directory is crafted (its end record understates a directory
// of a million names; or its entries carry thousands of empty extra-field records) passes its
// check value, as the server published it, and is refused unread: the unpacking fails with its
// message, in little memory, and nothing is unpacked.
TEST_F(SplashRoom, ACraftedPackageDirectoryIsRefusedBeforeItIsRead) {
    const struct {
        const char* name;
        qxtest::CraftedZip shape;
    } cases[] = {
        {"understated", {1000000, 9000}},
        {"extra fields", {1000, 1000, false, 16383}},
        {"local extra fields", {1000, 1000, false, 0, 16383}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.calls.clear();
        fs::remove_all(data());
        const std::string crafted = (dir / "work" / "crafted.qx").string();
        qxtest::writeCraftedZip(crafted, c.shape);
        int32_t err = 0;
        writeServerConfig(encrypt.GetFileValidateCode(2, crafted, err));
        transfer.files["ksd/config/ConfigSrv.ini"] = serverConfig;
        transfer.files["/Kwdata/P1R1/KwData.qx"] = crafted;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_FALSE(splash->startDownData(0));
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf("[ figures ] exam-affairs package, %s: peak grew %ld MB\n", c.name,
                    (after.ru_maxrss - before.ru_maxrss) / 1024);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 96 * 1024);
        EXPECT_THAT(texts(), Contains(HasSubstr("考务包解压失败"))) << ::testing::PrintToString(texts());
        EXPECT_FALSE(fs::exists(data() + "KW/KWData/kwdata/kw.db"));
    }
}

// The run's archivers, counting the unpacks of each kind.
class TCountingArchivers : public qx::IFileCompressFactory {
public:
    std::shared_ptr<qx::IFileCompress> CreateIFileCompress(const std::string& type) override {
        auto inner = m_zips.CreateIFileCompress(type);
        return inner ? std::make_shared<TCounting>(inner, unpacks[qx::UpperCase(type)]) : nullptr;
    }
    std::map<std::string, int> unpacks;

private:
    class TCounting : public qx::IFileCompress {
    public:
        TCounting(std::shared_ptr<qx::IFileCompress> inner, int& count)
            : m_inner(std::move(inner)), m_count(count) {}
        bool qx_compress_directory(const std::string& d, const std::string& f, const std::string& p,
                                   const qx::TProgressFunc& c) override {
            return m_inner->qx_compress_directory(d, f, p, c);
        }
        bool qx_compress_one_file(const std::string& s, const std::string& f, const std::string& p,
                                  const qx::TProgressFunc& c) override {
            return m_inner->qx_compress_one_file(s, f, p, c);
        }
        int32_t qx_decompress_all(const std::string& f, const std::string& p, const std::string& o,
                                  const qx::TProgressFunc& c) override {
            ++m_count;
            return m_inner->qx_decompress_all(f, p, o, c);
        }
        int32_t qx_decompress_file(const std::string& f, const std::string& p, const std::string& o,
                                   const std::string& n, const qx::TProgressFunc& c) override {
            return m_inner->qx_decompress_file(f, p, o, n, c);
        }
        int32_t qx_decompress_directory(const std::string& f, const std::string& p, const std::string& o,
                                        const std::string& d, const qx::TProgressFunc& c) override {
            return m_inner->qx_decompress_directory(f, p, o, d, c);
        }

    private:
        std::shared_ptr<qx::IFileCompress> m_inner;
        int& m_count;
    };
    qx::TFileCompressFactory m_zips;
};

// A package refused for what it holds is tried once, outer or inner, and the log names the
// archive and the bound; a target that cannot be written may clear, and is tried five times.
TEST_F(SplashRoom, APackageRefusedForWhatItHoldsIsTriedOnce) {
    TCountingArchivers counting;
    splash->Env().compress = &counting;
    auto log = std::make_shared<qx::test::RecordingLog>();
    splash->Env().log = log;
    const std::string work = (dir / "work").string();
    const std::string inner = work + "/inner.qx", good = work + "/good.qx", ends = work + "/ends.zip";
    qxtest::writeQxListOfBlankLines(inner, qx::kArchiveMaxEntries + 1, "pw");
    qxtest::writeQxListOfBlankLines(good, 1, "pw");
    qxtest::writeZipOfEndRecords(ends, 50, 1 << 20);
    const struct {
        const char* name;
        std::function<std::pair<std::string, std::string>()> make;  // the package and its check value
        int zipUnpacks, qxUnpacks;
        const char* message;
        const char* logged;
    } cases[] = {
        {"outer archive with fifty end records",
         [&] {
             int32_t err = 0;
             return std::make_pair(ends, encrypt.GetFileValidateCode(2, ends, err));
         },
         1, 0, "考务包解压失败,请与监考老师联系！", "its last 64 KB holds 50 end records, more than 4"},
        {"inner list past its bound",
         [&] {
             auto p = qxtest::MakeKwPackageAround(work, inner, 4, "pw");
             return std::make_pair(p.file, p.md5);
         },
         1, 1, "考务数据解压失败,请与监考老师联系！", "its file list has more than 10000 entries"},
        {"inner target that is a file",
         [&] {
             auto p = qxtest::MakeKwPackageAround(work, good, 4, "pw", {{"kwdata", "in the way"}});
             return std::make_pair(p.file, p.md5);
         },
         1, 5, "考务数据解压失败,请与监考老师联系！", "target folder or file cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.calls.clear();
        log->lines.clear();
        counting.unpacks.clear();
        fs::remove_all(data());
        const auto [package, md5] = c.make();
        writeServerConfig(md5);
        transfer.files["ksd/config/ConfigSrv.ini"] = serverConfig;
        transfer.files["/Kwdata/P1R1/KwData.qx"] = package;
        EXPECT_FALSE(splash->startDownData(0));
        EXPECT_EQ(counting.unpacks["ZIP"], c.zipUnpacks);
        EXPECT_EQ(counting.unpacks["QXZIP"], c.qxUnpacks);
        EXPECT_THAT(texts(), ElementsAre(c.message));
        std::string errors;
        for (const auto& l : log->lines) errors += l.type == "Error" ? l.text + "\n" : "";
        EXPECT_THAT(errors, HasSubstr(c.logged));
        EXPECT_THAT(errors, HasSubstr(c.zipUnpacks && !c.qxUnpacks ? "KwData.qx" : "KW/KWData/kwdata.qx"));
    }
}

TEST_F(SplashRoom, AFailedConfigurationFetchStopsAndKeepsTheOldFile) {
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "ConfigSrv.ini") << "[sys]\r\nServerIP=old\r\n";
    transfer.files.erase("ksd/config/ConfigSrv.ini");
    EXPECT_FALSE(splash->startDownData(0));
    EXPECT_THAT(texts(), ElementsAre("更新服务配置文件失败！"));
    EXPECT_THAT(qxtest::ReadFile((dir / "config" / "ConfigSrv.ini").string()), HasSubstr("ServerIP=old"));
    EXPECT_TRUE(applied.empty());
    // Bounded: at least five tries, then the deadline.
    EXPECT_GE(transfer.asked.size(), static_cast<size_t>(qx::kDownloadMinAttempts));
}

// A server configuration too large to read is told on screen, and the previous one is kept.
TEST_F(SplashRoom, AnOversizedConfigurationIsToldAndTheOldOneKept) {
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "ConfigSrv.ini") << "[sys]\r\nServerIP=old\r\n";
    const std::string big = (dir / "work" / "big.ini").string();
    {
        std::ofstream out(big);
        out << "[sys]\r\nServerIP=10.0.0.9\r\n[x]\r\n";
        const std::string line = "k=" + std::string(1000, 'v') + "\r\n";
        for (int i = 0; i < 9 * 1024; ++i) out << line;  // 9 MiB: over the cap
    }
    transfer.files["ksd/config/ConfigSrv.ini"] = big;
    EXPECT_FALSE(splash->startDownData(0));
    EXPECT_THAT(texts(), ElementsAre("更新服务配置文件失败！"));
    EXPECT_THAT(qxtest::ReadFile((dir / "config" / "ConfigSrv.ini").string()), HasSubstr("ServerIP=old"));
    EXPECT_TRUE(applied.empty());
}

// A file server that goes silent mid-transfer: the download gives up within its limits while the
// window goes on serving its events (the transfer runs on a worker).
TEST_F(SplashRoom, AStalledDownloadEndsAndTheWindowStaysResponsive) {
    qxtest::StallingFtpServer server("retr");
    ASSERT_TRUE(server.ok()) << server.error();
    qx::TFtpTransferClient ftp;
    ftp.SetStallSeconds(1);
    splash->Env().transfer = &ftp;
    splash->Env().host = "127.0.0.1";
    splash->Env().port = server.port();
    fs::create_directories(data());
    qx::SystemClock real;  // the deadline of the attempts runs on real time
    splash->Env().clock = &real;
    int ticks = 0, shown = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        shown = std::max(shown, splash->Gauge->value());
    });
    ticker.start(50);
    const auto t0 = std::chrono::steady_clock::now();
    const int r = splash->Download("Kwdata/P1R1/KwData.qx", data() + "KwData.qx", 1);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "[ figures ] splash download from a stalling server (%d, %s): %d attempts, ended after %.1f s, %d "
        "timer ticks "
        "served meanwhile\n",
        r, ftp.LastError().c_str(), splash->downloadAttempts, s, ticks);
    // On a loaded machine an attempt's log-in may outlast its one-second limit: a connection
    // failure that names the limit (as the FTP client's own tests allow).
    if (r != qx::CN_Ftp_ConnectFailed || ftp.LastError().find("time limit") == std::string::npos) {
        EXPECT_EQ(r, qx::CN_Ftp_TransferFailed) << ftp.LastError();
    }
    EXPECT_EQ(splash->downloadAttempts, qx::kDownloadMinAttempts);
    EXPECT_LT(s, 10.0);
    // Each attempt stalls for a second of real time. A window held by the transfer would see at
    // most one (late) tick in all; one that goes on serving its events sees the timer during every
    // attempt, however slowly a loaded machine serves it.
    EXPECT_GE(ticks, qx::kDownloadMinAttempts);
    EXPECT_EQ(shown, 10);                        // the 10 bytes that came were shown
}

TEST_F(SplashRoom, TheQuestionBankIsDownloadedWithThreeRetriesAndMultiSubjectNames) {
    ASSERT_TRUE(splash->DownLoadAndUpdateConfigSrv());
    session.g_StuExamInfo->EPaperID = "EP01";
    const std::string tk = session.G_TkTmpDir + "tk/";
    {
        SCOPED_TRACE("single subject");
        session.bMultiModuleExamMode = false;
        transfer.files["/tkdata/P1R13/EP01"] = kw.file;
        ASSERT_TRUE(splash->startDownData(1));
        EXPECT_THAT(transfer.asked, Contains("/tkdata/P1R13/EP01"));
        EXPECT_TRUE(fs::exists(tk + "tk01.qx"));
    }
    {
        SCOPED_TRACE("single subject, the server never answers");
        transfer.files.erase("/tkdata/P1R13/EP01");
        transfer.failures["/tkdata/P1R13/EP01"] = 1 << 20;
        EXPECT_FALSE(splash->startDownData(1));
        EXPECT_THAT(texts(), Contains("下载数据失败，可能是网络连接问题，请与监考老师联系！"));
        EXPECT_EQ(splash->m_lastInfo, "下载题库数据失败，正在重试... 3");
        transfer.failures.clear();
    }
    {
        SCOPED_TRACE("multi-subject: from the examinee's subject on, the present ones skipped");
        session.bMultiModuleExamMode = true;
        session.g_StuExamInfo->OrderID = 2;
        std::ofstream(tk + "tk01.qx.ABC02") << "already here";
        transfer.files["/tkdata/P1R13/EP03"] = kw.file;
        transfer.asked.clear();
        ASSERT_TRUE(splash->startDownData(1));
        EXPECT_THAT(transfer.asked, ElementsAre("/tkdata/P1R13/EP03"));
        EXPECT_TRUE(fs::exists(tk + "tk01.qx.ABC03"));
    }
}

// The log line the question-bank download writes before its retry pause; the hook runs then.
class TRetryLog : public qx::TLogServiceBase {
public:
    void Debug(const std::string&, const std::string&) override {}
    void Error(const std::string&, const std::string& text) override {
        if (text.find("正在重试") != std::string::npos && onRetry) onRetry();
    }
    std::function<void()> onRetry;
};

// Closing the window while it pauses before the next try ends the pause, and the retries stop;
// the download fails as one the server never answered. The run's clock stands still meanwhile, so
// only the cancel can end the pause (a guard moves the clock on after a while, where it did not).
TEST_F(SplashRoom, ACancelWhilePausingBeforeTheNextTryStopsTheRetries) {
    ASSERT_TRUE(splash->DownLoadAndUpdateConfigSrv());
    session.g_StuExamInfo->EPaperID = "EP01";
    session.bMultiModuleExamMode = false;
    transfer.failures["/tkdata/P1R13/EP01"] = 1 << 20;
    auto log = std::make_shared<TRetryLog>();
    int retries = 0;
    log->onRetry = [&] {
        ++retries;
        QTimer::singleShot(0, [&] { splash->CancelUnpack(); });
    };
    splash->Env().log = log;
    splash->Env().retryPauseMs = 60000;
    int guarded = 0;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ++guarded;
        clock.Advance(60000);
    });
    guard.start(5000);
    transfer.asked.clear();
    EXPECT_FALSE(splash->startDownData(1));
    EXPECT_EQ(guarded, 0) << "the pause outlasted the cancel";
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(std::count(transfer.asked.begin(), transfer.asked.end(), "/tkdata/P1R13/EP01"),
              qx::kDownloadMinAttempts);
    EXPECT_THAT(texts(), Contains("下载数据失败，可能是网络连接问题，请与监考老师联系！"));
}

TEST_F(SplashRoom, UnpackingNeedsTheKeyAndTheSubjectsPackage) {
    ASSERT_TRUE(splash->DownLoadAndUpdateConfigSrv());
    splash->Env().paperKey = [] { return std::string(); };
    EXPECT_FALSE(splash->startDownData(2));
    splash->Env().paperKey = [] { return std::string("K"); };
    session.bMultiModuleExamMode = true;
    session.g_StuExamInfo->OrderID = 1;
    presenter.calls.clear();
    EXPECT_FALSE(splash->startDownData(2));
    EXPECT_THAT(texts(), ElementsAre("本地题库文件不存：tk01.qx"));
    EXPECT_EQ(session.strLocalTKFileName, session.G_TkTmpDir + "tk/tk01.qx.ABC01");
}

TEST_F(SplashRoom, TheSameFetchFromARealFtpServer) {
    qxtest::TestFtpServer server;
    if (!server.ok()) GTEST_SKIP() << "pyftpdlib did not start: " << server.error();
    const std::string files = server.root() + "/";
    fs::create_directories(files + "ksd/config");
    fs::create_directories(files + "Kwdata/P1R1");
    fs::copy_file(serverConfig, files + "ksd/config/ConfigSrv.ini");
    fs::copy_file(kw.file, files + "Kwdata/P1R1/KwData.qx");
    qx::TFtpTransferClient ftp;
    splash->Env().transfer = &ftp;
    splash->Env().host = "127.0.0.1";
    splash->Env().port = server.port();
    qx::SystemClock real;  // real transfers: the deadline runs on the real clock
    splash->Env().clock = &real;
    ASSERT_TRUE(splash->startDownData(0)) << ::testing::PrintToString(texts()) << ftp.LastError();
    EXPECT_TRUE(fs::exists(data() + "KW/KWData/kwdata/kw.db"));
    EXPECT_EQ(project, "专业资格考试");
}

}  // namespace

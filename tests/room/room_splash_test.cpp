// The client's own splash window fetches the sample room's packages from qx_room_server's file
// server over FTP on 127.0.0.1 and unpacks them as on the exam-room path: the server
// configuration, the exam-affairs package checked against it, the question-bank package of the
// examinee's subject, unpacked with the paper key that reply 101 hands out.
#include <gmock/gmock.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "files/packages/unpack_tkdata.h"
#include "files/support/crafted_qxzip.h"
#include "files/support/crafted_zip.h"
#include "link/core/ftp_transfer_client.h"
#include "model/config/config_svr_info.h"
#include "model/config/tk_config_info.h"
#include "model/exam/stu_exam_info.h"
#include "model/support/recording_log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "room/support/room_process.h"
#include "startup/splash/splash.h"
#include "startup/support/kw_package.h"
#include "startup/support/startup_fixture.h"

namespace {

namespace fs = std::filesystem;

// Fixture that starts a real room server process for each test and wires a splash window to it.
// Transfers, decryption and unpacking are done by the real classes, while the presenter and the
// unpack host record what they are asked, so a test can check both the files on disk and what the
// examinee would have been told.
class RoomSplash : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        qxroom::TRoomServerProcess::Options o;
        o.clientDir = dir.string();
        // A failed assertion here ends SetUp early and the test body is skipped, but TearDown
        // still runs, then with splash still null.
        ASSERT_TRUE(server.Start(o)) << server.Error();
        ResettleSession(qx::TRunWay::ExamRoom, false);
        session.G_TkTmpDir = (dir / "tmp").string() + "/";
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        // Paper, room and account values are taken from the running server's own description, so
        // client and server agree without constants repeated here.
        session.g_StuExamInfo->EPaperID = server.room.ePaperId;
        session.g_StuExamInfo->OrderID = 1;
        session.bMultiModuleExamMode = true;
        // What reply 101 told the client.
        session.g_LocalParam.SetSvrKsInfo(server.room.kdid, server.room.kchid, server.room.tkNum, 0, 2,
                                          server.room.chcid);
        session.g_LocalParam.SetServerAddr("127.0.0.1");

        splash = std::make_unique<qx::TfrmSplash>();
        qx::TSplashEnv& e = splash->Env();
        // The environment holds plain pointers into this fixture, so the fixture's members must
        // stay alive as long as the splash does.
        e.session = &session;
        e.way = session.Run();
        e.fileSystem = &qx::platform::FileSystem();
        e.tempFiles = &qx::platform::TempFiles();
        e.clock = &realClock;  // real transfers: deadlines on the real clock
        e.presenter = &presenter;
        e.encrypt = &encrypt;
        e.compress = &zips;
        e.transfer = &ftp;
        e.host = "127.0.0.1";
        e.port = server.ftpPort;
        e.ftpUser = server.room.ftpUser;
        e.ftpPassword = server.room.ftpPassword;
        e.appPath = appPath();
        e.clientDataPath = (dir / "data").string() + "/";
        e.kwArchivePassword = qx::kDefaultKwArchivePassword;
        // No pause between attempts, so the tests that expect a refusal are not slowed by waiting.
        e.retryPauseMs = 0;
        // Counts the requests to end the program instead of ending it; the tests compare the count
        // with what each failure should cause.
        e.quit = [this] { ++quits; };
        // Loads the named file from the client's config folder and puts the result in the session.
        // Later steps and the tests read the package list and check values from there, so step 0
        // has to succeed before steps 1 and 2 make sense.
        e.applyServerConfig = [this](const std::string& name) {
            auto info = std::make_shared<qx::TConfigSvrInfo>(appPath(), &encrypt, false);
            info->load(appPath() + "config/" + name, "");
            session.g_LocalParam.SetConfigSvrInfo(info);
        };
        e.sessionCode = [] { return std::string("S01"); };
        e.ePaperList = [this] { return std::vector<std::string>{server.room.ePaperId}; };
        // Looked up when the splash calls it, not when SetUp runs, so a test can put another
        // function here before step 2.
        e.paperKey = [this] { return server.room.paperKey; };
        // Builds a fresh unpacking environment for each call from the fixture's shared parts. The
        // local package name is read from the session at the moment of the call, so it is the one
        // in force after the download.
        e.unpack = [this](int n, const std::string& key, const qx::TProgressFunc& progress) {
            qx::TUnpackEnv ue;
            ue.session = &session;
            ue.presenter = &presenter;
            ue.encrypt = &encrypt;
            ue.compress = &zips;
            ue.host = &host;
            ue.compressors = &archivers;
            ue.tempFiles = &qx::platform::TempFiles();
            // The unpacker gets the fixture's clock, unlike the transfers above, which run on the
            // real one.
            ue.clock = &clock;
            ue.appPath = appPath();
            return qx::TPackUnCompress(ue).UnRarTkdata(n, progress, key, session.strLocalTKFileName);
        };
    }
    // The splash goes first, because the base class may take down things its environment still
    // points to.
    void TearDown() override {
        splash.reset();
        StartupTest::TearDown();
    }
    // Message texts in the order they were shown, used both for matching and to explain a failed
    // assertion.
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (const auto& c : presenter.calls) t.push_back(c.text);
        return t;
    }

    qxroom::TRoomServerProcess server;
    qx::TEncryptFactory encrypt;
    qx::TFileCompressFactory zips;
    qx::TFtpTransferClient ftp;
    qx::TRecordingUnpackHost host;
    qx::TMaterialCompressors archivers;  // the run's
    qx::SystemClock realClock;
    // Declared after the objects it points to, so it is also destroyed before them.
    std::unique_ptr<qx::TfrmSplash> splash;
    int quits = 0;
};

// Runs the three steps in order on one session: 0 brings the configuration and the exam-affairs
// package, 1 the question-bank package, 2 unpacks it. Each step builds on what the one before left
// in the session and on disk.
TEST_F(RoomSplash, FetchesChecksAndUnpacksTheRoomsPackages) {
    const std::string data = (dir / "data").string() + "/";
    ASSERT_TRUE(splash->startDownData(0)) << ::testing::PrintToString(texts()) << ftp.LastError();
    EXPECT_TRUE(fs::exists(data + "KW/KWData/kwdata/kw.db"));
    EXPECT_TRUE(fs::exists(data + "KW/KWData/kwdata/rules2.htm"));
    auto svr = session.g_LocalParam.ConfigSvrInfo();
    ASSERT_NE(svr, nullptr);
    EXPECT_EQ(svr->KdId, server.room.kdid);

    ASSERT_TRUE(splash->startDownData(1)) << ::testing::PrintToString(texts());
    // The package name comes from the configuration fetched in step 0; the ending starts with the
    // session code S01 that the environment supplies.
    const std::string local = session.G_TkTmpDir + "tk/" + svr->m_TkList.at(1).TKName + ".S0101";
    EXPECT_TRUE(fs::exists(local));

    ASSERT_TRUE(splash->startDownData(2)) << ::testing::PrintToString(texts());
    auto tk = session.g_LocalParam.TkConfigInfo();
    ASSERT_NE(tk, nullptr);
    // Nothing clears the recorded calls during this test, so this covers all three steps: no
    // message, no quit and no question to the unpack host.
    EXPECT_TRUE(presenter.calls.empty()) << ::testing::PrintToString(texts());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(host.Calls().empty());
    // The question-bank database is in place for the paper builder.
    EXPECT_TRUE(fs::exists(session.G_TkTmpDir + "tk/TkData01/tkdata/" + tk->strDBFileName))
        << tk->strDBFileName;
}

// Steps 0 and 1 must still pass, which shows that the paper key matters only when the question
// bank is unpacked in step 2.
TEST_F(RoomSplash, AnotherPaperKeyDoesNotOpenTheRoomsPaper) {
    splash->Env().paperKey = [] { return std::string("not-the-room-key"); };
    ASSERT_TRUE(splash->startDownData(0));
    ASSERT_TRUE(splash->startDownData(1));
    EXPECT_FALSE(splash->startDownData(2));
}

// What the room publishes from outside: a server configuration that declares two thousand million
// question-bank packages, an exam-affairs package whose inner package's file list inflates to
// forty million blank lines, and one whose last 64 KB holds thousands of end records, each naming
// a 16 MB directory. The client's splash, with the real readers over real FTP, refuses each with
// its message, a log line naming the file and the count, in little memory (the time: bench_tool_bench refuse).
TEST_F(RoomSplash, HostileFilesFromTheRoomAreRefusedInLittleMemory) {
    auto log = std::make_shared<qx::test::RecordingLog>();
    splash->Env().log = log;
    const std::string ftp = server.root + "/ftp/";
    const std::string configFile = ftp + "ksd/config/ConfigSrv.ini";
    // Read once before anything is published, so each case edits the original configuration and
    // not the one the previous case left.
    const std::string served = [&] {
        std::ostringstream text;
        text << std::ifstream(configFile, std::ios::binary).rdbuf();
        return text.str();
    }();
    const std::string work = (dir / "work").string();
    std::filesystem::create_directories(work);
    // Replaces the configuration, and the package only when one is given. The temporary stream
    // closes at the end of its statement, so the whole file is on disk before the client asks for
    // it.
    auto publish = [&](const std::string& config, const std::string& kw) {
        std::ofstream(configFile, std::ios::binary | std::ios::trunc) << config;
        if (!kw.empty())
            fs::copy_file(kw, ftp + "Kwdata/P1R1/KwData.qx", fs::copy_options::overwrite_existing);
    };
    // The served configuration with the exam-affairs package's check value set to md5.
    auto withKwCheck = [&](const std::string& md5) {
        // The search starts at [KWDB] so that a VerifyValue of an earlier section is left alone.
        // Only the text up to the line end is replaced. With the right check value the crafted
        // package passes the comparison and reaches the reader under test.
        std::string c = served;
        const size_t at = c.find("VerifyValue=", c.find("[KWDB]"));
        c.replace(at, c.find("\r\n", at) - at, "VerifyValue=" + md5);
        return c;
    };
    const struct {
        const char* name;
        std::function<void()> publish;
        // The one message shown must start with this; the texts in logged must each appear among
        // the error lines.
        const char* message;
        std::vector<std::string> logged;
    } cases[] = {
        {"TKCount of 2147483647",
         [&] {
             std::string c = served;
             const size_t at = c.find("TKCount=");
             c.replace(at, c.find("\r\n", at) - at, "TKCount=2147483647");
             publish(c, "");
         },
         "更新服务配置文件失败：",
         {"config/ConfigSrv.ini [TKDB] TKCount 2147483647 超出范围（0～1000）"}},
        {"inflated file list of the inner package",
         [&] {
             qxtest::writeQxListOfBlankLines(work + "/inner.qx", qxtest::kInflatedQxListLines, "inner");
             // The outer package is made with the usual password, so it opens normally and the
             // refusal comes from the inner file list.
             const auto kw = qxtest::MakeKwPackageAround(work, work + "/inner.qx", 4, "inner", {},
                                                         qx::kDefaultKwArchivePassword);
             publish(withKwCheck(kw.md5), kw.file);
         },
         "考务数据解压失败,请与监考老师联系！",
         {"KW/KWData/kwdata.qx", "its file list has more than 10000 entries"}},
        {"thousands of end records",
         [&] {
             qxtest::writeZipOfEndRecords(work + "/ends.zip", qxtest::kEndRecordsInTail, 16u << 20);
             int32_t err = 0;
             // The check value is computed from the crafted file itself, so the refusal comes from
             // its end records and not from a mismatch.
             publish(withKwCheck(encrypt.GetFileValidateCode(2, work + "/ends.zip", err)),
                     work + "/ends.zip");
         },
         "考务包解压失败,请与监考老师联系！",
         {"KW/KwData.qx", "its last 64 KB holds 2979 end records, more than 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.calls.clear();
        log->lines.clear();
        c.publish();
        // Resident memory now, taken from the second field of statm, which counts pages: with
        // 4096-byte pages, 25600 pages become 102400 KB.
        long rssBeforeKb = 0;
        {
            std::ifstream statm("/proc/self/statm");
            long pages = 0;
            statm >> pages >> rssBeforeKb;
            rssBeforeKb *= sysconf(_SC_PAGESIZE) / 1024;
        }
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_FALSE(splash->startDownData(0));
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // User plus system time, with seconds and microseconds subtracted apart. From 1.9 s to 3.1
        // s gives 2 from the seconds and -0.8 from the microseconds, together 1.2.
        const double cpu = static_cast<double>(after.ru_utime.tv_sec - before.ru_utime.tv_sec +
                                               after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                           static_cast<double>(after.ru_utime.tv_usec - before.ru_utime.tv_usec +
                                               after.ru_stime.tv_usec - before.ru_stime.tv_usec) /
                               1e6;
        // ru_maxrss is the highest use since the process began, in KB on Linux, so an earlier,
        // higher peak counts against this case too.
        const long grewMb = (after.ru_maxrss - rssBeforeKb) / 1024;
        std::printf("[ figures ] client, %s: %.2f s of processor time, peak %ld MB above the start\n", c.name,
                    cpu, grewMb);
        // Reading every directory named by 2979 end records of 16 MB each would take about 46 GB,
        // so the limit holds only if the file is refused before that.
        EXPECT_LT(grewMb, 100);
        // A count out of range is named in the message too.
        EXPECT_THAT(texts(), ::testing::ElementsAre(::testing::StartsWith(c.message)));
        // Compared as std::string, since comparing two char pointers would compare addresses.
        if (c.message == std::string("更新服务配置文件失败：")) {
            EXPECT_THAT(texts(), ::testing::ElementsAre(::testing::EndsWith(c.logged.front())));
        }
        std::string errors;
        // Only lines of type Error are collected; the wanted text at another level would not
        // count.
        for (const auto& l : log->lines) errors += l.type == "Error" ? l.text + "\n" : "";
        for (const std::string& want : c.logged) EXPECT_THAT(errors, ::testing::HasSubstr(want));
        // A refused configuration leaves the program running, while a package that cannot be
        // unpacked asks it to quit once. The counter is then reset for the next case.
        EXPECT_EQ(quits, c.message == std::string("更新服务配置文件失败：") ? 0 : 1);
        quits = 0;
    }
}

}  // namespace

// The client's own splash window fetches the sample room's packages from qx_room_server's file
// server over FTP on 127.0.0.1 and unpacks them as on the exam-room path: the server
// configuration, the exam-affairs package checked against it, the question-bank package of the
// examinee's subject, unpacked with the paper key that reply 101 hands out.
#include <gmock/gmock.h>

#include <filesystem>

#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "files/packages/unpack_tkdata.h"
#include "link/core/ftp_transfer_client.h"
#include "model/config/config_svr_info.h"
#include "model/config/tk_config_info.h"
#include "model/exam/stu_exam_info.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "room/support/room_process.h"
#include "startup/splash/splash.h"
#include "startup/support/startup_fixture.h"

namespace {

namespace fs = std::filesystem;

class RoomSplash : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        qxroom::TRoomServerProcess::Options o;
        o.clientDir = dir.string();
        ASSERT_TRUE(server.Start(o)) << server.Error();
        ResettleSession(qx::TRunWay::ExamRoom, false);
        session.G_TkTmpDir = (dir / "tmp").string() + "/";
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        session.g_StuExamInfo->EPaperID = server.room.ePaperId;
        session.g_StuExamInfo->OrderID = 1;
        session.bMultiModuleExamMode = true;
        // What reply 101 told the client.
        session.g_LocalParam.SetSvrKsInfo(server.room.kdid, server.room.kchid, server.room.tkNum, 0, 2,
                                          server.room.chcid);
        session.g_LocalParam.SetServerAddr("127.0.0.1");

        splash = std::make_unique<qx::TfrmSplash>();
        qx::TSplashEnv& e = splash->Env();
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
        e.retryPauseMs = 0;
        e.quit = [this] { ++quits; };
        e.applyServerConfig = [this](const std::string& name) {
            auto info = std::make_shared<qx::TConfigSvrInfo>(appPath(), &encrypt, false);
            info->load(appPath() + "config/" + name, "");
            session.g_LocalParam.SetConfigSvrInfo(info);
        };
        e.sessionCode = [] { return std::string("S01"); };
        e.ePaperList = [this] { return std::vector<std::string>{server.room.ePaperId}; };
        e.paperKey = [this] { return server.room.paperKey; };
        e.unpack = [this](int n, const std::string& key, const qx::TProgressFunc& progress) {
            qx::TUnpackEnv ue;
            ue.session = &session;
            ue.presenter = &presenter;
            ue.encrypt = &encrypt;
            ue.compress = &zips;
            ue.host = &host;
            ue.compressors = &archivers;
            ue.tempFiles = &qx::platform::TempFiles();
            ue.clock = &clock;
            ue.appPath = appPath();
            return qx::TPackUnCompress(ue).UnRarTkdata(n, progress, key, session.strLocalTKFileName);
        };
    }
    void TearDown() override {
        splash.reset();
        StartupTest::TearDown();
    }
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
    std::unique_ptr<qx::TfrmSplash> splash;
    int quits = 0;
};

TEST_F(RoomSplash, FetchesChecksAndUnpacksTheRoomsPackages) {
    const std::string data = (dir / "data").string() + "/";
    ASSERT_TRUE(splash->startDownData(0)) << ::testing::PrintToString(texts()) << ftp.LastError();
    EXPECT_TRUE(fs::exists(data + "KW/KWData/kwdata/kw.db"));
    EXPECT_TRUE(fs::exists(data + "KW/KWData/kwdata/rules2.htm"));
    auto svr = session.g_LocalParam.ConfigSvrInfo();
    ASSERT_NE(svr, nullptr);
    EXPECT_EQ(svr->KdId, server.room.kdid);

    ASSERT_TRUE(splash->startDownData(1)) << ::testing::PrintToString(texts());
    const std::string local = session.G_TkTmpDir + "tk/" + svr->m_TkList.at(1).TKName + ".S0101";
    EXPECT_TRUE(fs::exists(local));

    ASSERT_TRUE(splash->startDownData(2)) << ::testing::PrintToString(texts());
    auto tk = session.g_LocalParam.TkConfigInfo();
    ASSERT_NE(tk, nullptr);
    EXPECT_TRUE(presenter.calls.empty()) << ::testing::PrintToString(texts());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(host.Calls().empty());
    // The question-bank database is in place for the paper builder.
    EXPECT_TRUE(fs::exists(session.G_TkTmpDir + "tk/TkData01/tkdata/" + tk->strDBFileName))
        << tk->strDBFileName;
}

TEST_F(RoomSplash, AnotherPaperKeyDoesNotOpenTheRoomsPaper) {
    splash->Env().paperKey = [] { return std::string("not-the-room-key"); };
    ASSERT_TRUE(splash->startDownData(0));
    ASSERT_TRUE(splash->startDownData(1));
    EXPECT_FALSE(splash->startDownData(2));
}

}  // namespace

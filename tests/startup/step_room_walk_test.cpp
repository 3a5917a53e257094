// The exam-room start-up end to end against our invigilator side over UDP on 127.0.0.1: the data
// module connects (501), the exam-affairs database arrives through the file transfer, the seat
// screen is reported (816), the real login window checks the examinee with the server (503) and
// the downloaded database, the real confirmation window logs in (502, 504), and the waiting
// window is asked for.
#include "appcore/wait_until.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/kw_sample.h"
#include "link/core/protocol_client.h"
#include "link/core/protocol_server.h"
#include "link/datamodule/dm_databases.h"
#include "link/datamodule/dm_exam_room_link.h"
#include "link/datamodule/dm_main.h"
#include "link/datamodule/support/dm_required_parts.h"
#include "link/support/link_test_support.h"
#include "link/support/scripted_invigilator.h"
#include "link/transport/udp_transport.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/file_transfer_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/material/material_compressors.h"
#include "paperbank/bal.h"
#include "paperbank/db_access.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "startup/confirm/login_confirm.h"
#include "startup/epaper.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/splash/splash.h"
#include "startup/steps/step_ctrl.h"
#include "startup/support/login_link_stub.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/window_factory.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace qx;

// Stands in the database row as both PermitCardID and StudentNo, is typed into the login window
// and is expected in the examinee record, so one constant keeps the three in step.
constexpr const char* kStuNo = "K2026001";
constexpr const char* kCertNo = "110101199001011234";

// Serves files of a folder as the exam-room file server would.
class TFolderTransfer : public IFileTransferClient {
public:
    void SetAccount(const std::string&, const std::string&) override {}
    bool UploadFileThread(const std::string&, int, const std::string&, const std::string&,
                          TCallBackFunc) override {
        return false;
    }
    int UploadFile(const std::string&, int, const std::string&, const std::string&, const TProgressFunc&,
                   bool) override {
        return CN_Ftp_TransferFailed;
    }
    // Maps the server path onto root and copies: with root at dir/server, "KW/kw.db" is read from
    // dir/server/KW/kw.db. A missing source gives CN_Ftp_NothingToTransfer.
    int DownloadFile(const std::string& host, int, const std::string& serverFile,
                     const std::string& localFile, const TProgressFunc&) override {
        // Recorded before the copy is tried, so failed requests are listed too.
        fetched.push_back(host + ":" + serverFile);
        std::error_code ec;
        fs::create_directories(fs::path(localFile).parent_path(), ec);
        // The copy sets ec afresh, so a folder that could not be made shows up here as a failed
        // copy.
        fs::copy_file(root / serverFile, localFile, fs::copy_options::overwrite_existing, ec);
        return ec ? CN_Ftp_NothingToTransfer : CN_Ftp_OK;
    }
    std::vector<std::string> fetched;
    fs::path root;
};

class TNoGuard : public IDmGuard {
public:
    bool CheckAndEmptyUpPath() override { return true; }
    bool QX_InitFirewall() override { return true; }
};

// Runs the event loop until done holds (at most 30 s of real time).
bool roomWalkPump(const std::function<bool()>& done) {
    // The limit runs on a real clock because the answers travel over a real UDP socket.
    SystemClock real;
    return waitUntil(done, 30000, real, 5);
}

// The real login and confirmation windows, run without being shown; the rest answer 1.
class TWalkWindows : public IWindowFactory {
public:
    TEPAPER walkSettings;  // the run's command-line settings: none on the exam-room path
    // Plays the user's part for each window the step controller asks for. The kind is noted first,
    // so the order can be checked even for windows that are not built. Login and confirmation are
    // built on the stack, clicked, pumped until their button is enabled, and their result() goes
    // back to the controller.
    int Exec(const QString& kind, QWidget*, const TSetup&, const TReadBack&) override {
        calls << kind;
        if (kind == kKindLogin) {
            TLoginWindowEnv env;
            env.session = session;
            // Run() is asked at the moment the window opens, so the session must already be
            // settled by SetUp.
            env.way = session->Run();
            env.settings = &walkSettings;
            env.presenter = presenter;
            env.processes = &platform::Processes();
            // Passed on as a callable, not a pointer, because the data module does not exist until
            // the controller has called createDataModule.
            env.dataModule = dataModule;
            TfrmLogin w(nullptr, login, std::move(env));
            w.edtStudentNo->setText(kStuNo);
            w.edtCertNo->setText(kCertNo);
            // The click starts the server check, whose answer needs the event loop. Reading
            // result() straight afterwards would miss it, hence the pump below.
            w.btnLoginImg->click();
            // The window's own loop, as its modal showing runs it: the server's answer comes.
            buttonsBack = roomWalkPump([&w] { return w.btnLogin->isEnabled(); });
            // Decides whether the walk goes on: after a refusal this is 0 and DoWork ends with
            // false.
            return w.result();
        }
        if (kind == kKindLoginConfirm) {
            TConfirmEnv env;
            env.session = session;
            env.clock = clock;
            env.way = session->Run();
            env.presenter = presenter;
            env.ime = &ime;
            env.login = login;
            env.dataModule = dataModule;
            env.sendState = [](int) { return 0; };
            // Runs the continuation at once instead of checking the time, and counts the call.
            // Without then() the confirmation would stop here.
            env.verifyTime = [this](std::function<void()> then) {
                ++timeChecks;
                then();
            };
            env.quit = [] {};
            TfrmLoginConfirm w(nullptr, env);
            w.ShowInfo();
            // Sets off the 502 and 504 exchange. The window is a local, so the pump must finish
            // before the branch returns and destroys it.
            w.btnConfirmImg->click();
            roomWalkPump([&w] { return w.btnOK->isEnabled(); });
            return w.result();
        }
        return 1;
    }
    // These pointers are borrowed from the fixture, which fills them in SetUp before the
    // controller can call Exec.
    TLoginCtrl* login = nullptr;
    TSessionState* session = nullptr;
    IClock* clock = nullptr;
    IMessagePresenter* presenter = nullptr;
    // Must be declared before ime, which is constructed from it.
    platform::FakeInputMethods inputMethods;
    TQXIme ime{inputMethods};
    TDataModuleRef dataModule;  // the walk's data module once made
    QStringList calls;
    bool buttonsBack = false;
    int timeChecks = 0;
};

// Holds both ends of the conversation in one process: the scripted server and the client parts
// with their step controller. Many parts keep raw pointers to other members, so the fixture owns
// them for the whole test.
class RoomWalk : public test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // Comes before the environments below, since each of them copies session.Run() when it is
        // filled.
        ResettleSession(qx::TRunWay::ExamRoom, false);
        login.Results() = {};
        fs::create_directories(dir / "config");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";

        // The exam-affairs database on the file server, with our examinee in it.
        fs::create_directories(dir / "server/KW");
        transfer.root = dir / "server";
        // The same table description serves the sample database here and the client's kw object
        // further down, so both sides agree on the tables.
        map = std::make_unique<TDB_TableInfo>(dir.string() + "/");
        const std::string db = (dir / "server/KW/kw.db").string();
        MakeKwSampleDatabase(db, *map);
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        // Plain joining is enough, as both constants hold only letters and digits. Seat 12 matches
        // the seat in the 503 and 504 replies and the machine number the first test expects.
        const std::string sql = std::string(
                                    "INSERT INTO tStuInfo (PermitCardID, StudentNo, StuName, Sex, Seat, "
                                    "CertificateNo, ModuleID, ModuleName, NewKcID, KcID) VALUES ('") +
                                kStuNo + "','" + kStuNo + "','张三','男','12','" + kCertNo +
                                "','P01','实务',1,1);";
        char* err = nullptr;
        const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
        // The text is copied before sqlite3_free releases it; err stays null when the insert
        // succeeds.
        const std::string msg = err ? err : "";
        sqlite3_free(err);
        // Closed before the assertion, because a failing ASSERT leaves SetUp at once and would
        // keep the database open.
        sqlite3_close(h);
        ASSERT_EQ(rc, SQLITE_OK) << msg;

        // Our invigilator side on 127.0.0.1.
        serverPort = qxtest::FreePort(true);
        serverTransport->init_data();
        server->SetInstance(serverTransport);
        // The observer is attached before the server starts, so the first request already finds
        // it.
        server->AddObserver(invigilator);
        ASSERT_TRUE(server->StartServer("127.0.0.1", serverPort));
        int32_t e = 0;
        // Kept enciphered, as the 504 reply carries it in this form. The first test expects the
        // plain "jk-731" in the examinee record, which shows that the client deciphered it.
        invigilator->jkypwd = cipher.Encrypt(CN_Encrypt_AES, "jk-731", kDefaultInvigilatorPasswordKey, e);
        invigilator->serverTime = realClock.Now();
        // An empty handler: the seat report is recorded among the requests but gets no reply.
        invigilator->on[816] = [](const ICommFrame&) {};
        // Replies repeat the request's sequence number and go to its source address and port,
        // which lets the client match them to what it asked.
        invigilator->on[502] = [this](const ICommFrame& f) {
            server->Reply_CMD_102(f.Get_SEQ(), f.Get_SourceAddress(), f.Get_SourcePort(), 1, "KC01", 1,
                                  realClock.Now(), "", "");
        };
        // The 1 after the port accepts the examinee; the refusal test replaces this handler with
        // one that sends 0.
        invigilator->on[503] = [this](const ICommFrame& f) {
            server->Reply_CMD_103(f.Get_SEQ(), f.Get_SourceAddress(), f.Get_SourcePort(), 1, "张三", "男",
                                  "实务", "12", 3, "1", "");
        };
        // "DEV12", "E2026" and the enciphered password come back in the examinee record, so the
        // first test can tell that this reply was taken over.
        invigilator->on[504] = [this](const ICommFrame& f) {
            server->Reply_CMD_104(f.Get_SEQ(), f.Get_SourceAddress(), f.Get_SourcePort(), 1, 0, "DEV12", 1,
                                  "P01", "实务", "", "", "E2026", 150, 0, invigilator->jkypwd,
                                  realClock.Now(), "12", "127.0.0.1", 0);
        };

        // The client: data module on its own UDP link, with its databases in the data folder.
        TDmLinkDeps ld;
        ld.session = &session;
        ld.clock = &realClock;
        ld.makeTransport = [] { return std::make_shared<TCommunicateClient>(qx::Clock()); };
        // Hands out the fixture's one protocol object, which the login environment and the step
        // environment use as well. A new one here would leave them talking through an unconnected
        // protocol.
        ld.makeProtocol = [this] { return protocol; };
        // Copied by value, so the port must have been chosen by now.
        ld.serverPort = serverPort;
        ld.clientPort = 0;
        ld.encrypt = &cipher;
        ld.quit = [this] { ++quits; };
        ld.showInfo = [](const std::string&, const std::string&) {};
        ld.answerLogFileName = [] { return std::string("-1"); };
        link = std::make_unique<TDmExamRoomLink>(std::move(ld));
        kw->SetDB_TableInfo(map.get());
        TDmDatabasesDeps dd;
        dd.session = &session;
        dd.way = session.Run();
        dd.dataPath = (dir / "data").string() + "/";
        dd.kwBal = [this] { return kw; };
        // No photo or paper database takes part in this walk, so both getters give null.
        dd.kwPhotoBal = dd.tkBal = [] { return nullptr; };
        dd.createDBAccess = [](int type) {
            return TDBAccessFactory().CreateDBAccess(static_cast<uint8_t>(type));
        };
        dd.kwConnectFormat = [] { return std::string(); };
        databases = std::make_unique<TDmDatabases>(std::move(dd));

        TLoginEnv le;
        le.session = &session;
        le.way = session.Run();
        le.protocol = protocol.get();
        le.clock = &realClock;
        le.presenter = &presenter;
        le.encrypt = &cipher;
        le.link = &loginLink;
        // A first environment without a data module; createDataModule sets it again once there is
        // one.
        login.SetEnv(le);
        windows.login = &login;
        windows.session = &session;
        windows.clock = &realClock;
        windows.presenter = &presenter;
        windows.dataModule = [this] { return dataModule.get(); };

        splash = std::make_unique<TfrmSplash>([this] {
            TSplashEnv se;
            se.dataModule = [this] { return dataModule.get(); };
            se.session = &session;
            se.way = session.Run();
            se.clock = &realClock;
            se.fileSystem = &platform::FileSystem();
            se.tempFiles = &platform::TempFiles();
            se.compressors = &archivers;
            se.transfer = &transfer;
            se.host = "127.0.0.1";
            se.clientDataPath = (dir / "data").string() + "/";
            return se;
        }());

        TStepEnv env;
        env.session = &session;
        env.way = session.Run();
        env.windows = &windows;
        env.appPath = appPath();
        env.clock = &realClock;
        env.encrypt = &cipher;
        env.config = &config;
        env.presenter = &presenter;
        env.login = &login;
        env.processes = &processes;
        env.sessionCode = &sessionCode;
        env.protocol = [this]() -> IProtocolResolveClient* { return protocol.get(); };
        // Runs later, inside DoWork. That is why le is captured by copy: SetUp's local is gone by
        // then.
        env.createDataModule = [this, le] {
            TdmMainDeps d = qxtest::RequiredDmDeps({appPath(), session, realClock, hotKeys, lockDown,
                                                    processes, answerLog, presenter, config, cipher});
            d.sleep = [](int) {};
            d.quit = [this] { ++quits; };
            d.showBox = [](const TMsgBoxRequest&) { return 1; };
            d.listenForCommands = false;
            // Link, guard and databases are lent as raw pointers, so they must outlive the data
            // module.
            d.link = link.get();
            d.guard = &guard;
            d.databases = databases.get();
            dataModule = std::make_unique<TdmMain>(std::move(d));
            // Adds the new module and its globals to a copy of the first environment, then
            // installs it before the login window opens.
            TLoginEnv le2 = le;
            le2.dm = dataModule.get();
            le2.dmGlobals = &dataModule->g;
            loginLink.kwBal = [this] { return dataModule->GetKwBal(); };
            login.SetEnv(le2);
            // The controller gets a bare pointer; the fixture stays the owner.
            return dataModule.get();
        };
        env.forceClientPath = [] { return true; };
        // Each tag is recorded, but only tag 0 fetches anything; others succeed at once. A failed
        // download returns false before Config.ini is written.
        env.startDownData = [this](int tag) {
            downloads.push_back(tag);
            if (tag != 0) return true;
            // The exam-affairs data through the file transfer into the data folder.
            const std::string folder = (dir / "data/kw/kwdata/kwdata").string();
            if (splash->Download("KW/kw.db", folder + "/kw.db", 0) != 0) return false;
            // Needs the folder to exist, which DownloadFile has seen to. DBFileName is relative:
            // it names the kw.db just placed beside it.
            std::ofstream(folder + "/Config.ini") << "[KWData]\nDBFileName=kw.db\nDBType=0\n";
            return true;
        };
        env.downLoadAndUpdateConfigSrv = [] { return true; };
        env.pause = [](int) {};
        env.quit = [this] { ++quits; };
        env.runMessageLoop = [] { return 0; };
        ctrl.SetEnv(env);
    }
    void TearDown() override {
        // The module goes first because it holds a raw pointer to the link.
        dataModule.reset();
        link.reset();
        StartupTest::TearDown();
    }

    SystemClock realClock;
    TEncryptFactory cipher;
    std::unique_ptr<TDB_TableInfo> map;
    int serverPort = 0;
    std::shared_ptr<TCommunicateServer> serverTransport = std::make_shared<TCommunicateServer>(qx::Clock());
    // Declared after realClock and before invigilator, since members are built in this order and
    // each takes a reference to an earlier one.
    std::shared_ptr<TProtocolResolveServer> server = std::make_shared<TProtocolResolveServer>(realClock);
    std::shared_ptr<qxtest::ScriptedInvigilator> invigilator =
        std::make_shared<qxtest::ScriptedInvigilator>(*server);
    std::shared_ptr<TProtocolResolveClient> protocol = std::make_shared<TProtocolResolveClient>(realClock);
    std::shared_ptr<TBAL> kw = std::make_shared<TBAL>(qx::Clock());
    std::unique_ptr<TDmExamRoomLink> link;
    std::unique_ptr<TDmDatabases> databases;
    std::unique_ptr<TdmMain> dataModule;
    TNoGuard guard;
    TFolderTransfer transfer;
    TMaterialCompressors archivers;  // the run's
    std::unique_ptr<TfrmSplash> splash;
    qx::test::TLoginLinkStub loginLink;
    TLoginCtrl login;
    TWalkWindows windows;
    std::string sessionCode;  // the run's, made by the step controller
    TGStepCtrl ctrl;
    std::vector<int> downloads;
    // Shared by the quit callbacks of the link, the data module and the controller, so 0 means
    // that none of them asked to end the run.
    int quits = 0;
};

TEST_F(RoomWalk, ConnectsDownloadsLogsInAndReachesTheWaitingWindow) {
    TEPAPER epaper;
    // On failure the last message the presenter was given is printed, which usually tells where
    // the walk stopped.
    ASSERT_TRUE(ctrl.DoWork(epaper)) << (presenter.calls.empty() ? "" : presenter.calls.back().text);
    EXPECT_EQ(windows.calls, (QStringList{"stunocollect", "login", "loginconfirm", "waitexam"}));
    EXPECT_EQ(quits, 0);
    EXPECT_THAT(downloads, ::testing::ElementsAre(0, 1));
    EXPECT_THAT(transfer.fetched, ::testing::ElementsAre("127.0.0.1:KW/kw.db"));
    EXPECT_EQ(windows.timeChecks, 1);

    // What the invigilator side was asked, in order.
    std::vector<int> asked;
    // 510 and 511 are skipped, so however many of them arrive, the order of the remaining commands
    // can be compared exactly.
    for (const auto& r : invigilator->requests)
        if (r.cmd != 510 && r.cmd != 511) asked.push_back(r.cmd);
    EXPECT_THAT(asked, ::testing::ElementsAre(501, 816, 503, 502, 504));
    const auto seat = std::find_if(invigilator->requests.begin(), invigilator->requests.end(),
                                   [](const qxtest::FrameCopy& f) { return f.cmd == 816; });
    // Stops the test before an end iterator would be dereferenced below.
    ASSERT_NE(seat, invigilator->requests.end());
    EXPECT_EQ(seat->data.Value("Param"), "TfrmStuNoCollect");
    EXPECT_EQ(seat->data.Value("Ip"), "127.0.0.1");

    // The examinee from the server check, the database and the login reply.
    const TStuExamInfo& stu = *session.g_StuExamInfo;
    EXPECT_EQ(stu.PermitCardID, kStuNo);
    EXPECT_EQ(stu.StuName, "张三");
    EXPECT_EQ(stu.CertificateNo, kCertNo);
    EXPECT_EQ(stu.DeviceID, "DEV12");
    EXPECT_EQ(stu.EPaperID, "E2026");
    EXPECT_EQ(stu.jkypwd, "jk-731");
    EXPECT_EQ(dataModule->sPubMachineNo, "12");
    // Login (20) and confirmation (30) are among the data module's events.
    const std::string events = dataModule->QX_GetCurrentLogList();
    EXPECT_NE(events.find("20,"), std::string::npos) << events;
    EXPECT_NE(events.find("30,"), std::string::npos) << events;
}

TEST_F(RoomWalk, AnUnknownExamineeIsRefusedAndTheLoginWindowStaysUsable) {
    // Replaces the accepting handler from SetUp; this has to happen before DoWork sends the
    // request.
    invigilator->on[503] = [this](const ICommFrame& f) {
        server->Reply_CMD_103(f.Get_SEQ(), f.Get_SourceAddress(), f.Get_SourcePort(), 0, "", "", "", "", 0,
                              "", "");
    };
    TEPAPER epaper;
    // The scripted windows give up after the refusal (result 0 ends the start).
    EXPECT_FALSE(ctrl.DoWork(epaper));
    // No "loginconfirm" here: the refusal ended the walk at the login window.
    EXPECT_EQ(windows.calls, (QStringList{"stunocollect", "login"}));
    EXPECT_TRUE(windows.buttonsBack) << "the buttons come back after a failed server check";
    ASSERT_FALSE(presenter.calls.empty());
    EXPECT_EQ(presenter.calls.back().text, std::string("当前场次没有准考证号为") + kStuNo + "的考生");
    EXPECT_EQ(presenter.calls.back().delay, 30);
}

}  // namespace

// qx_room_server as a process on 127.0.0.1, asked by our protocol client and our FTP client as an
// examinee client asks it: connection, login checks, login, start, state reports, a "crashed"
// client that logs in again and is told to resume, a server restarted on the same root that
// carries on, the hand-in with its confirmation; the file server's downloads and uploads; and
// both stopped together.
#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/convert.h"
#include "base/strings.h"
#include "common/child_sanitizer.h"
#include "files/crypto/encrypt_factory.h"
#include "link/core/ftp_transfer_client.h"
#include "link/core/protocol_client.h"
#include "link/support/link_test_support.h"
#include "link/transport/udp_transport.h"
#include "model/config/config_svr_info.h"
#include "model/config/qx_config.h"
#include "platform/storage/file_system.h"
#include "room/support/room_process.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace qx;
using qxroom::TRoomServerProcess;
using ::testing::HasSubstr;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "room_server_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

bool pump(const std::function<bool()>& done, int ms = 10000) {
    app();
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool tcpAccepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool alive(pid_t p) { return p > 0 && ::kill(p, 0) == 0; }

// One examinee client's link: its own UDP socket, so a second one stands for a client started
// again after a crash.
class TClientLink {
public:
    explicit TClientLink(int serverPort) {
        app();
        transport->init_data();
        protocol->Init();
        protocol->AddObserver(frames);
        protocol->SetInstance(transport);
        ok = protocol->ConnectServer("127.0.0.1", serverPort, 0, "", "");
    }
    // Sends through send() and waits for the reply number; its data (empty when none came).
    TFrameDictionary ask(int reply, const std::function<void(IProtocolResolveClient&)>& send) {
        frames->frames.clear();
        send(*protocol);
        const qxtest::FrameCopy* got = nullptr;
        pump([&] {
            for (const auto& f : frames->frames)
                if (f.cmd == reply) got = &f;
            return got != nullptr;
        });
        return got ? got->data : TFrameDictionary();
    }
    bool ok = false;
    std::shared_ptr<TCommunicateClient> transport = std::make_shared<TCommunicateClient>(qx::Clock());
    SystemClock frameClock;
    std::shared_ptr<TProtocolResolveClient> protocol = std::make_shared<TProtocolResolveClient>(frameClock);
    std::shared_ptr<qxtest::FrameRecorder> frames = std::make_shared<qxtest::FrameRecorder>();
};

class RoomServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(TRoomServerProcess::BuiltSample() + "/room.json"))
            << "build the room_sample target";
        ASSERT_TRUE(server.Start()) << server.Error();
    }
    std::string decipherPassword(const std::string& cipher) {
        int32_t err = 0;
        return enc.Decrypt(CN_Encrypt_AES, cipher, server.room.invigilatorPasswordKey, err);
    }
    TRoomServerProcess server;
    TEncryptFactory enc;
};

TEST_F(RoomServer, AnswersAnExamineeFromConnectionToHandInAndAResumeAfterACrash) {
    const auto& room = server.room;
    const std::string stu = room.examinees.at(0).studentNo;
    const std::string cert = room.examinees.at(0).certificateNo;
    auto client = std::make_unique<TClientLink>(server.udpPort);
    ASSERT_TRUE(client->ok);

    // Connection: the session, the machine and the paper key.
    auto r = client->ask(101, [](IProtocolResolveClient& p) { p.Send_CMD_501(); });
    EXPECT_EQ(r.Value("kdid"), "P1");
    EXPECT_EQ(r.Value("kchid"), "R1");
    EXPECT_EQ(r.Value("chcid"), "12");
    EXPECT_EQ(r.Value("MachineSeatNo"), room.machineNo);
    EXPECT_EQ(r.Value("EPaperKey"), room.paperKey);
    EXPECT_EQ(r.Value("tknum"), "1");
    EXPECT_EQ(r.Value("chctype"), "0") << "a formal exam";
    EXPECT_EQ(decipherPassword(r.Value("jkypwd")), room.invigilatorPassword);

    // Logging in is open; the login window's mock-exam poll hears "formal exam".
    EXPECT_EQ(client->ask(102, [](IProtocolResolveClient& p) { p.Send_CMD_502(0); }).Value("state"), "1");
    EXPECT_EQ(client->ask(102, [](IProtocolResolveClient& p) { p.Send_CMD_502(1); }).Value("state"), "2");

    // The server check of the numbers.
    struct Check {
        const char* what;
        std::string no, pwd, version, mark;
    } checks[] = {
        {"unknown number", "X999", cert, "2.2", "0"},
        {"wrong certificate number", stu, "123", "2.2", "2"},
        {"wrong client version", stu, cert, "1.0", "4"},
        {"certificate number with a lower-case check letter", room.examinees.at(2).studentNo,
         LowerCase(room.examinees.at(2).certificateNo), "2.2", "1"},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.what);
        auto m = client->ask(103, [&](IProtocolResolveClient& p) { p.Send_CMD_503(c.no, c.pwd, c.version); });
        EXPECT_EQ(m.Value("mark"), c.mark);
        if (c.mark == "1") {
            EXPECT_EQ(m.Value("stuname"), room.examinees.at(2).name);
        }
    }

    // A first login: a new paper, fixed by its paper id (tactic 1).
    r = client->ask(104, [&](IProtocolResolveClient& p) { p.Send_CMD_504(stu, 1234, 0); });
    EXPECT_EQ(r.Value("login"), "1");
    EXPECT_EQ(r.Value("ksmode"), "0");
    EXPECT_EQ(r.Value("tactic"), "1");
    EXPECT_EQ(r.Value("moduleid"), room.paperId);
    EXPECT_EQ(r.Value("EPaperID"), room.ePaperId);
    EXPECT_EQ(r.Value("ExamLength"), std::to_string(room.examLength));
    EXPECT_EQ(r.Value("ExamFlag"), "0");
    EXPECT_EQ(r.Value("ExamIP"), "127.0.0.1");
    EXPECT_EQ(decipherPassword(r.Value("jkypwd")), room.invigilatorPassword);
    EXPECT_EQ(
        client->ask(104, [](IProtocolResolveClient& p) { p.Send_CMD_504("NOBODY", 1, 0); }).Value("login"),
        "0");

    // Start, then answering reports its left time.
    r = client->ask(107, [&](IProtocolResolveClient& p) {
        p.Send_CMD_507(stu, "D01", "pc", "127.0.0.1", 1, "101", "01", "0", "2.2", 1234, 1);
    });
    EXPECT_EQ(r.Value("startmark"), "1");
    EXPECT_GT(StrToFloatDef(r.Value("serverstarttime"), 0), 40000.0);
    EXPECT_EQ(
        client->ask(111, [&](IProtocolResolveClient& p) { p.Send_CMD_511(stu, "D01", 3, 3000, 40, 1, ""); })
            .Value("state"),
        "1");
    EXPECT_EQ(client->ask(110, [&](IProtocolResolveClient& p) { p.Send_CMD_510(stu, "D01", 2); }).empty(),
              false);

    // The client crashes and starts again: a new socket, the same examinee, told to resume
    // from its local files with the left time it last reported.
    client = std::make_unique<TClientLink>(server.udpPort);
    r = client->ask(104, [&](IProtocolResolveClient& p) { p.Send_CMD_504(stu, 99, 0); });
    EXPECT_EQ(r.Value("login"), "12");
    EXPECT_EQ(r.Value("ksmode"), "1");
    EXPECT_EQ(r.Value("ExamFlag"), "3000");

    // The server is restarted on the same root and carries on.
    ASSERT_EQ(server.Stop(), 0);
    const std::string root = server.root;
    TRoomServerProcess::Options again;
    again.root = root;
    ASSERT_TRUE(server.Start(again)) << server.Error();
    client = std::make_unique<TClientLink>(server.udpPort);
    EXPECT_EQ(client->ask(104, [&](IProtocolResolveClient& p) { p.Send_CMD_504(stu, 99, 0); }).Value("login"),
              "12");
    // Another examinee is still new.
    EXPECT_EQ(client
                  ->ask(104,
                        [&](IProtocolResolveClient& p) {
                            p.Send_CMD_504(server.room.examinees.at(1).studentNo, 5, 0);
                        })
                  .Value("login"),
              "1");

    // Hand-in: the request, the confirmation with the answer's check code, then no second exam.
    EXPECT_EQ(client->ask(113, [&](IProtocolResolveClient& p) { p.Send_CMD_513(stu); }).Value("state"), "1");
    EXPECT_EQ(client->ask(114, [&](IProtocolResolveClient& p) { p.Send_CMD_514(stu, "D01", "01", 1, 1); })
                  .Value("state"),
              "1");
    // The answer file the upload helper put on the file server is compared with the code.
    const std::string answer = root + "/ftp/upfiletemp/P1R1/12/12_" + stu + "_answer.qtx";
    qxtest::WriteFile(answer, "answers");
    int32_t err = 0;
    const std::string code = "0_" + enc.GetFileValidateCode(2, answer, err);
    EXPECT_EQ(client->ask(115, [&](IProtocolResolveClient& p) { p.Send_CMD_515(stu, "D01", "01", code, 1); })
                  .Value("state"),
              "1");
    EXPECT_TRUE(server.WaitForEvent("515 " + stu + " state=1 pfcode=" + code + " answer=match", 60000));
    EXPECT_EQ(client->ask(114, [&](IProtocolResolveClient& p) { p.Send_CMD_514(stu, "D01", "01", 1, 1); })
                  .Value("state"),
              "4");
    EXPECT_EQ(client->ask(104, [&](IProtocolResolveClient& p) { p.Send_CMD_504(stu, 99, 0); }).Value("login"),
              "7");
    EXPECT_EQ(client
                  ->ask(107,
                        [&](IProtocolResolveClient& p) {
                            p.Send_CMD_507(stu, "D01", "pc", "127.0.0.1", 1, "101", "01", "0", "2.2", 1234,
                                           1);
                        })
                  .Value("startmark"),
              "7");

    // A control character in a value stays inside its own event line.
    client->protocol->Send_CMD_816("127.0.0.1", "x\t515 " + stu + " state=1");
    EXPECT_TRUE(server.WaitForEvent("816 - x?515", 60000));

    // What was asked is in the events, one line each, with no password in them.
    const auto events = server.Events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [&](const std::string& l) { return l.rfind("515 " + stu, 0) == 0; }),
              1);
    EXPECT_THAT(events, ::testing::Contains("504 " + stu + " type=0 login=12 ksmode=1"));
    for (const auto& l : events) EXPECT_THAT(l, ::testing::Not(HasSubstr(cert))) << l;
    const std::string state = qxtest::ReadFile(root + "/state.json");
    EXPECT_THAT(state, HasSubstr("\"handedIn\": true"));
}

// A mock exam's session: the connection says so (type 2), and the login window's mock-exam poll
// hears that logging in is open for a mock exam (state 1, no examinee number: the client takes
// the one at its seat); the login check itself is as in a formal exam.
TEST(RoomServerMock, TellsTheClientItsSessionIsAMockExam) {
    TRoomServerProcess server;
    TRoomServerProcess::Options o;
    o.sample = QX_BINARY_DIR "/share/sample/room_mock";
    ASSERT_TRUE(server.Start(o)) << server.Error();
    ASSERT_TRUE(server.room.mockExam);
    TClientLink client(server.udpPort);
    ASSERT_TRUE(client.ok);
    EXPECT_EQ(client.ask(101, [](IProtocolResolveClient& p) { p.Send_CMD_501(); }).Value("chctype"), "2");
    const auto poll = client.ask(102, [](IProtocolResolveClient& p) { p.Send_CMD_502(1); });
    EXPECT_EQ(poll.Value("state"), "1");
    EXPECT_EQ(poll.Value("StuNo"), "");
    EXPECT_EQ(client.ask(102, [](IProtocolResolveClient& p) { p.Send_CMD_502(0); }).Value("state"), "1");
}

TEST_F(RoomServer, TheFileServerServesThePackagesAndTakesUploads) {
    TFtpTransferClient ftp;
    ftp.SetAccount(server.room.ftpUser, server.room.ftpPassword);
    qxtest::TempDir tmp;
    const std::string local = tmp.file("KwData.qx");
    ASSERT_EQ(ftp.DownloadFile("127.0.0.1", server.ftpPort, "/Kwdata/P1R1/KwData.qx", local, {}), CN_Ftp_OK);
    int32_t err = 0;
    const auto room = nlohmann::json::parse(qxtest::ReadFile(server.root + "/room.json"));
    EXPECT_EQ(enc.GetFileValidateCode(2, local, err), room["kw"]["md5"].get<std::string>());
    ASSERT_EQ(ftp.DownloadFile("127.0.0.1", server.ftpPort, "ksd/config/ConfigSrv.ini",
                               tmp.file("ConfigSrv.ini"), {}),
              CN_Ftp_OK);

    // The hand-in upload lands in the upload folder under both spellings the client uses.
    qxtest::WriteFile(tmp.file("K2026001.qxa"), "answers");
    ASSERT_EQ(ftp.UploadFile("127.0.0.1", server.ftpPort, tmp.file("K2026001.qxa"),
                             "upfiletemp/P1R1/12/K2026001.qxa", {}, false),
              CN_Ftp_OK);
    EXPECT_EQ(qxtest::ReadFile(server.root + "/ftp/upfiletemp/P1R1/12/K2026001.qxa"), "answers");
    EXPECT_EQ(ftp.DownloadFile("127.0.0.1", server.ftpPort, "UpFileTemp/P1R1/12/K2026001.qxa",
                               tmp.file("back"), {}),
              CN_Ftp_OK);

    // Only the room's account gets in.
    TFtpTransferClient stranger;
    stranger.SetAccount(server.room.ftpUser, "wrong");
    EXPECT_NE(stranger.DownloadFile("127.0.0.1", server.ftpPort, "/Kwdata/P1R1/KwData.qx", tmp.file("x"), {}),
              CN_Ftp_OK);
}

TEST_F(RoomServer, StopsTogetherWithItsFileServer) {
    struct Case {
        const char* what;
        int sig;
        bool clean;  // ends by itself with status 0
    } cases[] = {{"SIGTERM", SIGTERM, true}, {"SIGINT", SIGINT, true}, {"SIGKILL", SIGKILL, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (server.pid <= 0) {
            ASSERT_TRUE(server.Start()) << server.Error();
        }
        const pid_t child = server.FtpChildPid();
        ASSERT_GT(child, 0);
        const int ftpPort = server.ftpPort;
        ASSERT_TRUE(tcpAccepts(ftpPort));
        const int status = server.Stop(c.sig);
        if (c.clean) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // The file server does not outlive the invigilator side, even when that is killed.
        EXPECT_TRUE(pump([&] { return !alive(child) && !tcpAccepts(ftpPort); }, 5000));
    }
}

TEST_F(RoomServer, WritesAClientProgramFolderTheClientReads) {
    qxtest::TempDir program;
    TRoomServerProcess second;
    TRoomServerProcess::Options withClient;
    withClient.clientDir = program.path();
    ASSERT_TRUE(second.Start(withClient)) << second.Error();
    const std::string app = program.path() + "/";

    TQXConfig config(nullptr, app, qx::platform::FileSystem(), qx::Clock());
    ASSERT_TRUE(config.Load(app + "config/Config.ini", false)) << config.LastError();
    EXPECT_EQ(config.ServerPort(), second.udpPort);
    EXPECT_GT(config.ClientPort(), 0);
    EXPECT_NE(config.ClientPort(), second.udpPort);
    EXPECT_EQ(config.DataServiceClient().HostPort, second.ftpPort);
    EXPECT_EQ(config.DataServiceClient().User, second.room.ftpUser);
    EXPECT_EQ(config.DataServiceClient().Pwd, second.room.ftpPassword);
    EXPECT_EQ(fs::status(app + "config/Config.ini").permissions() & fs::perms::others_read, fs::perms::none);

    TConfigSvrInfo svr(app, nullptr, false);
    svr.load(app + "config/ConfigSrv.ini", "");
    EXPECT_EQ(svr.ServerIP, "127.0.0.1");
    EXPECT_EQ(svr.KdId, "P1");
    EXPECT_EQ(svr.Kchid, "R1");
    ASSERT_EQ(svr.m_TkList.count(1), 1u);
    EXPECT_EQ(svr.m_TkList.at(1).TKName, "tk01.qx");
    EXPECT_THAT(qxtest::ReadFile(second.root + "/room.json"), HasSubstr(svr.KwVerifyValue));
}

TEST(RoomServerProgram, RefusesBadArgumentsAndABadRoot) {
    qxtest::TempDir empty, output;
    const std::string outFile = output.path() + "/server.out";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"no root", {}},
        {"unknown option", {"--root", empty.path(), "--bogus", "1"}},
        {"bad port", {"--root", empty.path(), "--udp-port", "70000"}},
        {"root without room.json", {"--root", empty.path()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {TRoomServerProcess::ServerProgram()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pid_t p = ::fork();
        if (p == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(p, &status, 0);
        qxtest::ExpectNoSanitizerReport(args.front(), qxtest::ExitCodeOf(status),
                                        qxtest::ChildOutput(outFile, 0), p);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

}  // namespace

// The data module's link over UDP on 127.0.0.1 with our invigilator side as the peer: connection
// and session data, pushes reaching the dispatch (and another host's dropped), heartbeats on one
// socket, both time checks with chosen delays, the state report and the failure paths.
#include "appcore/wait_until.h"
#include "appcore/window_messages.h"
#include "files/crypto/encrypt_factory.h"
#include "link/core/datagram_codec.h"
#include "link/core/protocol_client.h"
#include "link/core/protocol_server.h"
#include "link/datamodule/dm_exam_room_link.h"
#include "link/datamodule/dm_main.h"
#include "link/datamodule/support/dm_required_parts.h"
#include "link/support/link_test_support.h"
#include "link/support/scripted_invigilator.h"
#include "link/transport/udp_transport.h"
#include "model/config/qx_config.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace qx;

QApplication& dmLinkApp() {
    static int argc = 1;
    static char name[] = "dm_link_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (auto m = asQxMessage(e)) {
            got.push_back(m->msg());
            return true;
        }
        return QObject::event(e);
    }
    std::vector<int> got;
};

struct DmLink : ::testing::Test {
    fs::path dir;
    TSessionState session;
    FakeClock clock{EncodeDateTime(2026, 12, 14, 9, 0, 0), 1000};
    platform::FakeHotKeys hotKeys;
    platform::FakeLockDown lockDown;
    platform::FakeProcesses processes;
    TAnswerLogState answerLog;
    qxtest::DmServices services;
    TEncryptFactory cipher;
    Receiver mainWindow;
    int quits = 0;
    std::vector<std::string> infoBoxes;

    int serverPort = 0;
    std::shared_ptr<TCommunicateServer> serverTransport = std::make_shared<TCommunicateServer>(qx::Clock());
    std::shared_ptr<TProtocolResolveServer> server = std::make_shared<TProtocolResolveServer>(clock);
    std::shared_ptr<qxtest::ScriptedInvigilator> invigilator =
        std::make_shared<qxtest::ScriptedInvigilator>(*server);
    std::shared_ptr<qxtest::RecordingLog> log = std::make_shared<qxtest::RecordingLog>();
    std::vector<std::string> codes{"111111", "222222", "333333", "444444"};
    size_t nextCode = 0;

    std::unique_ptr<TDmExamRoomLink> link;
    std::unique_ptr<TdmMain> dm;

    void SetUp() override {
        dmLinkApp();
        dir = fs::temp_directory_path() / ("qx_dmlink_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "config");
        std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
        session.SettleRun(qx::TRunWay::ExamRoom, false);
        session.g_StuExamInfo = std::make_shared<TStuExamInfo>();
        session.g_StuExamInfo->StundentNo = "S001";
        session.qx_step_current = kStepAnswer;

        serverPort = qxtest::FreePort(true);
        serverTransport->init_data();
        server->SetInstance(serverTransport);
        server->AddObserver(invigilator);
        ASSERT_TRUE(server->StartServer("127.0.0.1", serverPort));
        int32_t err = 0;
        invigilator->jkypwd = cipher.Encrypt(CN_Encrypt_AES, "jk-731", "Kq7vRt2mZx9", err);
        ASSERT_EQ(err, 0);
    }
    void TearDown() override {
        dm.reset();
        link.reset();
        fs::remove_all(dir);
    }

    void make(int clientPort = 0, bool testMode = false) {
        TDmLinkDeps ld;
        ld.session = &session;
        ld.clock = &clock;
        ld.makeTransport = [] { return std::make_shared<TCommunicateClient>(qx::Clock()); };
        ld.makeProtocol = [this] { return std::make_shared<TProtocolResolveClient>(clock); };
        ld.serverPort = serverPort;
        ld.clientPort = clientPort;
        ld.encrypt = &cipher;
        ld.log = log;
        ld.testMode = testMode;
        ld.quit = [this] { ++quits; };
        ld.showInfo = [this](const std::string& t, const std::string&) { infoBoxes.push_back(t); };
        ld.answerLogFileName = [] { return std::string("-1"); };
        ld.randomCode = [this] { return codes.at(nextCode++); };
        link = std::make_unique<TDmExamRoomLink>(std::move(ld));

        TdmMainDeps d =
            qxtest::RequiredDmDeps({dir.string() + "/", session, clock, hotKeys, lockDown, processes,
                                    answerLog, services.presenter, services.config, cipher});
        d.quit = [this] { ++quits; };
        d.mainWindow = [this]() -> QObject* { return &mainWindow; };
        d.showBox = [](const TMsgBoxRequest&) { return 1; };
        d.listenForCommands = false;
        d.link = link.get();
        d.log = log;
        dm = std::make_unique<TdmMain>(std::move(d));
    }

    int clientPort() const {
        auto t = std::dynamic_pointer_cast<TCommunicateClient>(link->transport());
        return t ? t->LocalPort() : 0;
    }
    bool pump(const std::function<bool()>& done, int ms = 5000) {
        SystemClock real;
        return waitUntil(done, ms, real, 5);
    }
    // The connection as the start-up chain makes it: its outcome once it has settled.
    bool connectAndWait() {
        std::optional<bool> outcome;
        dm->ConnectToServer([&](bool ok) { outcome = ok; });
        pump([&] { return outcome.has_value(); }, 30000);
        return outcome.value_or(false);
    }
    void verifyTimeAndWait() {
        bool settled = false;
        dm->VerifyTime([&] { settled = true; });
        pump([&] { return settled; }, 30000);
    }
    // One heartbeat as the windows' timers make it: the beat goes out, its reply calls back from the
    // event loop, and the call that follows judges the reply.
    bool beat(int type) {
        bool settled = false;
        if (dm->QX_HeartBeat2(type, [&] { settled = true; })) return true;
        if (!pump([&] { return settled; })) return false;
        return dm->QX_HeartBeat2(type, {});
    }
    // Moves the fake clock on while a wait runs, so that its bound passes quickly.
    std::unique_ptr<QTimer> fastClock() {
        auto t = std::make_unique<QTimer>();
        QObject::connect(t.get(), &QTimer::timeout, [this] { clock.Advance(1000); });
        t->start(1);
        return t;
    }
};

TEST_F(DmLink, ConnectFillsTheSessionAndOnlyTheInvigilatorIsHeard) {
    invigilator->serverTime = EncodeDateTime(2026, 12, 14, 8, 30, 0);
    make();
    ASSERT_TRUE(connectAndWait()) << dm->m_errorMsg;
    EXPECT_TRUE(dm->bConnectServerOK);
    EXPECT_EQ(dm->sMachineNo, "12");
    EXPECT_EQ(dm->sCHCName, "上午场");
    EXPECT_EQ(session.g_StuExamInfo->jkypwd, "jk-731");
    EXPECT_EQ(session.g_StuExamInfo->KDID, "KD01");
    EXPECT_EQ(session.g_StuExamInfo->KCHID, "KC01");
    EXPECT_EQ(session.g_StuExamInfo->KcID, 1);
    EXPECT_EQ(session.g_LocalParam.SvrChCID(), 1);
    EXPECT_NEAR(session.QX_Now0, invigilator->serverTime, 1e-5) << "the internal clock takes the server time";
    EXPECT_EQ(dm->GetPack(101), nullptr);
    EXPECT_EQ(link->protocol()->TrustedAddress(), "127.0.0.1");
    EXPECT_EQ(log->all().find("jk-731"), std::string::npos) << "the password is never logged";
    const int port = clientPort();
    ASSERT_GT(port, 0);

    // A push of the invigilator reaches the main window as its message.
    server->Send_CMD_303("127.0.0.1", port);
    server->Send_CMD_304("127.0.0.1", port, "S001", 5);
    ASSERT_TRUE(pump([&] { return mainWindow.got.size() >= 2; }));
    EXPECT_EQ(mainWindow.got, (std::vector<int>{WM_HandPaper_Finish, WM_HandPaper_QZ}));

    // The same pushes from another host are dropped before the dispatch.
    QUdpSocket foreign;
    ASSERT_TRUE(foreign.bind(QHostAddress("127.0.0.2"), 0));
    for (const std::string f : {"B>1> 46368.93750>303>0>12>ip:127.0.0.1>E",
                                "B>2> 46368.93750>304>0>32>ip:127.0.0.1;stuno:S001;posttype:5>E"}) {
        const std::string bytes = EncodeDatagram(f, true);
        foreign.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress::LocalHost,
                              static_cast<quint16>(port));
    }
    pump([] { return false; }, 200);          // time for them to arrive, were they let through
    server->Send_CMD_303("127.0.0.1", port);  // arrives after the foreign ones
    ASSERT_TRUE(pump([&] { return mainWindow.got.size() >= 3; }));
    EXPECT_EQ(mainWindow.got, (std::vector<int>{WM_HandPaper_Finish, WM_HandPaper_QZ, WM_HandPaper_Finish}));
}

TEST_F(DmLink, TheInvigilatorPasswordKeyIsASetting) {
    std::ofstream(dir / "config/local.ini") << "[sys]\nInvigilatorPasswordKey=site-key-9\n";
    int32_t err = 0;
    invigilator->jkypwd = cipher.Encrypt(CN_Encrypt_AES, "jk-802", "site-key-9", err);
    make();
    ASSERT_TRUE(connectAndWait()) << dm->m_errorMsg;
    EXPECT_EQ(session.g_StuExamInfo->jkypwd, "jk-802");
}

TEST_F(DmLink, HeartbeatsUseOneSocketAndJudgeTheReply) {
    make();
    struct Case {
        int type;
        int roomState;
        std::string key;
        bool ok;
        std::string keyAfter;
    } cases[] = {
        {1, 3, "", false, ""},      {1, 2, "", true, ""},    {1, 1, "", true, ""}, {2, 2, "", false, ""},
        {2, 2, "EK9", true, "EK9"}, {1, 3, "", true, "EK9"},  // a known paper key answers at once
    };
    int port = 0;
    for (const auto& c : cases) {
        invigilator->roomState = c.roomState;
        invigilator->ePaperKey = c.key;
        std::string err;
        EXPECT_EQ(beat(c.type), c.ok) << c.type << " " << c.roomState << " " << dm->m_errorMsg;
        EXPECT_EQ(dm->EPaperKey, c.keyAfter);
        EXPECT_TRUE(dm->bConnectServerOK);
        if (!port) port = clientPort();
        EXPECT_EQ(clientPort(), port) << "the socket is bound once";
    }
    EXPECT_EQ(invigilator->requests.size(), 5u);
    EXPECT_EQ(dm->GetPack(101), nullptr);
}

// A beat never holds its caller: it sends and returns, a call while the reply is due sends
// nothing, the reply calls back once, and a reply overdue by the bound is asked for again.
TEST_F(DmLink, TheHeartbeatSendsAndReturnsAndItsReplyMovesTheCallerOn) {
    make();
    invigilator->roomState = 1;
    int settled = 0;
    EXPECT_FALSE(dm->QX_HeartBeat2(1, [&] { ++settled; })) << "no reply can have been read yet";
    EXPECT_FALSE(dm->QX_HeartBeat2(1, [&] { ++settled; }));
    ASSERT_TRUE(pump([&] { return settled > 0; }));
    pump([] { return false; }, 100);
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(invigilator->requests.size(), 1u) << "one beat in flight at a time";
    EXPECT_TRUE(dm->QX_HeartBeat2(1, {}));
    EXPECT_EQ(dm->GetPack(101), nullptr) << "the judged reply is taken out of the store";

    invigilator->on[501] = {};  // the invigilator falls silent
    EXPECT_FALSE(dm->QX_HeartBeat2(1, [&] { ++settled; }));
    pump([] { return false; }, 200);
    clock.Advance(TDmExamRoomLink::kHeartbeatWaitMs - 1000);
    EXPECT_FALSE(dm->QX_HeartBeat2(1, {}));
    EXPECT_EQ(invigilator->requests.size(), 2u) << "within the bound nothing is sent again";
    clock.Advance(1000);
    EXPECT_FALSE(dm->QX_HeartBeat2(1, {}));
    pump([&] { return invigilator->requests.size() >= 3u; }, 2000);
    EXPECT_EQ(invigilator->requests.size(), 3u) << "an overdue reply is asked for again";
    EXPECT_EQ(settled, 1);
}

// The request returns at once; a second one while it is pending sends nothing and hears the first
// one's outcome; once the bound has passed the callers hear a failure, and a 101 arriving after it
// answers no one and fills nothing.
TEST_F(DmLink, ConnectionIsAnsweredOnceAndNotByAReplyAfterItsBound) {
    invigilator->hold = true;
    make();
    std::vector<bool> outcomes;
    dm->ConnectToServer([&](bool ok) { outcomes.push_back(ok); });
    dm->ConnectToServer([&](bool ok) { outcomes.push_back(ok); });
    EXPECT_TRUE(outcomes.empty()) << "returned without waiting";
    ASSERT_TRUE(pump([&] { return !invigilator->requests.empty(); }));
    pump([] { return false; }, 200);
    EXPECT_EQ(invigilator->requests.size(), 1u) << "one request in flight";
    {
        auto t = fastClock();
        ASSERT_TRUE(pump([&] { return !outcomes.empty(); }));
    }
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false})) << "each caller hears the outcome";
    EXPECT_EQ(dm->m_errorMsg, kLinkFailedText);
    invigilator->ReleaseHeld();
    pump([] { return false; }, 200);
    EXPECT_EQ(dm->GetPack(101), nullptr) << "the reply to the request given up is dropped";
    EXPECT_EQ(outcomes.size(), 2u) << "each answered once";
    EXPECT_TRUE(dm->sMachineNo.empty()) << "a reply after the bound fills nothing";
}

// The 509 check returns at once and its callers move on when the 109 has set the clock; a second
// caller while it is pending sends nothing and moves on with the first.
TEST_F(DmLink, TheTimeCheckReturnsAndItsReplyMovesTheCallerOn) {
    make();
    ASSERT_TRUE(connectAndWait());
    invigilator->serverTime = EncodeDateTime(2026, 12, 14, 10, 0, 0);
    int settled = 0;
    dm->VerifyTime([&] { ++settled; });
    dm->VerifyTime([&] { ++settled; });  // while the first is pending
    EXPECT_EQ(settled, 0) << "returned without waiting";
    ASSERT_TRUE(pump([&] { return settled > 0; }));
    pump([] { return false; }, 200);
    EXPECT_EQ(settled, 2) << "each caller once";
    EXPECT_NEAR(clock.Now(), invigilator->serverTime, 1e-5);
    EXPECT_EQ(std::count_if(invigilator->requests.begin(), invigilator->requests.end(),
                            [](const auto& r) { return r.cmd == 509; }),
              1);
}

TEST_F(DmLink, FailuresLeaveTheirReason) {
    // No reply within the bound.
    invigilator->on[501] = {};
    make();
    {
        auto t = fastClock();
        EXPECT_FALSE(connectAndWait());
    }
    EXPECT_EQ(dm->m_errorMsg, kLinkFailedText);
    EXPECT_TRUE(dm->bConnectServerOK) << "the socket is open even when 101 does not come";
    {
        auto t = fastClock();
        EXPECT_FALSE(dm->QX_HeartBeat2(1));
    }
    dm.reset();
    link.reset();

    // Our port held by another socket: the reason, and in the automatic test run the client quits.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    make(holder.localPort(), true);
    EXPECT_FALSE(connectAndWait());
    EXPECT_EQ(dm->m_errorMsg.rfind("异常：", 0), 0u) << dm->m_errorMsg;
    EXPECT_FALSE(dm->QX_HeartBeat2(1));
    EXPECT_EQ(quits, 1);
}

// Through the data module, as the confirmation and waiting windows call them.
TEST_F(DmLink, TimeChecksKeepTheBestResponse) {
    make();
    ASSERT_TRUE(connectAndWait());
    const int port = clientPort();

    // 509/109 sets the internal clock (not forced: it was set by 101 already).
    invigilator->serverTime = EncodeDateTime(2026, 12, 14, 10, 0, 0);
    const TDateTime before = session.QX_Now0;
    verifyTimeAndWait();
    EXPECT_EQ(session.QX_Now0, before);
    EXPECT_NEAR(clock.Now(), invigilator->serverTime, 1e-5);
    EXPECT_EQ(dm->GetPack(109), nullptr);

    // 520/120 with replies held for chosen delays.
    invigilator->hold = true;
    struct Case {
        uint64_t delay;
        bool stored;
        bool ok;
    } cases[] = {
        {1200, true, false},   // first: accepted, but too slow to count as verified
        {1500, false, false},  // slower than the best: dropped
        {900, true, true},     // better and under a second: verified
    };
    int sent = 0;
    for (const auto& c : cases) {
        invigilator->serverTime += 1.0 / 24;
        dm->VerifyTime2();
        dm->VerifyTime2();  // within 10 s: not sent again
        ++sent;
        ASSERT_TRUE(pump([&] { return static_cast<int>(invigilator->requests.size()) == 2 + sent; }));
        clock.Advance(c.delay);
        dm->DeletePack(120);
        invigilator->ReleaseHeld();
        ASSERT_TRUE(pump([&] {
            return log->all().find("耗时" + std::to_string(c.delay)) != std::string::npos;
        })) << c.delay;
        EXPECT_EQ(dm->GetPack(120) != nullptr, c.stored) << c.delay;
        EXPECT_EQ(link->QX_bTimeVerifyOK, c.ok) << c.delay;
        if (c.stored) {
            EXPECT_NEAR(session.QX_Now0, invigilator->serverTime, 1e-5) << "a forced set";
        }
        clock.Advance(10000);
    }
    EXPECT_EQ(link->qx_iTimeVerifyUsedTime, 900);
    dm->VerifyTime2();  // verified: no more checks
    EXPECT_EQ(invigilator->requests.size(), 5u);

    // A reply to no waiting request (its SEQ answers nothing) never moves the clock.
    const TDateTime now0 = session.QX_Now0;
    server->Reply_CMD_120(9, "127.0.0.1", port, now0 + 1, "333333");
    server->Reply_CMD_120(10, "127.0.0.1", port, now0 + 1, "");
    pump([] { return false; }, 200);
    EXPECT_EQ(session.QX_Now0, now0);
}

TEST_F(DmLink, StateReportCarriesTheExamineeAndOmitsAnUnsetLogName) {
    session.g_StuExamInfo->OrderID = 2;
    session.g_StuExamInfo->Progress = 40;
    make();
    ASSERT_TRUE(connectAndWait());
    EXPECT_TRUE(link->SendState(true));
    ASSERT_TRUE(pump([&] { return invigilator->requests.size() == 2; }));
    const auto& r = invigilator->requests.back();
    EXPECT_EQ(r.cmd, 511);
    EXPECT_EQ(r.data.Value("stuno"), "S001");
    EXPECT_EQ(r.data.Value("device"), "12");
    EXPECT_EQ(r.data.Value("stustate"), "3");
    EXPECT_EQ(r.data.Value("progress"), "40");
    EXPECT_EQ(r.data.Value("OrderID"), "2");
    EXPECT_EQ(r.data.Value("LFName", "?"), "");
}

}  // namespace

namespace {

// The link is refused without what it is made from; the ports it is not given come from the
// configuration, which it then needs.
TEST(DmLinkParts, AMissingPartIsRefusedWhenTheLinkIsMade) {
    TSessionState session;
    FakeClock clock;
    TQXConfig config;
    TEncryptFactory cipher;
    const auto given = [&] {
        TDmLinkDeps d;
        d.session = &session;
        d.clock = &clock;
        d.encrypt = &cipher;
        d.makeTransport = [] { return nullptr; };
        d.makeProtocol = [] { return nullptr; };
        d.serverPort = 9771;
        d.clientPort = 0;
        return d;
    };
    EXPECT_NO_THROW(TDmExamRoomLink link(given()));
    const std::vector<std::pair<std::string, std::function<void(TDmLinkDeps&)>>> cases = {
        {"makeTransport", [](TDmLinkDeps& d) { d.makeTransport = nullptr; }},
        {"makeProtocol", [](TDmLinkDeps& d) { d.makeProtocol = nullptr; }},
        {"encrypt", [](TDmLinkDeps& d) { d.encrypt = nullptr; }},
        {"config", [](TDmLinkDeps& d) { d.serverPort = -1; }},
        {"config", [](TDmLinkDeps& d) { d.clientPort = -1; }}};
    for (const auto& [name, change] : cases) {
        TDmLinkDeps d = given();
        change(d);
        try {
            TDmExamRoomLink link(std::move(d));
            ADD_FAILURE() << "made without its " << name;
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    TDmLinkDeps d = given();
    d.serverPort = d.clientPort = -1;
    d.config = &config;
    EXPECT_NO_THROW(TDmExamRoomLink link(std::move(d)));
}

}  // namespace

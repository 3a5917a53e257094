// Our invigilator side: replies echo the request's SEQ and number, pushes count their own SEQ
// and name this machine in "ip", and the listening port follows StartServer.
#include <gtest/gtest.h>

#include <functional>

#include "base/clock.h"
#include "fixtures/loopback_transport.h"
#include "link/core/protocol_client.h"
#include "link/core/protocol_server.h"
#include "link/support/link_test_support.h"

using namespace qx;
using qxtest::FrameRecorder;

namespace {

// Checks the frames the server builds by reading them at the client's transport, before the client
// decides which replies it was waiting for. ServerRoom connects both sides and hangs a decoding
// observer on that transport; a test calls a Reply or Send method, pumps the network through
// clientGot and compares the decoded frame. Replies take their SEQ from the caller, while pushes
// draw on a counter in the server, so the two are tested apart and then mixed. The last tests
// cover the sender's address on received requests and the server's listening state.
constexpr int kRoomServerPort = 9771, kRoomClientPort = 9772;
// TDateTime counts days, and the fraction .9375 is 22:30. The value is exact in binary, so its
// five-decimal text is exactly 46368.93750 and can be compared as a string.
constexpr TDateTime kT = 46368.9375;

// What reaches the client's port, decoded without the client's reply matching: every frame the
// server builds, whether or not a request of the client waits for it.
struct RawFrames : IQXObserver {
    // Shared with the test, which reads the recorded frames from it.
    std::shared_ptr<FrameRecorder> to;
    explicit RawFrames(std::shared_ptr<FrameRecorder> r) : to(std::move(r)) {}
    void Update(TQXObject* obj) override {
        // An object of another type, or null, gives a null packet here. The decode is then skipped
        // and the null frame ends the call, just as an undecodable datagram does.
        auto* packet = dynamic_cast<ICommDataPacketObject*>(obj);
        int err = 0;
        auto frame = packet ? TCommFrameHelper::DecodeFrame(packet->Get_DataString(), err) : nullptr;
        if (!frame) return;
        // Decoding sees only the data string, so the sender has to be copied over from the packet.
        frame->Set_SourceAddress(packet->Get_IP());
        frame->Set_SourcePort(packet->Get_Port());
        // The recorder gets the frame for the length of this call; the local pointer lets go of it
        // on return, so whatever is kept has to be copied.
        to->Update(frame.get());
    }
};

// Differs from the client test's Room in where it listens: the recorder hangs on the transport and
// not on the client, so a reply that no request asked for is still recorded.
struct ServerRoom {
    TLoopbackNetworkPtr net = std::make_shared<TLoopbackNetwork>(qx::Clock());
    std::shared_ptr<TLoopbackCommunicateClient> clientTransport =
        std::make_shared<TLoopbackCommunicateClient>(net, "127.0.0.1");
    std::shared_ptr<TLoopbackCommunicateServer> serverTransport =
        std::make_shared<TLoopbackCommunicateServer>(net, "127.0.0.1");
    qx::FakeClock frameClock;  // the time the frames carry
    std::shared_ptr<TProtocolResolveClient> client = std::make_shared<TProtocolResolveClient>(frameClock);
    std::shared_ptr<TProtocolResolveServer> server = std::make_shared<TProtocolResolveServer>(frameClock);
    std::shared_ptr<FrameRecorder> atClient = std::make_shared<FrameRecorder>();

    // init_data runs first because it empties the listeners that SetInstance and AddObserver add
    // afterwards. The checks are EXPECT because a fatal assertion cannot be used in a constructor.
    ServerRoom() {
        clientTransport->init_data();
        serverTransport->init_data();
        server->SetInstance(serverTransport);
        EXPECT_TRUE(server->StartServer("127.0.0.1", kRoomServerPort));
        client->SetInstance(clientTransport);
        // Registered beside the client, which goes on receiving the same packets. The transport is
        // given the only pointer to this RawFrames, while the recorder behind it stays reachable
        // through atClient.
        clientTransport->AddObserver(std::make_shared<RawFrames>(atClient));
        EXPECT_TRUE(client->ConnectServer("127.0.0.1", kRoomServerPort, kRoomClientPort, "", ""));
    }
    // Clears, then pumps, so the copy returned holds just the frames delivered by this call.
    std::vector<qxtest::FrameCopy> clientGot() {
        atClient->frames.clear();
        net->ProcessMessages();
        return atClient->frames;
    }
};

// Adds the pairs in the order written, which the tests compare as well as the content.
TFrameDictionary Dict(std::initializer_list<std::pair<std::string, std::string>> items) {
    TFrameDictionary d;
    for (const auto& [k, v] : items) d.Add(k, v);
    return d;
}

// Keys in iteration order, so that a misplaced or differently cased key shows up as a difference
// of its own.
std::vector<std::string> dictKeysOf(const TFrameDictionary& d) {
    std::vector<std::string> k;
    for (const auto& [key, v] : d) k.push_back(key);
    return k;
}

// Each row sends one reply with a SEQ chosen by the loop and expects it back unchanged, together
// with the number of the request being answered.
TEST(ProtocolServer, RepliesEchoTheRequest) {
    ServerRoom room;
    IProtocolResolveServer& s = *room.server;
    const std::string to = "127.0.0.1";
    const int p = kRoomClientPort;
    struct Case {
        // cmd is what goes on the wire, and the method's name does not always show it:
        // Reply_CMD_1101 sends 1001 with old command 1101. The old command is not a fixed distance
        // away either, since 122 names 523.
        int cmd, oldCmd;
        std::function<int(int seq)> send;
        // Keys differ in case between commands ("servertime" in 101, "ServerTime" in 102,
        // "serverTime" in 109), and 109 puts a blank before its time. These are part of the
        // format, so they must not be evened out. A reply without fields carries the single item
        // "0".
        TFrameDictionary want;
    } cases[] = {
        {101, 501,
         [&](int q) {
             // The text "TK" is passed before the number 4, yet tknum comes before tkcode in the
             // frame: argument order is not item order.
             return s.Reply_CMD_101(q, to, p, "KD1", "KC1", 3, 2, 1, "TK", 4, "12", "EK", "上午", "JP", kT);
         },
         Dict({{"kdid", "KD1"},
               {"kchid", "KC1"},
               {"chcid", "3"},
               {"state", "2"},
               {"chctype", "1"},
               {"tknum", "4"},
               {"tkcode", "TK"},
               {"MachineSeatNo", "12"},
               {"EPaperKey", "EK"},
               {"ChcName", "上午"},
               {"jkypwd", "JP"},
               {"servertime", "46368.93750"}})},
        {102, 502, [&](int q) { return s.Reply_CMD_102(q, to, p, 1, "KC1", 3, kT, "S1", "C1"); },
         Dict({{"state", "1"},
               {"kchid", "KC1"},
               {"chcid", "3"},
               {"ServerTime", "46368.93750"},
               {"StuNo", "S1"},
               {"CertNo", "C1"}})},
        {103, 503,
         [&](int q) { return s.Reply_CMD_103(q, to, p, 1, "张三", "男", "Sub", "12", 2, "CD", "K2"); },
         Dict({{"mark", "1"},
               {"stuname", "张三"},
               {"stusex", "男"},
               {"subject", "Sub"},
               {"MachineNo", "12"},
               {"ExamType", "2"},
               {"Code", "CD"},
               {"ChgKCH", "K2"}})},
        {104, 504,
         [&](int q) {
             return s.Reply_CMD_104(q, to, p, 1, 0, "D1", 2, "M1", "Mod", "RP", "10.0.0.5", "E1", 120, 30,
                                    "JP", kT, "12", "10.9.9.9", 1);
         },
         Dict({{"login", "1"},
               {"ksmode", "0"},
               {"device", "D1"},
               {"tactic", "2"},
               {"moduleid", "M1"},
               {"ModuleName", "Mod"},
               {"reexampass", "RP"},
               {"loginip", "10.0.0.5"},
               {"EPaperID", "E1"},
               {"ExamLength", "120"},
               {"ExamIP", to},
               {"ResetDelTime", "30"},
               {"jkypwd", "JP"},
               {"LoginTime", "46368.93750"},
               {"MachineNo", "12"},
               {"ExamFlag", "1"}})},
        {105, 505, [&](int q) { return s.Reply_CMD_105(q, to, p, 3); }, Dict({{"ksmode", "3"}})},
        {106, 506, [&](int q) { return s.Reply_CMD_106(q, to, p, 1); }, Dict({{"logout", "1"}})},
        {107, 507, [&](int q) { return s.Reply_CMD_107(q, to, p, 1, kT, kT + 1, "JP", 2); },
         Dict({{"startmark", "1"},
               {"serverstarttime", "46368.93750"},
               {"servertime", "46369.93750"},
               {"jkypwd", "JP"},
               {"PfType", "2"}})},
        {108, 508, [&](int q) { return s.Reply_CMD_108(q, to, p, 1, "FC"); },
         Dict({{"filemark", "1"}, {"filecode", "FC"}})},
        {109, 509, [&](int q) { return s.Reply_CMD_109(q, to, p, kT); },
         Dict({{"serverTime", " 46368.93750"}})},
        {110, 510, [&](int q) { return s.Reply_CMD_110(q, to, p); }, Dict({{"0", ""}})},
        {111, 511, [&](int q) { return s.Reply_CMD_111(q, to, p, 5); }, Dict({{"state", "5"}})},
        {112, 512, [&](int q) { return s.Reply_CMD_112(q, to, p, 1); }, Dict({{"state", "1"}})},
        {113, 513, [&](int q) { return s.Reply_CMD_113(q, to, p, 1); }, Dict({{"state", "1"}})},
        {114, 514, [&](int q) { return s.Reply_CMD_114(q, to, p, 1); }, Dict({{"state", "1"}})},
        {115, 515, [&](int q) { return s.Reply_CMD_115(q, to, p, 1); }, Dict({{"state", "1"}})},
        {116, 516, [&](int q) { return s.Reply_CMD_116(q, to, p, 1); }, Dict({{"state", "1"}})},
        {212, 612, [&](int q) { return s.Reply_CMD_212(q, to, p, 1); }, Dict({{"state", "1"}})},
        {120, 520, [&](int q) { return s.Reply_CMD_120(q, to, p, kT, "VC"); },
         Dict({{"ServerTime", "46368.93750"}, {"VerifyCode", "VC"}})},
        {121, 521, [&](int q) { return s.Reply_CMD_121(q, to, p, "VC"); }, Dict({{"VerifyCode", "VC"}})},
        {122, 523, [&](int q) { return s.Reply_CMD_122(q, to, p, "VC"); }, Dict({{"VerifyCode", "VC"}})},
        {125, 525, [&](int q) { return s.Reply_CMD_125(q, to, p, "1", 2); },
         Dict({{"state", "1"}, {"OrderID", "2"}})},
        {1005, 1105, [&](int q) { return s.Reply_CMD_1005(q, to, p, "{\"a\":1}"); }, Dict({{"0", ""}})},
        {1001, 1101, [&](int q) { return s.Reply_CMD_1101(q, to, p, "K1", 1); },
         Dict({{"KCNO", "K1"}, {"REGISTER", "1"}})},
        {1002, 1102, [&](int q) { return s.Reply_CMD_1102(q, to, p, 1, "2026-12-12 22:30:00"); },
         Dict({{"STATE", "1"}, {"TIME", "2026-12-12 22:30:00"}})},
        {1003, 1103, [&](int q) { return s.Reply_CMD_1103(q, to, p, "K1", 2, 4, 1); },
         Dict({{"KCNO", "K1"}, {"CH", "2"}, {"DATAITEM", "4"}, {"STATE", "1"}})},
        {1004, 1104, [&](int q) { return s.Reply_CMD_1104(q, to, p, "K1", 2, 4); },
         Dict({{"KCNO", "K1"}, {"CH", "2"}, {"DATAITEM", "4"}})},
        {1005, 1105, [&](int q) { return s.Reply_CMD_1105(q, to, p, "K1", 2, 1); },
         Dict({{"KCNO", "K1"}, {"CH", "2"}, {"STATE", "1"}})},
        {1006, 1106, [&](int q) { return s.Reply_CMD_1106(q, to, p, "K1", 2); },
         Dict({{"KCNO", "K1"}, {"CH", "2"}})},
        {6201, 1201, [&](int q) { return s.Reply_CMD_6201(q, to, p, "ok", "K1", "3"); },
         Dict({{"result", "ok"}, {"kchno", "K1"}, {"chcid", "3"}})},
        {6202, 1202, [&](int q) { return s.Reply_CMD_6202(q, to, p, "ok", "3", "S1", "12", "1", "t"); },
         Dict({{"result", "ok"},
               {"chcid", "3"},
               {"StuId", "S1"},
               {"SeatNo", "12"},
               {"SignType", "1"},
               {"SignTime", "t"}})},
    };
    // Starts far from 1 so that a server using its own counter could not pass by chance.
    int seq = 200;
    for (const auto& c : cases) {
        EXPECT_EQ(c.send(seq), 0) << c.cmd;
        const auto got = room.clientGot();
        // Fatal because got[0] is read next. It also catches a reply that goes out twice.
        ASSERT_EQ(got.size(), 1u) << c.cmd;
        EXPECT_EQ(got[0].cmd, c.cmd);
        EXPECT_EQ(got[0].oldCmd, c.oldCmd) << c.cmd;
        EXPECT_EQ(got[0].seq, seq) << c.cmd;
        EXPECT_EQ(dictKeysOf(got[0].data), dictKeysOf(c.want)) << c.cmd;
        EXPECT_EQ(got[0].data, c.want) << c.cmd;
        // Steps of 7 keep neighbouring rows from looking like a count, and the remainder keeps the
        // value within 0 to 255: after 200, 207 and so on to 249, the ninth row gets 256 % 256 =
        // 0, so SEQ 0 is echoed too.
        seq = (seq + 7) % 256;
    }
}

TEST(ProtocolServer, PushesCountTheirOwnSequence) {
    ServerRoom room;
    IProtocolResolveServer& s = *room.server;
    // A second start on the port already in use changes the address the server announces, while
    // its transport stays at 127.0.0.1. The two differ from here on, so an "ip" item filled from
    // the transport's address would fail.
    ASSERT_TRUE(s.StartServer("10.1.2.3", kRoomServerPort));  // what pushes tell clients in "ip"
    const std::string to = "127.0.0.1";
    const int p = kRoomClientPort;
    const std::string ip = "10.1.2.3";
    struct Case {
        int cmd;
        std::function<int()> send;
        // Not every push names this machine in "ip": 406, 411 to 415 and 420 to 422 leave it out,
        // and several of them carry an address argument as "SvrIp" instead. Booleans travel as the
        // words "True" and "False", and a negative number such as CT keeps its sign.
        TFrameDictionary want;
        // Pushes carry 0 here, except 1101, which repeats its own number as the old command.
        int oldCmd = 0;
    } cases[] = {
        {301, [&] { return s.Send_CMD_301(to, p); }, Dict({{"ip", ip}})},
        {302, [&] { return s.Send_CMD_302(to, p); }, Dict({{"ip", ip}})},
        {303, [&] { return s.Send_CMD_303(to, p); }, Dict({{"ip", ip}})},
        {304, [&] { return s.Send_CMD_304(to, p, "S1", 4); },
         Dict({{"ip", ip}, {"stuno", "S1"}, {"posttype", "4"}})},
        {305, [&] { return s.Send_CMD_305(to, p, "S1", 600, "AC"); },
         Dict({{"ip", ip}, {"stuno", "S1"}, {"AddTime", "600"}, {"AddTimeCode", "AC"}})},
        {306, [&] { return s.Send_CMD_306(to, p, "S1", 12, "2026-12-12 08:00:00"); },
         Dict({{"ip", ip}, {"stuno", "S1"}, {"RefreshType", "12"}, {"HintMsg", "2026-12-12 08:00:00"}})},
        {308, [&] { return s.Send_CMD_308(to, p, "S1", 60, "AC", 2); },
         Dict({{"ip", ip},
               {"stuno", "S1"},
               {"AddTime", "60"},
               {"AddTimeCode", "AC"},
               {"UnlockGroupID", "2"}})},
        {401, [&] { return s.Send_CMD_401(to, p, true, false); },
         Dict({{"ip", ip}, {"UninstallKsd", "True"}, {"bCloseKsd", "False"}})},
        {402, [&] { return s.Send_CMD_402(to, p); }, Dict({{"ip", ip}})},
        {403, [&] { return s.Send_CMD_403(to, p); }, Dict({{"ip", ip}})},
        {404, [&] { return s.Send_CMD_404(to, p); }, Dict({{"ip", ip}})},
        {405, [&] { return s.Send_CMD_405(to, p); }, Dict({{"ip", ip}})},
        {406, [&] { return s.Send_CMD_406(to, p, "M7", "S1", "pw", -3); },
         Dict({{"MacNum", "M7"}, {"stuno", "S1"}, {"pwd", "pw"}, {"CT", "-3"}})},
        {407, [&] { return s.Send_CMD_407(to, p, "a,b"); }, Dict({{"ip", ip}, {"softidlist", "a,b"}})},
        {408, [&] { return s.Send_CMD_408(to, p, "p1"); }, Dict({{"ip", ip}, {"processlist", "p1"}})},
        {409, [&] { return s.Send_CMD_409(to, p); }, Dict({{"ip", ip}})},
        {410, [&] { return s.Send_CMD_410(to, p); }, Dict({{"ip", ip}})},
        {411, [&] { return s.Send_CMD_411("p1", "id", to, p); },
         Dict({{"processlist", "p1"}, {"identity", "id"}})},
        {412, [&] { return s.Send_CMD_412(to, p, "M7", 3); }, Dict({{"MacNum", "M7"}, {"Value", "3"}})},
        {413, [&] { return s.Send_CMD_413(to, p, "M7", 80); }, Dict({{"MacNum", "M7"}, {"Sound", "80"}})},
        {414, [&] { return s.Send_CMD_414(to, p, "M7", "10.0.0.1"); },
         Dict({{"MacNum", "M7"}, {"SvrIp", "10.0.0.1"}})},
        {415, [&] { return s.Send_CMD_415(to, p, "10.0.0.1"); }, Dict({{"SvrIp", "10.0.0.1"}})},
        {420, [&] { return s.Send_CMD_420(to, p, "10.0.0.1", "10.0.0.5", "12", "KC", 1); },
         Dict({{"SvrIp", "10.0.0.1"},
               {"StuIP", "10.0.0.5"},
               {"StuMacNo", "12"},
               {"KchCode", "KC"},
               {"IsShow", "1"}})},
        {421, [&] { return s.Send_CMD_421(to, p, "10.0.0.1", "10.0.0.5", "12", 0); },
         Dict({{"SvrIp", "10.0.0.1"}, {"StuIP", "10.0.0.5"}, {"StuMacNo", "12"}, {"IsChanged", "0"}})},
        {422, [&] { return s.Send_CMD_422(to, p, "cmd", 1); }, Dict({{"StuCmd", "cmd"}, {"cmdflag", "1"}})},
        {1101, [&] { return s.Send_CMD_1101(to, p, "K1", "A", "10.0.0.1"); },
         Dict({{"KCNO", "K1"}, {"AUTHOR", "A"}, {"IP", "10.0.0.1"}}), 1101},
    };
    // The client trusts the server's real address, whatever "ip" says.
    int seq = 0;
    // Row order fixes the expected SEQ, because the rows share one server whose first push carries
    // 1.
    for (const auto& c : cases) {
        EXPECT_EQ(c.send(), 0) << c.cmd;
        ++seq;
        const auto got = room.clientGot();
        ASSERT_EQ(got.size(), 1u) << c.cmd;
        EXPECT_EQ(got[0].cmd, c.cmd);
        EXPECT_EQ(got[0].oldCmd, c.oldCmd) << c.cmd;
        EXPECT_EQ(got[0].seq, seq) << c.cmd;
        EXPECT_EQ(dictKeysOf(got[0].data), dictKeysOf(c.want)) << c.cmd;
        EXPECT_EQ(got[0].data, c.want) << c.cmd;
    }
    // A reply between pushes keeps the request's SEQ and does not move the counter.
    s.Reply_CMD_111(200, to, p, 1);
    s.Send_CMD_303(to, p);
    // One pump delivers both frames in the order they were sent. No request waits for the 111, but
    // the recorder on the transport sees it all the same.
    const auto got = room.clientGot();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].seq, 200);
    // seq still holds the number of the last table row, so the push after the reply must carry the
    // next one.
    EXPECT_EQ(got[1].seq, seq + 1);
}

// The Reply methods need an address and port to send to, so a received request has to bring its
// sender's along.
TEST(ProtocolServer, ReceivesRequestsWithTheirSender) {
    ServerRoom room;
    auto atServer = std::make_shared<FrameRecorder>();
    room.server->AddObserver(atServer);
    room.client->Send_CMD_509();
    room.net->ProcessMessages();
    ASSERT_EQ(atServer->frames.size(), 1u);
    EXPECT_EQ(atServer->frames[0].cmd, 509);
    EXPECT_EQ(atServer->frames[0].fromIP, "127.0.0.1");
    // This is the port the client passed to ConnectServer as its own, not the server's port that
    // the request was sent to.
    EXPECT_EQ(atServer->frames[0].fromPort, kRoomClientPort);
}

TEST(ProtocolServer, StartServerFollowsThePort) {
    auto net = std::make_shared<TLoopbackNetwork>(qx::Clock());
    auto t = std::make_shared<TLoopbackCommunicateServer>(net, "127.0.0.1");
    t->init_data();
    FakeClock clock;
    // Built without a transport, so the first three checks show what works before SetInstance:
    // starting fails and the started flag stays false, but a push still returns 0.
    TProtocolResolveServer s(clock);
    EXPECT_FALSE(s.StartServer("127.0.0.1", kRoomServerPort)) << "no transport";
    EXPECT_FALSE(s.GetStarted());
    EXPECT_EQ(s.Send_CMD_303("127.0.0.1", kRoomClientPort), 0) << "builders still build";
    s.SetInstance(t);
    EXPECT_TRUE(s.StartServer("127.0.0.1", kRoomServerPort));
    EXPECT_TRUE(s.StartServer("127.0.0.1", kRoomServerPort));  // already listening there
    EXPECT_EQ(t->Get_Port(), kRoomServerPort);
    // Another port makes the transport move there: StartServer succeeds and Get_Port changes from
    // 9771 to 9800.
    EXPECT_TRUE(s.StartServer("127.0.0.1", 9800));
    EXPECT_EQ(t->Get_Port(), 9800);
    EXPECT_TRUE(s.GetStarted());
    // Clears the started flag; the address given to StartServer is still kept afterwards.
    s.SetStarted(false);
    EXPECT_FALSE(s.GetStarted());
    EXPECT_EQ(s.ServerIP(), "127.0.0.1");
    // Init keeps the server's address too, so it need not be set again for that.
    s.Init();
    EXPECT_EQ(s.ServerIP(), "127.0.0.1");
}

}  // namespace

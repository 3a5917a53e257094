// The examinee-side protocol client over the in-memory network: every request's frame
// (dictionary in order, destination, SEQ), the receive path and the invigilator-address filter.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures/loopback_transport.h"
#include "link/core/comm_frame.h"
#include "link/core/protocol_client.h"
#include "link/core/protocol_server.h"
#include "link/support/link_test_support.h"

using namespace qx;
using qxtest::FrameRecorder;

namespace {

// Runs the client and server protocol objects against each other: a test sends through one side,
// pumps the network, then compares what the other side's recorder holds with what it expects. Sent
// frames wait in the network until ProcessMessages, so several can be queued and examined as one
// batch. Where a test needs a frame the server would not build, it hands a packet straight to the
// client's Update. SEQ depends on how many requests a client has sent before, so each test sets up
// its own client and counts its sends. The later tests cover how replies are paired with waiting
// requests.
constexpr int kServerPort = 9771, kClientPort = 9772;

// A client and our invigilator side on one in-memory network; a second server on another
// address stands for a foreign host.
struct Room {
    // The network gets a clock object of its own, apart from frameClock, so setting the time that
    // frames carry leaves the network's clock alone.
    TLoopbackNetworkPtr net = std::make_shared<TLoopbackNetwork>(qx::Clock());
    std::shared_ptr<TLoopbackCommunicateClient> clientTransport =
        std::make_shared<TLoopbackCommunicateClient>(net, "127.0.0.1");
    std::shared_ptr<TLoopbackCommunicateServer> serverTransport =
        std::make_shared<TLoopbackCommunicateServer>(net, "127.0.0.1");
    // Has to stand above client and server, since members are initialised in declaration order and
    // both are built from it. They keep using this very object: FramesCarryTheSendersClock moves
    // it after construction and expects later frames to follow.
    qx::FakeClock frameClock;  // the time the frames carry
    std::shared_ptr<TProtocolResolveClient> client = std::make_shared<TProtocolResolveClient>(frameClock);
    std::shared_ptr<TProtocolResolveServer> server = std::make_shared<TProtocolResolveServer>(frameClock);
    std::shared_ptr<FrameRecorder> atServer = std::make_shared<FrameRecorder>();
    std::shared_ptr<FrameRecorder> atClient = std::make_shared<FrameRecorder>();
    std::shared_ptr<qxtest::RecordingLog> log = std::make_shared<qxtest::RecordingLog>();

    // The order matters. init_data empties a transport's listeners, so it runs before SetInstance;
    // the other way round the protocol object would hear nothing. The server listens before the
    // client connects to it.
    Room() {
        clientTransport->init_data();
        serverTransport->init_data();
        server->SetInstance(serverTransport);
        server->AddObserver(atServer);
        // EXPECT rather than ASSERT, because googletest's fatal assertions return from the
        // function and do not compile in a constructor. A failure here is recorded and the test
        // body still runs.
        EXPECT_TRUE(server->StartServer("127.0.0.1", kServerPort));
        client->Init();
        client->Set_LogService(log);
        client->AddObserver(atClient);
        client->SetInstance(clientTransport);
        EXPECT_TRUE(client->ConnectServer("127.0.0.1", kServerPort, kClientPort, "", ""));
    }
    // Delivers what was sent; the frames that reached the server since the last call.
    std::vector<qxtest::FrameCopy> serverGot() {
        // Clearing before the pump leaves only the frames of this round. The pump serves the whole
        // network, so frames queued for the client or for a second server arrive during the same
        // call. The result is a copy, which a later call does not change.
        atServer->frames.clear();
        net->ProcessMessages();
        return atServer->frames;
    }
};

// Builds an expected dictionary by adding the pairs in the order written. That order is part of
// the expectation, since the request test compares it through keysOf.
TFrameDictionary D(std::initializer_list<std::pair<std::string, std::string>> items) {
    TFrameDictionary d;
    for (const auto& [k, v] : items) d.Add(k, v);
    return d;
}

// Gives the keys in iteration order. Compared as vectors, two lists differ when a key is out of
// place or in another case: "stuno" (513) and "StuNo" (525) are different keys on the wire.
std::vector<std::string> keysOf(const TFrameDictionary& d) {
    std::vector<std::string> k;
    for (const auto& [key, v] : d) k.push_back(key);
    return k;
}

// Each table row sends one request from the same client, so a row's position is also its SEQ. The
// expected number is counted without wrapping, so the table has to stay within 255 rows.
TEST(ProtocolClient, EveryRequestBuildsItsFrame) {
    Room room;
    // A second server where 814 and 817 go.
    auto other = std::make_shared<TLoopbackCommunicateServer>(room.net, "10.0.0.8");
    other->init_data();
    auto otherServer = std::make_shared<TProtocolResolveServer>(room.frameClock);
    otherServer->SetInstance(other);
    auto atOther = std::make_shared<FrameRecorder>();
    otherServer->AddObserver(atOther);
    // Uses the same port number as the room's server, so the address alone decides which of the
    // two receives a frame.
    ASSERT_TRUE(otherServer->StartServer("10.0.0.8", kServerPort));

    // Calls go through the interface, so overloads are chosen from what it declares. Send_CMD_1106
    // appears below with both int and string arguments, and the two forms must give the same
    // frame.
    IProtocolResolveClient& c = *room.client;
    // Input for Send_CMD_612, which unpacks it into separate items; the number 3 under "vt" goes
    // out as the text "3". Text that is not JSON still returns 0 and sends the six keys with empty
    // values.
    const std::string json =
        R"({"stuno":"S1","devno":"D1","vt":3,"questid":"Q9","fname":"a.qtx","fcode":"FC"})";
    // The send functions capture c and json by reference and run in the loop further down, so
    // building the table sends nothing.
    struct Case {
        int cmd;
        std::function<int()> send;
        // A request without fields carries one item with key "0" and an empty value. An empty
        // optional argument leaves its key out (816, 801, 819), while an empty "CH" goes out as
        // "0" (1103, 1104). ReqTime is unsigned: 4000000000 is above the largest 32-bit int and
        // must not turn negative. Item order can differ from argument order, as in 521, where
        // AddTimeCode comes before VerifyCode.
        TFrameDictionary want;
        // Set for 814 and 817, which go to the address in their first argument and not to the
        // connected server. Other requests take an address first too (816, 820), but there it is
        // just an item of the frame.
        bool toOther = false;
    } cases[] = {
        {501, [&] { return c.Send_CMD_501(); }, D({{"0", ""}})},
        {502, [&] { return c.Send_CMD_502(2); }, D({{"LoginType", "2"}})},
        {503, [&] { return c.Send_CMD_503("S1", "pw", "3.7"); },
         D({{"stuno", "S1"}, {"pwd", "pw"}, {"Version", "3.7"}})},
        {504, [&] { return c.Send_CMD_504("S1", 4000000000u, -1); },
         D({{"stuno", "S1"}, {"ReqTime", "4000000000"}, {"LoginType", "-1"}})},
        {505, [&] { return c.Send_CMD_505("S1", "D1"); }, D({{"stuno", "S1"}, {"device", "D1"}})},
        {506, [&] { return c.Send_CMD_506("S1", "D1"); }, D({{"stuno", "S1"}, {"device", "D1"}})},
        {507,
         [&] { return c.Send_CMD_507("S1", "D1", "PC-01", "10.0.0.5", 7, "P9", "Sub", "F", "3.7", 12u, 2); },
         D({{"stuno", "S1"},
            {"device", "D1"},
            {"machine", "PC-01"},
            {"ip", "10.0.0.5"},
            {"paramid", "7"},
            {"paperid", "P9"},
            {"subject", "Sub"},
            {"Flag", "F"},
            {"Version", "3.7"},
            {"ReqTime", "12"},
            {"OrderID", "2"}})},
        {508, [&] { return c.Send_CMD_508("S1", 3); }, D({{"stuno", "S1"}, {"filemark", "3"}})},
        {509, [&] { return c.Send_CMD_509(); }, D({{"0", ""}})},
        {510, [&] { return c.Send_CMD_510("S1", "D1", 4); },
         D({{"stuno", "S1"}, {"device", "D1"}, {"stustate", "4"}})},
        {511, [&] { return c.Send_CMD_511("S1", "D1", 5, 3600, 40, 1, "log.txt"); },
         D({{"stuno", "S1"},
            {"device", "D1"},
            {"stustate", "5"},
            {"lefttime", "3600"},
            {"progress", "40"},
            {"OrderID", "1"},
            {"LFName", "log.txt"}})},
        {512, [&] { return c.Send_CMD_512("S1", "D1", "PK"); },
         D({{"stuno", "S1"}, {"device", "D1"}, {"packcode", "PK"}})},
        {513, [&] { return c.Send_CMD_513("S1"); }, D({{"stuno", "S1"}})},
        {514, [&] { return c.Send_CMD_514("S1", "D1", "M1", 2, 1); },
         D({{"stuno", "S1"}, {"device", "D1"}, {"ModuleID", "M1"}, {"submit", "2"}, {"OrderID", "1"}})},
        {515, [&] { return c.Send_CMD_515("S1", "D1", "M1", "PF", 1); },
         D({{"stuno", "S1"}, {"device", "D1"}, {"ModuleID", "M1"}, {"pfcode", "PF"}, {"OrderID", "1"}})},
        {516, [&] { return c.Send_CMD_516("S1", "pw"); }, D({{"stuno", "S1"}, {"pwd", "pw"}})},
        {517, [&] { return c.Send_CMD_517("M7", 1); }, D({{"MacNum", "M7"}, {"State", "1"}})},
        {518, [&] { return c.Send_CMD_518("M7", 0); }, D({{"MacNum", "M7"}, {"State", "0"}})},
        {519, [&] { return c.Send_CMD_519("M7", 2); }, D({{"MacNum", "M7"}, {"State", "2"}})},
        {520, [&] { return c.Send_CMD_520("VC"); }, D({{"VerifyCode", "VC"}})},
        {521, [&] { return c.Send_CMD_521("VC", "AC", 600, 300); },
         D({{"AddTimeCode", "AC"}, {"VerifyCode", "VC"}, {"LeftTime", "600"}, {"ActualAddTime", "300"}})},
        {523, [&] { return c.Send_CMD_523("VC", "AC", 600, 300, 1, 120); },
         D({{"AddTimeCode", "AC"},
            {"VerifyCode", "VC"},
            {"LeftTime", "600"},
            {"ActualAddTime", "300"},
            {"GrpUnlockFlag", "1"},
            {"GrpActualAddTime", "120"}})},
        {524, [&] { return c.Send_CMD_524("VC", "RC", 600, 60, 1); },
         D({{"AddTimeCode", "RC"},
            {"VerifyCode", "VC"},
            {"LeftTime", "600"},
            {"ActualAddTime", "60"},
            {"GrpUnlockFlag", "1"}})},
        {525, [&] { return c.Send_CMD_525("S1", 2); }, D({{"StuNo", "S1"}, {"OrderID", "2"}})},
        {612, [&] { return c.Send_CMD_612(json); },
         D({{"stuno", "S1"},
            {"devno", "D1"},
            {"vt", "3"},
            {"questid", "Q9"},
            {"fname", "a.qtx"},
            {"fcode", "FC"}})},
        {612, [&] { return c.Send_CMD_612("not json"); },
         D({{"stuno", ""}, {"devno", ""}, {"vt", ""}, {"questid", ""}, {"fname", ""}, {"fcode", ""}})},
        {807, [&] { return c.Send_CMD_807("a,b"); }, D({{"softidlist", "a,b"}})},
        {808, [&] { return c.Send_CMD_808("p1"); }, D({{"processlist", "p1"}})},
        {810, [&] { return c.Send_CMD_810("10.0.0.5", "AA-BB", "PC"); },
         D({{"ip", "10.0.0.5"}, {"mac", "AA-BB"}, {"machine", "PC"}})},
        {811, [&] { return c.Send_CMD_811("id"); }, D({{"identity", "id"}})},
        {812, [&] { return c.Send_CMD_812("p1"); }, D({{"processlist", "p1"}})},
        {813, [&] { return c.Send_CMD_813("p1"); }, D({{"allprocesslist", "p1"}})},
        {814, [&] { return c.Send_CMD_814("10.0.0.8", "M7", 3); }, D({{"MacNum", "M7"}, {"Value", "3"}}),
         true},
        {815, [&] { return c.Send_CMD_815("M7", "{}"); }, D({{"MacNum", "M7"}, {"ChkJsonResul", "{}"}})},
        {816, [&] { return c.Send_CMD_816("10.0.0.5", "TfrmStuNoCollect"); },
         D({{"Ip", "10.0.0.5"}, {"Param", "TfrmStuNoCollect"}})},
        {816, [&] { return c.Send_CMD_816("10.0.0.5", ""); }, D({{"Ip", "10.0.0.5"}})},
        {817, [&] { return c.Send_CMD_817("10.0.0.8", "M7", 1); }, D({{"MacNum", "M7"}, {"IsSame", "1"}}),
         true},
        {801, [&] { return c.Send_CMD_801("10.0.0.5", ""); }, D({{"Ip", "10.0.0.5"}})},
        {801, [&] { return c.Send_CMD_801("10.0.0.5", "x"); }, D({{"Ip", "10.0.0.5"}, {"Param", "x"}})},
        {819, [&] { return c.Send_CMD_819("10.0.0.5", ""); }, D({{"Ip", "10.0.0.5"}})},
        {819, [&] { return c.Send_CMD_819("10.0.0.5", "cpu"); },
         D({{"Ip", "10.0.0.5"}, {"MachineInfo", "cpu"}})},
        {820, [&] { return c.Send_CMD_820("10.0.0.5", 1); }, D({{"Ip", "10.0.0.5"}, {"IsShow", "1"}})},
        {821, [&] { return c.Send_CMD_821("10.0.0.5", "12", "13"); },
         D({{"Ip", "10.0.0.5"}, {"MachineNo", "12"}, {"MachineNo2", "13"}})},
        {1101, [&] { return c.Send_CMD_1101("K1", "A", "10.0.0.5"); },
         D({{"KCNO", "K1"}, {"AUTHOR", "A"}, {"IP", "10.0.0.5"}})},
        {1102, [&] { return c.Send_CMD_1102("K1"); }, D({{"KCNO", "K1"}})},
        {1103, [&] { return c.Send_CMD_1103("K1", "", 4); },
         D({{"KCNO", "K1"}, {"CH", "0"}, {"DATAITEM", "4"}})},
        {1104, [&] { return c.Send_CMD_1104("K1", "", 4, 1, "ok"); },
         D({{"KCNO", "K1"}, {"CH", "0"}, {"DATAITEM", "4"}, {"STATE", "1"}, {"MSG", "ok"}})},
        {1105, [&] { return c.Send_CMD_1105("K1", "2", "f.zip", "FC"); },
         D({{"KCNO", "K1"}, {"CH", "2"}, {"FILENAME", "f.zip"}, {"FILECODE", "FC"}})},
        {1106, [&] { return c.Send_CMD_1106("K1", "2", 1, 30, 2, 25, 3, 0, 1, 2, 4, 0); },
         D({{"KCNO", "K1"},
            {"CH", "2"},
            {"STATUS", "1"},
            {"TOTAL", "30"},
            {"DL", "2"},
            {"KS", "25"},
            {"JJ", "3"},
            {"YC", "0"},
            {"WJ", "1"},
            {"QK", "2"},
            {"BS", "4"},
            {"ExamMode", "0"}})},
        {1106, [&] { return c.Send_CMD_1106("K1", "2", "1", "30", "2", "25", "3", "0", "1", "2", "4", "0"); },
         D({{"KCNO", "K1"},
            {"CH", "2"},
            {"STATUS", "1"},
            {"TOTAL", "30"},
            {"DL", "2"},
            {"KS", "25"},
            {"JJ", "3"},
            {"YC", "0"},
            {"WJ", "1"},
            {"QK", "2"},
            {"BS", "4"},
            {"ExamMode", "0"}})},
    };
    // Raised after each send because a new client's first request carries SEQ 1, not 0.
    int seq = 0;
    for (const auto& k : cases) {
        // serverGot clears the room server's recorder only, so this one is emptied by hand or the
        // previous row's frame would be counted again.
        atOther->frames.clear();
        EXPECT_EQ(k.send(), 0) << k.cmd;
        ++seq;
        const auto got = room.serverGot();
        // got is a copy, while atOther->frames is the live list, filled by the pump inside
        // serverGot. The reference must not be used past the clear at the top of the next round.
        const auto& frames = k.toOther ? atOther->frames : got;
        // Fatal, since frames[0] is read next and would be out of range on an empty list. A
        // failure here ends the test, so later rows are not tried.
        ASSERT_EQ(frames.size(), 1u) << k.cmd;
        // The server that was not addressed must have received nothing, which catches a frame sent
        // to both.
        EXPECT_TRUE((k.toOther ? got : atOther->frames).empty()) << k.cmd;
        const auto& f = frames[0];
        EXPECT_EQ(f.cmd, k.cmd);
        EXPECT_EQ(f.oldCmd, 0) << k.cmd;
        EXPECT_EQ(f.seq, seq) << k.cmd;
        EXPECT_EQ(keysOf(f.data), keysOf(k.want)) << k.cmd;  // the protocol's key order and case
        EXPECT_EQ(f.data, k.want) << k.cmd;
        // The address is the one the client's transport was created with, and the port is the
        // third argument of ConnectServer.
        EXPECT_EQ(f.fromIP, "127.0.0.1");
        EXPECT_EQ(f.fromPort, kClientPort);
    }
}

TEST(ProtocolClient, SequenceWrapsAndInitStartsAgain) {
    Room room;
    // The loop counter equals the SEQ of each request, which leaves the client at 255, the last
    // value before the wrap.
    for (int i = 1; i <= 255; ++i) room.client->Send_CMD_509();
    EXPECT_EQ(room.client->LastRequestSEQ(), 255);
    room.client->Send_CMD_501();  // the 256th
    auto got = room.serverGot();
    // Index and SEQ are one apart: got[0] has SEQ 1 and got[254] has 255. The 256th request takes
    // 0, so 0 is a valid SEQ that a client first uses after wrapping.
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[0].seq, 1);
    EXPECT_EQ(got[254].seq, 255);
    EXPECT_EQ(got[255].seq, 0);
    room.client->Init();
    // After Init the transport is handed over again before the next request, which then reaches
    // the server without another ConnectServer.
    room.client->SetInstance(room.clientTransport);
    room.client->Send_CMD_509();
    got = room.serverGot();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].seq, 1);
}

// Each frame carries the sender's clock at the time it was sent, on both sides.
TEST(ProtocolClient, FramesCarryTheSendersClock) {
    Room room;
    const TDateTime first = EncodeDateTime(2026, 12, 14, 9, 0, 0);
    room.frameClock.SetNow(first);
    room.client->Send_CMD_509();
    room.frameClock.Advance(1500);
    room.client->Send_CMD_501();
    // Both frames are pumped after the clock has moved. That the first still shows the earlier
    // time proves the stamp is taken when sending, not on delivery.
    auto got = room.serverGot();
    ASSERT_EQ(got.size(), 2u);
    // The field keeps five decimals of a day (about a second).
    EXPECT_NEAR(got[0].time, first, 1e-5);
    // TDateTime counts days, so 1500 ms is 1.5 / 86400, about 1.7e-5. That is more than the
    // tolerance of 1e-5, so a frame still stamped with the first time would fail.
    EXPECT_NEAR(got[1].time, first + 1.5 / 86400, 1e-5);
    // 303 is a push, which the client passes on without a waiting request. The server shares
    // frameClock, so the same time is expected.
    room.server->Send_CMD_303("127.0.0.1", kClientPort);
    room.net->ProcessMessages();
    // Guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(room.atClient->frames.empty());
    EXPECT_NEAR(room.atClient->frames.back().time, first + 1.5 / 86400, 1e-5);
}

// No SetInstance here. The builders return 0, the same result as for a frame that is sent, so a
// caller cannot learn from it whether anything left. ConnectServer is the call that reports the
// lack of a transport, and Quit still succeeds.
TEST(ProtocolClient, WithoutATransportRequestsSucceedAndNothingGoesOut) {
    FakeClock clock;
    TProtocolResolveClient c(clock);
    EXPECT_EQ(c.Send_CMD_515("S1", "D1", "M1", "PF", 1), 0);
    EXPECT_EQ(c.Send_CMD_501(), 0);
    EXPECT_FALSE(c.ConnectServer("127.0.0.1", kServerPort, kClientPort, "", ""));
    EXPECT_TRUE(c.Quit());
    int err = 0;
    // A null frame is refused by returning false.
    EXPECT_FALSE(c.SendFrame(nullptr, err));
}

TEST(ProtocolClient, SameTransportTwiceRegistersOnce) {
    Room room;
    // Room has already given this transport once, so with the next line it is given three times. A
    // listener registered twice would bring the single push below to the recorder twice.
    room.client->SetInstance(room.clientTransport);
    room.client->SetInstance(room.clientTransport);
    room.server->Send_CMD_303("127.0.0.1", kClientPort);
    room.net->ProcessMessages();
    EXPECT_EQ(room.atClient->frames.size(), 1u);
    // Given again after the transport was reset (init_data empties its listeners): heard again.
    room.clientTransport->init_data();
    room.client->SetInstance(room.clientTransport);
    ASSERT_TRUE(room.client->ConnectServer("127.0.0.1", kServerPort, kClientPort, "", ""));
    room.server->Send_CMD_303("127.0.0.1", kClientPort);
    room.net->ProcessMessages();
    // The recorder is not cleared between the steps, so the total goes from 1 to 2. It would stay
    // at 1 if the client were not registered again after the reset, and reach 3 if it were
    // registered twice.
    EXPECT_EQ(room.atClient->frames.size(), 2u);
    // A new transport takes over; the old one no longer feeds the client.
    auto second = std::make_shared<TLoopbackCommunicateClient>(room.net, "127.0.0.1");
    second->init_data();
    room.client->SetInstance(second);
    // Both client transports use the same address and the same client port, so the old one quits
    // before the new one connects.
    room.clientTransport->Quit();
    ASSERT_TRUE(room.client->ConnectServer("127.0.0.1", kServerPort, kClientPort, "", ""));
    room.server->Send_CMD_303("127.0.0.1", kClientPort);
    room.net->ProcessMessages();
    EXPECT_EQ(room.atClient->frames.size(), 3u);
}

TEST(ProtocolClient, FramesOnlyFromTheInvigilatorAddress) {
    Room room;
    auto foreign = std::make_shared<TLoopbackCommunicateServer>(room.net, "127.0.0.2");
    foreign->init_data();
    auto foreignServer = std::make_shared<TProtocolResolveServer>(room.frameClock);
    foreignServer->SetInstance(foreign);
    // The foreign server uses the invigilator's port number, which leaves the address as the
    // difference the client has to notice.
    ASSERT_TRUE(foreignServer->StartServer("127.0.0.2", kServerPort));

    // Each push the session acts on, and a reply, from the invigilator and from a foreign host.
    const std::vector<std::function<void(IProtocolResolveServer&)>> pushes = {
        [](IProtocolResolveServer& s) { s.Send_CMD_303("127.0.0.1", kClientPort); },
        [](IProtocolResolveServer& s) { s.Send_CMD_304("127.0.0.1", kClientPort, "S1", 3); },
        [](IProtocolResolveServer& s) { s.Send_CMD_305("127.0.0.1", kClientPort, "S1", 600, "AC"); },
        [](IProtocolResolveServer& s) { s.Send_CMD_306("127.0.0.1", kClientPort, "S1", 9, "设为单机作答"); },
        [](IProtocolResolveServer& s) { s.Send_CMD_308("127.0.0.1", kClientPort, "S1", 60, "AC", 2); },
        [](IProtocolResolveServer& s) { s.Reply_CMD_111(1, "127.0.0.1", kClientPort, 1); },
    };
    // The reply answers a state report that waits (SEQ 1).
    room.client->Send_CMD_511("S1", "D1", 3, 600, 5, 1, "");
    // The foreign host goes first on purpose. Its 111 carries the waiting SEQ, and refusing it
    // must leave the 511 waiting, because the same reply from the room's server is expected to be
    // taken below.
    for (const auto& p : pushes) p(*foreignServer);
    room.net->ProcessMessages();
    EXPECT_TRUE(room.atClient->frames.empty());
    // The log line names the sender's address and port, so a dropped frame can be traced to its
    // host.
    EXPECT_NE(room.log->all().find("from 127.0.0.2:9771 dropped"), std::string::npos) << room.log->all();

    for (const auto& p : pushes) p(*room.server);
    room.net->ProcessMessages();
    // All six arrive, five pushes and the reply, in the order they were sent.
    ASSERT_EQ(room.atClient->frames.size(), pushes.size());
    std::vector<int> cmds;
    for (const auto& f : room.atClient->frames) cmds.push_back(f.cmd);
    EXPECT_EQ(cmds, (std::vector<int>{303, 304, 305, 306, 308, 111}));
    EXPECT_EQ(room.atClient->frames[0].fromIP, "127.0.0.1");
    EXPECT_EQ(room.atClient->frames[0].fromPort, kServerPort);
    // Index 3 is the 306 push. Its text is not ASCII and has to come through encoding and decoding
    // unchanged.
    EXPECT_EQ(room.atClient->frames[3].data.Value("HintMsg"), "设为单机作答");

    // Before ConnectServer no address is trusted.
    TProtocolResolveClient fresh(room.frameClock);
    auto rec = std::make_shared<FrameRecorder>();
    fresh.AddObserver(rec);
    fresh.Set_LogService(room.log);
    TCommDataPacketObject packet(qx::Clock().Now());
    packet.Set_IP("127.0.0.1");
    packet.Set_DataString("B>1> 46368.93750>303>0>12>ip:127.0.0.1>E");
    fresh.Update(&packet);
    EXPECT_TRUE(rec->frames.empty());
}

TEST(ProtocolClient, InvalidDatagramsAreDroppedAndObserversSeeEachFrameOnce) {
    Room room;
    room.client->AddObserver(room.atClient);  // already registered: still once
    TCommDataPacketObject packet(qx::Clock().Now());
    packet.Set_IP("127.0.0.1");
    packet.Set_Port(kServerPort);
    packet.Set_DataString("B>1>0>303>0>9>a:1;a:2>E");  // a length that does not match
    // "a:1;a:2" has 7 characters where the length field says 9.
    room.client->Update(&packet);
    EXPECT_TRUE(room.atClient->frames.empty());
    // A frame time no date can be: refused as a malformed frame is, with a line in the log.
    packet.Set_DataString("B>1>1e308>303>0>3>a:1>E");
    // 1e308 is still a finite double, so reading it as a number succeeds and the range has to be
    // checked as well. The length is right here (3 for "a:1"), which leaves the time as the reason
    // for refusal.
    room.client->Update(&packet);
    EXPECT_TRUE(room.atClient->frames.empty());
    // The log keeps growing, so the lines of both refused datagrams are looked up here together.
    // They carry different codes, which lets the two kinds of refusal be told apart.
    EXPECT_NE(room.log->all().find("dropped: not a valid frame (code 2)"), std::string::npos)
        << room.log->all();
    EXPECT_NE(room.log->all().find("dropped: not a valid frame (code 1)"), std::string::npos)
        << room.log->all();
    // The same data with time 0 is accepted, so 0 counts as a valid frame time.
    packet.Set_DataString("B>1>0>303>0>3>a:1>E");
    room.client->Update(&packet);
    EXPECT_EQ(room.atClient->frames.size(), 1u);
    // One removal is enough although the observer was added twice: the next Update leaves the
    // count at 1.
    room.client->DelObserver(room.atClient);
    room.client->Update(&packet);
    EXPECT_EQ(room.atClient->frames.size(), 1u);
}

// A reply datagram as a peer may send it: any command, old command and SEQ.
void Deliver(Room& room, int cmd, int oldCmd, int seq) {
    // Bypasses the network, so the client has judged the frame by the time this returns. Address
    // and port are those of the room's server, which gets the packet past the address filter.
    int err = 0;
    // The null dictionary gives a frame without items, which is enough here since matching looks
    // at numbers and SEQ.
    const auto frame = TCommFrameHelper::EncodeFrame(cmd, oldCmd, seq, room.frameClock.Now(), nullptr, err);
    // In a helper, a fatal assertion returns from the helper alone; the calling test carries on.
    ASSERT_TRUE(frame);
    TCommDataPacketObject packet(qx::Clock().Now());
    packet.Set_IP("127.0.0.1");
    packet.Set_Port(kServerPort);
    packet.Set_DataString(frame->Get_Data());
    room.client->Update(&packet);
}

// A reply goes to the observers only when its own number answers a request that waits with the
// SEQ it carries, whatever its old-command field says; each waiting request is answered once.
TEST(ProtocolClient, AReplyAnswersOnlyAWaitingRequestOfItsOwnKindAndSEQ) {
    // One row is one situation: before sets up what is waiting, a single reply is delivered, and
    // taken says whether it must reach the observer.
    struct TCase {
        const char* what;
        std::function<void(Room&)> before;  // requests sent, given up
        // seq is a plain int so that rows can hold values outside 0 to 255. Cut to eight bits, 257
        // would become 1 and wrongly match the waiting login. The smallest int is written
        // -2147483647 - 1 because 2147483648 does not fit an int literal.
        int cmd, oldCmd, seq;
        bool taken;
    };
    const auto login = [](Room& r) { r.client->Send_CMD_503("S1", "C1", "2.2"); };  // SEQ 1
    // A reply's number cannot be turned into its request's by one fixed difference: 103 answers
    // 503 (400 apart), 1002 answers 1102 (100) and 122 answers 523 (401). A new request therefore
    // needs its own pairing.
    const std::vector<TCase> cases = {
        {"the reply to the waiting request", login, 103, 503, 1, true},
        {"old command 0 on the reply to the waiting request", login, 103, 0, 1, true},
        {"a wrong old command on the reply to the waiting request", login, 103, 504, 1, true},
        {"old command 0, request given up",
         [&](Room& r) {
             login(r);
             // Gives up by command number alone. The reply then has the right number and SEQ 1 but
             // finds nothing waiting.
             r.client->AbandonRequest(503);
         },
         103, 0, 1, false},
        {"old command 0, another SEQ",
         [&](Room& r) {
             login(r);
             // SEQ 1 and 2 are waiting now, and the reply carries 3, which belongs to neither.
             r.client->Send_CMD_503("S1", "C2", "2.2");  // SEQ 2
         },
         103, 0, 3, false},
        {"a request never sent, named by the old command", [](Room&) {}, 103, 503, 1, false},
        {"a request never sent, old command 0", [](Room&) {}, 111, 0, 0, false},
        {"another request's number in the old command", login, 104, 503, 1, false},
        {"the reply of another kind with the waiting SEQ", login, 111, 511, 1, false},
        {"122 answers 523, not 522", [](Room& r) { r.client->Send_CMD_523("V", "U", 60, 0, 1, 0); }, 122, 0,
         1, true},
        {"123 answers no request", [](Room& r) { r.client->Send_CMD_523("V", "U", 60, 0, 1, 0); }, 123, 523,
         1, false},
        {"a request without reply waits for none", [](Room& r) { r.client->Send_CMD_517("M", 1); }, 117, 517,
         1, false},
        {"the reply to a room request", [](Room& r) { r.client->Send_CMD_1102("K1"); }, 1002, 1102, 1, true},
        {"a reply to a request this client never sends", [](Room&) {}, 6201, 1201, 1, false},
        {"a push with any old command", login, 305, 503, 1, true},
        // The SEQ field is read as an int: only 0 to 255 name a request, whatever its low byte.
        {"the largest SEQ", login, 103, 503, 2147483647, false},
        {"the smallest SEQ", login, 103, 503, -2147483647 - 1, false},
        {"a SEQ whose low byte is the waiting one", login, 103, 503, 257, false},
        {"the largest 16-bit SEQ", login, 103, 503, 65535, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Room for each row starts the SEQ at 1 again and keeps log lines of earlier rows
        // out of the check below.
        Room room;
        c.before(room);
        Deliver(room, c.cmd, c.oldCmd, c.seq);
        EXPECT_EQ(room.atClient->frames.size(), c.taken ? 1u : 0u);
        if (!c.taken) {
            EXPECT_NE(room.log->all().find(" dropped: "), std::string::npos) << room.log->all();
        }
        // A second copy of a taken reply finds no one waiting.
        if (c.taken && c.cmd != 305) {
            // 305 is left out because a push is not matched to a request, so its first copy uses
            // nothing up.
            Deliver(room, c.cmd, c.oldCmd, c.seq);
            EXPECT_EQ(room.atClient->frames.size(), 1u);
        }
    }
}

// Several requests of one number wait at once; each is answered by its own SEQ, in any order.
TEST(ProtocolClient, RequestsOfOneKindWaitTogetherAndEachTakesItsOwnReply) {
    Room room;
    room.client->Send_CMD_511("S1", "D1", 3, 600, 5, 1, "");   // the state report, SEQ 1
    room.client->Send_CMD_511("S1", "D1", 6, 600, 41, 1, "");  // a device test's, SEQ 2
    room.client->Send_CMD_521("V", "A", 600, 60);              // SEQ 3
    EXPECT_EQ(room.client->WaitingRequests(), 3u);
    // Sent as SEQ 1, 2, 3 and answered as 2, 3, 1, with two requests of the same number among
    // them, so neither order of sending nor number alone could pair them correctly.
    Deliver(room, 111, 511, 2);
    Deliver(room, 121, 521, 3);
    Deliver(room, 111, 511, 1);
    Deliver(room, 111, 511, 2);  // again: answered already
    std::vector<std::pair<int, int>> got;
    for (const auto& f : room.atClient->frames) got.emplace_back(f.cmd, f.seq);
    // Three entries for four replies: the second 111 with SEQ 2 is missing because the first one
    // ended that wait.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{111, 2}, {121, 3}, {111, 1}}));
    EXPECT_EQ(room.client->WaitingRequests(), 0u);

    // A request given up by its SEQ leaves the other of its number waiting.
    room.client->Send_CMD_511("S1", "D1", 3, 600, 5, 1, "");   // SEQ 4
    room.client->Send_CMD_511("S1", "D1", 6, 600, 41, 1, "");  // SEQ 5
    room.client->AbandonRequestSEQ(511, 4);
    Deliver(room, 111, 511, 4);
    Deliver(room, 111, 511, 5);
    // The three frames from above are still in the recorder, so 4 means one of the two late
    // replies got through, and back() shows that it was SEQ 5.
    ASSERT_EQ(room.atClient->frames.size(), 4u);
    EXPECT_EQ(room.atClient->frames.back().seq, 5);
}

// The SEQ names one request at a time: the largest count a client can have waiting is 256, and
// a request unanswered when its SEQ comes round again is given up for the new one.
TEST(ProtocolClient, TheWaitingSetIsBoundedByTheSEQ) {
    Room room;
    // The first 256 requests use every SEQ once. Each of the other 744 takes over a SEQ whose
    // request is still unanswered, so the count stops growing.
    for (int i = 0; i < 1000; ++i) room.client->Send_CMD_510("S1", "D1", 1);
    EXPECT_EQ(room.client->WaitingRequests(), 256u);
    // SEQ 232 went last to a 510 (1000 mod 256); a 503 now takes SEQ 233 over from a 510.
    room.client->Send_CMD_503("S1", "C1", "2.2");
    EXPECT_EQ(room.client->LastRequestSEQ(), 233);
    // SEQ 233 now belongs to the 503, so a 110 carrying it finds no 510 to answer. It must also
    // leave the 503 waiting for the 103 that follows.
    Deliver(room, 110, 510, 233);
    Deliver(room, 103, 503, 233);
    ASSERT_EQ(room.atClient->frames.size(), 1u);
    EXPECT_EQ(room.atClient->frames[0].cmd, 103);
    // Taking over SEQ 233 kept the count at 256; the one answered request brings it to 255.
    EXPECT_EQ(room.client->WaitingRequests(), 255u);
}

TEST(ProtocolClient, UnsendableValuesAreLoggedWithoutTheirSecrets) {
    Room room;
    // The semicolon separates items in a frame, so a value containing one cannot be carried as it
    // is.
    room.client->Send_CMD_503("S1", "pa;ss", "3.7");
    room.client->Send_CMD_513("S\r1");
    room.client->Send_CMD_513("S1");  // clean: no line
    const std::string all = room.log->all();
    EXPECT_NE(all.find("frame 503 item \"pwd\""), std::string::npos) << all;
    // The line names the command and the key but must not contain the value, which here is a
    // password.
    EXPECT_EQ(all.find("pa;ss"), std::string::npos) << all;
    EXPECT_NE(all.find("frame 513 item \"stuno\""), std::string::npos) << all;
    size_t lines = 0;
    // Counts warnings alone, so lines of other levels do not disturb the total: one each for the
    // 503 and the first 513, none for the clean 513.
    for (const auto& l : room.log->lines())
        if (l.level == "Warn") ++lines;
    EXPECT_EQ(lines, 2u);
    // The frames still go out as the wire format gives them; the receiver drops the one whose
    // CR cut it, which is why the builder says so.
    EXPECT_EQ(room.serverGot().size(), 2u);
}

// The comparison ignores a leading blank and letter case. Two empty strings do not match, so an
// address that was not set equals no sender, not even one without an address.
TEST(HostAddress, SameHostAddress) {
    EXPECT_TRUE(SameHostAddress("127.0.0.1", "127.0.0.1"));
    EXPECT_TRUE(SameHostAddress(" 10.0.0.1", "10.0.0.1"));
    EXPECT_FALSE(SameHostAddress("127.0.0.1", "127.0.0.2"));
    EXPECT_FALSE(SameHostAddress("", ""));
    EXPECT_TRUE(SameHostAddress("Server", "server"));
}

}  // namespace

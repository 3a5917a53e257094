// The UDP transports on 127.0.0.1 with our invigilator side as the peer: requests and replies,
// every push, the address filter, bad datagrams, compression off, a port in use, and logs that
// never show a password.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "base/clock.h"
#include "link/core/datagram_codec.h"
#include "link/core/protocol_client.h"
#include "link/core/protocol_server.h"
#include "link/support/link_test_support.h"
#include "link/support/scripted_invigilator.h"
#include "link/transport/udp_transport.h"

using namespace qx;
using qxtest::FrameRecorder;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "udp_transport_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Runs the event loop until done() or the time is up.
bool pump(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets datagrams in flight arrive, for checks that something did NOT come.
void settle(int ms = 300) {
    pump([] { return false; }, ms);
}

struct PacketRecorder : IQXObserver {
    struct Packet {
        std::string text, ip;
        int port;
    };
    void Update(TQXObject* obj) override {
        auto* p = dynamic_cast<ICommDataPacketObject*>(obj);
        if (p) packets.push_back({p->Get_DataString(), p->Get_IP(), p->Get_Port()});
    }
    std::vector<Packet> packets;
};

class UdpLink : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        serverPort = qxtest::FreePort(true);
        serverTransport->init_data();
        clientTransport->init_data();
        server->SetInstance(serverTransport);
        server->AddObserver(invigilator);
        ASSERT_TRUE(server->StartServer("127.0.0.1", serverPort));
        client->Init();
        client->Set_LogService(clientLog);
        client->AddObserver(atClient);
        client->SetInstance(clientTransport);
        ASSERT_TRUE(client->ConnectServer("127.0.0.1", serverPort, 0, "", ""));
        clientPort = clientTransport->LocalPort();
        ASSERT_GT(clientPort, 0);
    }

    bool clientGets(size_t n) {
        return pump([&] { return atClient->frames.size() >= n; });
    }

    int serverPort = 0, clientPort = 0;
    std::shared_ptr<TCommunicateServer> serverTransport = std::make_shared<TCommunicateServer>(qx::Clock());
    std::shared_ptr<TCommunicateClient> clientTransport = std::make_shared<TCommunicateClient>(qx::Clock());
    qx::FakeClock frameClock;  // the time the frames carry
    std::shared_ptr<TProtocolResolveServer> server = std::make_shared<TProtocolResolveServer>(frameClock);
    std::shared_ptr<TProtocolResolveClient> client = std::make_shared<TProtocolResolveClient>(frameClock);
    std::shared_ptr<qxtest::ScriptedInvigilator> invigilator =
        std::make_shared<qxtest::ScriptedInvigilator>(*server);
    std::shared_ptr<FrameRecorder> atClient = std::make_shared<FrameRecorder>();
    std::shared_ptr<qxtest::RecordingLog> clientLog = std::make_shared<qxtest::RecordingLog>();
};

TEST_F(UdpLink, ConnectTimeAndStateRequestsGetTheirReplies) {
    invigilator->serverTime = 46368.9375;
    invigilator->state = 5;
    struct Case {
        std::function<int()> send;
        int reply;
        const char* key;
        std::string value;
    } cases[] = {
        {[&] { return client->Send_CMD_501(); }, 101, "MachineSeatNo", "12"},
        {[&] { return client->Send_CMD_509(); }, 109, "serverTime", " 46368.93750"},
        {[&] { return client->Send_CMD_520("V7"); }, 120, "VerifyCode", "V7"},
        {[&] { return client->Send_CMD_511("S1", "D1", 5, 3600, 40, 1, "l.txt"); }, 111, "state", "5"},
        {[&] { return client->Send_CMD_501(); }, 101, "ChcName",
         "上午场"},  // heartbeat: the same socket again
    };
    size_t n = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(c.send(), 0);
        ASSERT_TRUE(clientGets(++n)) << c.reply;
        const auto& f = atClient->frames.back();
        EXPECT_EQ(f.cmd, c.reply);
        EXPECT_EQ(f.seq, static_cast<int>(n)) << "a reply carries its request's SEQ";
        EXPECT_EQ(f.oldCmd, c.reply + 400);
        EXPECT_EQ(f.data.Value(c.key), c.value);
        EXPECT_EQ(f.fromIP, "127.0.0.1");
        EXPECT_EQ(f.fromPort, serverPort);
    }
    std::vector<int> asked;
    for (const auto& r : invigilator->requests) asked.push_back(r.cmd);
    EXPECT_EQ(asked, (std::vector<int>{501, 509, 520, 511, 501}));
}

TEST_F(UdpLink, RepliesComeAfterTheDelayTheTestChooses) {
    invigilator->hold = true;
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(client->Send_CMD_509(), 0);
    ASSERT_EQ(client->Send_CMD_520("V1"), 0);
    ASSERT_TRUE(pump([&] { return invigilator->requests.size() == 2; }));
    QTimer::singleShot(300, [&] { invigilator->ReleaseHeld(1); });
    QTimer::singleShot(600, [&] { invigilator->ReleaseHeld(); });
    ASSERT_TRUE(clientGets(1));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(atClient->frames[0].cmd, 109);
    ASSERT_TRUE(clientGets(2));
    EXPECT_GE(clock.elapsed(), 600);
    EXPECT_EQ(atClient->frames[1].cmd, 120);
    EXPECT_EQ(atClient->frames[1].data.Value("VerifyCode"), "V1");
}

TEST_F(UdpLink, EveryPushReachesTheObserversInOrder) {
    IProtocolResolveServer& s = *server;
    const std::string to = "127.0.0.1";
    const int p = clientPort;
    s.Send_CMD_301(to, p);
    s.Send_CMD_302(to, p);
    s.Send_CMD_303(to, p);
    s.Send_CMD_304(to, p, "S1", 3);
    s.Send_CMD_305(to, p, "S1", 600, "AC");
    s.Send_CMD_306(to, p, "S1", 9, "设为单机作答");
    s.Send_CMD_308(to, p, "S1", 60, "AC", 2);
    s.Send_CMD_401(to, p, false, true);
    s.Send_CMD_402(to, p);
    s.Send_CMD_403(to, p);
    s.Send_CMD_404(to, p);
    s.Send_CMD_405(to, p);
    s.Send_CMD_406(to, p, "M7", "S1", "pw", 2);
    s.Send_CMD_407(to, p, "a");
    s.Send_CMD_408(to, p, "b");
    s.Send_CMD_409(to, p);
    s.Send_CMD_410(to, p);
    s.Send_CMD_411("c", "d", to, p);
    s.Send_CMD_412(to, p, "M7", 1);
    s.Send_CMD_413(to, p, "M7", 2);
    s.Send_CMD_414(to, p, "M7", "10.0.0.1");
    s.Send_CMD_415(to, p, "10.0.0.1");
    s.Send_CMD_420(to, p, "10.0.0.1", "10.0.0.5", "12", "KC", 1);
    s.Send_CMD_421(to, p, "10.0.0.1", "10.0.0.5", "12", 1);
    s.Send_CMD_422(to, p, "x", 1);
    s.Send_CMD_1101(to, p, "K", "A", "10.0.0.1");
    const std::vector<int> want = {301, 302, 303, 304, 305, 306, 308, 401, 402, 403, 404, 405, 406,
                                   407, 408, 409, 410, 411, 412, 413, 414, 415, 420, 421, 422, 1101};
    ASSERT_TRUE(clientGets(want.size()));
    std::vector<int> got;
    for (size_t i = 0; i < atClient->frames.size(); ++i) {
        got.push_back(atClient->frames[i].cmd);
        EXPECT_EQ(atClient->frames[i].seq, static_cast<int>(i + 1));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(atClient->frames[5].data.Value("HintMsg"), "设为单机作答");
}

// Another host: a socket on 127.0.0.2 sending well-formed pushes to the client's port. The
// kernel drops them before the transport sees them; where it does not (its filter off), the
// transport drops them unread and tells of them in one line.
TEST_F(UdpLink, FramesFromAnotherHostAreDropped) {
    const std::vector<std::string> frames = {
        "B>1> 46368.93750>303>0>12>ip:127.0.0.1>E",
        "B>2> 46368.93750>304>0>32>ip:127.0.0.1;stuno:S1;posttype:3>E",
        "B>3> 46368.93750>305>0>48>ip:127.0.0.1;stuno:S1;AddTime:600;AddTimeCode:AC>E",
        "B>4> 46368.93750>111>511>7>state:1>E",
    };
    for (bool kernelFilter : {true, false}) {
        SCOPED_TRACE(kernelFilter ? "kernel filter" : "the transport's own check");
        clientTransport->SetKernelFilter(kernelFilter);
        ASSERT_TRUE(client->ConnectServer("127.0.0.1", serverPort, 0, "", ""));
        clientPort = clientTransport->LocalPort();
        auto raw = std::make_shared<PacketRecorder>();
        clientTransport->AddObserver(raw);
        auto transportLog = std::make_shared<qxtest::RecordingLog>();
        clientTransport->Set_LogService(transportLog);
        atClient->frames.clear();
        const uint64_t before = clientTransport->ForeignDropped();

        QUdpSocket foreign;
        ASSERT_TRUE(foreign.bind(QHostAddress("127.0.0.2"), 0));
        for (const auto& f : frames) {
            const std::string bytes = EncodeDatagram(f, true);
            ASSERT_EQ(foreign.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()),
                                            QHostAddress::LocalHost, static_cast<quint16>(clientPort)),
                      static_cast<qint64>(bytes.size()));
        }
        if (kernelFilter) {
            settle(200);
            EXPECT_EQ(clientTransport->ForeignDropped(), before);  // never reached the socket
            EXPECT_TRUE(transportLog->lines().empty()) << transportLog->all();
        } else {
            ASSERT_TRUE(pump([&] { return clientTransport->ForeignDropped() >= before + frames.size(); }));
            settle(100);
            const auto lines = transportLog->lines();
            ASSERT_EQ(lines.size(), 1u) << transportLog->all();
            EXPECT_EQ(lines[0].level, "Warn");
            EXPECT_NE(lines[0].text.find("from 127.0.0.2:"), std::string::npos) << lines[0].text;
        }
        EXPECT_TRUE(raw->packets.empty());
        EXPECT_TRUE(atClient->frames.empty());

        // The invigilator's own push still arrives.
        server->Send_CMD_303("127.0.0.1", clientPort);
        ASSERT_TRUE(clientGets(1));
        EXPECT_EQ(atClient->frames[0].cmd, 303);
        clientTransport->DelObserver(raw);
    }
}

TEST_F(UdpLink, BadDatagramsAreDroppedAndTheNextOneIsHandled) {
    auto raw = std::make_shared<PacketRecorder>();
    clientTransport->AddObserver(raw);
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    const auto send = [&](const std::string& bytes) {
        sender.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress::LocalHost,
                             static_cast<quint16>(clientPort));
    };
    send("this is not a zlib stream");
    send("");                                             // empty: not delivered
    send(EncodeDatagram(std::string(9000, 'x'), false));  // beyond the 8192-byte buffer
    send(EncodeDatagram("B>1> 46368.93750>303>0>12>ip:127.0.0.1>E", true));
    ASSERT_TRUE(pump([&] { return !raw->packets.empty(); }));
    settle(100);
    ASSERT_EQ(raw->packets.size(), 1u);
    EXPECT_EQ(raw->packets[0].text, "B>1> 46368.93750>303>0>12>ip:127.0.0.1>E");
    EXPECT_EQ(raw->packets[0].port, sender.localPort());
    EXPECT_EQ(atClient->frames.size(), 1u);
}

TEST_F(UdpLink, CompressionOffOnBothEnds) {
    serverTransport->Set_NeedCompress(false);
    clientTransport->Set_NeedCompress(false);
    ASSERT_EQ(client->Send_CMD_509(), 0);
    ASSERT_TRUE(clientGets(1));
    EXPECT_EQ(atClient->frames[0].cmd, 109);

    // The datagram is the UTF-16LE text; an odd final byte is dropped.
    auto raw = std::make_shared<PacketRecorder>();
    clientTransport->AddObserver(raw);
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    sender.writeDatagram("B\0>\0E", 5, QHostAddress::LocalHost, static_cast<quint16>(clientPort));
    ASSERT_TRUE(pump([&] { return !raw->packets.empty(); }));
    EXPECT_EQ(raw->packets[0].text, "B>");
}

TEST_F(UdpLink, APortInUseIsAnErrorAndQuitStopsReceiving) {
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    const int held = holder.localPort();
    TCommunicateClient other(qx::Clock());
    other.init_data();
    EXPECT_THROW((void)other.ConnectServer("127.0.0.1", serverPort, held, "", ""), ESocketBindError);
    EXPECT_FALSE(other.Listening());
    TCommunicateServer second(qx::Clock());
    second.init_data();
    EXPECT_THROW((void)second.StartServer(serverPort), ESocketBindError);
    EXPECT_FALSE(second.GetStarted());

    // Two registrations of one observer: two deliveries; DelObserver removes one.
    auto raw = std::make_shared<PacketRecorder>();
    clientTransport->AddObserver(raw);
    clientTransport->AddObserver(raw);
    server->Send_CMD_303("127.0.0.1", clientPort);
    ASSERT_TRUE(pump([&] { return raw->packets.size() >= 2; }));
    clientTransport->DelObserver(raw);
    server->Send_CMD_303("127.0.0.1", clientPort);
    ASSERT_TRUE(pump([&] { return raw->packets.size() >= 3; }));
    settle(100);
    EXPECT_EQ(raw->packets.size(), 3u);

    // The one-argument send goes to the server of the last ConnectServer.
    const size_t before = invigilator->requests.size();
    EXPECT_TRUE(clientTransport->PostMessage("B>1> 46368.93750>509>0>1> >E"));
    ASSERT_TRUE(pump([&] { return invigilator->requests.size() > before; }));
    EXPECT_EQ(invigilator->requests.back().cmd, 509);
    ASSERT_TRUE(pump([&] { return raw->packets.size() >= 4; }));  // its reply

    const int port = clientPort;
    EXPECT_TRUE(client->Quit());
    EXPECT_FALSE(clientTransport->Listening());
    server->Send_CMD_303("127.0.0.1", port);
    settle();
    EXPECT_EQ(raw->packets.size(), 4u);
    EXPECT_FALSE(clientTransport->PostMessage("B>1>0>1>0>1> >E")) << "unbound: nothing sent";
    // The server has no default peer.
    EXPECT_FALSE(serverTransport->PostMessage("B>1>0>1>0>1> >E"));
}

TEST_F(UdpLink, ConnectServerAgainRebinds) {
    auto raw = std::make_shared<PacketRecorder>();
    clientTransport->AddObserver(raw);
    // The same port at once: the old socket is closed before the new one binds.
    const int first = clientPort;
    ASSERT_TRUE(clientTransport->ConnectServer("127.0.0.1", serverPort, first, "", ""));
    EXPECT_EQ(clientTransport->LocalPort(), first);
    server->Send_CMD_303("127.0.0.1", first);
    ASSERT_TRUE(pump([&] { return raw->packets.size() == 1; }));

    // Another port: the first one hears nothing any more.
    const int second = qxtest::FreePort(true);
    ASSERT_TRUE(clientTransport->ConnectServer("127.0.0.1", serverPort, second, "", ""));
    EXPECT_EQ(clientTransport->LocalPort(), second);
    server->Send_CMD_303("127.0.0.1", first);
    server->Send_CMD_302("127.0.0.1", second);
    ASSERT_TRUE(pump([&] { return raw->packets.size() >= 2; }));
    settle(100);
    ASSERT_EQ(raw->packets.size(), 2u);
    EXPECT_NE(raw->packets[1].text.find(">302>"), std::string::npos) << raw->packets[1].text;
}

// An observer that waits in a nested event loop (a message box) gets no second datagram meanwhile,
// the loop does not spin on the datagrams waiting, and afterwards each comes once, in order.
TEST_F(UdpLink, ANestedEventLoopInAnObserverNeitherReentersNorSpins) {
    // The client socket's read notices: a loop spinning on the waiting datagrams is told of them
    // again and again; one that waits is told of none until the observer returns.
    struct ReadNotices : QObject {
        explicit ReadNotices(int port) : port(port) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() != QEvent::SockAct) return false;
            auto* n = qobject_cast<QSocketNotifier*>(o);
            sockaddr_in a{};
            socklen_t len = sizeof a;
            if (n && getsockname(static_cast<int>(n->socket()), reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
                ntohs(a.sin_port) == port)
                ++count;
            return false;
        }
        int port;
        int count = 0;
    };
    struct Waiting : IQXObserver {
        void Update(TQXObject* obj) override {
            auto* p = dynamic_cast<ICommDataPacketObject*>(obj);
            texts.push_back(p ? p->Get_DataString() : "");
            maxDepth = std::max(maxDepth, ++depth);
            if (texts.size() == 1) {
                QEventLoop loop;
                QCoreApplication::instance()->installEventFilter(notices);
                QTimer::singleShot(150, &loop, &QEventLoop::quit);
                loop.exec();
                QCoreApplication::instance()->removeEventFilter(notices);
            }
            --depth;
        }
        ReadNotices* notices = nullptr;
        std::vector<std::string> texts;
        int depth = 0, maxDepth = 0;
    };
    ReadNotices notices(clientPort);
    auto waiting = std::make_shared<Waiting>();
    waiting->notices = &notices;
    clientTransport->AddObserver(waiting);
    for (int i = 0; i < 6; ++i) server->Send_CMD_304("127.0.0.1", clientPort, "S" + std::to_string(i), 3);
    ASSERT_TRUE(pump([&] { return waiting->texts.size() >= 6; }));
    settle(100);
    ASSERT_EQ(waiting->texts.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(waiting->texts[i].find("stuno:S" + std::to_string(i) + ";"), std::string::npos)
            << waiting->texts[i];
    EXPECT_EQ(waiting->maxDepth, 1);
    EXPECT_EQ(notices.count, 0) << "the nested loop was told of the waiting datagrams";
}

// The data module may quit the link, or drop the transport, while a datagram is handed out.
struct Stopper : IQXObserver {
    std::shared_ptr<TCommunicateClient>* transport = nullptr;
    bool quitFirst = false;
    int seen = 0;
    void Update(TQXObject*) override {
        ++seen;
        if (quitFirst) (*transport)->Quit();
        transport->reset();
    }
};

TEST_F(UdpLink, AnObserverMayDropTheTransportWhileItIsHandled) {
    for (bool quitFirst : {true, false}) {
        auto transport = std::make_shared<TCommunicateClient>(qx::Clock());
        transport->init_data();
        ASSERT_TRUE(transport->ConnectServer("127.0.0.1", serverPort, 0, "", ""));
        const int port = transport->LocalPort();
        auto stopper = std::make_shared<Stopper>();
        stopper->transport = &transport;
        stopper->quitFirst = quitFirst;
        transport->AddObserver(stopper);
        for (int i = 0; i < 3; ++i) server->Send_CMD_303("127.0.0.1", port);
        ASSERT_TRUE(pump([&] { return stopper->seen > 0; })) << quitFirst;
        settle(200);
        EXPECT_EQ(stopper->seen, 1) << quitFirst;
        EXPECT_FALSE(transport);
    }
}

TEST_F(UdpLink, LogsAndMonitorsNeverShowThePassword) {
    struct Monitor : ICommunicateMonitor {
        void Notify(uint8_t direction, const std::string& text) override {
            seen.push_back({direction, text});
        }
        std::vector<std::pair<uint8_t, std::string>> seen;
    };
    auto transportLog = std::make_shared<qxtest::RecordingLog>();
    auto serverLog = std::make_shared<qxtest::RecordingLog>();
    auto monitor = std::make_shared<Monitor>();
    clientTransport->Set_LogService(transportLog);
    clientTransport->SetMonitor(monitor);
    serverTransport->Set_LogService(serverLog);
    for (bool compress : {false, true}) {
        clientTransport->Set_NeedCompress(compress);
        serverTransport->Set_NeedCompress(compress);
        client->Send_CMD_503("S1", "MiMa-考生-2026", "3.7");
        server->Send_CMD_406("127.0.0.1", clientPort, "M7", "S1", "MiMa-考生-2026", 1);
        client->Send_CMD_501();  // the reply below answers it
        server->Reply_CMD_101(client->LastRequestSEQ(), "127.0.0.1", clientPort, "KD", "KC", 3, 2, 1, "TK", 1,
                              "12", "EPK-SECRET", "x", "JKY-SECRET", 46368.5);
        ASSERT_TRUE(pump([&] { return atClient->frames.size() >= (compress ? 4u : 2u); }));
    }
    ASSERT_TRUE(pump([&] { return invigilator->requests.size() >= 2; }));  // the 503s arrived
    std::string all = transportLog->all() + serverLog->all();
    for (const auto& [d, t] : monitor->seen) all += t;
    for (const char* secret : {"MiMa", "EPK-SECRET", "JKY-SECRET"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    // The uncompressed lines show the masked frames; the compressed ones are hex dumps.
    EXPECT_NE(all.find("pwd:***"), std::string::npos);
    EXPECT_NE(all.find("toIP:127.0.0.1,toPort:" + std::to_string(serverPort) + ",info:"), std::string::npos);
    EXPECT_NE(all.find("FromIP:127.0.0.1,FromPort:" + std::to_string(serverPort) + ",info:78 9C "),
              std::string::npos)
        << "a zlib stream at the default level starts 78 9C";
    bool sent = false, received = false;
    for (const auto& [d, t] : monitor->seen) (d == 0 ? sent : received) = true;
    EXPECT_TRUE(sent && received);
}

}  // namespace

namespace {

struct TimedFrames : IQXObserver {
    void Update(TQXObject* obj) override {
        auto* f = dynamic_cast<ICommFrame*>(obj);
        if (f && f->Get_Cmd() == 303) at[f->Get_SEQ()] = std::chrono::steady_clock::now();
    }
    std::map<int, std::chrono::steady_clock::time_point> at;
};

int udpFrom(const char* ip) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void sendTo(int s, const std::string& bytes, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

}  // namespace

// Another host (127.0.0.2) floods the client's port with frames that inflate to millions of
// characters and with small pushes, as fast as it can, while the invigilator (127.0.0.1) pushes
// every 50 ms: the genuine pushes arrive while the flood goes on (behind the kernel's filter every
// one of them), and the event loop keeps turning meanwhile (how late the pushes came and the
// longest pause are printed).
class UdpFlood : public UdpLink, public ::testing::WithParamInterface<bool> {};

TEST_P(UdpFlood, AFloodFromAnotherHostDoesNotDelayTheInvigilator) {
    const bool kernelFilter = GetParam();
    clientTransport->SetKernelFilter(kernelFilter);
    ASSERT_TRUE(client->ConnectServer("127.0.0.1", serverPort, 0, "", ""));
    clientPort = clientTransport->LocalPort();
    auto transportLog = std::make_shared<qxtest::RecordingLog>();
    clientTransport->Set_LogService(transportLog);
    auto timed = std::make_shared<TimedFrames>();
    client->AddObserver(timed);

    const std::string body = "ip:127.0.0.1;stuno:S1;posttype:5;x:" + std::string(3900000, 'A');
    const std::string bomb =
        EncodeDatagram("B>1> 46368.93750>304>0>" + std::to_string(body.size()) + ">" + body + ">E", true);
    ASSERT_LE(bomb.size(), CN_Udp_ClientReceiveLimit);
    const std::string small = EncodeDatagram("B>2> 46368.93750>303>0>12>ip:127.0.0.1>E", true);

    const int flood = udpFrom("127.0.0.2");
    const int genuine = udpFrom("127.0.0.1");
    ASSERT_GE(flood, 0);
    ASSERT_GE(genuine, 0);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> flooded{0};
    std::thread flooder([&] {
        while (!stop) {
            sendTo(flood, bomb, clientPort);
            sendTo(flood, small, clientPort);
            flooded += 2;
        }
    });
    constexpr int kPushes = 40;
    std::array<std::chrono::steady_clock::time_point, kPushes> sent{};
    std::thread invigilatorThread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the flood is on
        for (int k = 0; k < kPushes; ++k) {
            sent[k] = std::chrono::steady_clock::now();
            sendTo(genuine,
                   EncodeDatagram("B>" + std::to_string(k) + "> 46368.93750>303>0>12>ip:127.0.0.1>E", true),
                   clientPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    // The event loop's turns and its longest pause while the flood lasts.
    qint64 longestGap = 0;
    int ticks = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    ticker.start(10);
    std::atomic<bool> pushesDone{false};
    std::thread waiter([&] {
        invigilatorThread.join();
        pushesDone = true;
    });
    // Behind the kernel's filter the flood lasts until every push has arrived; without it, until
    // the pushes are sent and a moment after.
    pump(
        [&] {
            return pushesDone.load() && (!kernelFilter || timed->at.size() >= static_cast<size_t>(kPushes));
        },
        60000);
    if (!kernelFilter) settle(300);
    stop = true;
    flooder.join();
    waiter.join();
    ticker.stop();
    ::close(flood);
    ::close(genuine);

    int arrived = 0;
    double worstMs = 0;
    for (int k = 0; k < kPushes; ++k) {
        auto it = timed->at.find(k);
        if (it == timed->at.end()) continue;
        ++arrived;
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(it->second - sent[k]).count());
    }
    std::printf(
        "[ figures ] flood (%s): %llu datagrams sent from 127.0.0.2, %llu dropped unread; %d of %d pushes "
        "arrived, the slowest after %.1f ms; longest event-loop pause %lld ms\n",
        kernelFilter ? "kernel filter" : "own check only", static_cast<unsigned long long>(flooded.load()),
        static_cast<unsigned long long>(clientTransport->ForeignDropped()), arrived, kPushes, worstMs,
        static_cast<long long>(longestGap));
    if (kernelFilter) {
        EXPECT_EQ(arrived, kPushes);
    } else {
        // Read and dropped one by one: cheap, and the event loop keeps turning, but a flood that
        // outruns the reader (a busy machine) crowds pushes out of the socket's buffer; that is
        // what the kernel filter is for.
        EXPECT_GT(clientTransport->ForeignDropped(), 0u);
    }
    // The pushes alone take 40 x 50 ms: a loop held by the flood would turn a few times at most.
    EXPECT_GE(ticks, kPushes) << "the event loop stood still while the flood lasted";
    // No foreign frame reached the protocol client, and the log tells of them once per 10 s, not
    // per datagram (each genuine one has its debug line).
    for (const auto& f : atClient->frames) EXPECT_EQ(f.fromIP, "127.0.0.1");
    size_t warnings = 0;
    for (const auto& l : transportLog->lines()) warnings += l.level == "Warn";
    EXPECT_EQ(warnings, kernelFilter ? 0u : 1u) << transportLog->all();
}

INSTANTIATE_TEST_SUITE_P(BothChecks, UdpFlood, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "KernelFilter" : "OwnCheck"; });

// Replies belong to their request: our protocol client against qx_room_server over real UDP on
// 127.0.0.1, the server told to hold replies back ("replies <request> delay <ms>") or to answer
// two requests of a number the other way round ("replies <request> swap"), or to leave the
// old-command field of its replies 0 ("replies <request> oldcmd 0"). For every request the client
// waits a reply for, a late reply to a request given up is logged and dropped, and each request
// that waits takes the reply with its own SEQ.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "link/core/protocol_client.h"
#include "link/support/link_test_support.h"
#include "link/transport/udp_transport.h"
#include "room/support/room_process.h"

// A namespace of its own: the folder's tests are compiled as one unity source.
namespace reply_order_test {

namespace fs = std::filesystem;
using namespace qx;
using qxroom::TRoomServerProcess;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "reply_order_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Runs the event loop until done (the waits end on events; the bound only stops a broken run).
bool pump(const std::function<bool()>& done, int ms = 60000) {
    app();
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A request the client waits a reply for, and how to send it.
struct TWaitingRequest {
    const char* what;
    int request, reply;
    std::function<void(IProtocolResolveClient&, const std::string& stuNo, const std::string& certNo)> send;
};

std::vector<TWaitingRequest> WaitingRequests() {
    return {
        {"connection", 501, 101, [](IProtocolResolveClient& p, auto&, auto&) { p.Send_CMD_501(); }},
        {"may log in", 502, 102, [](IProtocolResolveClient& p, auto&, auto&) { p.Send_CMD_502(0); }},
        {"numbers check", 503, 103,
         [](IProtocolResolveClient& p, const std::string& s, const std::string& c) {
             p.Send_CMD_503(s, c, "2.2");
         }},
        {"login", 504, 104,
         [](IProtocolResolveClient& p, const std::string& s, auto&) { p.Send_CMD_504(s, 0, 0); }},
        {"time check", 509, 109, [](IProtocolResolveClient& p, auto&, auto&) { p.Send_CMD_509(); }},
        {"state report", 511, 111,
         [](IProtocolResolveClient& p, const std::string& s, auto&) {
             p.Send_CMD_511(s, "D01", 3, 600, 5, 1, "");
         }},
        {"give-up", 525, 125,
         [](IProtocolResolveClient& p, const std::string& s, auto&) { p.Send_CMD_525(s, 1); }},
        {"sign-out", 506, 106,
         [](IProtocolResolveClient& p, const std::string& s, auto&) { p.Send_CMD_506(s, "D01"); }},
        {"start", 507, 107,
         [](IProtocolResolveClient& p, const std::string& s, auto&) {
             p.Send_CMD_507(s, "D01", "01", "127.0.0.1", 1, "101", "SUB1", "1", "2.2", 0, 1);
         }},
        {"hand-in query", 513, 113,
         [](IProtocolResolveClient& p, const std::string& s, auto&) { p.Send_CMD_513(s); }},
        {"hand-in request", 514, 114,
         [](IProtocolResolveClient& p, const std::string& s, auto&) {
             p.Send_CMD_514(s, "D01", "01", 1, 1);
         }},
        {"hand-in confirmation", 515, 115,
         [](IProtocolResolveClient& p, const std::string& s, auto&) {
             p.Send_CMD_515(s, "D01", "01", "0_00000000000000000000000000000000", 1);
         }},
        {"coded time check", 520, 120,
         [](IProtocolResolveClient& p, auto&, auto&) { p.Send_CMD_520("ABC123"); }},
    };
}

class ReplyOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(TRoomServerProcess::BuiltSample() + "/room.json"))
            << "build the room_sample target";
        control = fs::temp_directory_path() / ("reply_order_" + std::to_string(::getpid()) + ".ctl");
        std::ofstream(control).close();
        TRoomServerProcess::Options o;
        o.control = control.string();
        ASSERT_TRUE(server.Start(o)) << server.Error();
        app();
        transport->init_data();
        protocol->Init();
        protocol->AddObserver(frames);
        protocol->Set_LogService(log);
        protocol->SetInstance(transport);
        ASSERT_TRUE(protocol->ConnectServer("127.0.0.1", server.udpPort, 0, "", ""));
        stuNo = server.room.examinees.at(0).studentNo;
        certNo = server.room.examinees.at(0).certificateNo;
    }
    void TearDown() override {
        protocol->DelObserver(frames);
        transport->Quit();
        server.Stop();
        std::error_code ec;
        fs::remove(control, ec);
    }
    // A control line, taken once the server says so.
    void control_(const std::string& line) {
        const size_t before = server.Events().size();
        std::ofstream(control, std::ios::app) << line << "\n";
        ASSERT_TRUE(pump([&] {
            const auto ev = server.Events();
            for (size_t i = before; i < ev.size(); ++i)
                if (ev[i] == line) return true;
            return false;
        })) << line;
    }
    bool event(const std::string& prefix, size_t from) const {
        const auto ev = server.Events();
        for (size_t i = from; i < ev.size(); ++i)
            if (ev[i].rfind(prefix, 0) == 0) return true;
        return false;
    }
    // The SEQs of the replies of that number the observers got.
    std::vector<int> replies(int cmd) const {
        std::vector<int> seqs;
        for (const auto& f : frames->frames)
            if (f.cmd == cmd) seqs.push_back(f.seq);
        return seqs;
    }
    size_t dropped() const {
        size_t n = 0;
        for (const auto& l : log->lines()) n += l.text.find(" dropped: ") != std::string::npos;
        return n;
    }
    int send(const TWaitingRequest& r) {
        r.send(*protocol, stuNo, certNo);
        return protocol->LastRequestSEQ();
    }

    fs::path control;
    TRoomServerProcess server;
    std::shared_ptr<TCommunicateClient> transport = std::make_shared<TCommunicateClient>(qx::Clock());
    SystemClock frameClock;
    std::shared_ptr<TProtocolResolveClient> protocol = std::make_shared<TProtocolResolveClient>(frameClock);
    std::shared_ptr<qxtest::FrameRecorder> frames = std::make_shared<qxtest::FrameRecorder>();
    std::shared_ptr<qxtest::RecordingLog> log = std::make_shared<qxtest::RecordingLog>();
    std::string stuNo, certNo;
};

// Per waiting request: (1) a reply that comes late to the request still waiting is taken; (2) a
// request asked again while the first one's reply is held: both wait, and each reply is taken,
// with its own SEQ; (3) a request given up: its late reply is dropped; (4) the server answers two
// requests the other way round: each reply is taken; (5) the replies carry old command 0: the one
// to a request given up is still dropped, the one to the request that waits is still taken.
TEST_F(ReplyOrder, ALateOrReorderedReplyAnswersOnlyTheRequestThatWaits) {
    for (const TWaitingRequest& r : WaitingRequests()) {
        SCOPED_TRACE(r.what);
        const std::string req = std::to_string(r.request);
        {
            SCOPED_TRACE("late reply to the waiting request");
            frames->frames.clear();
            control_("replies " + req + " delay 300");
            const int a = send(r);
            ASSERT_TRUE(pump([&] { return !replies(r.reply).empty(); }));
            EXPECT_EQ(replies(r.reply), std::vector<int>{a});
        }
        {
            SCOPED_TRACE("asked again while the reply is held");
            frames->frames.clear();
            const size_t from = server.Events().size();
            const size_t drops = dropped();
            control_("replies " + req + " delay 1500");
            const int a = send(r);
            ASSERT_TRUE(pump([&] { return event("held " + req + " seq=" + std::to_string(a), from); }));
            // The new request's reply comes later still: the old one arrives while it waits.
            control_("replies " + req + " delay 3000");
            const int b = send(r);
            ASSERT_TRUE(pump([&] { return replies(r.reply).size() == 2; }));
            EXPECT_EQ(replies(r.reply), (std::vector<int>{a, b}));
            EXPECT_EQ(dropped(), drops);
            control_("replies " + req + " off");
        }
        {
            SCOPED_TRACE("request given up");
            frames->frames.clear();
            const size_t from = server.Events().size();
            const size_t drops = dropped();
            control_("replies " + req + " delay 300");
            const int a = send(r);
            ASSERT_TRUE(pump([&] { return event("held " + req + " seq=" + std::to_string(a), from); }));
            protocol->AbandonRequest(r.request);
            ASSERT_TRUE(pump([&] { return dropped() > drops; }));
            EXPECT_TRUE(replies(r.reply).empty());
            control_("replies " + req + " off");
        }
        {
            SCOPED_TRACE("two replies the other way round");
            frames->frames.clear();
            const size_t from = server.Events().size();
            const size_t drops = dropped();
            control_("replies " + req + " swap");
            const int a = send(r);
            ASSERT_TRUE(pump([&] { return event("held " + req + " seq=" + std::to_string(a), from); }));
            const int b = send(r);
            ASSERT_TRUE(pump([&] { return replies(r.reply).size() == 2; }));
            EXPECT_EQ(replies(r.reply), (std::vector<int>{b, a}));
            EXPECT_EQ(dropped(), drops);
            control_("replies " + req + " off");
        }
        {
            SCOPED_TRACE("old command 0");
            frames->frames.clear();
            const size_t from = server.Events().size();
            const size_t drops = dropped();
            control_("replies " + req + " oldcmd 0");
            control_("replies " + req + " delay 300");
            const int a = send(r);
            ASSERT_TRUE(pump([&] { return event("held " + req + " seq=" + std::to_string(a), from); }));
            protocol->AbandonRequest(r.request);
            ASSERT_TRUE(pump([&] { return dropped() > drops; })) << "the reply to the request given up";
            EXPECT_TRUE(replies(r.reply).empty());
            const int b = send(r);
            ASSERT_TRUE(pump([&] { return !replies(r.reply).empty(); }));
            EXPECT_EQ(replies(r.reply), std::vector<int>{b});
            EXPECT_EQ(frames->frames.back().oldCmd, 0);
            control_("replies " + req + " off");
        }
    }
    // What was dropped says why.
    EXPECT_NE(log->all().find("with that SEQ waits"), std::string::npos);
    EXPECT_NE(log->all().find("(old command 0) dropped"), std::string::npos);
}

}  // namespace reply_order_test

/*
 * Tests the loopback transport by letting a server and a client exchange datagrams over one shared
 * network object. Posting a message only queues it; ProcessMessages on the network then calls the
 * receiver's observers on the calling thread and returns how many datagrams it delivered. The
 * tests therefore attach observers, post, pump and only then compare results. Observers append to
 * one journal owned by the fixture, so its order shows both who was called and when.
 */
#include "model/loopback_transport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/recording_log.h"

namespace qx {
namespace {

// Writes "<name>:<text>" for every datagram into a shared journal; may run an action inside Update.
class JournalObserver : public IQXObserver {
public:
    JournalObserver(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal) {}
    void Update(TQXObject* obj) override {
        // ASSERT_NE returns from Update on a failed cast, so the null pointer is not dereferenced
        // below.
        auto* packet = dynamic_cast<ICommDataPacketObject*>(obj);
        ASSERT_NE(packet, nullptr);
        m_journal.push_back(m_name + ":" + packet->Get_DataString());
        lastIP = packet->Get_IP();
        lastPort = packet->Get_Port();
        // Runs last, so the action already finds this datagram in the journal and its sender in
        // lastIP and lastPort; the reply test answers to those two.
        if (onUpdate) onUpdate();
    }
    std::function<void()> onUpdate;
    std::string lastIP;
    int lastPort = 0;

private:
    std::string m_name;
    // A reference, so that observers on both transports write into the same vector and their
    // relative order can be compared.
    std::vector<std::string>& m_journal;
};

class RecordingMonitor : public ICommunicateMonitor {
public:
    // The direction is widened to int so that expected pairs can use plain numbers: 1 for a
    // received datagram, 0 for a sent one.
    void Notify(uint8_t direction, const std::string& text) override { seen.emplace_back(direction, text); }
    std::vector<std::pair<int, std::string>> seen;
};

class LoopbackTest : public ::testing::Test {
protected:
    // init_data must come before a test attaches a log service, because it clears the one already
    // set.
    void SetUp() override {
        server = std::make_shared<TLoopbackCommunicateServer>(net, "10.0.0.1");
        client = std::make_shared<TLoopbackCommunicateClient>(net, "10.0.0.2");
        server->init_data();
        client->init_data();
        ASSERT_TRUE(server->StartServer(9771));
        ASSERT_TRUE(client->ConnectServer("10.0.0.1", 9771, 9772, "user", "pw"));
    }
    std::shared_ptr<JournalObserver> observer(const std::string& name) {
        return std::make_shared<JournalObserver>(name, journal);
    }

    // Declared before the two transports, so it is destroyed after them; tests pass the same
    // object to the extra transports they create.
    TLoopbackNetworkPtr net = std::make_shared<TLoopbackNetwork>();
    std::shared_ptr<TLoopbackCommunicateServer> server;
    std::shared_ptr<TLoopbackCommunicateClient> client;
    std::vector<std::string> journal;
};

TEST_F(LoopbackTest, InitialisedTransportHasCompressionOnAndNothingAttached) {
    TLoopbackCommunicateClient fresh(net, "10.0.0.3");
    // Set before init_data on purpose: the null log service expected below then proves a reset,
    // not just an initial state.
    fresh.Set_LogService(std::make_shared<test::RecordingLog>());
    fresh.SetMonitor(std::make_shared<RecordingMonitor>());
    fresh.init_data();
    EXPECT_TRUE(fresh.Get_needCompress());
    EXPECT_EQ(fresh.Get_LogService(), nullptr);
    EXPECT_EQ(fresh.ReadMessage(), "");
    EXPECT_FALSE(fresh.Listening());
}

TEST_F(LoopbackTest, ListenersGetEachDatagramInAttachmentOrder) {
    auto a = observer("A");
    auto b = observer("B");
    server->AddObserver(a);
    server->AddObserver(b);
    server->AddObserver(a);  // a second entry
    EXPECT_TRUE(client->PostMessage("one"));
    EXPECT_EQ(journal.size(), 0u) << "delivered by the loop, not inside PostMessage";
    // Counts datagrams, not observer calls: one datagram here leads to three journal entries.
    EXPECT_EQ(net->ProcessMessages(), 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"A:one", "B:one", "A:one"}));

    journal.clear();
    // The list A, B, A becomes B, A, which gives the order expected for the second message.
    server->DelObserver(a);  // the first entry only
    client->PostMessage("two");
    server->NotifyObserver();  // triggers nothing
    net->ProcessMessages();
    EXPECT_EQ(journal, (std::vector<std::string>{"B:two", "A:two"}));
    EXPECT_EQ(b->lastIP, "10.0.0.2");
    EXPECT_EQ(b->lastPort, 9772);
}

TEST_F(LoopbackTest, ChangesDuringUpdateApplyFromTheNextDatagram) {
    auto a = observer("A");
    auto b = observer("B");
    auto c = observer("C");
    // The first datagram still reaches B, although A has just removed it, and does not reach C.
    // The second starts with A and C; removing B again then has no effect.
    a->onUpdate = [&] {
        server->DelObserver(b);
        server->AddObserver(c);
    };
    server->AddObserver(a);
    server->AddObserver(b);
    client->PostMessage("1");
    client->PostMessage("2");
    EXPECT_EQ(net->ProcessMessages(), 2);
    // A adds C once per datagram: the entry added during the second round is not called in it.
    EXPECT_EQ(journal, (std::vector<std::string>{"A:1", "B:1", "A:2", "C:2"}));
}

TEST_F(LoopbackTest, RequestAndReplyWithLogAndMonitor) {
    auto serverLog = std::make_shared<test::RecordingLog>();
    auto serverMonitor = std::make_shared<RecordingMonitor>();
    auto clientMonitor = std::make_shared<RecordingMonitor>();
    server->Set_LogService(serverLog);
    server->SetMonitor(serverMonitor);
    client->SetMonitor(clientMonitor);
    auto atServer = observer("server");
    // Captured by reference: a copy of the shared pointer stored in the observer's own callback
    // would keep the observer alive forever.
    atServer->onUpdate = [&] { server->PostMessage(atServer->lastIP, atServer->lastPort, "reply"); };
    server->AddObserver(atServer);
    // Nothing else owns this observer, so the transport's list has to keep it alive until the
    // reply arrives.
    client->AddObserver(observer("client"));

    client->PostMessage("request");
    EXPECT_EQ(net->ProcessMessages(), 2);  // the reply queued while delivering goes out too
    EXPECT_EQ(journal, (std::vector<std::string>{"server:request", "client:reply"}));

    ASSERT_EQ(serverLog->lines.size(), 2u);
    EXPECT_EQ(serverLog->lines[0].type, "Debug");
    EXPECT_EQ(serverLog->lines[0].text, "FromIP:10.0.0.2,FromPort:9772,info:request");
    EXPECT_EQ(serverLog->lines[1].text, "toIP:10.0.0.2,toPort:9772,info:reply");
    // With a log service attached, the monitor gets the same text as the log, addresses included.
    EXPECT_EQ(serverMonitor->seen, (std::vector<std::pair<int, std::string>>{
                                       {1, "FromIP:10.0.0.2,FromPort:9772,info:request"},
                                       {0, "toIP:10.0.0.2,toPort:9772,info:reply"}}));
    // Without a log the monitor sees the message itself.
    EXPECT_EQ(clientMonitor->seen, (std::vector<std::pair<int, std::string>>{{0, "request"}, {1, "reply"}}));
}

TEST_F(LoopbackTest, SendingRules) {
    server->AddObserver(observer("S"));
    EXPECT_TRUE(client->PostMessage("10.0.0.9", 9771, "nobody there"));  // handed over, then lost
    // Only the client was given a peer, through ConnectServer in SetUp, so the form without an
    // address has nowhere to send.
    EXPECT_FALSE(server->PostMessage("no default peer"));
    TLoopbackCommunicateClient unbound(net, "10.0.0.4");
    unbound.init_data();
    EXPECT_FALSE(unbound.PostMessage("10.0.0.1", 9771, "not listening"));
    // The datagram to the unknown address was accepted for sending but is not counted, since
    // nobody received it.
    EXPECT_EQ(net->ProcessMessages(), 0);
    EXPECT_TRUE(journal.empty());

    // A text of no bytes makes a datagram only when compressed.
    client->Set_NeedCompress(false);
    client->PostMessage("");
    client->Set_NeedCompress(true);
    client->PostMessage("");
    EXPECT_EQ(net->ProcessMessages(), 1);
}

TEST_F(LoopbackTest, ServerAndClientStates) {
    EXPECT_TRUE(server->GetStarted());
    EXPECT_EQ(server->Get_Port(), 9771);
    TLoopbackCommunicateServer second(net, "10.0.0.1");
    second.init_data();
    EXPECT_FALSE(second.StartServer(9771)) << "address and port in use";
    // The requested port is kept even though the start failed.
    EXPECT_EQ(second.Get_Port(), 9771);

    server->AddObserver(observer("S"));
    server->SetStarted(false);
    EXPECT_FALSE(server->GetStarted());
    // Both messages are posted before the single pump, which runs with the server started again.
    // The first is still missing, so a datagram sent to a stopped server is lost, not held for the
    // restart.
    client->PostMessage("while stopped");
    server->SetStarted(true);
    EXPECT_TRUE(server->GetStarted());
    client->PostMessage("after restart");
    net->ProcessMessages();
    EXPECT_EQ(journal, (std::vector<std::string>{"S:after restart"}));

    EXPECT_TRUE(server->StopServer());
    EXPECT_FALSE(server->GetStarted());
    EXPECT_TRUE(second.StartServer(9771)) << "free again";

    client->AddObserver(observer("C"));
    EXPECT_TRUE(client->Quit());
    EXPECT_FALSE(client->Listening());
    second.PostMessage("10.0.0.2", 9772, "to a client that quit");
    net->ProcessMessages();
    // The one entry is still "S:after restart"; the client's observer added nothing after Quit.
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(LoopbackTest, ListenerMayDropItsTransportInsideUpdate) {
    auto a = observer("A");
    auto b = observer("B");
    // Drops the test's only pointer to the server in the middle of a delivery. The current
    // datagram must still reach B, while the one queued behind it is discarded, so the pump
    // returns 1.
    a->onUpdate = [&] { server.reset(); };
    server->AddObserver(a);
    server->AddObserver(b);
    client->PostMessage("last");
    client->PostMessage("lost");
    EXPECT_EQ(net->ProcessMessages(), 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"A:last", "B:last"}));
}

}  // namespace
}  // namespace qx

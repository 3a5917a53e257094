// The link's services as the service locator hands them out: a connected pair made only from
// the installed factories talks over 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/process_services.h"
#include "link/core/ftp_transfer_client.h"
#include "link/core/link_services.h"
#include "link/core/protocol_client.h"
#include "link/support/link_test_support.h"
#include "link/support/scripted_invigilator.h"
#include "link/transport/transport_services.h"
#include "link/transport/udp_transport.h"
#include "model/locator/qx_publib.h"
#include "model/services/session_state.h"

using namespace qx;

namespace {

// Builds both ends from one service locator and sends a single request 501 through real UDP
// sockets. The reply has to travel back through the client's observer to count.
TEST(LinkServices, TheLocatorHandsOutAWorkingLink) {
    // QCoreApplication keeps a reference to argc and the argv pointer, so both must stay valid for
    // as long as it exists.
    static int argc = 1;
    static char name[] = "link_services_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    qxtest::TempDir dir;
    // Declared before lib, as the clock is, so that both are destroyed after it; the option
    // lambdas below hold a pointer to this session.
    TSessionState session;
    TQXPubLibOptions o = qx::test::ProcessServiceOptions();
    o.appPath = dir.path();
    o.params = std::vector<std::string>{};
    o.session = [s = &session]() -> qx::TSessionState& { return *s; };
    o.way = [s = &session]() -> const qx::TRunRules& { return s->Run(); };
    o.dataFolderCandidates = std::vector<std::string>{dir.file("data")};
    FakeClock clock;
    TQXPubLib lib(o);
    auto log = std::make_shared<qxtest::RecordingLog>();
    lib.InstallFactories([&](TQXServiceFactories& f) {
        InstallLinkFactories(f, clock);
        InstallTransportFactories(f, qx::Clock());
        // Every request for a log service gets this one recording log, which lets the test compare
        // pointers below.
        f.LogService = [log](const std::string&) { return std::static_pointer_cast<ILogService>(log); };
    });

    auto client = lib.GetProtocolClient();
    auto clientTransport = lib.GetCommunicateClient();
    auto server = lib.GetProtocolServer();
    auto serverTransport = lib.GetCommunicateServer();
    ASSERT_TRUE(client && clientTransport && server && serverTransport);
    EXPECT_TRUE(std::dynamic_pointer_cast<TFtpTransferClient>(lib.GetTransferClient()));
    EXPECT_EQ(serverTransport->Get_LogService(), log);  // the server transport logs
    EXPECT_EQ(clientTransport->Get_LogService(), nullptr);
    EXPECT_TRUE(clientTransport->NeedCompress());

    const int serverPort = qxtest::FreePort(true);
    // The transport and the observer are in place before the server starts, so that no request can
    // arrive with nobody to answer it. The client side below keeps the same order.
    server->SetInstance(serverTransport);
    auto invigilator = std::make_shared<qxtest::ScriptedInvigilator>(*server);
    server->AddObserver(invigilator);
    ASSERT_TRUE(server->StartServer("127.0.0.1", serverPort));
    auto got = std::make_shared<qxtest::FrameRecorder>();
    client->AddObserver(got);
    client->SetInstance(clientTransport);
    ASSERT_TRUE(client->ConnectServer("127.0.0.1", serverPort, 0, "", ""));
    EXPECT_EQ(client->Send_CMD_501(), 0);
    QElapsedTimer t;
    t.start();
    // Both ends live in this thread and depend on Qt events, so the loop has to pump them; a plain
    // sleep would deliver nothing. It stops at the first frame, and the 60 seconds only bound a
    // failing run.
    while (got->frames.empty() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Exactly one frame is expected, since one request was sent and 501 is answered once, by 101.
    // Its sequence number is 1 because the invigilator echoes that of the client's first request.
    ASSERT_EQ(got->frames.size(), 1u);
    EXPECT_EQ(got->frames[0].cmd, 101);
    EXPECT_EQ(got->frames[0].seq, 1);
}

}  // namespace

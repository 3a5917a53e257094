// The room server's control lines: how a line is split, which lines are refused, and where a push
// goes (the client a frame came from, by the student number it named).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "link/core/comm_frame.h"
#include "link/core/protocol_server.h"
#include "room/server/push_control.h"

namespace {

TEST(PushControl, SplitsWordsAndKeepsQuotedBlanks) {
    using V = std::vector<std::string>;
    EXPECT_EQ(qxroom::SplitControlLine("305 stuno=K1  AddTime=60\r"), (V{"305", "stuno=K1", "AddTime=60"}));
    EXPECT_EQ(qxroom::SplitControlLine("306 HintMsg=\"请 停止\" x=\"\""),
              (V{"306", "HintMsg=请 停止", "x="}));
    EXPECT_TRUE(qxroom::SplitControlLine("   ").empty());
}

TEST(PushControl, SendsToTheClientTheStudentNumberNamesAndRefusesTheRest) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    qx::FakeClock clock;
    qx::TProtocolResolveServer server(clock);  // no transport: frames are built, not sent
    qxroom::TPushControl control(server, "");
    std::vector<std::string> events;
    control.onEvent = [&](const std::string& e) { events.push_back(e); };

    EXPECT_NE(control.Execute("303").find("no client heard from yet"), std::string::npos);
    EXPECT_NE(control.Execute("511 stuno=K1").find("not a push number"), std::string::npos);
    EXPECT_NE(control.Execute("305 stuno").find("not key=value"), std::string::npos);
    EXPECT_NE(control.Execute("sleep soon").find("sleep takes milliseconds"), std::string::npos);
    EXPECT_TRUE(control.Execute("# a comment").empty());

    qx::TCommFrame frame;
    frame.Set_Cmd(511);
    frame.Get_DataValues().Add("stuno", "k1");
    frame.Set_SourceAddress("127.0.0.1");
    frame.Set_SourcePort(5001);
    control.Update(&frame);

    // Values go as written: the client judges them.
    EXPECT_EQ(control.Execute("305 stuno=K1 AddTime=$3C AddTimeCode=A1"),
              "push 305 stuno=K1 AddTime=$3C AddTimeCode=A1 -> 127.0.0.1:5001 (not sent)");
    EXPECT_NE(control.Execute("303 to=K2").find("no client heard from K2"), std::string::npos);
    EXPECT_NE(control.Execute("303").find("-> 127.0.0.1:5001"), std::string::npos)
        << "no one named: every client";

    qx::TCommFrame report;
    report.Set_Cmd(523);
    for (auto [k, v] : {std::pair{"AddTimeCode", "U1"}, {"VerifyCode", "123456"}, {"GrpUnlockFlag", "1"}})
        report.Get_DataValues().Add(k, v);
    control.Update(&report);
    EXPECT_EQ(events.back(), "report 523 AddTimeCode=U1 VerifyCode=123456 GrpUnlockFlag=1");
}

}  // namespace

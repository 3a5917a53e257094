/*
 * Checks the parts of the communication contract that work without a network: the default server
 * and client bases, the hex dump helper and the received data packet. The bases can be
 * instantiated, but their operations raise EAbstractError at run time, so one template goes
 * through a list of named calls for either of them. The hex and packet tests compare exact text
 * and starting values. No socket is opened, as the calls to the bases raise instead of acting.
 */
#include "model/contracts/communicate_intf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace qx {
namespace {

// Expects each call to raise EAbstractError with the paired name in its text. Overloads share a
// name, so PostMessage is listed twice and a failure message does not tell which form it was.
template <class T>
void ExpectEveryOperationAbstract(T& base,
                                  const std::vector<std::pair<const char*, std::function<void(T&)>>>& ops) {
    for (const auto& [name, call] : ops) {
        try {
            call(base);
            // Recorded without leaving the loop, so one run reports all the operations that
            // returned normally.
            ADD_FAILURE() << name << " did not raise";
        } catch (const EAbstractError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST(CommunicateBases, EveryOperationIsAbstract) {
    // The generic lambdas below take their parameter type from the std::function they are stored
    // in, so the same form of entry serves the server and the client.
    TCommunicateServerBase server;
    ExpectEveryOperationAbstract<TCommunicateServerBase>(
        server, {
                    {"NotifyObserver", [](auto& s) { s.NotifyObserver(); }},
                    {"GetStarted", [](auto& s) { s.GetStarted(); }},
                    {"SetStarted", [](auto& s) { s.SetStarted(true); }},
                    {"init_data", [](auto& s) { s.init_data(); }},
                    {"Get_Port", [](auto& s) { s.Get_Port(); }},
                    {"Get_needCompress", [](auto& s) { s.Get_needCompress(); }},
                    {"Set_NeedCompress", [](auto& s) { s.Set_NeedCompress(true); }},
                    {"Get_LogService", [](auto& s) { s.Get_LogService(); }},
                    {"Set_LogService", [](auto& s) { s.Set_LogService(nullptr); }},
                    {"AddObserver", [](auto& s) { s.AddObserver(nullptr); }},
                    {"DelObserver", [](auto& s) { s.DelObserver(nullptr); }},
                    {"PostMessage", [](auto& s) { s.PostMessage("1.2.3.4", 1, "m"); }},
                    {"PostMessage", [](auto& s) { s.PostMessage("m"); }},
                    {"ReadMessage", [](auto& s) { s.ReadMessage(); }},
                    {"StartServer", [](auto& s) { s.StartServer(9771); }},
                    {"StopServer", [](auto& s) { s.StopServer(); }},
                    {"SetMonitor", [](auto& s) { s.SetMonitor(nullptr); }},
                });
    TCommunicateClientBase client;
    ExpectEveryOperationAbstract<TCommunicateClientBase>(
        client, {
                    {"NotifyObserver", [](auto& s) { s.NotifyObserver(); }},
                    {"ReadMessage", [](auto& s) { s.ReadMessage(); }},
                    {"init_data", [](auto& s) { s.init_data(); }},
                    {"Get_needCompress", [](auto& s) { s.Get_needCompress(); }},
                    {"Set_NeedCompress", [](auto& s) { s.Set_NeedCompress(true); }},
                    {"Get_LogService", [](auto& s) { s.Get_LogService(); }},
                    {"Set_LogService", [](auto& s) { s.Set_LogService(nullptr); }},
                    {"AddObserver", [](auto& s) { s.AddObserver(nullptr); }},
                    {"DelObserver", [](auto& s) { s.DelObserver(nullptr); }},
                    {"PostMessage", [](auto& s) { s.PostMessage("1.2.3.4", 1, "m"); }},
                    {"PostMessage", [](auto& s) { s.PostMessage("m"); }},
                    {"ConnectServer", [](auto& s) { s.ConnectServer("1.2.3.4", 9771, 9772, "", ""); }},
                    {"Quit", [](auto& s) { s.Quit(); }},
                    {"SetMonitor", [](auto& s) { s.SetMonitor(nullptr); }},
                });
}

// The blank follows the last byte as well, so n bytes give 3n characters and empty input gives
// empty text. Bytes above 0x7F must not be sign-extended: 0xAB has to come out as "AB ".
TEST(BytesToHexStr, TwoUpperCaseDigitsAndABlankPerByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {std::string(1, '\0'), "00 "},
        {"\xAB\x01\xFF\x7f", "AB 01 FF 7F "},
        {"x\n", "78 0A "},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(TBytesToHexStr(bytes), text);
    // The overload for byte vectors must give the same format as the one for strings.
    EXPECT_EQ(TBytesToHexStr(std::vector<uint8_t>{0x00, 0xC3}), "00 C3 ");
    EXPECT_EQ(TBytesToHexStr(std::vector<uint8_t>{}), "");
}

// The receive time is passed in by the creator, so the expected value is exact and does not depend
// on the system clock.
TEST(CommDataPacket, StartsEmptyAndStampedWithTheGivenTime) {
    TCommDataPacketObject packet(EncodeDateTime(2026, 3, 1, 9, 30, 0));
    EXPECT_EQ(packet.Get_IP(), "");
    EXPECT_EQ(packet.Get_Port(), 0);
    EXPECT_EQ(packet.Get_DataString(), "");
    EXPECT_DOUBLE_EQ(packet.Get_ReceiveTime(), EncodeDateTime(2026, 3, 1, 9, 30, 0));
}

}  // namespace
}  // namespace qx

/*
 * Checks the IPv4 text conversion and the UDP socket on the loopback address, so no other host is
 * needed. An address is a plain number with the first part in the top byte. The socket test is one
 * sequence: the port the system gives a is the one b first fails to take and later sends to, so
 * its steps depend on their order.
 */
#include "platform/network/udp_socket.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

TEST(UdpSocket, OnlyDottedIPv4TextIsAnAddress) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t address;
    } cases[] = {
        {"127.0.0.1", true, kLoopback},
        {"10.0.0.5", true, 0x0A000005},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"", false, 0},
        {"localhost", false, 0},
        {"10.0.0", false, 0},
        {"10.0.0.256", false, 0},
        {" 10.0.0.5", false, 0},
        {"::1", false, 0},
        {"::ffff:10.0.0.5", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t a = 0;
        EXPECT_EQ(ParseIPv4(c.text, a), c.ok) << c.text;
        // After a refusal the number is not compared, so its value then is not fixed here.
        if (c.ok) {
            EXPECT_EQ(a, c.address) << c.text;
            EXPECT_EQ(FormatIPv4(a), c.text);
        }
    }
}

TEST(UdpSocket, APortHeldElsewhereIsRefusedAndALongDatagramTellsItsLength) {
    UdpSocket a, b;
    std::string why;
    // Port 0 lets the system pick a free port, which keeps parallel runs from colliding.
    ASSERT_TRUE(a.Open(&why) && a.Bind(kLoopback, 0, &why)) << why;
    const uint16_t port = a.LocalPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(b.Open(&why));
    EXPECT_FALSE(b.Bind(0, port, &why)) << "every address on a port one address holds";
    EXPECT_EQ(why, "The bound address is already in use");
    EXPECT_FALSE(b.Bound());
    EXPECT_EQ(b.LocalPort(), 0);
    // A refused bind leaves the socket open: b can bind again without a new Open.
    ASSERT_TRUE(b.Bind(kLoopback, 0, &why)) << why;

    EXPECT_FALSE(a.WaitReadable(0));
    uint32_t from = 0;
    uint16_t fromPort = 0;
    char buf[8];
    EXPECT_EQ(a.ReceiveFrom(buf, sizeof buf, from, fromPort), -1) << "nothing waiting: no block";
    const std::string big(100, 'x');
    ASSERT_TRUE(b.SendTo(big.data(), big.size(), kLoopback, port, &why)) << why;
    ASSERT_TRUE(b.SendTo("", 0, kLoopback, port, &why)) << why;
    ASSERT_TRUE(a.WaitReadable(2000));
    // The other 92 bytes are dropped with their datagram, so the next receive gets the empty one.
    EXPECT_EQ(a.ReceiveFrom(buf, sizeof buf, from, fromPort), 100) << "the whole length, though 8 bytes fit";
    EXPECT_EQ(from, kLoopback);
    EXPECT_EQ(fromPort, b.LocalPort());
    ASSERT_TRUE(a.WaitReadable(2000));
    EXPECT_EQ(a.ReceiveFrom(buf, sizeof buf, from, fromPort), 0) << "an empty datagram";

    a.Close();
    EXPECT_FALSE(a.SendTo("x", 1, kLoopback, port, &why));
}

}  // namespace
}  // namespace qx::platform

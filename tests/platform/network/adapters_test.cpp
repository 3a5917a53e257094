/*
 * Checks how the machine's network adapters are listed, ordered and turned into text. The ordering
 * tests pass made-up adapters to get_local_mac_ip_list and get_local_mac_ip, while the last test
 * reads the real loopback through ListNetworkAdapters.
 */
#include "platform/network/adapters.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qx::platform {
namespace {

AdapterInfo adapter(const std::string& name, uint8_t last, std::vector<std::string> ips, bool isVirtual) {
    return {name, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, last}, std::move(ips), isVirtual};
}

TEST(AdaptersTest, PhysicalAdaptersComeFirst) {
    const std::vector<AdapterInfo> list{adapter("P", 0x01, {"10.0.0.1"}, false),
                                        adapter("V", 0x02, {"192.168.56.1"}, true),
                                        adapter("Q", 0x03, {"10.0.0.3", "10.0.0.4"}, false)};
    std::vector<std::string> macs, ips;
    get_local_mac_ip_list(list, macs, ips);
    // Physical adapters come out in reverse of their list order, 03 before 01, with the virtual
    // one behind them. The two lists run in step: entry i of both belongs to the same adapter.
    EXPECT_EQ(macs,
              (std::vector<std::string>{"00-1A-2B-3C-4D-03", "00-1A-2B-3C-4D-01", "00-1A-2B-3C-4D-02"}));
    EXPECT_EQ(ips, (std::vector<std::string>{"10.0.0.3\r10.0.0.4", "10.0.0.1", "192.168.56.1"}));

    std::string mac, ip;
    get_local_mac_ip(list, mac, ip);
    EXPECT_EQ(mac, "00-1A-2B-3C-4D-03");  // the last physical one
    EXPECT_EQ(ip, "10.0.0.3\r10.0.0.4");

    // With only a virtual adapter, fixed values are given instead of its own. The strings still
    // hold the earlier result, so this also shows that they are overwritten.
    get_local_mac_ip({adapter("V", 0x02, {"192.168.56.1"}, true)}, mac, ip);
    EXPECT_EQ(mac, "FF-FF-FF-FF-FF-FF");
    EXPECT_EQ(ip, "127.0.0.1");
}

TEST(AdaptersTest, TextForms) {
    EXPECT_EQ(FormatMac({0xde, 0xad, 0x0b, 0xef, 0x00, 0xff}), "DE-AD-0B-EF-00-FF");
    // No bytes give an empty text, not the FF fallback.
    EXPECT_EQ(FormatMac({}), "");
    EXPECT_EQ(JoinAdapterIps({}), "");
    EXPECT_EQ(JoinAdapterIps({"1.2.3.4"}), "1.2.3.4");
}

TEST(AdaptersTest, VirtualMeansNoDeviceLink) {
    // Loopback has no device behind it; a sysfs tree of our own that gives it one turns it physical.
    auto lo = [](const std::vector<AdapterInfo>& list) {
        // The adapter is returned as a copy because the list is a temporary that is gone after the
        // call.
        auto it = std::find_if(list.begin(), list.end(), [](const AdapterInfo& a) { return a.name == "lo"; });
        return it == list.end() ? std::optional<AdapterInfo>() : *it;
    };
    auto real = lo(ListNetworkAdapters());
    ASSERT_TRUE(real);
    EXPECT_TRUE(real->isVirtual);
    EXPECT_NE(std::find(real->ips.begin(), real->ips.end(), "127.0.0.1"), real->ips.end());

    test::ScratchDir sys;
    sys.write("lo/device/uevent", "");
    auto faked = lo(ListNetworkAdapters(sys.path()));
    ASSERT_TRUE(faked);
    EXPECT_FALSE(faked->isVirtual);
}

}  // namespace
}  // namespace qx::platform

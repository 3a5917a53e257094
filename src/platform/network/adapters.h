#pragma once
// The machine's network adapters with their hardware (MAC) and IPv4 addresses. An adapter is
// virtual when the kernel shows no device behind it (no "device" link under /sys/class/net/<if>):
// loopback, bridges, tunnels, containers' veth pairs.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::platform {

struct AdapterInfo {
    std::string name;
    std::vector<uint8_t> mac;
    std::vector<std::string> ips;  // IPv4, dotted
    bool isVirtual = false;
};

// Two upper-case hexadecimal digits per byte joined by "-" ("00-1A-2B-3C-4D-5E").
std::string FormatMac(const std::vector<uint8_t>& mac);
// Each address followed by a carriage return, the whole trimmed ("10.0.0.5\r10.0.0.6").
std::string JoinAdapterIps(const std::vector<std::string>& ips);

// The last physical adapter's addresses; "FF-FF-FF-FF-FF-FF" and "127.0.0.1" when there is none.
void get_local_mac_ip(const std::vector<AdapterInfo>& adapters, std::string& mac, std::string& ip);
// Every adapter's addresses, physical adapters first: each physical one goes to the front (so
// they come out in reverse order), each virtual one to the end.
void get_local_mac_ip_list(const std::vector<AdapterInfo>& adapters, std::vector<std::string>& macs,
                           std::vector<std::string>& ips);

// The adapters of this machine in interface order (getifaddrs); sysClassNet is where the device
// links are looked for.
std::vector<AdapterInfo> ListNetworkAdapters(const std::string& sysClassNet = "/sys/class/net");

// The same two over this machine's adapters.
void get_local_mac_ip(std::string& mac, std::string& ip);
void get_local_mac_ip_list(std::vector<std::string>& macs, std::vector<std::string>& ips);

}  // namespace qx::platform

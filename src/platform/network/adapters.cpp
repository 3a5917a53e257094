/*
 * Gathers the machine's network interfaces and reduces them to MAC and IPv4 strings, as one pair
 * or as two parallel lists. The system reports an interface once per address, so the entries are
 * merged by name first. The reducing functions take the adapter list as an argument and so also
 * work on a prepared one; the short overloads pass them the machine's own.
 */
#include "platform/network/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>

namespace qx::platform {

std::string FormatMac(const std::vector<uint8_t>& mac) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < mac.size(); ++i) {
        std::snprintf(buf, sizeof(buf), "%02X", mac[i]);
        if (i) out += '-';
        out += buf;
    }
    return out;
}

std::string JoinAdapterIps(const std::vector<std::string>& ips) {
    std::string out;
    for (const std::string& ip : ips) out += ip + "\r";
    // The two ends move inward over spaces and control characters, which removes the last carriage
    // return but keeps those between addresses. An empty list gives an empty string.
    size_t b = 0, e = out.size();
    while (b < e && static_cast<unsigned char>(out[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(out[e - 1]) <= ' ') --e;
    return out.substr(b, e - b);
}

void get_local_mac_ip(const std::vector<AdapterInfo>& adapters, std::string& mac, std::string& ip) {
    mac = "FF-FF-FF-FF-FF-FF";
    ip = "127.0.0.1";
    // The loop runs on after a match, so a later physical adapter replaces an earlier one. One
    // without addresses leaves ip empty, not at the default.
    for (const AdapterInfo& a : adapters) {
        if (a.isVirtual) continue;
        mac = FormatMac(a.mac);
        ip = JoinAdapterIps(a.ips);
    }
}

void get_local_mac_ip_list(const std::vector<AdapterInfo>& adapters, std::vector<std::string>& macs,
                           std::vector<std::string>& ips) {
    macs.clear();
    ips.clear();
    for (const AdapterInfo& a : adapters) {
        if (a.isVirtual) {
            macs.push_back(FormatMac(a.mac));
            ips.push_back(JoinAdapterIps(a.ips));
        } else {
            // Both lists are changed at the same position, so equal indexes always describe the
            // same adapter. Physical A, virtual V, physical B come out as B, A, V.
            macs.insert(macs.begin(), FormatMac(a.mac));
            ips.insert(ips.begin(), JoinAdapterIps(a.ips));
        }
    }
}

std::vector<AdapterInfo> ListNetworkAdapters(const std::string& sysClassNet) {
    std::vector<AdapterInfo> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    // Returns the entry of that name, adding it when new. The reference points into the vector and
    // a later addition may move the elements, so use it at once and do not keep it.
    auto find = [&](const char* name) -> AdapterInfo& {
        for (AdapterInfo& a : out)
            if (a.name == name) return a;
        AdapterInfo a;
        a.name = name;
        struct stat st {};
        a.isVirtual = ::stat((sysClassNet + "/" + a.name + "/device").c_str(), &st) != 0;
        out.push_back(std::move(a));
        return out.back();
    };
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs may report an interface with a null address.
        if (!i->ifa_name || !i->ifa_addr) continue;
        if (i->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            // sll_addr has room for 8 bytes while the reported length can be greater, so the copy
            // is capped.
            find(i->ifa_name).mac.assign(ll->sll_addr, ll->sll_addr + std::min<size_t>(ll->sll_halen, 8));
        } else if (i->ifa_addr->sa_family == AF_INET) {
            char buf[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof(buf))) find(i->ifa_name).ips.push_back(buf);
        }
    }
    ::freeifaddrs(list);
    return out;
}

void get_local_mac_ip(std::string& mac, std::string& ip) { get_local_mac_ip(ListNetworkAdapters(), mac, ip); }

void get_local_mac_ip_list(std::vector<std::string>& macs, std::vector<std::string>& ips) {
    get_local_mac_ip_list(ListNetworkAdapters(), macs, ips);
}

}  // namespace qx::platform

/*
 * Builds the nft command lines that limit the network to one server, lift that limit or list its
 * table, and decides which action is due. No command is run here: the builders return argument
 * lists, and the plan returns an action with its reason. The rules live in a table of their own,
 * so lifting the lock deletes that table and leaves others alone. A last helper tells whether the
 * process has the network administration capability.
 */
#include "platform/network/firewall.h"

#include <fstream>
#include <sstream>

namespace qx::platform {

bool IsIPv4Address(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t start = i;
        int value = 0;
        // Three digits at most keep the value below 1000, so it cannot overflow; a fourth digit
        // fails the dot or end test further down.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            value = value * 10 + (text[i++] - '0');
        size_t len = i - start;
        // "0" passes, while "010", "256" and an empty part are refused.
        if (len == 0 || value > 255 || (len > 1 && text[start] == '0')) return false;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    return i == text.size();
}

bool IsLocalAddress(const std::string& address, const std::vector<std::string>& localAddresses) {
    if (address.empty()) return false;
    for (const std::string& entry : localAddresses) {
        std::string one;
        for (size_t i = 0; i <= entry.size(); ++i) {
            char c = i < entry.size() ? entry[i] : '\n';
            if (c == '\r' || c == '\n' || c == ',') {
                if (one == address) return true;
                one.clear();
            } else if (c != ' ') {
                one += c;
            }
        }
    }
    return false;
}

namespace {
std::vector<std::string> nft(const std::vector<std::string>& prefix,
                             std::initializer_list<std::string> args) {
    // The prefix comes first, so the words of a launching command can stand before nft.
    std::vector<std::string> v = prefix;
    v.push_back("nft");
    v.insert(v.end(), args);
    return v;
}

// Must stay above kDropOurTable, which is built from it: strings at this level are initialised in
// order of definition.
const std::string kTable = std::string(kLockTableFamily) + " " + kLockTable;
// Adding before deleting makes removal work whether or not the table is there.
const std::string kDropOurTable = "add table " + kTable + "; delete table " + kTable + "; ";
}  // namespace

std::optional<std::vector<std::string>> BuildIpLockCommand(const std::string& serverIp,
                                                           const std::vector<std::string>& prefix) {
    // The address is pasted into the script below, so anything but a plain IPv4 address has to be
    // turned away first.
    if (!IsIPv4Address(serverIp)) return std::nullopt;
    // Everything but loopback and the server is dropped, both ways, IPv6 included.
    std::string script = kDropOurTable + "add table " + kTable + "; " + "add chain " + kTable +
                         " input { type filter hook input priority filter; policy drop; }; " + "add chain " +
                         kTable + " output { type filter hook output priority filter; policy drop; }; " +
                         "add rule " + kTable + " input iif lo accept; " + "add rule " + kTable +
                         " input ip saddr " + serverIp + " accept; " + "add rule " + kTable +
                         " output oif lo accept; " + "add rule " + kTable + " output ip daddr " + serverIp +
                         " accept";
    // The script drops the table before rebuilding it, so locking to another server leaves no
    // accept rule for the former one. It is passed as a single argument.
    return nft(prefix, {script});
}

std::vector<std::string> BuildIpUnlockCommand(const std::vector<std::string>& prefix) {
    std::string script = kDropOurTable;
    script.resize(script.size() - 2);  // without the final "; "
    return nft(prefix, {script});
}

std::vector<std::string> BuildListTableCommand(const std::vector<std::string>& prefix) {
    return nft(prefix, {"list", "table", kLockTableFamily, kLockTable});
}

IpLockPlan PlanIpLock(int type, const std::string& serverIp, const std::vector<std::string>& localAddresses,
                      bool locked) {
    if (type != 0 && type != 1) return {IpLockAction::None, "unknown type " + std::to_string(type)};
    // Type 1 asks for the lock and type 0 for its removal. Type 1 while locked and type 0 while
    // unlocked need no work; past this line type 1 means unlocked and type 0 means locked.
    if ((type == 1) == locked) return {IpLockAction::None, locked ? "already locked" : "not locked"};
    if (type == 1 && IsLocalAddress(serverIp, localAddresses)) {
        // The server runs on this machine: nothing to lock against; whatever is left of a lock goes.
        return {IpLockAction::Unlock, "server is this machine"};
    }
    if (type == 0) return {IpLockAction::Unlock, {}};
    // Must precede the IPv4 test, which an empty address would fail too, turning None into Refuse.
    if (serverIp.empty()) return {IpLockAction::None, "no server address"};
    if (!IsIPv4Address(serverIp)) return {IpLockAction::Refuse, "not an IPv4 address: " + serverIp};
    return {IpLockAction::Lock, {}};
}

bool HasNetAdminCapability() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        // Matches only at the start of the line; the hexadecimal mask follows these seven
        // characters, and the tab between is skipped by the extraction.
        if (line.rfind("CapEff:", 0) != 0) continue;
        unsigned long long caps = 0;
        std::istringstream(line.substr(7)) >> std::hex >> caps;
        // A mask of 0x3000 has bits 12 and 13 set and gives true; 0x2000 gives false, as does a
        // mask that cannot be parsed.
        return (caps >> 12) & 1u;  // CAP_NET_ADMIN
    }
    return false;
}

}  // namespace qx::platform

#pragma once
// The IP lock: while it is on, this machine talks to the invigilator's machine and to itself
// only. The rules live in an nftables table of our own, so that lifting the lock (or the next
// start after a crash) removes exactly what we added and nothing of anyone else's.
// nft is started from an argument vector; the only outside value in a rule, the server address,
// is accepted only as a dotted IPv4 address.
#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

inline constexpr const char* kLockTableFamily = "inet";
inline constexpr const char* kLockTable = "qx_lockdown";

// Four decimal numbers 0-255 joined by "." (no blanks, signs, leading zeros or other forms).
bool IsIPv4Address(const std::string& text);

// Whether address is one of the local addresses; whole addresses are compared, so 10.0.0.1 is
// not found in 10.0.0.12. Entries may hold several addresses separated by CR or LF.
bool IsLocalAddress(const std::string& address, const std::vector<std::string>& localAddresses);

// The nft argument vectors. Each is one transaction: it replaces or removes our table as a whole.
// prefix goes in front of "nft" (for example a network-namespace runner in tests).
std::optional<std::vector<std::string>> BuildIpLockCommand(const std::string& serverIp,
                                                           const std::vector<std::string>& prefix = {});
std::vector<std::string> BuildIpUnlockCommand(const std::vector<std::string>& prefix = {});
std::vector<std::string> BuildListTableCommand(const std::vector<std::string>& prefix = {});

// What a lock request comes to.
enum class IpLockAction { None, Lock, Unlock, Refuse };
struct IpLockPlan {
    IpLockAction action = IpLockAction::None;
    std::string reason;  // for None and Refuse
};
// type 1 locks, 0 unlocks, anything else does nothing. Nothing happens when the lock is already in
// the asked state; a server that is one of our own addresses means unlock; a lock needs a server
// address, which must be IPv4.
IpLockPlan PlanIpLock(int type, const std::string& serverIp, const std::vector<std::string>& localAddresses,
                      bool locked);

// Whether this process may change the firewall (CAP_NET_ADMIN in its effective set).
bool HasNetAdminCapability();

}  // namespace qx::platform

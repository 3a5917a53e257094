/*
 * Checks the firewall lock that leaves a machine able to talk only to its server and itself. The
 * address is validated and compared with the machine's own, PlanIpLock picks an action, and
 * LinuxLockDown runs the nft command built for it. The first tests cover those pure steps, the
 * next ones use a fake runner that records commands, and the last ones apply the rules inside a
 * network namespace, which needs root and is skipped otherwise.
 */
#include "platform/network/firewall.h"

#include "platform/process/command_runner.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qx::platform {
namespace {

// Accepted are exactly four decimal parts from 0 to 255, without leading zeros, signs or blanks.
// The strictness matters because the address becomes part of the nft script's text, where a
// semicolon would begin another statement.
TEST(FirewallTest, OnlyDottedIPv4AddressesAreAccepted) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"10.0.0.1", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"192.168.1.20", true},
        {"", false},
        {"10.0.0", false},
        {"10.0.0.1.5", false},
        {"10.0.0.256", false},
        {"010.0.0.1", false},
        {"10.0.0.1 ", false},
        {" 10.0.0.1", false},
        {"10.0.0.-1", false},
        {"1.2.3.4/0", false},
        {"::1", false},
        {"10.0.0.1; flush ruleset", false},
        {"10.0.0.1 accept; add rule", false},
        {"0x0a.0.0.1", false},
        {"1..2.3", false},
        {"1234.1.1.1", false},
        {"localhost", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsIPv4Address(c.text), c.ok) << c.text;
}

TEST(FirewallTest, LocalAddressesAreComparedWhole) {
    const std::vector<std::string> local{"10.0.0.12", "192.168.1.5\r10.0.0.7", "127.0.0.1"};
    EXPECT_FALSE(IsLocalAddress("10.0.0.1", local));
    EXPECT_FALSE(IsLocalAddress("0.0.1", local));
    EXPECT_TRUE(IsLocalAddress("10.0.0.12", local));
    EXPECT_TRUE(IsLocalAddress("10.0.0.7", local));
    EXPECT_FALSE(IsLocalAddress("", local));
}

TEST(FirewallTest, CommandsAreArgumentVectorsOfOneTransactionEach) {
    auto lock = BuildIpLockCommand("10.0.0.1", {"ip", "netns", "exec", "ns1"});
    ASSERT_TRUE(lock);
    // Four words of prefix, then nft, then the whole script as a single argument make 6. The check
    // must stop the test here, since the slice below reads five elements.
    ASSERT_EQ(lock->size(), 6u);
    EXPECT_EQ((std::vector<std::string>(lock->begin(), lock->begin() + 5)),
              (std::vector<std::string>{"ip", "netns", "exec", "ns1", "nft"}));
    const std::string& script = lock->back();
    // Searching backwards from position 0 can only match at the start, so this is a "begins with"
    // test. Deleting a table that does not exist is an error in nft; the first add makes sure
    // there is one, and the last add starts again with an empty table.
    EXPECT_EQ(
        script.rfind(
            "add table inet qx_lockdown; delete table inet qx_lockdown; add table inet qx_lockdown; ", 0),
        0u);
    // Both directions drop by default, so loopback and the server each need an accept rule for
    // input and another for output. An inet table covers IPv6 as well, which leaves only loopback
    // open there.
    for (const char* part :
         {"hook input priority filter; policy drop;", "hook output priority filter; policy drop;",
          "input iif lo accept", "input ip saddr 10.0.0.1 accept", "output oif lo accept",
          "output ip daddr 10.0.0.1 accept"})
        EXPECT_NE(script.find(part), std::string::npos) << part;

    for (const char* bad : {"", "10.0.0.1; flush ruleset", "10.0.0.300", "host.example"})
        EXPECT_FALSE(BuildIpLockCommand(bad)) << bad;

    // The same add before delete lets an unlock succeed when no lock is in force.
    EXPECT_EQ(BuildIpUnlockCommand(),
              (std::vector<std::string>{"nft", "add table inet qx_lockdown; delete table inet qx_lockdown"}));
    EXPECT_EQ(BuildListTableCommand(),
              (std::vector<std::string>{"nft", "list", "table", "inet", "qx_lockdown"}));
}

// An empty server is quietly ignored, while a malformed one is refused. A server on this machine
// asks for an unlock even when nothing is locked, unlike a plain unlock request, which then does
// nothing.
TEST(FirewallTest, LockRequestsComeToTheRightAction) {
    const std::vector<std::string> local{"10.0.0.12"};
    using A = IpLockAction;
    struct Case {
        const char* what;
        int type;
        const char* server;
        bool locked;
        A action;
    } cases[] = {
        {"lock", 1, "10.0.0.1", false, A::Lock},
        {"lock while locked", 1, "10.0.0.2", true, A::None},
        {"unlock", 0, "", true, A::Unlock},
        {"unlock while unlocked", 0, "", false, A::None},
        {"server on this machine unlocks", 1, "10.0.0.12", false, A::Unlock},
        {"prefix of a local address is not local", 1, "10.0.0.1", false, A::Lock},
        {"no server", 1, "", false, A::None},
        {"server that is no address", 1, "10.0.0.1; flush ruleset", false, A::Refuse},
        {"unknown type", 2, "10.0.0.1", false, A::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanIpLock(c.type, c.server, local, c.locked).action, c.action) << c.what;
}

// The order of the members matters: runner is built before lockDown and destroyed after it,
// because a LinuxLockDown that still holds a lock runs the unlock command from its destructor.
struct LockDownWithFakes : ::testing::Test {
    LockDownWithFakes() : lockDown(options(), runner) {}
    LinuxLockDownOptions options() {
        LinuxLockDownOptions o;
        // The lambda reads the member at each call, so a test can take the privilege away after
        // lockDown has been built.
        o.mayChangeFirewall = [this] { return privileged; };
        o.localAddresses = [] { return std::vector<std::string>{"10.0.0.12", "127.0.0.1"}; };
        return o;
    }
    bool privileged = true;
    FakeCommandRunner runner;
    LinuxLockDown lockDown;
};

TEST_F(LockDownWithFakes, LockAndUnlockRunNftOnceEach) {
    EXPECT_EQ(lockDown.SetIpLock(true, "10.0.0.1"), LockResult::Ok);
    EXPECT_TRUE(lockDown.IpLocked());
    EXPECT_EQ(lockDown.SetIpLock(true, "10.0.0.1"), LockResult::Ok);  // already on: nothing run
    EXPECT_EQ(lockDown.SetIpLock(false, ""), LockResult::Ok);
    EXPECT_FALSE(lockDown.IpLocked());
    // Four requests give two commands, as the repeated lock found the state already reached.
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[0], *BuildIpLockCommand("10.0.0.1"));
    EXPECT_EQ(runner.calls[1], BuildIpUnlockCommand());
}

TEST_F(LockDownWithFakes, RefusalsAndFailuresChangeNothing) {
    EXPECT_EQ(lockDown.SetIpLock(true, "10.0.0.1 accept; flush ruleset"), LockResult::Failed);
    EXPECT_EQ(lockDown.SetIpLock(true, "10.0.0.12"), LockResult::Ok);  // this machine: lock removed instead
    EXPECT_FALSE(lockDown.IpLocked());
    // The one command is the unlock for the machine's own address; the malformed address was
    // turned down before anything was run.
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0], BuildIpUnlockCommand());

    runner.handler = [](const std::vector<std::string>&) {
        RunResult r;
        // The program started but ended with 1, as when nft rejects a script. The lock must then
        // not be reported as in force.
        r.started = true;
        r.exitCode = 1;
        r.output = "Error: Could not process rule";
        return r;
    };
    EXPECT_EQ(lockDown.SetIpLock(true, "10.0.0.1"), LockResult::Failed);
    EXPECT_FALSE(lockDown.IpLocked());

    privileged = false;
    // Emptied so that the check below sees only what is run without the privilege.
    runner.calls.clear();
    EXPECT_EQ(lockDown.SetIpLock(true, "10.0.0.1"), LockResult::Unsupported);
    EXPECT_EQ(lockDown.RemoveLeftovers(), LockResult::Unsupported);
    EXPECT_TRUE(runner.calls.empty());
}

TEST_F(LockDownWithFakes, LockInForceIsLiftedWhenTheLockDownEnds) {
    {
        // The inner scope ends the second object while its lock is on. It shares the runner with
        // the fixture's lockDown, which never locks here, so the second command comes from the
        // destructor.
        LinuxLockDown other(options(), runner);
        EXPECT_EQ(other.SetIpLock(true, "10.0.0.1"), LockResult::Ok);
    }
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[1], BuildIpUnlockCommand());
    EXPECT_EQ(lockDown.AddAllowedProgram("/opt/qvtm/Torvell"), LockResult::Unsupported);
}

// Applies the rules for real inside a network namespace of the test's own.
class FirewallNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Root alone is not enough: in a container it may lack CAP_NET_ADMIN.
        if (::geteuid() != 0 || !HasNetAdminCapability())
            GTEST_SKIP()
                << "not privileged (needs root with CAP_NET_ADMIN): only the built commands are checked";
        // The process id keeps test programs running at the same time from using the same
        // namespace name.
        ns = "qxtest-" + std::to_string(::getpid());
        RunResult r = runner.Run({"ip", "netns", "add", ns});
        if (!r.ok()) GTEST_SKIP() << "cannot make a network namespace here: " << r.output;
        // TearDown runs even after a skip in SetUp, so this marks that there is a namespace to
        // delete.
        made = true;
        prefix = {"ip", "netns", "exec", ns};
    }
    void TearDown() override {
        if (made) runner.Run({"ip", "netns", "delete", ns});
    }
    // The local addresses are fixed, so an address of the real machine cannot turn a lock request
    // into an unlock. The prefix sends the commands into the namespace and keeps the host's own
    // rules out of it.
    LinuxLockDown makeLockDown() {
        LinuxLockDownOptions o;
        o.commandPrefix = prefix;
        o.localAddresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
        return LinuxLockDown(o, runner);
    }
    RunResult listTable() { return runner.Run(BuildListTableCommand(prefix)); }

    LinuxCommandRunner runner;
    std::string ns;
    bool made = false;
    std::vector<std::string> prefix;
};

TEST_F(FirewallNamespaceTest, RulesAreAppliedListedAndRemoved) {
    // As a local, this object is destroyed before TearDown deletes the namespace, so a lock left
    // by a failed check can still be lifted.
    LinuxLockDown lockDown = makeLockDown();
    ASSERT_EQ(lockDown.SetIpLock(true, "10.0.0.1"), LockResult::Ok);
    RunResult listed = listTable();
    ASSERT_TRUE(listed.ok()) << listed.output;
    // nft lists interface names in quotes, though the script gives them without.
    for (const char* part : {"policy drop", "iif \"lo\" accept", "ip saddr 10.0.0.1 accept",
                             "oif \"lo\" accept", "ip daddr 10.0.0.1 accept"})
        EXPECT_NE(listed.output.find(part), std::string::npos) << part << " in\n" << listed.output;
    // Nothing outside our table was touched.
    RunResult all = runner.Run([&] {
        auto v = prefix;
        v.insert(v.end(), {"nft", "list", "tables"});
        return v;
    }());
    // A new namespace has no tables, so the whole output must be the one line for ours.
    EXPECT_EQ(all.output, "table inet qx_lockdown\n");

    ASSERT_EQ(lockDown.SetIpLock(false, ""), LockResult::Ok);
    EXPECT_FALSE(listTable().ok());
    // Removing again when nothing is there is no error.
    EXPECT_EQ(lockDown.RemoveLeftovers(), LockResult::Ok);
}

TEST_F(FirewallNamespaceTest, OnlyTheServerAndLoopbackAreReachableWhileLocked) {
    // A network of the namespace's own (a veth pair with both ends inside): nothing leaves it.
    auto in = [&](std::vector<std::string> args) {
        std::vector<std::string> v = prefix;
        v.insert(v.end(), args.begin(), args.end());
        return runner.Run(v);
    };
    // Loopback starts switched off in a new namespace.
    ASSERT_TRUE(in({"ip", "link", "set", "lo", "up"}).ok());
    RunResult veth = in({"ip", "link", "add", "qxv0", "type", "veth", "peer", "name", "qxv1"});
    if (!veth.ok()) GTEST_SKIP() << "no veth pairs here: " << veth.output;
    // The /24 sends all of 10.200.0.x through qxv0, so the addresses used below have a route
    // although nobody owns them.
    ASSERT_TRUE(in({"ip", "addr", "add", "10.200.0.1/24", "dev", "qxv0"}).ok());
    ASSERT_TRUE(in({"ip", "link", "set", "qxv0", "up"}).ok());
    ASSERT_TRUE(in({"ip", "link", "set", "qxv1", "up"}).ok());
    // Sends one datagram; prints "sent" or the error's name.
    auto send = [&](const std::string& address) {
        // "sent" means only that the kernel took the datagram, not that it arrived. A packet
        // dropped by the output chain makes sendto fail with EPERM, which Python raises as
        // PermissionError.
        RunResult r = in({"python3", "-c",
                          "import socket,sys\n"
                          "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                          "try:\n s.sendto(b'x',(sys.argv[1],9771)); print('sent')\n"
                          "except OSError as e: print(type(e).__name__)",
                          address});
        return r.output;
    };
    // Shows that the address can be reached without the lock; otherwise the refusal below would
    // prove nothing.
    EXPECT_EQ(send("10.200.0.2"), "sent\n");

    LinuxLockDown lockDown = makeLockDown();
    ASSERT_EQ(lockDown.SetIpLock(true, "10.200.0.9"), LockResult::Ok);
    EXPECT_EQ(send("10.200.0.9"), "sent\n");
    EXPECT_EQ(send("127.0.0.1"), "sent\n");
    EXPECT_EQ(send("10.200.0.2"), "PermissionError\n");
    EXPECT_EQ(send("10.200.0.92"), "PermissionError\n");  // an address that begins like the server's

    ASSERT_EQ(lockDown.SetIpLock(false, ""), LockResult::Ok);
    EXPECT_EQ(send("10.200.0.2"), "sent\n");
}

// The lock command is run directly because a LinuxLockDown would lift its own lock on destruction.
// RemoveLeftovers therefore has to work on an object that never locked anything itself.
TEST_F(FirewallNamespaceTest, NextStartRemovesWhatACrashLeft) {
    // A run that ends without lifting its lock (as a crash would) leaves the table behind...
    ASSERT_TRUE(runner.Run(*BuildIpLockCommand("10.0.0.1", prefix)).ok());
    ASSERT_TRUE(listTable().ok());
    // ...and the next run's start removes it.
    LinuxLockDown nextRun = makeLockDown();
    EXPECT_EQ(nextRun.RemoveLeftovers(), LockResult::Ok);
    EXPECT_FALSE(listTable().ok());
}

}  // namespace
}  // namespace qx::platform

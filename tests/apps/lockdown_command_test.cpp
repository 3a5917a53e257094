/*
 * Runs qxtool's lockdown command and checks the system, processor, IP lock and loopback adapter
 * lines it shows, and that it fails without a subcommand.
 */
#include "apps/tool_run.h"

#include <gtest/gtest.h>

namespace {

TEST(LockdownCommandTest, ShowsSystemProcessorAdaptersAndTheIpLock) {
    qxtest::ToolRun r = qxtest::qxtool("lockdown show");
    ASSERT_EQ(r.code, 0) << r.out;
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.out.rfind("system: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nprocessor: "), std::string::npos);
    EXPECT_NE(r.out.find("\nip lock: "), std::string::npos);
    EXPECT_NE(r.out.find("adapter: 00-00-00-00-00-00 127.0.0.1\n"), std::string::npos) << r.out;
}

TEST(LockdownCommandTest, ReleaseNeedsASubcommandChoice) { EXPECT_NE(qxtest::qxtool("lockdown").code, 0); }

}  // namespace

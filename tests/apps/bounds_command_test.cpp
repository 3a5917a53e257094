// Counts from outside through qxtool: a server configuration that declares more question-bank
// packages than any room has, a packed archive of 40 KB whose file list inflates to forty million
// blank lines, and a zip whose last 64 KB holds thousands of end records, each naming a 16 MB
// directory. Each is refused with a message naming the file and the count, in little memory, under
// an address-space limit (what the refusals cost in time: bench_tool_bench refuse).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/tool_run.h"
#include "files/support/crafted_qxzip.h"
#include "files/support/crafted_zip.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using ::testing::HasSubstr;

class BoundsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxbounds.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

// The tool's own address space with its libraries is a few hundred MB; the limit leaves room for
// the 100 MB the checks allow and stops a run that would take gigabytes.
constexpr uint64_t kToolAddressLimit = 1ull << 30;

TEST_F(BoundsCommand, CountsPastTheirBoundsAreRefusedInLittleMemory) {
    const struct {
        const char* name;
        std::function<std::vector<std::string>()> make;  // the tool's arguments
        std::vector<std::string> says;
    } cases[] = {
        {"TKCount of 2147483647",
         [&] {
             std::filesystem::create_directories(dir + "/prog/config");
             std::ofstream(dir + "/prog/config/ConfigSrv.ini")
                 << "[sys]\r\nkdid=P1\r\n[TKDB]\r\nTKCount=2147483647\r\n[TkData01]\r\nTKName=t.qx\r\n";
             return std::vector<std::string>{"config", "show", dir + "/prog"};
         },
         {"error: " + dir + "/prog/config/ConfigSrv.ini [TKDB] TKCount 2147483647 超出范围（0～1000）"}},
        {"file list of forty million blank lines",
         [&] {
             qxtest::writeQxListOfBlankLines(dir + "/list.qx", qxtest::kInflatedQxListLines, "");
             return std::vector<std::string>{"unpack", dir + "/list.qx", dir + "/out"};
         },
         {"error 9: archive refused: its file list has more than 10000 entries", dir + "/list.qx"}},
        {"thousands of end records",
         [&] {
             qxtest::writeZipOfEndRecords(dir + "/ends.zip", qxtest::kEndRecordsInTail, 16u << 20);
             return std::vector<std::string>{"unpack", dir + "/ends.zip", dir + "/out"};
         },
         {"error 406: the archive is refused: its last 64 KB holds 2979 end records, more than 4",
          dir + "/ends.zip"}},
    };
    // A child started from this process may count this process's peak as its own: the tool's
    // peak is compared with that of a command that does nothing.
    const qxtest::MeasuredRun idle = qxtest::qxtoolMeasured({"version"}, kToolAddressLimit);
    ASSERT_EQ(idle.code, 0) << idle.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.make();
        for (const bool list : {false, true}) {
            if (list && args[0] != "unpack") continue;
            std::vector<std::string> run = args;
            if (list) run = {"unpack", "--list", args[1]};
            const qxtest::MeasuredRun r = qxtest::qxtoolMeasured(run, kToolAddressLimit);
            std::printf(
                "[ figures ] qxtool %s%s: exit %d, %.2f s of processor time, peak %ld MB (idle %ld MB)\n",
                c.name, list ? " (--list)" : "", r.code, r.cpuSeconds, r.peakKb / 1024, idle.peakKb / 1024);
            EXPECT_EQ(r.code, 1) << r.out;
            for (const std::string& want : c.says) EXPECT_THAT(r.out, HasSubstr(want));
            EXPECT_LT(r.peakKb - idle.peakKb, 100 * 1024);
        }
        EXPECT_FALSE(std::filesystem::exists(dir + "/out") && !std::filesystem::is_empty(dir + "/out"));
    }
}

}  // namespace

// qxtool pen: a maintainer's view of stroke files and journals.
#include "base/durable_file.h"
#include "common/child_sanitizer.h"
#include "platform/input/pen_device.h"
#include "views/pen/pen_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>

namespace {

// Writes a good stroke file, a damaged copy and a journal into a temporary directory, then runs
// the real tool on them through the shell. A case passes when both the exit code and a piece of
// the output match.
TEST(PenCli, DumpsFilesAndJournalsAndRefusesDamagedFiles) {
    const char* bin = std::getenv("QX_BIN_DIR");
    // The QX_BIN_DIR environment variable wins over the directory set at build time.
    const std::string tool = std::string(bin ? bin : QX_BINARY_DIR "/bin") + "/qxtool";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    char tmpl[] = "/tmp/qx_pen_cli_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    auto run = [&](const std::string& args, std::string& out) {
        // Both output streams go to one file, so error messages can be matched as well as the
        // dump.
        const int status = std::system((tool + " " + args + " >" + dir + "/out 2>&1").c_str());
        if (!qx::ReadFileBytes(dir + "/out", out)) out = "(no output file)";
        // A tool that did not exit normally gives -1, which no case expects.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        qxtest::ExpectNoSanitizerReport("qxtool " + args, code, out);
        return code;
    };
    qx::pen::x_write_data doc;
    doc.pages = {{"1.2", {{3, true, 1, 2, 0xFF, 46000, {{1, 2}, {30, 40}, {5, 6}}}}}};
    ASSERT_TRUE(qx::WriteFileDurable(dir + "/a.qtxd", qx::pen::EncodeQtxd(doc)));
    std::string bytes = qx::pen::EncodeQtxd(doc);
    // The first page starts at byte 108 and its head takes 24 bytes, so the first stroke's point
    // count starts at 132. Changing its low byte turns 3 into 100, the number the damage message
    // must name.
    bytes[132] = 100;  // point count beyond the file
    ASSERT_TRUE(qx::WriteFileDurable(dir + "/bad.qtxd", bytes));
    qx::platform::t_pen_msg m;
    m.msg_tp = qx::platform::cst_pm_newpage;
    m.page_serial = "1.2";
    const auto rec = qx::platform::EncodePenMsg(m);
    ASSERT_TRUE(qx::WriteFileDurable(dir + "/pen_data.msg", std::string(rec.begin(), rec.end())));

    struct Case {
        std::string args;
        int exit;
        std::string contains;
    } cases[] = {
        {"pen dump --points " + dir + "/a.qtxd", 0, "page \"1.2\" strokes 1\n  stroke points 3 pcount 3"},
        {"pen dump " + dir + "/bad.qtxd", 1, "damaged: point count 100"},
        {"pen dump " + dir + "/missing.qtxd", 1, "missing.qtxd"},
        {"pen journal " + dir + "/pen_data.msg", 0, "3 page 1.2"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run(c.args, out), c.exit) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.contains), std::string::npos) << c.args << "\n" << out;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

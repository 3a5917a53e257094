// The programs name every library they call in their dependencies, so that a missing one stops
// the program at its start with the library's name instead of failing a call mid-exam; qxtool
// loads no GUI library and hands the commands built on them to qxtool-gui; and both work from the
// folder that `cmake --install` puts them in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_sanitizer.h"

namespace fs = std::filesystem;

namespace {

// What command printed, after "exit <status>:" when it failed. ours: it runs one of our programs
// (with its errors in the output), whose end is checked for a sanitizer's report.
std::string output(const std::string& command, bool ours = false) {
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int status = pclose(p);
    if (ours) qxtest::ExpectNoSanitizerReport(command, qxtest::ExitCodeOf(status), text);
    return status == 0 ? text : "exit " + std::to_string(status) + ":\n" + text;
}

TEST(LinkedLibraries, ProgramsNameEveryLibraryTheyCall) {
    struct Case {
        const char* program;
        std::vector<const char*> needed;
    };
    const std::vector<const char*> common = {"libcurl.so",   "libcrypto.so",    "libzip.so", "libgmime-3.0",
                                             "libmpg123.so", "libportaudio.so", "libudev.so"};
    for (const Case& c : {Case{"QVTMPractice", {"libmp3lame.so"}}, Case{"qxtool", {"libmp3lame.so"}}}) {
        const std::string path = std::string(QX_BINARY_DIR) + "/bin/" + c.program;
        ASSERT_TRUE(fs::exists(path)) << path;
        const std::string dynamic = output("readelf -d '" + path + "'");
        std::vector<const char*> all = common;
        all.insert(all.end(), c.needed.begin(), c.needed.end());
        for (const char* so : all)
            EXPECT_NE(dynamic.find(std::string("Shared library: [") + so), std::string::npos)
                << c.program << " does not name " << so << ":\n"
                << dynamic;
    }
}

TEST(LinkedLibraries, QxtoolLoadsNoGuiLibraryAndHandsTheGuiCommandsOn) {
    const std::string bin = std::string(QX_BINARY_DIR) + "/bin/";
    const std::string loaded = output("ldd '" + bin + "qxtool'");
    for (const char* gui : {"libQt6", "libX11", "libxcb"})
        EXPECT_EQ(loaded.find(gui), std::string::npos) << "qxtool loads " << gui << ":\n" << loaded;
    // A command of qxtool-gui, through qxtool and through qxtool-gui itself.
    EXPECT_EQ(output("'" + bin + "qxtool' calc '2+3' 2>&1", true), "5\n");
    EXPECT_EQ(output("'" + bin + "qxtool-gui' calc '2+3' 2>&1", true), "5\n");
    // Its own help comes from qxtool-gui, and qxtool's help lists it.
    EXPECT_NE(output("'" + bin + "qxtool' calc --help 2>&1", true).find("--angle"), std::string::npos);
    EXPECT_NE(output("'" + bin + "qxtool' --help 2>&1", true).find("calc"), std::string::npos);
    // A wrong command line of a handed-on command fails as qxtool-gui says.
    EXPECT_NE(output("'" + bin + "qxtool' calc 2>&1", true).find("exit "), std::string::npos);
}

TEST(LinkedLibraries, QxtoolRunsWhereItIsInstalled) {
    std::string tmpl = (fs::temp_directory_path() / "qxinstall.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path prefix = tmpl;
    const std::string install =
        output("cmake --install '" QX_BINARY_DIR "' --prefix '" + prefix.string() + "' 2>&1");
    ASSERT_TRUE(fs::exists(prefix / "bin" / "qxtool")) << install;
    // Alone in its folder with qxtool-gui, away from the build tree.
    const std::string help = output("'" + (prefix / "bin" / "qxtool").string() + "' --help 2>&1", true);
    const std::string calc = output("'" + (prefix / "bin" / "qxtool").string() + "' calc '6*7' 2>&1", true);
    fs::remove_all(prefix);
    EXPECT_NE(help.find("pack"), std::string::npos) << help;
    EXPECT_EQ(help.find("exit "), std::string::npos) << help;
    EXPECT_EQ(calc, "42\n");
}

}  // namespace

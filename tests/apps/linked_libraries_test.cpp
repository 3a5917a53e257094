// The programs name every library they call in their dependencies, so that a missing one stops
// the program at its start with the library's name instead of failing a call mid-exam; and
// qxtool works from the folder that `cmake --install` puts it in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string output(const std::string& command) {
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int status = pclose(p);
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

TEST(LinkedLibraries, QxtoolRunsWhereItIsInstalled) {
    std::string tmpl = (fs::temp_directory_path() / "qxinstall.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path prefix = tmpl;
    const std::string install =
        output("cmake --install '" QX_BINARY_DIR "' --prefix '" + prefix.string() + "' 2>&1");
    ASSERT_TRUE(fs::exists(prefix / "bin" / "qxtool")) << install;
    // Alone in its folder, away from the build tree.
    const std::string help = output("'" + (prefix / "bin" / "qxtool").string() + "' --help 2>&1");
    fs::remove_all(prefix);
    EXPECT_NE(help.find("pack"), std::string::npos) << help;
    EXPECT_EQ(help.find("exit "), std::string::npos) << help;
}

}  // namespace

// The programs as the dynamic loader sees them before they run: none of the libraries opened on
// their first call is loaded at their start (nor the libraries behind them).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(OnDemandPrograms, StartWithoutTheLibrariesOpenedOnDemand) {
    int checked = 0;
    for (const char* program : {"QVTMPractice", "QVTMLauncher", "qxtool-light"}) {
        const std::string path = std::string(QX_BINARY_DIR) + "/bin/" + program;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
        } else {
            continue;  // not part of this build (no GUI)
        }
        std::FILE* p = popen(("ldd '" + path + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string listing;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) listing.append(buf, n);
        ASSERT_EQ(pclose(p), 0) << program << ":\n" << listing;
        ASSERT_NE(listing.find("libc.so.6"), std::string::npos) << program << ":\n" << listing;
        for (const char* so : {"libcurl.so", "libportaudio.so", "libmpg123.so", "libmp3lame.so", "libudev.so",
                               "libgmime-3.0.so", "libgobject-2.0.so", "libcrypto.so", "libzip.so", "libbz2.so"})
            EXPECT_EQ(listing.find(so), std::string::npos) << program << " loads " << so << " at its start";
        // The client's sockets are plain ones: Qt Network and the Kerberos and proxy libraries
        // behind it stay out (the launcher, a program of its own, keeps its local socket on Qt).
        if (std::string(program) != "QVTMLauncher") {
            for (const char* so : {"libQt6Network.so", "libgssapi_krb5.so", "libkrb5.so", "libproxy.so"})
                EXPECT_EQ(listing.find(so), std::string::npos)
                    << program << " loads " << so << " at its start";
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "none of the programs is built";
}

}  // namespace

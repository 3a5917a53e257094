// qxtool frame and qxtool ftp, run as a maintainer would.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/tool_run.h"
#include "link/support/link_test_support.h"

using qxtest::quote;
using qxtest::qxtool;

namespace {

// The tool sits in the build's bin folder whatever the test's environment says.
const bool kBinDirSet = [] { return ::setenv("QX_BIN_DIR", QX_BINARY_DIR "/bin", 0) == 0; }();

// Runs encode first and feeds its output line to decode, so the two commands are checked against
// each other before malformed frames are tried one at a time.
TEST(QxtoolFrame, EncodeDecodeAndErrors) {
    auto r = qxtool("frame encode --cmd 503 --seq 9 stuno=S1 pwd=x Version=3.7", false);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(r.out.substr(0, 4), "B>9>");
    // The 26 is the length of the item text: stuno:S1 is 8, pwd:x is 5, Version:3.7 is 11, plus
    // two semicolons.
    EXPECT_NE(r.out.find(">503>0>26>stuno:S1;pwd:x;Version:3.7>E"), std::string::npos) << r.out;

    // Only the first output line is the frame; the newline and whatever follows must not reach
    // decode.
    const std::string frame = r.out.substr(0, r.out.find('\n'));
    r = qxtool("frame decode " + quote(frame));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("seq: 9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cmd: 503\n"), std::string::npos);
    // Decode prints the items in frame order but masks the pwd value, although encode put the real
    // x on the wire.
    EXPECT_NE(r.out.find("  stuno=S1\n  pwd=***\n  Version=3.7\n"), std::string::npos) << r.out;

    // Each text breaks one rule, and the exit code tells which. The first lacks the closing >E,
    // the next two carry huge numbers between sequence and command, and the fourth declares 4
    // characters where a:b has 3. The last declares the right length, 7, so the repeated key a is
    // what fails.
    struct Case {
        std::string text;
        int code;
        const char* says;
    } cases[] = {
        {"B>1>0>5>0>3>a:b", 1, "code 1 (structure)"},
        {"B>1>1e308>5>0>3>a:b>E", 1, "code 1 (structure)"},
        {"B>1>-1e300>5>0>3>a:b>E", 1, "code 1 (structure)"},
        {"B>1>0>5>0>4>a:b>E", 2, "code 2 (length)"},
        {"B>1>0>5>0>7>a:1;a:2>E", 3, "code 3 (data)"},
    };
    for (const auto& c : cases) {
        r = qxtool("frame decode " + quote(c.text));
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // A semicolon separates items, so a value containing one still encodes with exit code 0 but
    // draws a warning.
    r = qxtool("frame encode --cmd 306 HintMsg=a\\;b");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("warning: item \"HintMsg\" will not arrive unchanged"), std::string::npos) << r.out;
    EXPECT_NE(qxtool("frame encode --cmd 306 novalue").code, 0);
}

TEST(QxtoolFtp, GetAndPutWithResultCodes) {
    qxtest::TestFtpServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    qxtest::TempDir local;
    qxtest::WriteFile(server.root() + "/kw.zip", std::string(50000, 'k'));
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
    const std::string env = "QX_FTP_PASSWORD=s3cret ";

    auto r = qxtool("ftp get " + base + "kw.zip " + quote(local.file("kw.zip")) + " --user exam", true, env);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("result 0"), std::string::npos);
    EXPECT_NE(r.out.find("progress 50000/50000"), std::string::npos) << r.out;
    EXPECT_EQ(qxtest::ReadFile(local.file("kw.zip")), std::string(50000, 'k'));

    // Sends back the file fetched above. The %20 in the URL must arrive as a space, hence "up
    // load.qxa" on the server.
    r = qxtool(
        "ftp put " + quote(local.file("kw.zip")) + " " + base + "up%20load.qxa --temp --quiet --user exam",
        true, env);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(qxtest::ReadFile(server.root() + "/up load.qxa"), std::string(50000, 'k'));

    r = qxtool("ftp get " + base + "none.zip " + quote(local.file("n.zip")) + " --user exam", true, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("result 105"), std::string::npos) << r.out;
    // FreePort has closed its socket again, so nothing should be listening there and the
    // connection itself fails: 104, as against 105 for a missing file.
    r = qxtool("ftp get ftp://127.0.0.1:" + std::to_string(qxtest::FreePort(false)) + "/x " +
               quote(local.file("x")));
    EXPECT_NE(r.out.find("result 104"), std::string::npos) << r.out;
    EXPECT_EQ(qxtool("ftp get http://x/y " + quote(local.file("x"))).code, 2);
}

}  // namespace

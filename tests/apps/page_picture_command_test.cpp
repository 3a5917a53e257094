// qxtool page mht and picture gif: the client's own rules page and start-hint pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/tool_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace qxtest;
using ::testing::HasSubstr;

struct PagePictureCommand : ::testing::Test {
    void SetUp() override {
        // A char array and not a pointer to a literal, since mkdtemp writes the final name into
        // it.
        char tmpl[] = "/tmp/qx_pagepic_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(PagePictureCommand, RulesPageReadsBackAsItsSource) {
    const std::string src = std::string(QX_SOURCE_DIR) + "/share/client/ProtocolDef.htm";
    ToolRun made = qxtool("page mht " + quote(src) + " " + quote(dir + "/ProtocolDef.mht"));
    ASSERT_EQ(made.code, 0) << made.out;
    // The archive is turned back into HTML by the tool's own reader, so the Chinese phrases are
    // found only if both the writing and the reading keep the text's encoding.
    ToolRun html = qxtool("mht html " + quote(dir + "/ProtocolDef.mht"));
    ASSERT_EQ(html.code, 0) << html.out;
    EXPECT_THAT(html.out, HasSubstr("考场规则"));
    EXPECT_THAT(html.out, HasSubstr("诚信应考"));
}

TEST_F(PagePictureCommand, HintPicturesAreAnimatedGifs) {
    for (const char* kind : {"starting", "started"}) {
        const std::string out = dir + "/" + kind + ".gif";
        ToolRun r = qxtool(std::string("picture gif ") + kind + " " + quote(out));
        ASSERT_EQ(r.code, 0) << r.out;
        std::ifstream f(out, std::ios::binary);
        std::stringstream bytes;
        bytes << f.rdbuf();
        // GIF89a is the version with the extensions that animation needs, the NETSCAPE2.0 block
        // makes the pictures loop, and the semicolon is the format's trailer byte, so a file cut
        // short fails the last check.
        EXPECT_EQ(bytes.str().substr(0, 6), "GIF89a");
        EXPECT_THAT(bytes.str(), HasSubstr("NETSCAPE2.0"));
        EXPECT_EQ(bytes.str().back(), ';');
    }
    EXPECT_NE(qxtool("picture gif spinning " + quote(dir + "/x.gif")).code, 0);
}

}  // namespace

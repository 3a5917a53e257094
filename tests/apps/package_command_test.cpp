// qxtool package make / unpack: the repository's sample sources made with a small bank, the built
// sample package, and the failures a maintainer sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>
#include "apps/tool_run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using qxtest::quote;
using qxtest::qxtool;
using qxtest::ToolRun;

// Each test gets a temporary folder holding a tiny bank.db, and writes its packages and unpacked
// folders beside it. The package sources are read in place from the source tree through sample().
class PackageCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qxpkgcmd.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // A small question bank of our own; the sample bank comes from its own source.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/bank.db").c_str(), &db), SQLITE_OK);
        // One table with one row is enough: making and unpacking succeed without the question
        // tables, so these tests do not depend on the bank's layout.
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (id TEXT); INSERT INTO t VALUES ('1001');", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string sample(const std::string& name) const {
        return std::string(QX_SOURCE_DIR) + "/share/sample/package/" + name;
    }
    std::string dir;
};

TEST_F(PackageCommandTest, SampleSourcesMakeAndUnpack) {
    ToolRun made = qxtool("package make --bank " + quote(dir + "/bank.db") + " " + quote(sample("practice")) +
                          " " + quote(dir + "/practice.zip"));
    // The assertion is fatal because the unpacking below needs the archive this step writes.
    ASSERT_EQ(made.code, 0) << made.out;
    EXPECT_THAT(made.out, HasSubstr("tkdata/material.qx"));

    ToolRun r = qxtool("package unpack " + quote(dir + "/practice.zip") + " " + quote(dir + "/work"));
    ASSERT_EQ(r.code, 0) << r.out;
    // Unpacking adds its own levels, tk/TkData01, below the folder given; the paths checked
    // further down depend on them.
    EXPECT_THAT(r.out, HasSubstr("unpacked into " + dir + "/work/tk/TkData01/"));
    EXPECT_THAT(r.out, HasSubstr("tkdata/TKData.db"));
    EXPECT_THAT(r.out, HasSubstr("ProjectName=计算机应用基础练习"));
    EXPECT_THAT(r.out, HasSubstr("CompressPass=******"));
    EXPECT_THAT(r.out, HasSubstr("MaterialArchiver=set"));
    EXPECT_THAT(r.out, Not(HasSubstr("Tq4Hn8Vw2Rk")));  // the inner package's password is never shown

    made = qxtool("package make --bank " + quote(dir + "/bank.db") + " " + quote(sample("interpretation")) +
                  " " + quote(dir + "/interpretation.zip"));
    ASSERT_EQ(made.code, 0) << made.out;
    // The second package goes into a folder of its own, so that files left from the first cannot
    // satisfy the checks.
    r = qxtool("package unpack " + quote(dir + "/interpretation.zip") + " " + quote(dir + "/work2"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("PaperType=3"));
    // The recording is reported by its full path under the unpacking folder, not by its name
    // inside the package.
    EXPECT_THAT(r.out, HasSubstr("PaperMP3File=" + dir + "/work2/tk/TkData01/tkdata/PAPER.MP3"));
}

TEST_F(PackageCommandTest, FailuresShowTheMessageAndTheRequests) {
    // Making the package has to succeed first, without a --key, so that the failure below comes
    // from the wrong key alone.
    ASSERT_EQ(qxtool("package make --bank " + quote(dir + "/bank.db") + " " +
                     quote(sample("interpretation")) + " " + quote(dir + "/p.zip"))
                  .code,
              0);
    ToolRun r = qxtool("package unpack --key wrong " + quote(dir + "/p.zip") + " " + quote(dir + "/work"));
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("message [提示] 从题库包抽取描述文件失败(ExtPack)！"));
    EXPECT_THAT(r.out, HasSubstr("request: kill Pravik.exe"));
    EXPECT_FALSE(fs::exists(dir + "/work"));  // a failed unpacking leaves nothing behind

    r = qxtool("package make " + quote(sample("practice")) + " " + quote(dir + "/q.zip"));
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("error: no question-bank database"));
    // The next case uses the same output name, so this also shows that it starts without a
    // leftover archive.
    EXPECT_FALSE(fs::exists(dir + "/q.zip"));

    r = qxtool("package make --bank " + quote(dir + "/bank.db") + " " + quote(dir + "/nothing") + " " +
               quote(dir + "/q.zip"));
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("error: no such source folder"));
}

TEST_F(PackageCommandTest, BuiltSamplePackageHoldsTheSampleBank) {
    // This archive comes from the build and not from the test, so a missing one is reported with
    // its path before the tool is run.
    const std::string built = std::string(QX_BINARY_DIR) + "/share/sample/practice.zip";
    ASSERT_TRUE(fs::exists(built)) << "the build makes " << built;
    ToolRun r = qxtool("package unpack " + quote(built) + " " + quote(dir + "/work"));
    ASSERT_EQ(r.code, 0) << r.out;
    // Reading the papers needs the real sample bank, whose first paper is 101; the fixture's small
    // bank has no paper table and could not give this result.
    ToolRun papers = qxtool("bank papers " + quote(dir + "/work/tk/TkData01/tkdata/TKData.db"));
    EXPECT_EQ(papers.code, 0) << papers.out;
    EXPECT_THAT(papers.out, HasSubstr("101"));
}

}  // namespace

// qxtool bank make and bank papers: the sample bank from its source, generated banks, and errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include "apps/tool_run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ::testing::HasSubstr;

using qxtest::quote;
using qxtest::qxtool;
using qxtest::ToolRun;

// Each test works in its own temporary folder, removed afterwards with whatever the tool wrote
// there; the sample source is read from the source tree and not copied.
class BankMakeCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and tmpl holds
        // the real folder name only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxbankmake.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    const std::string source = std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json";
};

TEST_F(BankMakeCommandTest, MakesTheSampleBankAndListsItsPapers) {
    const std::string bank = dir + "/sample.db";
    ToolRun r = qxtool("bank make " + quote(source) + " " + quote(bank));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, bank + ": 18 questions, 5 sub-questions, 3 papers, 2 rules\n");
    r = qxtool("bank papers " + quote(bank));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out,
              "paperid\tmoduleid\tquestions\tscore\tpapertitle\n"
              "101\t01\t17\t100\t计算机应用基础模拟试卷（一）\n"
              "102\t01\t6\t60\t计算机应用基础练习试卷（二）\n"
              "201\t02\t2\t100\t办公软件应用练习试卷\n");
    // The stems are stored enciphered, never in clear.
    r = qxtool("bank sql " + quote(bank) + " " +
               quote("select count(*) as n from tStoreRoom where questiondescription like '%rtf%'"));
    // The output is the column name, then one value: the query ran and no row matched. Comparing
    // the whole text keeps an error message from passing as a zero.
    EXPECT_EQ(r.out, "n\n0\n");
}

TEST_F(BankMakeCommandTest, GeneratesABankOfTheGivenSize) {
    const std::string bank = dir + "/gen.db";
    ToolRun r = qxtool("bank make --generate 12 " + quote(bank));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, bank + ": 12 questions, 6 sub-questions, 1 papers, 1 rules\n");
    r = qxtool("bank papers " + quote(bank));
    EXPECT_EQ(r.out, "paperid\tmoduleid\tquestions\tscore\tpapertitle\n9001\t01\t12\t16\t生成试卷1\n");
}

TEST_F(BankMakeCommandTest, ReportsErrorsWithAnExitCode) {
    // SQLite opens a zero-byte file as an empty database, so this case gets past opening and fails
    // only when the paper table is queried, unlike missing.db, which fails on opening.
    const std::string empty = dir + "/empty.db";
    std::ofstream(empty).close();
    const std::string bad = dir + "/bad.json";
    // This is well-formed JSON whose module list is empty, so the refusal comes from the check of
    // the content and not from the parser.
    std::ofstream(bad) << "{\"baseKey\": \"k\", \"modules\": []}";
    const struct {
        std::string args;
        int code;  // -1: any failing code
        const char* message;
    } cases[] = {
        {"bank make " + quote(dir + "/missing.json") + " " + quote(dir + "/x.db"), 1, "Cannot read"},
        {"bank make " + quote(bad) + " " + quote(dir + "/x.db"), 1, "The source has no modules"},
        {"bank make " + quote(source), 2, "usage"},
        {"bank make --generate 5 " + quote(source) + " " + quote(dir + "/x.db"), 2, "usage"},
        {"bank make --generate 0 " + quote(dir + "/x.db"), -1, "--generate"},  // the parser's own code
        {"bank papers " + quote(dir + "/missing.db"), 1, "Cannot open database"},
        {"bank papers " + quote(empty), 1,
         "TBAL.TK_GetPaperList: query return nil,sql: select * from [tPaper]"},
    };
    for (const auto& c : cases) {
        ToolRun r = qxtool(c.args);
        if (c.code < 0) EXPECT_NE(r.code, 0) << c.args;
        else EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.message)) << c.args;
    }
    // The make cases that name an output all name x.db, so one check after the loop shows that no
    // failed run left a database behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.db"));
}

}  // namespace

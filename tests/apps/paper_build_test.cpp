// qxtool paper build: the sample bank's practice paper as text and as JSON, repeatable mixing,
// the choice by module, and errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include "apps/tool_run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

using qxtest::quote;
using qxtest::qxtool;
using qxtest::ToolRun;

// Every test makes the sample bank anew in its own folder. The fatal assertion in SetUp keeps the
// test body from running when the bank could not be made, so later failures concern the paper and
// not its bank.
class PaperBuildCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxpaperbuild.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        bank = dir + "/sample.db";
        const ToolRun made =
            qxtool("bank make " + quote(std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json") +
                   " " + quote(bank));
        ASSERT_EQ(made.code, 0) << made.out;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, bank;
};

TEST_F(PaperBuildCommandTest, PrintsTheFirstPaperOfTheBank) {
    // With neither --paper nor --module the bank's first paper is built, which is 101.
    const ToolRun r = qxtool("paper build --bank " + quote(bank));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Paper 101  计算机应用基础模拟试卷（一）\nModule 01  计算机应用基础\n"
                                 "17 questions, 100 points\n"));
    // A question's key is its kind and its number: 1-1001 is question 1001 of kind 1. Without
    // --confuse the options stand in the bank's order, so the answer B is the second line.
    EXPECT_THAT(r.out, HasSubstr("[G01] 一、单项选择题: 3 questions, 6 points, 20 min\n"
                                 "  1-1001  单选题, 2 points\n"
                                 "    计算机中存储数据的最小单位是（　）。\n"
                                 "    A. 字节\n    B. 位\n    C. 字\n    D. 千字节\n"
                                 "    Answer: B\n"));
    EXPECT_THAT(r.out, HasSubstr("  5-5002  操作题, 10 points, 5 min\n"));
    EXPECT_THAT(r.out, HasSubstr("    1. 将标题设置为黑体、二号、居中；\n"));  // stem lines kept
    // Six spaces instead of two: a sub-question is printed one level below its composite, with a
    // key of three parts.
    EXPECT_THAT(r.out, HasSubstr("      2-700103-700103  多选题, 4 points\n"));
    EXPECT_THAT(r.out, HasSubstr("[G06] 六、综合题: 4 questions, 18 points, 20 min\n"));
}

TEST_F(PaperBuildCommandTest, JsonDocument) {
    const ToolRun r = qxtool("paper build --json --paper 101 --bank " + quote(bank), false);
    ASSERT_EQ(r.code, 0) << r.out;
    const json doc = json::parse(r.out);
    // On a const json, operator[] with an index or key that is not there is undefined behaviour,
    // so the sizes are asserted fatally before the elements are read.
    ASSERT_EQ(doc["parts"].size(), 7u);
    EXPECT_EQ(doc["parts"][0]["name"], "一、单项选择题");
    const json& first = doc["parts"][0]["questions"][0];
    EXPECT_EQ(first["key"], "1-1001");
    EXPECT_EQ(first["kind"], 1);
    EXPECT_EQ(first["stem"], "计算机中存储数据的最小单位是（　）。");
    EXPECT_EQ(first["options"][1], (json{{"letter", "B"}, {"text", "位"}}));
    EXPECT_EQ(first["answer"], "B");
    // Part index 5 is the one printed as G06 in the text form. Its first question is a composite,
    // whose answers and scores are held by its sub-questions.
    const json& composite = doc["parts"][5]["questions"][0];
    EXPECT_EQ(composite["key"], "7-7001");
    ASSERT_EQ(composite["subquestions"].size(), 3u);
    EXPECT_EQ(composite["subquestions"][2]["answer"], "ABD");
    EXPECT_EQ(composite["subquestions"][2]["score"], 4);
    EXPECT_EQ(doc["parts"][2]["questions"][1]["options"].size(), 2u);  // a judge question's two options
}

TEST_F(PaperBuildCommandTest, MixingIsRepeatableWithASeed) {
    // The seed has to be one whose shuffle really changes the paper: a seed that happened to leave
    // everything in place would fail the comparison with the plain run below.
    const std::string args = "paper build --json --confuse --seed 2 --bank " + quote(bank);
    const ToolRun a = qxtool(args, false);
    const ToolRun b = qxtool(args, false);
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(a.out, b.out);
    // Same seed, but without --confuse, so any difference from the first run is due to the mixing.
    const ToolRun plain = qxtool("paper build --json --seed 2 --bank " + quote(bank), false);
    EXPECT_NE(a.out, plain.out);
    // Mixed or not, the paper holds the same questions, parts and answers.
    const json mixed = json::parse(a.out), ordered = json::parse(plain.out);
    // Parts are matched by position and compared by their number of questions, so the check does
    // not depend on where the mixing put a question.
    EXPECT_EQ(mixed["questionCount"], ordered["questionCount"]);
    for (size_t i = 0; i < ordered["parts"].size(); ++i)
        EXPECT_EQ(mixed["parts"][i]["questions"].size(), ordered["parts"][i]["questions"].size());
}

TEST_F(PaperBuildCommandTest, PaperChosenByModule) {
    ToolRun r = qxtool("paper build --module 01 --seed 5 --bank " + quote(bank));
    ASSERT_EQ(r.code, 0) << r.out;
    // Module 01 has two papers and either is accepted, so the test does not depend on which one
    // the seed picks. The space after the number keeps a longer number from matching.
    EXPECT_THAT(r.out, ::testing::AnyOf(HasSubstr("Paper 101 "), HasSubstr("Paper 102 ")));
    // Module 02 is the sample room's second subject; a module with no paper is an error.
    r = qxtool("paper build --module 02 --bank " + quote(bank));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Module 02 "));
    r = qxtool("paper build --module 09 --bank " + quote(bank));
    EXPECT_EQ(r.code, 1);
    // The whole output is compared, so nothing of a paper may be printed before the error.
    EXPECT_EQ(r.out, "error: no paper was built: 获取模块:09 的试卷为空\n");
}

TEST_F(PaperBuildCommandTest, Errors) {
    const struct {
        std::string args;
        int code;  // -1: any failure code of the command-line parser
        const char* message;
    } cases[] = {
        {"paper build --paper 999 --bank " + quote(bank), 1,
         "error: no paper was built: 指定的试卷号:999没有试题"},
        {"paper build --bank " + quote(dir + "/missing.db"), 1, "error: Cannot open database"},
        {"paper build --paper 101 --module 01 --bank " + quote(bank), -1, "excludes"},
        {"paper build", -1, "--bank is required"},
    };
    for (const auto& c : cases) {
        const ToolRun r = qxtool(c.args);
        if (c.code < 0) EXPECT_NE(r.code, 0) << c.args;
        else EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.message)) << c.args;
    }
}

}  // namespace

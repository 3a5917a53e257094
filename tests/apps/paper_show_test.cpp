// qxtool paper show: the sample practice package unpacked by the client's chain and its paper
// printed as paper build prints it, the package's settings and --confuse, and the chain's
// failures; the private unpacking folder never stays behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include "apps/tool_run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
namespace fs = std::filesystem;

using qxtest::quote;
using qxtest::ToolRun;

// Gives each test its own directory holding a private tmp folder that the tool receives as TMPDIR.
// Whatever the tool fails to clean up therefore lands in tmp, where tmpEmpty() finds it, and runs
// of other programs in the system's temporary folder cannot disturb that check.
class PaperShowCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's inside this string, so a mutable copy is needed; dir takes the
        // finished name only after the call has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "qxpapershow.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        tmp = dir + "/tmp";
        fs::create_directories(tmp);
        // The sample package comes from the build tree; a fatal failure here keeps the test body
        // from running without it.
        ASSERT_TRUE(fs::exists(package)) << package;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The tool with its temporary folder under the test's; stderr joins stdout unless only
    // stdout is wanted (a JSON document).
    ToolRun qxtool(const std::string& args, bool withErrors = true) const {
        // The trailing space matters: the prefix is pasted directly in front of the program's path
        // in the shell command.
        return qxtest::qxtool(args, withErrors, "TMPDIR=" + quote(tmp) + " ");
    }
    bool tmpEmpty() const { return fs::is_empty(tmp); }

    std::string dir, tmp;
    const std::string package = std::string(QX_BINARY_DIR) + "/share/sample/practice.zip";
};

TEST_F(PaperShowCommandTest, PrintsThePracticePaperWithEveryKind) {
    const ToolRun r = qxtool("paper show --package " + quote(package));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Paper 101  计算机应用基础模拟试卷（一）\nModule 01  计算机应用基础\n"
                                 "17 questions, 100 points\n"));
    for (const char* line : {"  1-1001  单选题, 2 points\n", "  2-2001  多选题, 4 points\n",
                             "  3-3001  判断题, 2 points\n", "  4-4001  填空题, 4 points\n",
                             "  5-5001  操作题, 10 points\n", "  6-6001  主观操作题, 10 points\n",
                             "  7-7001  综合题, 8 points\n", "  8-8001  作品题, 15 points\n",
                             "  9-9001  简答, 5 points\n", "  10-10001  综合题（独立版式）, 10 points\n"})
        EXPECT_THAT(r.out, HasSubstr(line));
    EXPECT_TRUE(tmpEmpty());

    // The package holds the sample bank: the same paper as paper build prints from it (the
    // package asks for no mixing).
    const ToolRun built =
        qxtool("paper build --bank " + quote(std::string(QX_BINARY_DIR) + "/share/sample/sample_bank.db"));
    ASSERT_EQ(built.code, 0) << built.out;
    // The comparison covers the whole output with standard error joined in, so even a warning
    // printed by only one of the two commands fails it.
    EXPECT_EQ(r.out, built.out);
}

TEST_F(PaperShowCommandTest, ConfuseMixesRepeatablyWithASeed) {
    const std::string args = "paper show --json --confuse --seed 4 --package " + quote(package);
    // Standard output alone is captured, because a.out is parsed as JSON further down and a stray
    // message would break the parse.
    const ToolRun a = qxtool(args, false);
    const ToolRun b = qxtool(args, false);
    ASSERT_EQ(a.code, 0) << a.out;
    EXPECT_EQ(a.out, b.out);
    // The seed is given here too, so --confuse is the sole difference between this command and the
    // mixed one.
    const ToolRun plain = qxtool("paper show --json --seed 4 --package " + quote(package), false);
    ASSERT_EQ(plain.code, 0);
    EXPECT_NE(a.out, plain.out);
    const json mixed = json::parse(a.out), ordered = json::parse(plain.out);
    EXPECT_EQ(mixed["questionCount"], 17);
    EXPECT_EQ(mixed["score"], ordered["score"]);
    // Fatal on purpose: the loop below indexes the mixed parts by the size of the ordered ones.
    ASSERT_EQ(mixed["parts"].size(), ordered["parts"].size());
    // Mixing must stay inside a part: each position keeps its part id and its number of questions.
    // The order of questions within a part is not compared.
    for (size_t i = 0; i < ordered["parts"].size(); ++i) {
        EXPECT_EQ(mixed["parts"][i]["id"], ordered["parts"][i]["id"]);
        EXPECT_EQ(mixed["parts"][i]["questions"].size(), ordered["parts"][i]["questions"].size());
    }
    EXPECT_TRUE(tmpEmpty());
}

TEST_F(PaperShowCommandTest, FailuresPrintTheChainsMessage) {
    const std::string junk = dir + "/junk.zip";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the tool opens it.
    std::ofstream(junk) << "not a zip archive";
    // A wrong key and a file that is no archive must end in the same message from the chain, while
    // a missing file is reported in different words.
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"paper show --key wrong --package " + quote(package),
         "error: the package was not unpacked: 从题库包抽取描述文件失败(ExtPack)！"},
        {"paper show --package " + quote(junk),
         "error: the package was not unpacked: 从题库包抽取描述文件失败(ExtPack)！"},
        {"paper show --package " + quote(dir + "/missing.zip"), "error: no such package"},
    };
    for (const auto& c : cases) {
        const ToolRun r = qxtool(c.args);
        EXPECT_EQ(r.code, 1) << c.args << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.message)) << c.args;
        // Checked after each command, so a leftover folder is blamed on the command that left it
        // and not on a later one.
        EXPECT_TRUE(tmpEmpty()) << c.args;
    }
    const ToolRun r = qxtool("paper show");
    // The exit code for a missing option is only required to be nonzero, unlike the failures
    // above, which must give 1.
    EXPECT_NE(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("--package is required"));
}

}  // namespace

// The table-name map beside the program (config/tablename.ini) in every file mode, with
// physical names that are not plain identifiers: bank make, bank papers, paper build and paper
// show all go through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include "apps/tool_run.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using qxtest::quote;
using qxtest::ToolRun;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The test parameter is the file mode of the map. Each test copies the tool into a program folder
// of its own, so a map can be written beside it without touching the built program, and QX_BIN_DIR
// is pointed there so that the shared helper starts the copy.
class TableMapCommandTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qxtablemap.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // A program folder of its own: the tool reads config/tablename.ini beside itself.
        const char* bin = std::getenv("QX_BIN_DIR");
        if (!bin) bin = QX_BINARY_DIR "/bin";
        fs::create_directories(dir + "/prog/config");
        fs::create_directories(dir + "/tmp");
        fs::copy_file(std::string(bin) + "/qxtool", dir + "/prog/qxtool");
        // Copied into a string before setenv runs, because bin may point into the environment
        // entry that is about to be replaced.
        savedBin = bin;
        ::setenv("QX_BIN_DIR", (dir + "/prog").c_str(), 1);
    }
    // Puts the tool folder back before the copy is deleted, since later tests in this process find
    // the tool through the same variable.
    void TearDown() override {
        ::setenv("QX_BIN_DIR", savedBin.c_str(), 1);
        fs::remove_all(dir);
    }

    ToolRun run(const std::string& args) const {
        return qxtest::qxtool(args, true, "TMPDIR=" + quote(dir + "/tmp") + " ");
    }
    // Writes the map as plain text first. For modes 1 and 2 the tool's own ini convert then
    // rewrites the file in place, so the later commands read what the tool itself produced.
    void writeMap(const std::string& text) {
        std::ofstream(dir + "/prog/config/tablename.ini", std::ios::binary) << text;
        if (GetParam() != 0) {
            const ToolRun c = run("ini convert --mode " + std::to_string(GetParam()) + " " +
                                  quote(dir + "/prog/config/tablename.ini"));
            ASSERT_EQ(c.code, 0) << c.out;
        }
    }

    std::string dir, savedBin;
};

TEST_P(TableMapCommandTest, RenamedTablesServeEveryCommand) {
    // The names contain a space, square brackets and double quotes, characters that would break a
    // statement if a name were put into it unquoted.
    writeMap(
        "[SYS]\r\nfilemode=0\r\n[DBTableName]\r\ntPaper=tPaper X\r\ntPaperDetail=[Detail]] 2]\r\n"
        "tStoreRoom=题库 \"表\"\r\n");
    // Mode 0 leaves the file as written, so only the other modes can be checked for hidden names.
    if (GetParam() != 0) {
        std::string stored;
        std::ifstream f(dir + "/prog/config/tablename.ini", std::ios::binary);
        stored.assign(std::istreambuf_iterator<char>(f), {});
        EXPECT_THAT(stored, ::testing::Not(HasSubstr("tPaper X")));  // the entries are enciphered
    }

    const std::string bank = dir + "/bank.db";
    ToolRun r = run("bank make " + quote(std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json") +
                    " " + quote(bank));
    ASSERT_EQ(r.code, 0) << r.out;
    // The physical names are the tables of the bank.
    r = run("bank sql " + quote(bank) + " " + quote("select count(*) as n from [tPaper X]"));
    // A header line with the column name, then the count: three rows in the renamed paper table.
    EXPECT_EQ(r.out, "n\n3\n");

    r = run("bank papers " + quote(bank));
    ASSERT_EQ(r.code, 0) << r.out;
    // The closing tab makes 100 a complete column, so a score such as 1005 would not match.
    EXPECT_THAT(r.out, HasSubstr("101\t01\t17\t100\t"));

    r = run("paper build --bank " + quote(bank));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("17 questions, 100 points\n"));

    // Carries the renamed tables one step further: the bank is packed, and paper show must find
    // the same paper after unpacking it.
    r = run("package make --bank " + quote(bank) + " " +
            quote(std::string(QX_SOURCE_DIR) + "/share/sample/package/practice") + " " +
            quote(dir + "/practice.zip"));
    ASSERT_EQ(r.code, 0) << r.out;
    r = run("paper show --package " + quote(dir + "/practice.zip"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("17 questions, 100 points\n"));
}

// The file is written directly, without ini convert, so its header claims enciphered entries while
// the entry is plain text. Mode 0 would make no such claim, so it is replaced by 1: the parameters
// 0, 1 and 2 run with modes 1, 1 and 2.
TEST_P(TableMapCommandTest, AMapThatCannotBeReadSaysWhy) {
    // Entries that are no enciphered form of anything: the reason reaches the user.
    std::ofstream(dir + "/prog/config/tablename.ini", std::ios::binary)
        << "[SYS]\r\nfilemode=" << (GetParam() == 0 ? 1 : GetParam())
        << "\r\n[DBTableName]\r\nXYZ=not hex\r\n";
    // The bank does not exist either, yet the message must be about the map.
    const ToolRun r = run("bank papers " + quote(dir + "/none.db"));
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("config/tablename.ini cannot be read: "));
    EXPECT_THAT(r.out, HasSubstr("not a Hex String"));
}

INSTANTIATE_TEST_SUITE_P(FileModes, TableMapCommandTest, ::testing::Values(0, 1, 2));

}  // namespace

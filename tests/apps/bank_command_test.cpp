// qxtool bank sql: a maintainer's query on a bank prints a header and tab-separated rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>
#include "apps/tool_run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using qxtest::quote;
using qxtest::qxtool;
using qxtest::ToolRun;

// Gives each test its own small bank in a fresh temporary directory, so one test's statements
// can't affect another's rows.
class BankSqlCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's in place, so it needs a writable string that
        // ends in them.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxbank.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        bank = dir + "/tk.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(bank.c_str(), &db), SQLITE_OK);
        // The rows cover the printing cases: a real tab inside a text, a flag of -1 and of 0, a
        // blob, and nulls. The ids differ in case so that the query can show how text is compared.
        ASSERT_EQ(sqlite3_exec(db,
                               "create table tPaper(paperid text, papertitle text, flag bit, pic blob);"
                               "insert into tPaper values('P1', 'tab\there', -1, x'0102');"
                               "insert into tPaper values('p2', null, 0, null);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, bank;
};

// The query uses "top 5" and ids in the opposite case, and both rows must still be found. A tab
// inside a value is printed as backslash and t so that it can't pass for a column break. Flags
// print as True or False, a blob as its size, and null as an empty field.
TEST_F(BankSqlCommandTest, PrintsHeaderAndRows) {
    ToolRun r = qxtool("bank sql " + quote(bank) + " " +
                       quote("select top 5 * from tPaper where paperid in ('p1','P2')"));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out,
              "paperid\tpapertitle\tflag\tpic\n"
              "P1\ttab\\there\tTrue\t<BLOB 2 bytes>\n"
              "p2\t\tFalse\t\n");
}

// Covers a missing table, a statement that yields no rows, and a missing bank file, which must be
// reported rather than created as SQLite does by default.
TEST_F(BankSqlCommandTest, ReportsErrorsWithAnExitCode) {
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"bank sql " + quote(bank) + " " + quote("select * from tNone"), "no such table"},
        {"bank sql " + quote(bank) + " " + quote("delete from tPaper"), "returns no rows"},
        {"bank sql " + quote(dir + "/missing.db") + " " + quote("select 1"), "Cannot open database"},
    };
    for (const auto& c : cases) {
        ToolRun r = qxtool(c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_THAT(r.out, ::testing::HasSubstr(c.message));
    }
    // The refusal above must come before the delete takes effect, so the count still has to be 2.
    ToolRun r = qxtool("bank sql " + quote(bank) + " " + quote("select count(*) as n from tPaper"));
    EXPECT_EQ(r.out, "n\n2\n");  // nothing was deleted
}

TEST_F(BankSqlCommandTest, NeverChangesTheBank) {
    auto bytes = [&] {
        std::ifstream f(bank, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string before = bytes();
    // These can all return rows although they write, so a check for missing result columns would
    // not stop them.
    for (const char* statement : {"delete from tPaper returning paperid", "pragma journal_mode=wal",
                                  "insert into tPaper(paperid) values('p3') returning paperid"}) {
        ToolRun r = qxtool("bank sql " + quote(bank) + " " + quote(statement));
        EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("p1\n"))) << statement;
    }
    // Comparing the whole file also catches changes that a row count would miss, such as the
    // journal mode kept in the database header.
    EXPECT_EQ(bytes(), before);
    EXPECT_FALSE(std::filesystem::exists(bank + "-wal"));
    EXPECT_EQ(qxtool("bank sql " + quote(bank) + " " + quote("select count(*) as n from tPaper")).out,
              "n\n2\n");
}

}  // namespace

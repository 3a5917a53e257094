/*
 * Copies the rows of a table between two temporary databases with CopyDTByName and checks three
 * things together: the number of rows written, the code handed back and what the target holds
 * afterwards. One parameterized test runs the table of cases on repeat policies and key fields; a
 * second test covers null and missing objects, large objects and a target with too few fields. In
 * the table of cases a failed copy returns 0 with a negative code and leaves the target's rows as
 * they were, even if the policy had already emptied it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "paperbank/db_access.h"
#include "paperbank/support/test_db.h"

using namespace qx;
using qxtest::Column;
using qxtest::MakeDatabase;
using qxtest::OpenDatabase;

namespace {

struct Case {
    const char* what;
    const char* source;  // rows inserted into the source table
    const char* target;  // rows inserted into the target table
    // Field names separated by commas, with blanks around them ignored. A list of nothing but
    // blanks and commas counts as no keys, which only type 3 accepts here.
    const char* keys;
    // What happens to a row whose keys are already in the target: 0 skips it, 1 fails the whole
    // copy, 2 overwrites it. 3 empties the target before copying.
    int type;
    // Rows written, not rows read: of three source rows with one duplicate, type 0 counts 2 and
    // type 2 counts 3.
    int result;
    int code;
    const char* after;  // target rows afterwards as ID:Name, ordered by ID, Name
};

const Case kCases[] = {
    {"skip duplicates", "(1,'s1'),(2,'s2'),(3,'s3')", "(2,'t2')", "ID", 0, 2, 0, "1:s1|2:t2|3:s3"},
    {"fail on duplicate", "(1,'s1'),(2,'s2'),(3,'s3')", "(2,'t2')", "ID", 1, 0, -8, "2:t2"},
    {"replace duplicate", "(1,'s1'),(2,'s2'),(3,'s3')", "(2,'t2')", "ID", 2, 3, 0, "1:s1|2:s2|3:s3"},
    {"empty target first", "(1,'s1'),(2,'s2')", "(2,'t2'),(9,'t9')", "ID", 3, 2, 0, "1:s1|2:s2"},
    {"empty target, no keys: every row", "(1,'s1'),(2,'s2'),(3,'s3')", "(9,'t9')", "", 3, 3, 0,
     "1:s1|2:s2|3:s3"},
    {"no keys", "(1,'s1')", "(9,'t9')", " , ", 1, 0, -2, "9:t9"},
    {"empty source", "", "(9,'t9')", "ID", 0, 0, -5, "9:t9"},
    {"empty source, emptying rolled back", "", "(9,'t9')", "ID", 3, 0, -5, "9:t9"},
    {"unknown key field", "(1,'s1')", "(9,'t9')", "ID,Nope", 0, 0, -6, "9:t9"},
    {"key matches several rows", "(2,'s2')", "(2,'a'),(2,'b')", "ID", 0, 0, -10, "2:a|2:b"},
    {"text key with a quote", "(1,'O''Neil'),(2,'x')", "(7,'O''Neil')", " Name ", 0, 1, 0, "2:x|7:O'Neil"},
    {"text key ignores case", "(1,'ABC')", "(7,'abc')", "Name", 1, 0, -8, "7:abc"},
    {"two keys", "(1,'a'),(1,'b')", "(1,'a')", "ID, Name", 0, 1, 0, "1:a|1:b"},
    {"null key matches null key", "(null,'n'),(5,'f')", "(null,'m')", "ID", 0, 1, 0, ":m|5:f"},
};

class CopyTableTest : public ::testing::TestWithParam<Case> {};

TEST_P(CopyTableTest, CopiesAsTheRepeatPolicySays) {
    const Case& c = GetParam();
    // Declared before the databases, so it is destroyed after the objects that hold files in it
    // open.
    qxtest::TempDir dir;
    const std::string schema = "create table tData(ID integer, Name text, Pic blob);";
    // Without rows only the table is created, as an insert with nothing after values is not valid
    // SQL.
    auto script = [&](const char* rows) {
        return schema +
               (*rows ? std::string("insert into tData(ID, Name) values ") + rows + ";" : std::string());
    };
    MakeDatabase(dir.file("src.db"), script(c.source));
    MakeDatabase(dir.file("dst.db"), script(c.target));
    auto src = OpenDatabase(dir.file("src.db"));
    auto dst = OpenDatabase(dir.file("dst.db"));

    int progressCalls = 0, lastTotal = 0;
    TProgressFunc progress = [&](const std::string& info, int current, int count, bool&) {
        EXPECT_EQ(info, "数据复制进度..");
        // Steps by one from 1 with no gaps; the counter moves along with each call.
        EXPECT_EQ(current, ++progressCalls);
        lastTotal = count;
    };
    // A start value that no case expects, so the copy has to set the code itself, on success too.
    int code = 99;
    EXPECT_EQ(dst->CopyDTByName(src, dst, "tData", c.keys, c.type, progress, code), c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Column(*dst, "select ifnull(ID, '') || ':' || Name as r from tData order by ID, Name", "r"),
              c.after);
    // The total covers every source row, skipped duplicates included: the first case writes 2 rows
    // but reports 3. Failed copies are left out, as they may stop before any progress.
    if (c.code == 0) {
        EXPECT_EQ(lastTotal, src->QueryBySql("select count(*) as n from tData")->Fields(0).AsInteger());
    }
    EXPECT_TRUE(dst->BeginTrans());  // no transaction was left open
    EXPECT_TRUE(dst->CommitTrans());
}

// Names follow the position in kCases, so a row added in the middle renames all the later cases.
INSTANTIATE_TEST_SUITE_P(Cases, CopyTableTest, ::testing::ValuesIn(kCases),
                         [](const auto& tp) { return "case" + std::to_string(tp.index); });

TEST(CopyTableMoreTest, MissingObjectsTablesAndLargeObjects) {
    qxtest::TempDir dir;
    MakeDatabase(dir.file("src.db"),
                 "create table tData(ID integer, Pic blob); insert into tData values(1, x'0001FF');");
    MakeDatabase(dir.file("dst.db"), "create table tOther(ID integer);");
    auto src = OpenDatabase(dir.file("src.db"));
    auto dst = OpenDatabase(dir.file("dst.db"));
    int code = 99;
    // A null source gives 0 rows and resets the code to 0, so here the code alone does not tell
    // that nothing was copied.
    EXPECT_EQ(dst->CopyDTByName(nullptr, dst, "tData", "ID", 0, nullptr, code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dst->CopyDTByName(src, dst, "tNone", "ID", 0, nullptr, code), 0);
    EXPECT_EQ(code, -3);
    EXPECT_EQ(dst->CopyDTByName(src, dst, "tData", "ID", 0, nullptr, code), 0);
    EXPECT_EQ(code, -4);  // the target has no such table
    // The whole string is taken as one table name; the source has no such table, hence the same -3
    // as above.
    EXPECT_EQ(dst->CopyDTByName(src, dst, "tData]; drop table tOther; --", "ID", 0, nullptr, code), 0);
    EXPECT_EQ(code, -3);

    dst->ExecuteSql("create table tData(ID integer, Pic blob)");
    EXPECT_EQ(dst->CopyDTByName(src, dst, "tData", "ID", 0, nullptr, code), 1);
    auto ds = dst->QueryBySql("select Pic from tData");
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    EXPECT_EQ(ds->Fields(0).Value(), TValue(TBlob{std::string("\x00\x01\xFF", 3)}));

    // A target with fewer fields than the source cannot take the row: -1 and nothing written.
    dst->ExecuteSql("create table tNarrow(ID integer)");
    src->ExecuteSql("create table tNarrow(ID integer, Extra text)");
    src->ExecuteSql("insert into tNarrow values(1, 'x')");
    EXPECT_EQ(dst->CopyDTByName(src, dst, "tNarrow", "ID", 0, nullptr, code), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(Column(*dst, "select count(*) as n from tNarrow", "n"), "0");
}

}  // namespace

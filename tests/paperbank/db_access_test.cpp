/*
 * Exercises the database access object on database files made afresh in a temporary directory. A
 * factory makes the object, OpenConn attaches it to a file, and statements then run through
 * QueryBySql, ExecuteSql and QueryByTabelName, with parameters passed as JSON. QueryBySql and
 * ExecuteSql come in two forms: one throws EDatabaseError, the other returns null or -1 and sets a
 * code. The later tests share a fixture holding two known rows, and check what a call left in the
 * table as well as what it returned.
 */
#include "paperbank/db_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paperbank/sql_dialect.h"
#include "paperbank/support/test_db.h"

using namespace qx;
using nlohmann::json;
using qxtest::Column;
using qxtest::MakeDatabase;
using qxtest::OpenDatabase;

namespace {

// Googletest builds a new fixture object for each test, so a test may delete rows or alter the
// table without affecting the others. db is declared after dir and is therefore released first,
// before the directory object is destroyed.
class DBAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.file("kw.db");
        // Flag is -1 for Wang because a bound true is written as -1; the positional query on Flag
        // relies on this row.
        MakeDatabase(file, R"(
            create table tStuInfo(PermitCardID text, StuName text, KsState integer, Score real, Flag bit);
            insert into tStuInfo values('A001', 'Li', 0, 1.5, 0);
            insert into tStuInfo values('A002', 'Wang', 1, 2.5, -1);
        )");
        db = OpenDatabase(file);
    }
    // Gives the ids in order, A001|A002 at the start. It reads through db itself, so it would also
    // show work not yet committed on that connection; the transaction tests call it after the
    // commit or rollback.
    std::string names() {
        return Column(*db, "select PermitCardID from tStuInfo order by PermitCardID", "PermitCardID");
    }

    qxtest::TempDir dir;
    std::string file;
    std::shared_ptr<IDBAccess> db;
};

// Type 1 and type 7 both throw, but with different texts, and the texts are compared in full.
TEST(DBAccessFactoryTest, MakesOnlyTypeZero) {
    TDBAccessFactory f;
    auto a = f.CreateDBAccess(0);
    ASSERT_TRUE(a);
    // The first object is still held here, so the second cannot end up at its address and the
    // comparison is meaningful.
    EXPECT_NE(a, f.CreateDBAccess(0));  // a new object every call
    try {
        f.CreateDBAccess(1);
        // FAIL() returns from the test without throwing, so it is reached only when the call above
        // did not throw.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "This dbType is Not Implement now!");
    }
    try {
        f.CreateDBAccess(7);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Error dbType");
    }
}

// Before OpenConn, BeginTrans answers false, while commit, rollback and close answer true because
// there is nothing to end. Statements fail in the way of their form: the code form returns -1 or
// null, the short form throws.
TEST(DBAccessNewObjectTest, DoesNothingUntilOpened) {
    auto a = TDBAccessFactory().CreateDBAccess(0);
    EXPECT_FALSE(a->IsActive());
    EXPECT_FALSE(a->BeginTrans());
    EXPECT_TRUE(a->CommitTrans());
    EXPECT_TRUE(a->RollBackTrans());
    EXPECT_TRUE(a->CloseConn());
    // The code starts at 5 before each call, so a -1 afterwards must have been written by that
    // call.
    int code = 5;
    EXPECT_EQ(a->ExecuteSql("delete from t", nullptr, code), -1);
    EXPECT_EQ(code, -1);
    code = 5;
    EXPECT_EQ(a->QueryBySql("select 1", nullptr, code), nullptr);
    EXPECT_EQ(code, -1);
    code = 5;
    EXPECT_EQ(a->QueryByTabelName("t", code), nullptr);
    EXPECT_EQ(code, -1);
    EXPECT_THROW(a->ExecuteSql("delete from t"), EDatabaseError);
    EXPECT_THROW(a->QueryBySql("select 1"), EDatabaseError);
}

TEST(DBAccessOpenTest, OpensTheDataSourceOfAJetConnectionString) {
    qxtest::TempDir dir;
    const std::string file = dir.file("tk.db");
    MakeDatabase(file, "create table t(a); insert into t values(1);");
    const std::string jet = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file +
                            ";Persist Security Info=False;Jet OLEDB:Database Password=secret";
    // Three spellings lead to the same path: a full key list, a bare path with blanks around it,
    // and a quoted Data Source value.
    EXPECT_EQ(DatabaseFileFromConnString(jet), file);
    EXPECT_EQ(DatabaseFileFromConnString(" " + file + " "), file);
    EXPECT_EQ(DatabaseFileFromConnString("Data Source=\"" + file + "\""), file);

    auto a = TDBAccessFactory().CreateDBAccess(0);
    EXPECT_TRUE(a->OpenConn(jet));  // the password is ignored
    EXPECT_TRUE(a->IsActive());
    // Reading back the 1 inserted above shows that the connection reached this very file and not a
    // new, empty one.
    EXPECT_EQ(Column(*a, "select a from t", "a"), "1");
    EXPECT_TRUE(a->CloseConn());
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(a->OpenConn(file));  // reusable after closing

    // A missing file is not created; a file that is no database is refused; the object stays usable.
    auto b = TDBAccessFactory().CreateDBAccess(0);
    EXPECT_THROW(b->OpenConn(dir.file("missing.mdb")), EDatabaseError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.mdb")));
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before OpenConn looks at the file.
    std::ofstream(dir.file("junk.mdb")) << "Standard Jet DB, not really";
    EXPECT_THROW(b->OpenConn(dir.file("junk.mdb")), EDatabaseError);
    EXPECT_FALSE(b->IsActive());
    // A failed OpenConn changes the answer: an object that was never opened returns false here,
    // this one throws.
    EXPECT_THROW((void)b->BeginTrans(), EDatabaseError);  // a connection object that is not open
    EXPECT_TRUE(b->OpenConn(file));
}

// Each case goes through both methods in both forms. Bad SQL and parameters that do not fit the
// statement end alike: null or -1 with code -1, or an EDatabaseError.
TEST_F(DBAccessTest, FailureVariants) {
    struct Case {
        const char* what;
        const char* sql;
        // A null value means that no parameters are given. An object binds by name and an array by
        // position; plain text is neither and is refused.
        json params;
    };
    // The JSON library turns a list of pairs that begin with a string into an object and other
    // lists into an array. So json{{"id", {1, 2}}} is an object whose id is the array [1,2], and
    // json{"A001"} is an array of one value, too short for two question marks.
    const Case cases[] = {
        {"syntax", "selec * from tStuInfo", nullptr},
        {"unknown table", "select * from tNone", nullptr},
        {"second statement", "select * from tStuInfo; delete from tStuInfo", nullptr},
        {"member without parameter", "select * from tStuInfo", json{{"PermitCardID", "A001"}}},
        {"parameter without member", "select * from tStuInfo where PermitCardID = :id", json::object()},
        {"no parameters given", "select * from tStuInfo where PermitCardID = :id", nullptr},
        {"array too short", "select * from tStuInfo where PermitCardID = ? and KsState = ?", json{"A001"}},
        {"object value", "select * from tStuInfo where PermitCardID = :id", json{{"id", {{"a", 1}}}}},
        {"array value", "select * from tStuInfo where PermitCardID = :id", json{{"id", {1, 2}}}},
        {"text as parameters", "select * from tStuInfo where PermitCardID = :id", "A001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set back to 0 before each code-form call, so that the -1 cannot be left over from the
        // call before.
        int code = 0;
        EXPECT_EQ(db->QueryBySql(c.sql, c.params, code), nullptr);
        EXPECT_EQ(code, -1);
        EXPECT_THROW(db->QueryBySql(c.sql, c.params), EDatabaseError);
        code = 0;
        EXPECT_EQ(db->ExecuteSql(c.sql, c.params, code), -1);
        EXPECT_EQ(code, -1);
        EXPECT_THROW(db->ExecuteSql(c.sql, c.params), EDatabaseError);
    }
    // QueryBySql on a statement without rows does not run it.
    int code = 0;
    EXPECT_EQ(db->QueryBySql("delete from tStuInfo", nullptr, code), nullptr);
    EXPECT_EQ(code, -1);
    // Both rows are still there, which also proves that the delete placed behind a semicolon in
    // the case list did not run.
    EXPECT_EQ(names(), "A001|A002");
    // The error-code variant resets the code on success.
    code = -1;
    // Matching no row is a success: the result is 0 and the code is 0. Only -1 stands for failure.
    EXPECT_EQ(db->ExecuteSql("update tStuInfo set KsState = 3 where 1 = 0", nullptr, code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(db->ExecuteSql("update tStuInfo set KsState = 3", nullptr, code), 2);
    // A statement that touches no rows returns 0, not the 2 of the update before it.
    EXPECT_EQ(db->ExecuteSql("create table tNew(a)", nullptr, code), 0);
    EXPECT_EQ(code, 0);
}

TEST_F(DBAccessTest, BindsParametersByJsonKind) {
    struct Case {
        const char* what;
        json value;
        // For example, true is expected as integer:-1 and 2.25 as real:2.25, so a value stored
        // with the right text but the wrong type would fail.
        const char* stored;  // typeof() and text of what was written
    };
    // 1 << 40 is 1099511627776, which does not fit in 32 bits, so a binding that narrowed the
    // number would show here.
    const Case cases[] = {
        {"true is -1", true, "integer:-1"},
        {"false is 0", false, "integer:0"},
        {"integer", 42, "integer:42"},
        {"large integer", int64_t{1} << 40, "integer:1099511627776"},
        {"unsigned", 7u, "integer:7"},
        {"float", 2.25, "real:2.25"},
        {"text", "O'Brien; drop table tStuInfo --", "text:O'Brien; drop table tStuInfo --"},
        {"null", nullptr, "null:"},
    };
    // The column has no declared type, so the database keeps the type that was bound instead of
    // converting it.
    MakeDatabase(dir.file("p.db"), "create table p(v);");
    auto p = OpenDatabase(dir.file("p.db"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves a single row per case, so Column returns one value and not a joined list.
        p->ExecuteSql("delete from p");
        EXPECT_EQ(p->ExecuteSql("insert into p values(:v)", json{{"v", c.value}}), 1);
        // Joining text with null gives null, so ifnull puts an empty string in its place and a
        // stored null reads as null: with nothing after the colon.
        EXPECT_EQ(Column(*p, "select typeof(v) || ':' || ifnull(v, '') as s from p", "s"), c.stored);
    }
}

TEST_F(DBAccessTest, NamedAndPositionalParameters) {
    // Names match ignoring case, a name used twice takes one value, and values never become SQL.
    auto ds =
        db->QueryBySql("select * from tStuInfo where PermitCardID = :PermitCardID or StuName = :permitcardid",
                       json{{"permitcardid", "A002"}});
    // Both placeholders receive A002. It matches the id of one row and the name of none, hence one
    // record.
    EXPECT_EQ(ds->RecordCount(), 1);
    // Pasted into the SQL text, this value would make the condition true for every row; bound as a
    // value, it equals no id.
    EXPECT_EQ(db->QueryBySql("select * from tStuInfo where PermitCardID = :id", json{{"id", "x' or '1'='1"}})
                  ->RecordCount(),
              0);

    // The array fills the question marks from left to right: KsState = 1 and Flag = -1, which is
    // Wang's row.
    ds = db->QueryBySql("select * from tStuInfo where KsState = ? and Flag = ?", json{1, true});
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName("PermitCardID").AsString(), "A002");
    // A list bound positionally.
    json ids = json::array({"A001", "A002", "A009"});
    // The number of placeholders must equal the number of ids. A009 is not in the table, so three
    // values give two rows.
    ds = db->QueryBySql("select * from tStuInfo where PermitCardID in (" + SqlPlaceholders(3) + ")", ids);
    EXPECT_EQ(ds->RecordCount(), 2);
    // The members are found by name, so their order in the object does not matter; the result is
    // the number of rows changed.
    EXPECT_EQ(db->ExecuteSql("update tStuInfo set KsState = :s where PermitCardID = :id",
                             json{{"s", 4}, {"id", "A001"}}),
              1);
    EXPECT_EQ(Column(*db, "select KsState from tStuInfo where PermitCardID = 'A001'", "KsState"), "4");
}

TEST_F(DBAccessTest, Transactions) {
    // Rolled back, then committed.
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("delete from tStuInfo where PermitCardID = 'A001'");
    EXPECT_TRUE(db->RollBackTrans());
    EXPECT_EQ(names(), "A001|A002");
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("delete from tStuInfo where PermitCardID = 'A001'");
    EXPECT_TRUE(db->CommitTrans());
    EXPECT_EQ(names(), "A002");

    // Nested: the inner rollback undoes only the inner work.
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("insert into tStuInfo(PermitCardID) values('B1')");
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("insert into tStuInfo(PermitCardID) values('B2')");
    EXPECT_TRUE(db->RollBackTrans());
    EXPECT_TRUE(db->CommitTrans());
    EXPECT_EQ(names(), "A002|B1");
    EXPECT_TRUE(db->CommitTrans());  // none open: harmless

    // Reopening and closing roll an open transaction back.
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("delete from tStuInfo");
    // OpenConn is called on a connection that is still open, with no CloseConn before it, and the
    // pending delete is gone afterwards.
    EXPECT_TRUE(db->OpenConn(file));
    EXPECT_EQ(names(), "A002|B1");
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("delete from tStuInfo");
    EXPECT_TRUE(db->CloseConn());
    db->OpenConn(file);
    EXPECT_EQ(names(), "A002|B1");

    // Another connection holding the write lock makes the commit fail loudly, not silently.
    auto other = OpenDatabase(file);
    ASSERT_TRUE(other->BeginTrans());
    // other has now read the table inside its transaction. The insert through db is still
    // accepted, and the conflict comes up only at CommitTrans.
    other->QueryBySql("select * from tStuInfo");
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("insert into tStuInfo(PermitCardID) values('C1')");
    EXPECT_THROW(db->CommitTrans(), EDatabaseError);
    other->RollBackTrans();
    // The failed commit left the transaction and its insert in place, so once other has let go a
    // second CommitTrans is enough and C1 need not be inserted again.
    EXPECT_TRUE(db->CommitTrans());
    EXPECT_EQ(names(), "A002|B1|C1");
}

TEST_F(DBAccessTest, QueryByTableName) {
    // Starts at -1 to show that success sets it to 0.
    int code = -1;
    // The table name is matched without regard to case.
    auto ds = db->QueryByTabelName("TSTUINFO", code);
    ASSERT_TRUE(ds);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ds->RecordCount(), 2);
    // The data set can be edited: Append starts a row, SetValue fills it and Post writes it to the
    // table.
    ds->Append();
    ds->FieldByName("PermitCardID").SetValue("A003");
    ds->Post();
    EXPECT_EQ(names(), "A001|A002|A003");
    // On an open connection an unknown table throws even though a code is passed; the null result
    // with code -1 belongs to an object that was never opened.
    EXPECT_THROW((void)db->QueryByTabelName("tNone", code), EDatabaseError);
    // The name tries to close a quoted identifier and add a drop. It is refused as a whole, and
    // the three ids read next show the table intact.
    EXPECT_THROW((void)db->QueryByTabelName("tStuInfo\"; drop table tStuInfo; --", code), EDatabaseError);
    EXPECT_EQ(names(), "A001|A002|A003");
}

}  // namespace

// A statement run again is described once; a schema change re-prepares it, and the next result
// shows the columns as they now are, while a result taken before keeps its own.
TEST_F(DBAccessTest, ColumnsFollowASchemaChangeBetweenRunsOfOneStatement) {
    const std::string sql = "select * from tStuInfo where PermitCardID = ?";
    auto before = db->QueryBySql(sql, json{"A001"});
    auto again = db->QueryBySql(sql, json{"A002"});
    ASSERT_EQ(again->FieldCount(), 5);
    EXPECT_EQ(again->FieldByName("StuName").AsString(), "Wang");
    // The default fills the rows that already exist, which is why A001 shows S9 later although
    // nothing set its Seat.
    EXPECT_EQ(db->ExecuteSql("alter table tStuInfo add column Seat text default 'S9'", nullptr), 0);
    EXPECT_EQ(db->ExecuteSql("alter table tStuInfo rename column StuName to FullName", nullptr), 0);
    auto after = db->QueryBySql(sql, json{"A001"});
    ASSERT_EQ(after->FieldCount(), 6);
    EXPECT_EQ(after->FieldByName("Seat").AsString(), "S9");
    EXPECT_EQ(after->FieldByName("FullName").AsString(), "Li");
    // FindField reports a missing column by an empty result, so the old name can be tested without
    // an exception.
    EXPECT_FALSE(after->FindField("StuName"));
    // Appending through the newer description writes the new column.
    after->Append();
    after->FieldByName("PermitCardID").SetValue(std::string("A003"));
    after->FieldByName("Seat").SetValue(std::string("S3"));
    after->Post();
    // S3 and not the default S9 shows that the value set on the appended row reached the new
    // column.
    EXPECT_EQ(Column(*db, "select Seat from tStuInfo where PermitCardID = 'A003'", "Seat"), "S3");
    EXPECT_EQ(before->FieldCount(), 5);
    EXPECT_EQ(before->FieldByName("StuName").AsString(), "Li");
}

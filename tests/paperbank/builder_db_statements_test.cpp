// The database access reuses prepared statements (the builder runs the same few per question):
// a reused statement must behave exactly like a fresh one.
#include <gtest/gtest.h>

#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/support/test_db.h"

namespace {

using json = nlohmann::json;

// Declaration order counts: the file path is formed from the temporary folder, and the connection,
// declared last, is released before the folder goes.
class StatementReuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::MakeDatabase(file,
                             "create table t (id integer primary key, name text not null);"
                             "insert into t values (1, 'one'), (2, 'two'), (3, 'three');");
        db = qxtest::OpenDatabase(file);
    }
    std::string Name(int id) {
        auto ds = db->QueryBySql("select name from t where id = ?", json::array({id}));
        return ds->IsEmpty() ? "<none>" : ds->FieldByName("name").AsString();
    }
    qxtest::TempDir dir;
    std::string file = dir.file("t.db");
    std::shared_ptr<qx::IDBAccess> db;
};

TEST_F(StatementReuseTest, EachRunTakesItsOwnValues) {
    EXPECT_EQ(Name(1), "one");
    EXPECT_EQ(Name(3), "three");
    // A run without a row sits between two that find one, so neither an old row nor an old end of
    // data may carry over.
    EXPECT_EQ(Name(4), "<none>");
    EXPECT_EQ(Name(2), "two");
    // Named parameters on the same text, and a value missing: refused, not taken from before.
    EXPECT_EQ(
        db->QueryBySql("select name from t where id = :id", json{{"id", 2}})->FieldByName("name").AsString(),
        "two");
    EXPECT_THROW(db->QueryBySql("select name from t where id = :id", json::object()), qx::EDatabaseError);
    EXPECT_EQ(
        db->QueryBySql("select name from t where id = :id", json{{"id", 3}})->FieldByName("name").AsString(),
        "three");
}

TEST_F(StatementReuseTest, AReadLeavesNoLockBehind) {
    EXPECT_EQ(Name(1), "one");
    // A read lock left behind would hold the writer until the busy timeout and then refuse it.
    auto writer = qxtest::OpenDatabase(file);
    EXPECT_EQ(writer->ExecuteSql("update t set name = 'uno' where id = ?", json::array({1})), 1);
    // The first connection repeats its earlier query and must see the change committed by the
    // other one.
    EXPECT_EQ(Name(1), "uno");
}

TEST_F(StatementReuseTest, SchemaChangesAreSeen) {
    EXPECT_EQ(db->QueryBySql("select * from t where id = 1")->FieldCount(), 2);
    db->ExecuteSql("alter table t add column note text default 'n'");
    auto ds = db->QueryBySql("select * from t where id = 1");
    ASSERT_EQ(ds->FieldCount(), 3);
    EXPECT_EQ(ds->FieldByName("note").AsString(), "n");
    // The column is dropped through a second connection, so the first learns of it only from the
    // file. The same query text must go from two columns to three and back to two.
    qxtest::OpenDatabase(file)->ExecuteSql("alter table t drop column note");
    EXPECT_EQ(db->QueryBySql("select * from t where id = 1")->FieldCount(), 2);
}

TEST_F(StatementReuseTest, AFailedRunDoesNotSpoilTheNext) {
    const std::string insert = "insert into t (id, name) values (?, ?)";
    // Id 1 already exists, so the key constraint fails and this overload throws. The overload with
    // an error argument returns -1 instead, here because the name is null. The same text must then
    // still insert row 5.
    EXPECT_THROW(db->ExecuteSql(insert, json::array({1, "dup"})), qx::EDatabaseError);
    int err = 0;
    EXPECT_EQ(db->ExecuteSql(insert, json::array({5, nullptr}), err), -1);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(db->ExecuteSql(insert, json::array({5, "five"})), 1);
    EXPECT_EQ(Name(5), "five");
}

TEST_F(StatementReuseTest, TransactionsAndManyStatements) {
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("insert into t (id, name) values (?, ?)", json::array({9, "nine"}));
    // The query sees the uncommitted row because it runs on the connection that holds the
    // transaction; after the rollback the row is gone.
    EXPECT_EQ(Name(9), "nine");
    db->RollBackTrans();
    EXPECT_EQ(Name(9), "<none>");
    // More different texts than are kept at once.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 80; ++i) {
            // The number is part of the text, which makes 80 different statements. The second
            // round asks for texts that may have been dropped meanwhile, and each must still
            // return its own number.
            auto ds = db->QueryBySql("select " + std::to_string(i) + " as n, name from t where id = ?",
                                     json::array({2}));
            EXPECT_EQ(ds->FieldByName("n").AsInteger(), i);
            EXPECT_EQ(ds->FieldByName("name").AsString(), "two");
        }
}

TEST_F(StatementReuseTest, ReopeningAnotherFileForgetsTheStatements) {
    EXPECT_EQ(Name(1), "one");
    const std::string other = dir.file("other.db");
    qxtest::MakeDatabase(
        other, "create table t (id integer primary key, name text); insert into t values (1, 'eins');");
    // The connection moves to another file without being closed first. The query text stays the
    // same, so a statement kept from the old file would answer "one" instead of "eins".
    db->OpenConn(other);
    EXPECT_EQ(Name(1), "eins");
    db->CloseConn();
    int err = 0;
    // On a closed connection this overload returns a null data set and sets the error to -1, so
    // the result has to be checked before use.
    EXPECT_EQ(db->QueryBySql("select name from t where id = ?", json::array({1}), err), nullptr);
    EXPECT_EQ(err, -1);
    db->OpenConn(file);
    EXPECT_EQ(Name(1), "one");
}

}  // namespace

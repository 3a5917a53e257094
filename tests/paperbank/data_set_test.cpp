/*
 * Runs queries on a small bank of three questions and reads, sorts and extends the data sets they
 * return. A data set works through a cursor: First, Next, Prior and Last move it, and the fields
 * read the row it stands on. New rows go through Append, SetValue and then Post, which writes them
 * to the table, or Cancel, which drops them. Misuse such as an unknown field, a value that does
 * not convert or a write outside an append raises EDatabaseError.
 */
#include "paperbank/data_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "paperbank/support/test_db.h"

using namespace qx;
using qxtest::MakeDatabase;
using qxtest::OpenDatabase;

namespace {

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.file("bank.db");
        // Q1 has every column filled, q2 stores its date as a number and Q3 is null except for
        // Memo. Ids and memos mix upper and lower case for the sort tests, and the declared types
        // such as bit and money matter for how values read.
        MakeDatabase(file, R"(
            create table tQuestion(QuestionID text, Score real, Weight integer, Flag bit,
                                   Added datetime, Price money, Pic blob, Memo text);
            insert into tQuestion values('Q1', 2.5, 3, -1, '2024-03-05 08:09:10', 1.23456, x'00FF10', 'b');
            insert into tQuestion values('q2', 1.0, 1, 0, 45000.5, 0, null, 'A');
            insert into tQuestion values('Q3', null, null, null, null, null, null, 'a');
            create table tSub(QuestionID text, Sub text);
            insert into tSub values('Q1', 'S1');
        )");
        db = OpenDatabase(file);
    }
    // Walks the whole set from the first row and leaves it at the end, which the navigation test
    // builds on. RecNo counts from 1, so the comma is left out before the first row only.
    std::string order(TDataSet& ds, const char* field) {
        std::string out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out += (ds.RecNo() > 1 ? "," : "") + ds.FieldByName(field).AsString();
        return out;
    }

    qxtest::TempDir dir;
    std::string file;
    std::shared_ptr<IDBAccess> db;
};

TEST_F(DataSetTest, NavigatesAllFetchedRows) {
    auto ds = db->QueryBySql("select * from tQuestion");
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_FALSE(ds->IsEmpty());
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(order(*ds, "questionid"), "Q1,q2,Q3");
    // Past the end the cursor stays on the last row, as the callers' loops expect.
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->FieldByName("QuestionID").AsString(), "Q3");
    // The cursor was still on Q3 after the walk, so one step back lands on q2 and not on Q3 again.
    ds->Prior();
    EXPECT_EQ(ds->FieldByName("QuestionID").AsString(), "q2");
    ds->Last();
    EXPECT_EQ(ds->RecNo(), 3);

    auto none = db->QueryBySql("select * from tQuestion where 1 = 0");
    EXPECT_TRUE(none->IsEmpty());
    EXPECT_TRUE(none->Eof());
    // 0 stands for no current row. Fields can still be read then, and give null and empty text
    // without raising.
    EXPECT_EQ(none->RecNo(), 0);
    EXPECT_TRUE(none->FieldByName("Score").IsNull());
    EXPECT_EQ(none->FieldByName("Score").AsString(), "");
}

TEST_F(DataSetTest, FindsFieldsIgnoringCaseAndRaisesForUnknownOnes) {
    auto ds = db->QueryBySql("select * from tQuestion");
    EXPECT_EQ(ds->FieldByName("QUESTIONID").AsString(), "Q1");
    EXPECT_EQ(ds->FieldIndex("weight"), 2);
    EXPECT_FALSE(ds->FindField("nope").has_value());
    EXPECT_THROW(ds->FieldByName("nope"), EDatabaseError);
    EXPECT_THROW(ds->Fields(8), EDatabaseError);
    // A join with two equal names: the first column wins.
    auto join = db->QueryBySql(
        "select *, b.QuestionID as b_QuestionID from tSub b left join tQuestion a on a.QuestionID = "
        "b.QuestionID");
    // The star lists the columns of tSub first, so its QuestionID is column 0. The one of
    // tQuestion has the same name and is hidden behind it; the alias gives a name that is unique.
    EXPECT_EQ(join->FieldByName("questionid").Index(), 0);
    EXPECT_EQ(join->FieldByName("b_questionid").AsString(), "Q1");
}

TEST_F(DataSetTest, TypedReads) {
    auto ds = db->QueryBySql("select * from tQuestion");
    // Row 1
    EXPECT_DOUBLE_EQ(ds->FieldByName("Score").AsFloat(), 2.5);
    EXPECT_EQ(ds->FieldByName("Score").AsString(), "2.5");
    EXPECT_EQ(ds->FieldByName("Score").AsInteger(), 2);  // rounds half to even
    EXPECT_EQ(ds->FieldByName("Weight").AsInteger(), 3);
    EXPECT_EQ(ds->FieldByName("Weight").AsString(), "3");
    EXPECT_TRUE(ds->FieldByName("Flag").AsBoolean());
    EXPECT_EQ(ds->FieldByName("Flag").AsInteger(), -1);
    EXPECT_EQ(ds->FieldByName("Flag").AsString(), "True");
    EXPECT_DOUBLE_EQ(ds->FieldByName("Added").AsDateTime(), EncodeDateTime(2024, 3, 5, 8, 9, 10));
    EXPECT_EQ(ds->FieldByName("Added").AsString(), "2024-03-05 08:09:10");
    // Currency keeps four decimals: 1.23456 becomes 1.2346.
    EXPECT_DOUBLE_EQ(ds->FieldByName("Price").AsCurrency(), 1.2346);
    EXPECT_THROW(ds->FieldByName("QuestionID").AsInteger(), EDatabaseError);
    // A date does not pass as a plain number, even though AsDateTime returns one.
    EXPECT_THROW(ds->FieldByName("Added").AsFloat(), EDatabaseError);
    // Row 2: a real that holds a whole number reads as one; a date stored as a number.
    ds->Next();
    EXPECT_EQ(ds->FieldByName("Score").AsString(), "1");
    EXPECT_FALSE(ds->FieldByName("Flag").AsBoolean());
    EXPECT_EQ(ds->FieldByName("Flag").AsString(), "False");
    // The whole part of 45000.5 counts days and the fraction is the time of day, so .5 is noon.
    EXPECT_EQ(ds->FieldByName("Added").AsString(), "2023-03-15 12:00:00");
    // Row 3: nulls read as zero, empty and False.
    ds->Next();
    for (const char* f : {"Score", "Weight", "Flag", "Added", "Price", "Pic"}) {
        SCOPED_TRACE(f);
        TField fld = ds->FieldByName(f);
        EXPECT_TRUE(fld.IsNull());
        EXPECT_EQ(fld.AsString(), "");
        EXPECT_EQ(fld.AsInteger(), 0);
        EXPECT_EQ(fld.AsFloat(), 0.0);
        EXPECT_FALSE(fld.AsBoolean());
        EXPECT_EQ(fld.AsDateTime(), 0.0);
    }
    EXPECT_FALSE(ds->FieldByName("Memo").IsNull());
}

TEST_F(DataSetTest, SavesLargeObjectsToFiles) {
    auto ds = db->QueryBySql("select Pic from tQuestion");
    const std::string out = dir.file("pic.bin");
    ds->FieldByName("Pic").SaveToFile(out);
    std::ifstream in(out, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), std::string("\x00\xFF\x10", 3));
    ds->Next();  // null: an empty file
    // Goes to the same path as before, so the size of 0 also shows that the three old bytes were
    // replaced.
    ds->FieldByName("Pic").SaveToFile(out);
    EXPECT_EQ(std::filesystem::file_size(out), 0u);
    EXPECT_THROW(ds->FieldByName("Pic").SaveToFile(dir.file("missing/pic.bin")), EDatabaseError);
}

TEST_F(DataSetTest, AppendAndPostWriteThroughToTheTable) {
    // Matches no row on purpose: the empty result still has the fields needed to append. The alias
    // S must lead back to the column Score when the row is posted.
    auto ds = db->QueryBySql("select QuestionID, Score as S from tQuestion where QuestionID = 'none'");
    ds->Append();
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
    ds->FieldByName("QuestionID").SetValue("Q9");
    ds->Fields(1).SetValue(4.5);
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName("S").AsString(), "4.5");
    // Read through a new query, to show that the row reached the table and not just the data set.
    EXPECT_EQ(qxtest::Column(*db, "select Score from tQuestion where QuestionID='Q9'", "Score"), "4.5");

    ds->Append();
    ds->Fields(0).SetValue("Q10");
    ds->Cancel();
    EXPECT_EQ(ds->RecordCount(), 1);
    // Three questions from SetUp and Q9; the cancelled Q10 left no trace.
    EXPECT_EQ(qxtest::Column(*db, "select count(*) as n from tQuestion", "n"), "4");

    // Writing outside an append is refused; so is posting a row of a join.
    EXPECT_THROW(ds->Fields(0).SetValue("x"), EDatabaseError);
    auto join = db->QueryBySql(
        "select a.QuestionID, b.Sub from tQuestion a inner join tSub b on a.QuestionID = b.QuestionID");
    // A join accepts the new row and its values; the refusal comes with Post.
    join->Append();
    join->Fields(0).SetValue("Q11");
    EXPECT_THROW(join->Post(), EDatabaseError);
    EXPECT_EQ(join->State(), TDataSetState::dsInsert);  // the new row is kept for the caller
    // A closed connection makes posting fail instead of losing the row silently.
    db->CloseConn();
    // Append and SetValue still work without a connection. Post is the first step that needs it.
    ds->Append();
    ds->Fields(0).SetValue("Q12");
    EXPECT_THROW(ds->Post(), EDatabaseError);
}

TEST_F(DataSetTest, FreeStandingSetKeepsAppendedRowsInMemory) {
    // Built from field definitions alone, with no query or connection behind it, so Post has no
    // table to write to.
    TDataSet ds({{"ID", TFieldType::ftInteger, ""}, {"Name", TFieldType::ftString, ""}});
    EXPECT_TRUE(ds.IsEmpty());
    ds.Append();
    ds.Fields(0).SetValue(1);
    ds.Post();
    ds.Append();
    ds.Fields(0).SetValue(2);
    ds.FieldByName("name").SetValue("two");
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 2);
    // Name was never set in the first row and reads as empty text, hence the leading comma.
    EXPECT_EQ(order(ds, "Name"), ",two");
}

TEST_F(DataSetTest, SortsByFieldList) {
    struct Case {
        const char* sort;
        const char* expected;  // QuestionIDs in order
    };
    // Case is ignored in the second key too. For "Memo, QuestionID desc" the memos A and a are
    // equal, and Q3 comes before q2; by character codes the small q would come first.
    const Case cases[] = {
        {"Memo", "q2,Q3,Q1"},  // text ignores case: equal rows keep their order
        {"memo desc", "Q1,q2,Q3"},
        {"Score", "Q3,q2,Q1"},  // null first
        {"Weight DESC, QuestionID", "Q1,q2,Q3"},
        {"Memo, QuestionID desc", "Q3,q2,Q1"},
        {"", "Q1,q2,Q3"},  // back to the query's order
    };
    auto ds = db->QueryBySql("select * from tQuestion");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sort);
        ds->SetSort(c.sort);
        // Checked before order runs, because order calls First itself and would hide a cursor left
        // elsewhere by the sort.
        EXPECT_EQ(ds->RecNo(), 1);
        EXPECT_EQ(order(*ds, "QuestionID"), c.expected);
    }
    EXPECT_THROW(ds->SetSort("OrderID"), EDatabaseError);
}

}  // namespace

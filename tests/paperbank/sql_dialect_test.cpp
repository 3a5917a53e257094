/*
 * Checks that SQL written in the Jet dialect gives the expected results on SQLite, first as
 * translated text and then by running it. The translation, number-reading and quoting functions
 * are called directly with inputs and expected outputs. The remaining tests create a database in a
 * temporary directory, open it as an access object and send Jet statements through it, so
 * translation, parameter binding and field reading are covered together. Column joins one field
 * over the rows with a bar, where a null gives an empty piece.
 */
#include "paperbank/sql_dialect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "paperbank/db_access.h"
#include "paperbank/support/test_db.h"

using namespace qx;
using nlohmann::json;
using qxtest::Column;

namespace {

// The translation is compared character for character, so spacing and keyword case count too. A
// TOP n moves to the end of its own select as LIMIT n. In a union that select is wrapped in SELECT
// * FROM (...), because SQLite rejects a LIMIT before UNION; inside parentheses it needs no
// wrapper.
TEST(SqlDialectTest, TranslatesJetForms) {
    struct Case {
        // In the Jet text & joins strings and binds looser than +, so a & b + 1 becomes
        // qx_concat(a, b + 1). True and False turn into -1 and 0. A double-quoted text becomes a
        // single-quoted one with its apostrophes doubled, as in 'it''s'.
        const char* jet;
        // Comparisons get COLLATE NOCASE on the right operand. With IN it goes on the left one,
        // since SQLite takes the collation for IN from there. Group and order terms get it too,
        // except ordinals such as 2.
        const char* sqlite;
    };
    // Some forms must stay as they are: TOP n PERCENT, a comparison or order term that already
    // names a collation, x.true as a column name, the colon inside ':notparam', and the quotes and
    // true in a create table statement.
    const Case cases[] = {
        {"select top 1 * from tPaper where paperid='P1'",
         "select * from tPaper where paperid=('P1') COLLATE NOCASE LIMIT 1"},
        {"select distinct top 3 a from t order by a",
         "select distinct a from t order by (a) COLLATE NOCASE LIMIT 3"},
        {"select a, count(*) from t group by a, b order by 2 desc, a.b asc, c collate binary",
         "select a, count(*) from t group by (a) COLLATE NOCASE, (b) COLLATE NOCASE order by 2 desc, (a.b) "
         "COLLATE NOCASE asc, c collate binary"},
        {"select top 2 a from t union select b from u",
         "SELECT * FROM (select a from t LIMIT 2) union select b from u"},
        {"select * from (select top 1 a from t) x", "select * from (select a from t LIMIT 1) x"},
        {"select top 10 percent a from t", "select top 10 percent a from t"},
        {"select (tc.CodeMemo&\":\"&tc.CodeValue) as v from t",
         "select (qx_concat(tc.CodeMemo, ':', tc.CodeValue)) as v from t"},
        {"select a & b + 1 as x, c from t", "select qx_concat(a, b + 1) as x, c from t"},
        {"select * from t where a & 'x' = b", "select * from t where qx_concat(a, 'x') = (b) COLLATE NOCASE"},
        {"select \"it's\" as q from t", "select 'it''s' as q from t"},
        {"select * from t where f = True or g <> false",
         "select * from t where f = (-1) COLLATE NOCASE or g <> (0) COLLATE NOCASE"},
        {"select x.true from t x", "select x.true from t x"},
        {"select * from t where val(Seat)=7 and NewKcID = 12",
         "select * from t where val(Seat)=(7) COLLATE NOCASE and NewKcID = (12) COLLATE NOCASE"},
        {"update t set KsState=IIF(KsState<2,2,KsState) where id=:id",
         "update t set KsState=IIF(KsState<(2) COLLATE NOCASE,2,KsState) where id=(:id) COLLATE NOCASE"},
        {"select * from t where a.id not in ('x','y')",
         "select * from t where (a.id) COLLATE NOCASE not in ('x','y')"},
        {"select * from t a inner join u b on a.k=b.k",
         "select * from t a inner join u b on a.k=(b.k) COLLATE NOCASE"},
        {"select * from t where a = b collate binary", "select * from t where a = b collate binary"},
        {"select * from t where s = ':notparam' and k like 'ab%'",
         "select * from t where s = (':notparam') COLLATE NOCASE and k like 'ab%'"},
        {"create table t(a text default \"x\", b bit default true)",
         "create table t(a text default \"x\", b bit default true)"},
    };
    for (const Case& c : cases) EXPECT_EQ(TranslateJetSql(c.jet), c.sqlite) << c.jet;
}

TEST(SqlDialectTest, ValReadsALeadingNumber) {
    struct Case {
        const char* text;
        double value;
    };
    // Reading stops at the first character that cannot continue the number, so 1.2.3 gives 1.2 and
    // the unfinished exponent in 2e is dropped. Spaces are skipped even between digits, and text
    // without a leading number gives 0. &H1F is hexadecimal, 16 + 15 = 31, and &O17 octal, 8 + 7 =
    // 15.
    const Case cases[] = {
        {"07", 7},      {"12abc", 12}, {"abc", 0},     {"", 0},      {" 1 2 3", 123}, {"-3.5", -3.5},
        {"1.5e2", 150}, {"2e", 2},     {"1.2.3", 1.2}, {"&H1F", 31}, {"&O17", 15},    {"+.5", 0.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(JetVal(c.text), c.value) << c.text;
}

TEST(SqlDialectTest, IdentifiersAndPlaceholders) {
    EXPECT_EQ(QuoteJetIdentifier(" tPaper "), "[tPaper]");
    EXPECT_EQ(QuoteJetIdentifier("t]; drop table x"), "[t]]; drop table x]");
    EXPECT_THROW(QuoteJetIdentifier(""), EDatabaseError);
    // The explicit length 3 matters: built from the plain literal, the string would stop at the
    // zero byte and the valid name a would be tested instead.
    EXPECT_THROW(QuoteJetIdentifier(std::string("a\0b", 3)), EDatabaseError);
    EXPECT_EQ(QuoteSqliteIdentifier("a \"b\""), "\"a \"\"b\"\"\"");
    // The doubled ] is reduced to one and a backtick is doubled, as the output quotes with
    // backticks. SQLite's own bracket form has no way to escape a closing bracket.
    EXPECT_EQ(TranslateJetSql("select [a]]b], [c`d] from [t 1]"), "select `a]b`, `c``d` from `t 1`");
    EXPECT_EQ(SqlPlaceholders(0), "");
    EXPECT_EQ(SqlPlaceholders(3), "?,?,?");
}

// Any name the table-name map may give, quoted, names that table and nothing else.
TEST(SqlDialectSafetyTest, QuotedNamesReachOnlyTheirTable) {
    qxtest::TempDir dir;
    const std::string names[] = {"tPaper X", "[Result 2]", "t]; drop table keep; --", "a`b\"c", "考场 表"};
    // keep is the witness: no insert below names it, so it must still exist and be empty at the
    // end.
    std::string script = "create table keep(a text);";
    for (const std::string& n : names) script += "create table " + QuoteSqliteIdentifier(n) + "(a text);";
    qxtest::MakeDatabase(dir.file("n.db"), script);
    auto db = qxtest::OpenDatabase(dir.file("n.db"));
    for (const std::string& n : names) {
        EXPECT_EQ(db->ExecuteSql("insert into " + QuoteJetIdentifier(n) + " (a) values (?)", json{n}), 1)
            << n;
        auto ds = db->QueryBySql("select a from " + QuoteJetIdentifier(n) + " where a = ?", json{n});
        ASSERT_EQ(ds->RecordCount(), 1) << n;
        EXPECT_EQ(ds->Fields(0).AsString(), n);
    }
    EXPECT_EQ(db->QueryBySql("select * from keep")->RecordCount(), 0);
    // A name that names no column is an error, never a text value.
    EXPECT_THROW(db->QueryBySql("select " + QuoteJetIdentifier("nope") + " from keep"), EDatabaseError);
}

// The question-bank and exam-affairs statements as the system writes them, run on SQLite.
class JetStatementsTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so the updates and inserts of one test do not
    // reach another. The rows mix M1 with m1 and A1 with a2, have seats with a leading zero, a
    // leading space or no digit, and store true as -1.
    void SetUp() override {
        qxtest::MakeDatabase(dir.file("bank.db"), R"(
            create table tPaper(paperid text, moduleid text, papertitle text);
            insert into tPaper values('P01','M1','First'),('P02','m1','Second'),('P03','M2','Third');
            create table tStuInfo(PermitCardID text, Seat text, NewKcID integer, KsState integer, IsStop bit);
            insert into tStuInfo values('A1','07',12,1,-1),('a2','7',13,3,0),('A3','x',12,2,0),('A4',' 8',12,4,-1);
            create table tCodeDesign(MicroCode integer, CodeMemo text, CodeValue text);
            insert into tCodeDesign values(1,'Late','L'),(2,null,'N'),(3,null,null);
        )");
        db = qxtest::OpenDatabase(dir.file("bank.db"));
    }
    // dir comes before db because members are destroyed in reverse order: this handle to the
    // database is released before the directory object goes.
    qxtest::TempDir dir;
    std::shared_ptr<IDBAccess> db;
};

TEST_F(JetStatementsTest, TopNConcatenationValIifAndBooleans) {
    EXPECT_EQ(Column(*db, "select top 1 * from tPaper where moduleid='M1'", "paperid"), "P01");
    EXPECT_EQ(Column(*db, "select top 2 paperid from tPaper order by paperid desc", "paperid"), "P03|P02");
    EXPECT_EQ(Column(*db, "select moduleid, count(*) as n from tPaper group by moduleid order by 1", "n"),
              "2|1");
    // Descending order ignores case; a binary order would put a2 first.
    EXPECT_EQ(Column(*db, "select PermitCardID as id from tStuInfo order by id desc", "id"), "A4|A3|a2|A1");
    // A null joined with other text counts as empty, so row 2 gives :N and row 3 a bare colon.
    EXPECT_EQ(Column(*db, "select (CodeMemo&\":\"&CodeValue) as v from tCodeDesign order by MicroCode", "v"),
              "Late:L|:N|:");
    EXPECT_EQ(Column(*db, "select CodeMemo & CodeValue as v from tCodeDesign where MicroCode=3", "v"), "");
    // Column cannot tell null from empty text, so the field is asked directly: joining two nulls
    // gives null.
    EXPECT_TRUE(db->QueryBySql("select CodeMemo & CodeValue as v from tCodeDesign where MicroCode=3")
                    ->Fields(0)
                    .IsNull());
    EXPECT_EQ(Column(*db, "select * from tStuInfo where val(Seat)=7 and NewKcID = 12", "PermitCardID"), "A1");
    EXPECT_EQ(Column(*db, "select * from tStuInfo where val(Seat)=0", "PermitCardID"), "A3");
    EXPECT_EQ(Column(*db, "select * from tStuInfo where val(Seat)=8", "PermitCardID"), "A4");
    EXPECT_EQ(Column(*db, "select * from tStuInfo where IsStop = True order by PermitCardID", "PermitCardID"),
              "A1|A4");
    // json{{"s", true}} makes an object bound by name, json{false} below a one-element array bound
    // by position. Both booleans must match the stored -1 and 0.
    EXPECT_EQ(db->QueryBySql("select * from tStuInfo where IsStop = :s", json{{"s", true}})->RecordCount(),
              2);
    EXPECT_EQ(db->QueryBySql("select * from tStuInfo where IsStop = ?", json{false})->RecordCount(), 2);
    // A state below 2 becomes 2, a higher one stays.
    EXPECT_EQ(db->ExecuteSql("update tStuInfo set KsState=IIF(KsState<2,2,KsState)"), 4);
    EXPECT_EQ(Column(*db, "select KsState from tStuInfo order by PermitCardID", "KsState"), "2|3|2|4");
    db->ExecuteSql("insert into tStuInfo(PermitCardID, IsStop) values('A5', True)");
    auto a5 = db->QueryBySql("select IsStop from tStuInfo where PermitCardID='A5'");
    EXPECT_EQ(a5->Fields(0).AsInteger(), -1);
    EXPECT_EQ(a5->Fields(0).AsString(), "True");
}

TEST_F(JetStatementsTest, TextComparisonIgnoresCaseAsJetDoes) {
    EXPECT_EQ(Column(*db, "select paperid from tPaper where moduleid='m1' order by paperid", "paperid"),
              "P01|P02");
    EXPECT_EQ(
        Column(*db, "select paperid from tPaper where paperid in ('p01','P03') order by paperid", "paperid"),
        "P01|P03");
    EXPECT_EQ(
        db->QueryBySql("select * from tStuInfo where PermitCardID = :id", json{{"id", "A2"}})->RecordCount(),
        1);
    EXPECT_EQ(db->QueryBySql("select * from tStuInfo where PermitCardID <> 'A1'")->RecordCount(), 3);
    EXPECT_EQ(db->QueryBySql("select * from tStuInfo where PermitCardID not in ('a1','A2')")->RecordCount(),
              2);
    EXPECT_EQ(db->QueryBySql("select * from tPaper a inner join tStuInfo b on a.paperid = b.PermitCardID")
                  ->RecordCount(),
              0);
    // upper turns a2 into A2, which still matches a2 on the other side; a binary comparison would
    // give 3 rows, not 4.
    EXPECT_EQ(
        db->QueryBySql(
              "select * from tStuInfo a inner join tStuInfo b on a.PermitCardID = upper(b.PermitCardID)")
            ->RecordCount(),
        4);
    EXPECT_EQ(db->QueryBySql("select * from tPaper where papertitle like 'f%'")->RecordCount(), 1);
    // Numbers still compare as numbers and text columns keep their affinity.
    EXPECT_EQ(db->QueryBySql("select * from tStuInfo where NewKcID = '12'")->RecordCount(), 3);
    // Seat is a text column, so 7 is compared as the text '7' and finds a2 but not the seat 07.
    // With val(Seat) both would match.
    EXPECT_EQ(db->QueryBySql("select * from tStuInfo where Seat = 7")->RecordCount(), 1);
    EXPECT_EQ(db->QueryBySql("select * from tStuInfo where NewKcID > 12")->RecordCount(), 1);
}

TEST(SqlDialectSafetyTest, OneStatementPerCallAndValuesStayValues) {
    qxtest::TempDir dir;
    qxtest::MakeDatabase(dir.file("b.db"), "create table t(a text); insert into t values('x');");
    auto db = qxtest::OpenDatabase(dir.file("b.db"));
    // The call must be refused when a second statement follows the first. The next line repeats
    // this with a double-quoted literal, so the separator must be noticed after a Jet text too.
    EXPECT_THROW(db->ExecuteSql("delete from t where a = 'y'; drop table t"), EDatabaseError);
    EXPECT_THROW(db->ExecuteSql("delete from t where a = \"y\"; drop table t"), EDatabaseError);
    EXPECT_EQ(Column(*db, "select a from t", "a"), "x");
    EXPECT_EQ(db->ExecuteSql("delete from t where a = 'x' -- trailing comment"), 1);
}

}  // namespace

namespace {

// Statements of the question-bank and exam-affairs queries, written as the system writes them.
TEST(JetQueriesTest, RunAsWritten) {
    qxtest::TempDir dir;
    // The stored values differ in case from several queries, for example P1 against p1 and E01
    // against e01, so those filters depend on the comparison ignoring case. tAbsentStudent stays
    // empty, which makes its not in condition true for every row.
    qxtest::MakeDatabase(dir.file("q.db"), R"(
        create table tPaperDetail(paperid text, questionID text, OrderID integer);
        insert into tPaperDetail values('P1','Q2',2),('P1','Q1',1),('P2','Q1',1);
        create table tPaperQuesScore(paperID text, questionID text, SubQuestionID text, score real);
        insert into tPaperQuesScore values('P1','Q1','S1',2),('P1','Q1','S2',3),('P2','Q1','',9);
        create table tStoreRoom(questionid text, questiontype integer, answer text);
        insert into tStoreRoom values('Q1',7,'A'),('Q2',1,'B');
        create table tSubStoreRoom(QuestionID text, subquestionid text, weight integer);
        insert into tSubStoreRoom values('Q1','S1',1),('Q1','S2',2);
        create table tExternalStoreRoom(questionid text, questiontype integer, knowledge text, coefficient integer, storeroomflag text);
        insert into tExternalStoreRoom values('E1',1,'0101a',1,'1'),('E2',1,'0102',1,'0'),('E3',1,'02x',2,'1'),('E4',2,'0101',1,'1');
        create table tDifficultyCoefficient(coefficient integer, title text);
        insert into tDifficultyCoefficient values(1,'Easy'),(2,'Hard');
        create table tStuInfo(PermitCardID text, StuName text, ExamTimeBH text, KsState integer, HandPaperType integer, Seat text);
        insert into tStuInfo values('K1','Li','E01',4,6,'1'),('K2','Wang','E01',4,1,'2'),('K3','Zhao','E01',2,0,'3');
        create table tExceptionStudent(PermitCardID text);
        insert into tExceptionStudent values('K3'),('K1');
        create table tAbsentStudent(PermitCardID text, TagState integer, OrderID integer);
        create table tGetOutOfLineStudent(PermitCardID text, FactNo integer, OrderID integer);
        insert into tGetOutOfLineStudent values('K3',1,1);
        create table tCodeDesign(CodeClassify integer, MicroCode integer, CodeMemo text, CodeValue text);
        insert into tCodeDesign values(4,1,'Cheat','C');
    )");
    auto db = qxtest::OpenDatabase(dir.file("q.db"));
    struct Case {
        const char* sql;
        const char* field;
        // One piece per row: "5|" is the sum 2 + 3 for Q1 followed by a null for Q2, which has no
        // score row. A sum over no rows is null as well and gives an empty string.
        const char* values;
    };
    // In the union all query the first half finds E1 and the second E1 and E2, and the repeat is
    // kept. In the exception query the plain union leaves K1 and K3, and K3 drops out because it
    // is in tGetOutOfLineStudent; K2 does not enter, as its HandPaperType is 1. The last sum adds
    // the states 4 + 4 + 2 = 10.
    const Case cases[] = {
        {"select a.*, b.bscore as QueScore from tPaperDetail a left join (select questionID, sum(score) as "
         "bscore "
         "from tPaperQuesScore where paperid='p1' group by questionID) b on a.questionID = b.questionID "
         "where a.paperid='P1' order by a.OrderID",
         "QueScore", "5|"},
        {"select *, b.QuestionID as b_QuestionID from tStoreRoom a left join tPaperQuesScore b on "
         "a.questionid = b.questionid where a.questionid='q1' and b.paperID='P2'",
         "score", "9"},
        {"SELECT sum(weight) as Allweight from tSubStoreRoom where questionid ='Q9'", "Allweight", ""},
        {"select top 1 * from tPaperDetail where paperid='P1'", "questionID", "Q2"},
        {"select questionid, '' as papergroupno, 0 as operationtype from tExternalStoreRoom a inner join "
         "tDifficultyCoefficient b on a.coefficient=b.coefficient where questiontype = 1 and b.title='easy' "
         "and "
         "knowledge like '0101%' and knowledge not in ('0102','0103') and storeroomflag = '1' union All "
         "select questionid, '' as papergroupno, 0 as operationtype from tExternalStoreRoom a inner join "
         "tDifficultyCoefficient b on a.coefficient=b.coefficient where questiontype = 1 and b.title='Easy' "
         "and "
         "knowledge like '01%'",
         "questionid", "E1|E1|E2"},
        {"select t1.* from (select PermitCardID from tExceptionStudent union select PermitCardID from "
         "tStuInfo "
         "where KsState =4 and HandPaperType in (6,7)) as t1 where t1.PermitCardID not in (select "
         "PermitCardID "
         "from tAbsentStudent) and t1.PermitCardID not in (select PermitCardID from tGetOutOfLineStudent)",
         "PermitCardID", "K1"},
        {"select a.* ,tc.CodeValue,(tc.CodeMemo&\":\"&tc.CodeValue) as NewCodeValue from (select "
         "ts.*,tg.FactNo,"
         "tg.OrderID from tStuInfo ts inner join tGetOutOfLineStudent tg on ts.PermitCardID=tg.PermitCardID "
         "where "
         "ExamTimeBH= 'e01' and tg.OrderID=1) a left join (select * from tCodeDesign where CodeClassify=4) "
         "tc on "
         "a.FactNo=tc.MicroCode",
         "NewCodeValue", "Cheat:C"},
        {"select count(1) as cnt, sum(KsState) as s from tStuInfo where ExamTimeBH='E01'", "s", "10"},
    };
    for (const Case& c : cases) EXPECT_EQ(Column(*db, c.sql, c.field), c.values) << c.sql;
}

}  // namespace

// The question-bank queries against the sample bank, made with physical table names that differ
// from the logical ones: a statement that named a table other than through the map would fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/support/test_db.h"
#include "platform/storage/temp_files.h"

namespace {

using qx::TBAL;
using qx::TDataSet;
using ::testing::HasSubstr;

// Runs the TBAL queries on a filled SQLite bank and compares whole columns with the sample's known
// contents. The suite renames the tables in one map and builds one database file from it; each
// test then gets its own connection, TBAL and log over that shared map and file. A test that
// changes the map or the data must therefore put it back. Col turns a result into one string and
// Decipher opens the enciphered fields, while the log shows whether a null, an empty set or a 0
// was reported as a failure.
struct TBalLogLine {
    std::string level, source, text;
};

// Stores every level without a filter, so an empty lines means that nothing at all was written,
// entry and exit lines included.
class TBalRecordingLog : public qx::TLogServiceBase {
public:
    void Debug(const std::string& s, const std::string& t) override { lines.push_back({"Debug", s, t}); }
    void Info(const std::string& s, const std::string& t) override { lines.push_back({"Info", s, t}); }
    void Warn(const std::string& s, const std::string& t) override { lines.push_back({"Warn", s, t}); }
    void Error(const std::string& s, const std::string& t) override { lines.push_back({"Error", s, t}); }
    void Fatal(const std::string& s, const std::string& t) override { lines.push_back({"Fatal", s, t}); }
    std::vector<TBalLogLine> lines;
};

// The values of one field over the whole set, joined with "|"; "<none>" without a set.
std::string Col(const std::unique_ptr<TDataSet>& ds, const std::string& field) {
    if (!ds) return "<none>";
    std::string out;
    // The separator depends on the record number, which starts at 1, and not on out being empty.
    // An empty first value is therefore still visible: "" and "x" give "|x".
    for (ds->First(); !ds->Eof(); ds->Next())
        out += (ds->RecNo() > 1 ? "|" : "") + ds->FieldByName(field).AsString();
    // Goes back to the first row, because several tests read further fields from the same set
    // after calling this.
    ds->First();
    return out;
}

// For example, "tPaper" becomes "bank_tPaper_x".
std::string PhysicalName(const std::string& logical) { return "bank_" + logical + "_x"; }

class BalQueriesTest : public ::testing::Test {
protected:
    // Built once for all tests of the suite. The order matters: the folder is needed by the map
    // and the database file, and the names must be changed before the bank is made, since its
    // tables are created under the names the map then holds.
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        map = new qx::TDB_TableInfo(dir->path());
// Run once for each name in QX_DB_TABLE_NAMES; #n turns the name into text, used both as the key
// and as the base of the physical name.
#define QX_RENAME(n) map->SetProperty(#n, PhysicalName(#n));
        QX_DB_TABLE_NAMES(QX_RENAME)
#undef QX_RENAME
        qx::TEncryptFactory factory;
        bank = dir->file("sample.db");
        qx::MakeSampleBank(
            qx::platform::TempFiles(),
            qx::LoadSampleBankSource(std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json"),
            bank, *map, factory);
    }
    static void TearDownTestSuite() {
        delete map;
        delete dir;
    }
    // A connection of its own for each test; the map is the shared one and is not reset here.
    void SetUp() override {
        log = std::make_shared<TBalRecordingLog>();
        bal.SetDBAccess(qxtest::OpenDatabase(bank));
        bal.SetDB_TableInfo(map);
        bal.SetLog(log);
    }
    // Texts of the bank are enciphered with the base key followed by the id.
    static std::string Decipher(const std::string& text, const std::string& id) {
        // The id must be that of the row the text belongs to, a sub-question's own id included. An
        // empty id leaves the base key alone, as the exam mode lists and the question type
        // descriptions need.
        qx::TEncryptFactory f;
        int32_t err = 0;
        std::string plain =
            f.Decrypt(qx::CN_Encrypt_AES, text, qx::TBALPublicHelper::GenerateKey("PK@&RW", id, ""), err);
        EXPECT_EQ(err, 0) << id;
        return plain;
    }

    // Shared by the whole suite and therefore static: created in SetUpTestSuite, valid until
    // TearDownTestSuite.
    static qxtest::TempDir* dir;
    static qx::TDB_TableInfo* map;
    static std::string bank;
    TBAL bal{qx::Clock()};
    std::shared_ptr<TBalRecordingLog> log;
};

qxtest::TempDir* BalQueriesTest::dir = nullptr;
qx::TDB_TableInfo* BalQueriesTest::map = nullptr;
std::string BalQueriesTest::bank;

TEST_F(BalQueriesTest, TheBankHoldsOnlyPhysicalNames) {
    auto db = qxtest::OpenDatabase(bank);
    EXPECT_EQ(
        qxtest::Column(
            *db, "select count(*) as n from sqlite_master where type='table' and name like 'bank_%'", "n"),
        "18");
    // The logical name must be missing altogether; if it also existed, a query that went round the
    // map would still succeed.
    EXPECT_EQ(qxtest::Column(*db, "select count(*) as n from sqlite_master where name='tPaper'", "n"), "0");
    // Under the default map (logical names) nothing can be read.
    qx::TDB_TableInfo plain(dir->path());
    // Uses the same open database with unchanged names, so the map is the only difference from the
    // queries that work.
    TBAL other{qx::Clock()};
    other.SetDBAccess(db);
    other.SetDB_TableInfo(&plain);
    EXPECT_EQ(other.TK_GetPaperList(), nullptr);
    EXPECT_EQ(other.TK_GetQuestionByID(1, "1001", ""), nullptr);
}

TEST_F(BalQueriesTest, Papers) {
    EXPECT_EQ(Col(bal.TK_GetPaperList(), "paperid"), "101|102|201");
    EXPECT_EQ(Col(bal.TK_GetPaperInfoByPaperID("101"), "papertitle"), "计算机应用基础模拟试卷（一）");
    // An unknown paper is not a failure: the set is there but has no rows.
    EXPECT_EQ(Col(bal.TK_GetPaperInfoByPaperID("999"), "paperid"), "");
    EXPECT_EQ(Col(bal.TK_GetPaperListByModuleID("01"), "paperid"), "101|102");
    EXPECT_EQ(Col(bal.TK_GetPaperListByModuleID("02"), "paperid"), "201");
    // Paper 101 has 17 questions, two of them composite. In the score rows below those two are
    // replaced by their 3 and 2 sub-questions: 15 + 5 = 20.
    EXPECT_EQ(bal.TK_GetQuestCountByPaperID("101"), 17);
    // The same 0 that a failed count returns. Only the log tells them apart, and it must stay
    // empty here.
    EXPECT_EQ(bal.TK_GetQuestCountByPaperID("999"), 0);
    EXPECT_EQ(bal.TK_GetPaperQuestionScores("101")->RecordCount(), 20);  // 15 questions + 5 sub-questions
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(BalQueriesTest, PaperDetailInPaperOrderWithSummedScores) {
    auto ds = bal.TK_GetPaperDetail("101");
    EXPECT_EQ(Col(ds, "Questionid"),
              "1001|1002|1003|2001|2002|3001|3002|4001|5001|5002|5003|5004|6001|7001|8001|9001|10001");
    EXPECT_EQ(Col(ds, "QueScore"), "2|2|2|4|4|2|2|4|10|10|5|5|10|8|15|5|10");  // 7001: 2 + 2 + 4
    EXPECT_EQ(Col(ds, "questiontype"), "1|1|1|2|2|3|3|4|5|5|5|5|6|7|8|9|10");
    // The fifth value is composite question 7001 again. In this paper its three parts score 3 + 3
    // + 6 = 12.
    EXPECT_EQ(Col(bal.TK_GetPaperDetail("102"), "QueScore"), "5|5|5|20|12|13");

    // A question without score rows comes back with a null score.
    auto db = qxtest::OpenDatabase(bank);
    // The file is shared by the suite, so the delete happens inside a transaction that is rolled
    // back below. Should the transaction not start, the test stops before it deletes anything.
    ASSERT_TRUE(db->BeginTrans());
    db->ExecuteSql("delete from " + PhysicalName("tPaperQuesScore") +
                   " where paperID='102' and questionID='9001'");
    // Must use the connection that holds the transaction; the fixture's bal has another one and
    // would not see the uncommitted delete.
    TBAL same{qx::Clock()};
    same.SetDBAccess(db);
    same.SetDB_TableInfo(map);
    auto detail = same.TK_GetPaperDetail("102");
    // Question 9001 is the last row of paper 102. Its row must survive the loss of its scores,
    // with null and not 0 as the sum.
    detail->Last();
    EXPECT_TRUE(detail->FieldByName("QueScore").IsNull());
    db->RollBackTrans();
}

TEST_F(BalQueriesTest, PaperListIsBoundNotSpliced) {
    // Blanks and double quotes around an id do not matter, and the rows come in the bank's order,
    // not the list's: "102, 101" gives 101|102. Text written to break out of the statement is just
    // an id that matches no paper, so it gives an empty set and no log line.
    const struct {
        const char* module;
        const char* list;
        const char* ids;
    } cases[] = {
        {"01", "101,201", "101"},  // 201 belongs to module 02
        {"01", "102, 101", "101|102"},  {"01", "\"101\"", "101"},
        {"01", "101') or ('1'='1", ""}, {"01') or ('1'='1", "101,102,201", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Col(bal.TK_GetPaperLst(c.module, c.list), "paperid"), c.ids) << c.list;
    EXPECT_TRUE(log->lines.empty());
    EXPECT_EQ(bal.TK_GetPaperLst("01", ""), nullptr);  // "in ()" is refused
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].source, "TBAL.TK_GetPaperLst");
    EXPECT_THAT(log->lines[0].text, HasSubstr(",ErrCode:-1,moduleID=01,paperlist="));
}

TEST_F(BalQueriesTest, PaperRules) {
    EXPECT_EQ(Col(bal.TK_GetPaperParameterInfoByParamID(1), "paperparametertitle"), "计算机应用基础随机组卷");
    // The rule has four lines but asks for five questions in all, worth 20 points, as the score
    // and count below show.
    EXPECT_EQ(Col(bal.TK_GetPaperParameterDetailByParamID(1), "questiontype"), "1|3|7|9");
    EXPECT_EQ(Col(bal.TK_GetPaperParameterDetailByParamID(2), "testcount"), "1|1");
    EXPECT_DOUBLE_EQ(bal.TK_GetPaperScoreByParamID(1), 20);
    // An unknown rule gives 0 without a log line, like an unknown paper.
    EXPECT_DOUBLE_EQ(bal.TK_GetPaperScoreByParamID(99), 0);
    EXPECT_EQ(bal.TK_GetQuestCountByParamID(1), 5);
    EXPECT_EQ(bal.TK_GetQuestCountByParamID(99), 0);
    EXPECT_EQ(Col(bal.TK_GetParamListByModuleID("01"), "paperparameterid"), "1|2");
    EXPECT_EQ(Col(bal.TK_GetParamListByModuleID("02"), "paperparameterid"), "");
    // The list only selects; the order is again the bank's.
    EXPECT_EQ(Col(bal.TK_GetParamrLst("01", "2,1"), "paperparameterid"), "1|2");
    EXPECT_EQ(Col(bal.TK_GetParamrLst("01", "2"), "paperparametertitle"), "排除指定知识点的组卷");
    EXPECT_TRUE(log->lines.empty());
    // Rule ids are numbers: anything else fails the query instead of reaching the statement.
    EXPECT_EQ(bal.TK_GetParamrLst("01", "1) or (1=1"), nullptr);
    // Unlike a paper id, which is text and simply finds nothing, a rule id that is not a number is
    // a reported failure.
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].level, "Error");
    EXPECT_THAT(log->lines[0].text, HasSubstr("moduleID=01,paramlist=1) or (1=1"));
}

TEST_F(BalQueriesTest, RuleCandidates) {
    // Entries of content are looked up one after another and the results joined, so their order
    // shows and a question can come twice; a caller that wants distinct questions has to drop
    // repeats. Excluded entries are written without the leading letters: 0201 removes question
    // 1003, while 0203 leaves it in. Kinds 5 and 6 both search the two operation kinds, so kind 6
    // finds 5003 and 5004, which are of kind 5.
    const struct {
        const char* content;
        int kind;
        const char* exclude;
        const char* flag;
        const char* difficulty;
        const char* ids;
    } cases[] = {
        {"KP010101|KP010102", 1, "", "", "容易", "1001|1002"},
        {"KP010102|KP010101", 1, "", "", "容易", "1002|1001"},  // item after item
        {"KP010101|KP010101", 1, "", "", "容易", "1001|1001"},  // a question matching two items comes twice
        {"KP0102", 1, "", "", "中等", "1003"},
        {"KP0102", 1, "0202|0201", "", "中等", ""},
        {"KP0102", 1, "0202|0203", "1", "中等", "1003"},
        {"KP0102", 1, "", "0", "中等", ""},
        {"KP01", 2, "", "", "中等", "2001"},
        {"KP0103", 5, "", "", "中等", "5001|6001"},  // both operation kinds
        {"KP0103", 6, "", "", "困难", "5003|5004"},
        {"KP0105", 7, "", "", "中等", "7001"},
        {"KP0106", 9, "", "", "中等", "9001"},
        {"KP0106", 8, "", "", "困难", "8001"},
        {"KP", 1, "", "", "容易", "1001|1002"},  // an entry of four characters gives an empty prefix
        {"KP01'or'1'='1", 1, "", "", "容易", ""},
        {"KP010101 KP010102", 1, "", "", "容易", "1001|1002"},  // blanks separate entries too
        {"KP01", 1, "') or ('1'='1", "", "容易", "1001|1002"},
        {"KP01", 1, "", "", "容易' or '1'='1", ""},
    };
    for (const auto& c : cases) {
        auto ds = bal.TK_GetPaperDetailsByParamInfo(c.content, 2, c.kind, c.exclude, c.flag, c.difficulty);
        EXPECT_EQ(Col(ds, "questionid"), c.ids) << c.content << " kind " << c.kind;
    }
    EXPECT_TRUE(log->lines.empty());

    auto ops = bal.TK_GetPaperDetailsByParamInfo("KP0103", 2, 5, "", "", "困难");
    EXPECT_EQ(Col(ops, "papergroupno"), "DW01|DW01");
    EXPECT_EQ(Col(ops, "operationtype"), "15|15");
    // Asks for one question and gets two rows: the count does not limit the candidates, so
    // choosing among them is left to the caller. Outside the operation kinds the operation type is
    // 0.
    EXPECT_EQ(Col(bal.TK_GetPaperDetailsByParamInfo("KP0101", 1, 1, "", "", "容易"), "operationtype"), "0|0");

    for (int kind : {0, 10, -1})
        EXPECT_EQ(bal.TK_GetPaperDetailsByParamInfo("KP0101", 3, kind, "", "", "容易"), nullptr);
    EXPECT_EQ(bal.TK_GetPaperDetailsByParamInfo("", 3, 1, "", "", "容易"), nullptr);
    // Three refused kinds plus the empty content. Entry 1 is the second kind of the loop, 10.
    ASSERT_EQ(log->lines.size(), 4u);
    EXPECT_EQ(log->lines[1].source, "TBAL.TK_GetPaperDetailsByParamInfo");
    EXPECT_THAT(log->lines[1].text, HasSubstr(",errCode:-1,content:KP0101,Testcont:3,QuestionType:10"));
    EXPECT_THAT(log->lines[1].text, ::testing::StartsWith("errMsg:"));
}

TEST_F(BalQueriesTest, ExamModes) {
    // The mode number makes no difference to this value, not even 99.
    for (int kc : {1, 2, 99}) EXPECT_EQ(Col(bal.TK_GetPaperParaToExamOfMode(kc), "examroomtime"), "1") << kc;
    // Three calls, each with an entry and an exit line, and no failure line between them.
    ASSERT_EQ(log->lines.size(), 6u);
    EXPECT_EQ(log->lines[0].level, "Debug");
    EXPECT_EQ(log->lines[0].text, " in ");
    EXPECT_EQ(log->lines[1].text, " out ");
    auto all = bal.TK_GetAllPaperParaToExamOfMode();
    // Two modes come back. Col leaves the set on the first one, and that is the row whose lists
    // are deciphered next.
    EXPECT_EQ(Col(all, "getpapertype"), "0|2");
    // The lists are enciphered with the base key alone.
    EXPECT_EQ(Decipher(all->FieldByName("paper").AsString(), ""), "101|102|201");
    EXPECT_EQ(Decipher(all->FieldByName("paperparameter").AsString(), ""), "1");
}

TEST_F(BalQueriesTest, QuestionsByKind) {
    auto q = bal.TK_GetQuestionByID(1, "1001", "");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Col(q, "b_QuestionID"), "1001");
    EXPECT_EQ(Col(q, "score"), "2");
    EXPECT_EQ(Col(q, "choiceitemcount"), "4");
    EXPECT_THAT(Decipher(q->FieldByName("questiondescription").AsString(), "1001"),
                ::testing::StartsWith("{\\rtf1\\ansi\\ansicpg936"));
    EXPECT_EQ(Decipher(q->FieldByName("choice2").AsString(), "1001"), "位");
    EXPECT_EQ(Decipher(q->FieldByName("answer").AsString(), "1001"), "B");

    EXPECT_EQ(Col(bal.TK_GetQuestionByID(1, "1003", ""), "paperID"), "101|102");  // every paper that holds it
    // The score belongs to the pair of question and paper: 1003 counts 5 in paper 102 but 2 in
    // paper 101. An empty paper id above leaves the paper open.
    EXPECT_EQ(Col(bal.TK_GetQuestionByID(1, "1003", "102"), "score"), "5");
    EXPECT_EQ(Col(bal.TK_GetQuestionByID(5, "5002", "101"), "varMore1"), "5");
    EXPECT_EQ(Col(bal.TK_GetQuestionByID(7, "7001", "101"), "score"),
              "2|2|4");  // one row per sub-question rule
    auto work = bal.TK_GetQuestionByID(8, "8001", "");
    EXPECT_EQ(Col(work, "StuAnswerName"), "8001.docx");
    // The question exists but paper 999 does not hold it, so the set is empty.
    EXPECT_EQ(Col(bal.TK_GetQuestionByID(9, "9001", "999"), "questionid"), "");
    EXPECT_EQ(Col(bal.TK_GetQuestionByID(1, "9999", ""), "questionid"), "");
    EXPECT_EQ(Col(bal.TK_GetQuestionByID(1, "1001' or '1'='1", ""), "questionid"), "");
    // A kind outside 1 to 10 gives null, not an empty set, and writes nothing, as the log check at
    // the end confirms. TK_GetPaperDetailsByParamInfo does report its refused kinds.
    for (int kind : {0, 11, -1}) EXPECT_EQ(bal.TK_GetQuestionByID(kind, "1001", ""), nullptr);
    EXPECT_EQ(bal.TK_GetRelationQuestionByID(5, "5003", "DW01"), nullptr);
    EXPECT_EQ(bal.TK_GetQuestionAnswers()->RecordCount(), 17);
    EXPECT_EQ(Col(bal.TK_GetSubQuestionAnswers(), "subquestionid"), "700101|700102|700103|1000101|1000102");
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(BalQueriesTest, CompositeSubQuestionsAndWeights) {
    auto subs = bal.TK_GetCompagesQuestionDetail("7001", "101");
    EXPECT_EQ(Col(subs, "subquestionid"), "700101|700102|700103");
    EXPECT_EQ(Col(subs, "score"), "2|2|4");
    // Weights and scores keep the same ratio: 1|1|2 against 2|2|4 in paper 101 and 3|3|6 in paper
    // 102.
    EXPECT_EQ(Col(subs, "weight"), "1|1|2");
    EXPECT_EQ(Col(subs, "b_questionID"), "7001|7001|7001");
    EXPECT_EQ(Col(bal.TK_GetCompagesQuestionDetail("7001", "102"), "score"), "3|3|6");
    // Without a paper the rows of both papers come back, 3 + 3 = 6. Sorting by OrderID then puts
    // the two rows of each sub-question side by side.
    auto everyPaper = bal.TK_GetCompagesQuestionDetail("7001", "");
    EXPECT_EQ(everyPaper->RecordCount(), 6);
    EXPECT_EQ(everyPaper->Sort(), "OrderID");
    EXPECT_EQ(Col(everyPaper, "OrderID"), "1|1|2|2|3|3");
    // The key takes the sub-question's id 700101, not the id 7001 of the composite question.
    EXPECT_EQ(Decipher(subs->FieldByName("answer").AsString(), "700101"), "B");
    // The sum of the sub-question weights, 1 + 1 + 2. A question that is not composite has none
    // and gives 0 without a log line.
    EXPECT_EQ(bal.TK_GetCompagesQuestionWeight("7001"), 4);
    EXPECT_EQ(bal.TK_GetCompagesQuestionWeight("10001"), 2);
    EXPECT_EQ(bal.TK_GetCompagesQuestionWeight("1001"), 0);
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(BalQueriesTest, OperationSteps) {
    auto step = bal.TK_GetOperationStep("5005", 1);
    EXPECT_EQ(
        Col(step, "para1") + "," + Col(step, "para2") + "," + Col(step, "para3") + "," + Col(step, "para4"),
        "30,1,2,10");
    // Blanks around the question id are ignored.
    EXPECT_EQ(Col(bal.TK_GetOperationStep(" 5005 ", 1), "StepID"), "1");
    EXPECT_EQ(Col(bal.TK_GetOperationStep("5005", 2), "StepID"), "");
    EXPECT_EQ(Col(bal.TK_GetOperationStepParams("5005", 1, 1), "paramname"), "RecordSeconds");
    EXPECT_EQ(Col(bal.TK_GetOperationStepParams("5005", 2, 1), "paramname"), "");
    EXPECT_TRUE(log->lines.empty());
    // The question id stands where a number stands.
    EXPECT_EQ(bal.TK_GetOperationStep("5005 or 1=1", 1), nullptr);
    EXPECT_EQ(bal.TK_GetOperationStepParams("x", 1, 1), nullptr);
    // One line for each refused id, written at Debug level and not as errors.
    ASSERT_EQ(log->lines.size(), 2u);
    EXPECT_EQ(log->lines[0].level, "Debug");
    EXPECT_THAT(log->lines[0].text, HasSubstr(",QuestID=5005 or 1=1"));
}

TEST_F(BalQueriesTest, Catalogues) {
    EXPECT_EQ(Col(bal.TK_GetModuleList(), "moduleid"), "01|02");
    // "0" asks for all modules. It is matched as exact text: "00" below is an ordinary id that no
    // module has.
    EXPECT_EQ(Col(bal.TK_GetModuleName("0"), "moduleid"), "01|02");
    EXPECT_EQ(Col(bal.TK_GetModuleName("01"), "moduletitle"), "计算机应用基础");
    EXPECT_EQ(Col(bal.TK_GetModuleName("00"), "moduleid"), "");
    auto groups = bal.TK_GetClassify();
    EXPECT_EQ(Col(groups, "questiongroupid"), "G01|G02|G03|G04|G05|G06|G07");
    EXPECT_EQ(groups->Sort(), "OrderID");
    EXPECT_EQ(Col(groups, "QuestionGroupSampleTime"), "-1|-1|-1|-1|120|-1|-1");
    // The type id is found whatever its letter case: "t10" returns T10.
    auto types = bal.TK_GetQuestionType("t10");
    EXPECT_EQ(Col(types, "questiontypeid"), "T10");
    // A yes-or-no field reads as the word "False", not as 0.
    EXPECT_EQ(Col(types, "IsVisible"), "False");
    EXPECT_THAT(Decipher(types->FieldByName("questiontypedesc").AsString(), ""), HasSubstr("\\ansicpg936"));
    EXPECT_EQ(Col(bal.TK_GetQuestionType("T99"), "questiontypeid"), "");
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(BalQueriesTest, AChangedMapTakesEffectAtOnce) {
    // Points the module table at the papers' table, so the module query returns papers. This shows
    // that the name is fetched for each call and not kept from an earlier one.
    ASSERT_TRUE(map->SetProperty("tModule", "bank_tPaper_x"));
    EXPECT_EQ(Col(bal.TK_GetModuleList(), "paperid"), "101|102|201");
    ASSERT_TRUE(map->SetProperty("tModule", "no_such_table"));
    EXPECT_EQ(bal.TK_GetModuleList(), nullptr);
    ASSERT_TRUE(map->SetProperty("tModule", ""));
    EXPECT_EQ(bal.TK_GetModuleList(), nullptr);
    // Restores the entry, since the other tests of the suite use the same map.
    ASSERT_TRUE(map->SetProperty("tModule", PhysicalName("tModule")));
    EXPECT_EQ(Col(bal.TK_GetModuleList(), "moduleid"), "01|02");
    // One line for the table that does not exist and one for the empty name; the two calls that
    // worked wrote nothing.
    ASSERT_EQ(log->lines.size(), 2u);
    EXPECT_THAT(log->lines[0].text, HasSubstr("no_such_table"));
    EXPECT_THAT(log->lines[1].text, HasSubstr("No table name for tModule"));
}

}  // namespace

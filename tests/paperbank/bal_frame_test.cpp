// The business access layer's frame: its three objects, the table of a question kind, the key
// routine, the abstract exam-affairs slots, and how every question-bank query fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/support/test_db.h"

namespace {

using qx::TBAL;
using ::testing::HasSubstr;

// Covers the parts of TBAL that need no filled question bank: which objects it holds, which table
// belongs to a question kind, how a key is joined, and what its queries do when they fail. The
// list from Queries() is the core: ExpectEveryQueryFails runs each entry on the fixture's object
// and compares the lines caught by the recording log with the level the entry names. The tests
// that use it differ in what they hand the object first: no map, no access object, one that
// raises, or one that returns nothing. SetUp supplies only the map and the log, so a test must set
// an access object itself when it needs one.
struct TLogLine {
    std::string level, source, text;
};

// Keeps each line in memory with its level, so a test can check the number, level, source and text
// of what an operation wrote. With raises set it stands for a log that itself fails.
class TRecordingLog : public qx::TLogServiceBase {
public:
    void Debug(const std::string& s, const std::string& t) override { add("Debug", s, t); }
    void Info(const std::string& s, const std::string& t) override { add("Info", s, t); }
    void Warn(const std::string& s, const std::string& t) override { add("Warn", s, t); }
    void Error(const std::string& s, const std::string& t) override { add("Error", s, t); }
    void Fatal(const std::string& s, const std::string& t) override { add("Fatal", s, t); }
    std::vector<TLogLine> lines;
    bool raises = false;

private:
    void add(const char* level, const std::string& s, const std::string& t) {
        // Thrown before the line is stored, so lines stays as it was while raises is set.
        if (raises) throw qx::ELogServiceError("log file gone");
        lines.push_back({level, s, t});
    }
};

// An access object whose queries raise something other than a database error, or return none
// from the form that promises a set.
class TBrokenAccess : public qx::IDBAccess {
public:
    // With true the queries raise std::runtime_error; with false they return a null pointer. Both
    // must end as the same kind of failure in TBAL.
    explicit TBrokenAccess(bool raise) : raise_(raise) {}
    bool IsActive() override { return true; }
    bool OpenConn(const std::string&) override { return true; }
    bool BeginTrans() override { return true; }
    bool RollBackTrans() override { return true; }
    bool CommitTrans() override { return true; }
    bool CloseConn() override { return true; }
    int ExecuteSql(const std::string&, const nlohmann::json&, int& ErrCode) override { return ErrCode = -1; }
    int ExecuteSql(const std::string&, const nlohmann::json&) override {
        throw std::runtime_error("disk gone");
    }
    // Hands over to the form without an error code, so both forms are counted in queries and both
    // follow raise_. The code is set first and so is already -1 when the exception leaves.
    std::unique_ptr<qx::TDataSet> QueryBySql(const std::string& sql, const nlohmann::json& p,
                                             int& ErrCode) override {
        ErrCode = -1;
        return QueryBySql(sql, p);
    }
    std::unique_ptr<qx::TDataSet> QueryBySql(const std::string&, const nlohmann::json&) override {
        // Counted before the throw, so a query that raises is counted too.
        ++queries;
        if (raise_) throw std::runtime_error("disk gone");
        return nullptr;
    }
    int CopyDTByName(const std::shared_ptr<qx::IDBAccess>&, const std::shared_ptr<qx::IDBAccess>&,
                     const std::string&, const std::string&, int, const qx::TProgressFunc&,
                     int& ErrCode) override {
        return ErrCode = -1;
    }
    // Gives null whatever raise_ says, and is not counted in queries.
    std::unique_ptr<qx::TDataSet> QueryByTabelName(const std::string&, int& ErrCode) override {
        ErrCode = -1;
        return nullptr;
    }
    int queries = 0;

private:
    bool raise_;
};

// Every question-bank query, with the level of its failure line ("" for the ones that write none).
struct TQueryCase {
    // Doubles as the expected log source: ExpectEveryQueryFails puts "TBAL." in front of it, so it
    // must match the method's name exactly.
    const char* op;
    const char* level;
    // Each entry decides for itself what failure means: a null pointer for calls that return a
    // set, 0 for counts, scores and weights, which have no null to give.
    std::function<bool(TBAL&)> fails;  // true when the call gave its failure result
};

// The list is built on the first call and shared afterwards. The lambdas take the object as an
// argument, so nothing in it is tied to one fixture. An added or removed entry also changes the
// count checked in ExpectEveryQueryFails.
const std::vector<TQueryCase>& Queries() {
    static const std::vector<TQueryCase> cases = {
        {"TK_GetPaperList", "Error", [](TBAL& b) { return !b.TK_GetPaperList(); }},
        {"TK_GetPaperInfoByPaperID", "Error", [](TBAL& b) { return !b.TK_GetPaperInfoByPaperID("101"); }},
        {"TK_GetPaperDetail", "Error", [](TBAL& b) { return !b.TK_GetPaperDetail("101"); }},
        {"TK_GetQuestCountByPaperID", "Error",
         [](TBAL& b) { return b.TK_GetQuestCountByPaperID("101") == 0; }},
        {"TK_GetPaperQuestionScores", "", [](TBAL& b) { return !b.TK_GetPaperQuestionScores("101"); }},
        {"TK_GetPaperListByModuleID", "Error", [](TBAL& b) { return !b.TK_GetPaperListByModuleID("01"); }},
        {"TK_GetPaperLst", "Error", [](TBAL& b) { return !b.TK_GetPaperLst("01", "101"); }},
        {"TK_GetPaperParameterInfoByParamID", "Error",
         [](TBAL& b) { return !b.TK_GetPaperParameterInfoByParamID(1); }},
        {"TK_GetPaperParameterDetailByParamID", "Error",
         [](TBAL& b) { return !b.TK_GetPaperParameterDetailByParamID(1); }},
        {"TK_GetPaperScoreByParamID", "Error", [](TBAL& b) { return b.TK_GetPaperScoreByParamID(1) == 0; }},
        {"TK_GetQuestCountByParamID", "Error", [](TBAL& b) { return b.TK_GetQuestCountByParamID(1) == 0; }},
        {"TK_GetParamrLst", "Error", [](TBAL& b) { return !b.TK_GetParamrLst("01", "1"); }},
        {"TK_GetParamListByModuleID", "Error", [](TBAL& b) { return !b.TK_GetParamListByModuleID("01"); }},
        {"TK_GetPaperDetailsByParamInfo", "Error",
         [](TBAL& b) { return !b.TK_GetPaperDetailsByParamInfo("KP0101", 1, 1, "", "", "T"); }},
        {"TK_GetPaperParaToExamOfMode", "Error", [](TBAL& b) { return !b.TK_GetPaperParaToExamOfMode(1); }},
        {"TK_GetAllPaperParaToExamOfMode", "Error",
         [](TBAL& b) { return !b.TK_GetAllPaperParaToExamOfMode(); }},
        {"TK_GetQuestionByID", "", [](TBAL& b) { return !b.TK_GetQuestionByID(1, "1001", ""); }},
        {"TK_GetRelationQuestionByID", "",
         [](TBAL& b) { return !b.TK_GetRelationQuestionByID(5, "1", "G"); }},
        {"TK_GetCompagesQuestionDetail", "Error",
         [](TBAL& b) { return !b.TK_GetCompagesQuestionDetail("7001", ""); }},
        {"TK_GetCompagesQuestionWeight", "Debug",
         [](TBAL& b) { return b.TK_GetCompagesQuestionWeight("7001") == 0; }},
        {"TK_GetQuestionAnswers", "", [](TBAL& b) { return !b.TK_GetQuestionAnswers(); }},
        {"TK_GetSubQuestionAnswers", "", [](TBAL& b) { return !b.TK_GetSubQuestionAnswers(); }},
        {"TK_GetOperationStep", "Debug", [](TBAL& b) { return !b.TK_GetOperationStep("5005", 1); }},
        {"TK_GetOperationStepParams", "Debug",
         [](TBAL& b) { return !b.TK_GetOperationStepParams("5005", 1, 1); }},
        {"TK_GetModuleName", "Debug", [](TBAL& b) { return !b.TK_GetModuleName("01"); }},
        {"TK_GetModuleList", "Debug", [](TBAL& b) { return !b.TK_GetModuleList(); }},
        {"TK_GetClassify", "Debug", [](TBAL& b) { return !b.TK_GetClassify(); }},
        {"TK_GetQuestionType", "Error", [](TBAL& b) { return !b.TK_GetQuestionType("T01"); }},
    };
    return cases;
}

// The failure lines an operation wrote (the Debug entry and exit lines of the mode query aside).
std::vector<TLogLine> Failures(const TRecordingLog& log) {
    // Only the exact texts " in " and " out " are dropped, whatever their level. Filtering by the
    // Debug level instead would lose the real failure lines of queries such as TK_GetModuleName,
    // which are written at that level.
    std::vector<TLogLine> out;
    for (const auto& l : log.lines)
        if (l.text != " in " && l.text != " out ") out.push_back(l);
    return out;
}

class BalFrameTest : public ::testing::Test {
protected:
    // No access object is set here, and WithoutAnAccessObjectEveryQueryFails relies on that. The
    // fixture is made anew for each test, so a map entry changed in one test does not reach the
    // next.
    void SetUp() override {
        log = std::make_shared<TRecordingLog>();
        bal.SetDB_TableInfo(&map);
        bal.SetLog(log);
    }
    // Runs every query; each must fail, writing one line at its level (or none).
    void ExpectEveryQueryFails(const std::string& reason) {
        // Guards the list itself: an entry lost from Queries() would otherwise just go untested.
        ASSERT_EQ(Queries().size(), 28u);
        for (const auto& q : Queries()) {
            // Each query starts with an empty log, so the count below belongs to this query alone.
            log->lines.clear();
            EXPECT_TRUE(q.fails(bal)) << q.op;
            const auto lines = Failures(*log);
            // A query with an empty level must still give its failure result, checked above, but
            // must leave no line. The checks after this branch read lines[0] and would have
            // nothing to read.
            if (std::string(q.level).empty()) {
                EXPECT_TRUE(lines.empty()) << q.op;
                continue;
            }
            ASSERT_EQ(lines.size(), 1u) << q.op;
            EXPECT_EQ(lines[0].level, q.level) << q.op;
            EXPECT_EQ(lines[0].source, std::string("TBAL.") + q.op);
            // The paper list and the counts have fixed texts for a query that gave no set.
            static const std::set<std::string> fixedText = {"TK_GetPaperList", "TK_GetQuestCountByPaperID",
                                                            "TK_GetPaperScoreByParamID",
                                                            "TK_GetQuestCountByParamID"};
            // For these four operations the level and source are still checked; only the search
            // for the reason is left out.
            if (!fixedText.count(q.op)) {
                EXPECT_THAT(lines[0].text, HasSubstr(reason)) << q.op;
            }
        }
    }

    // Declared before map because map's initializer asks it for the folder. The map in turn comes
    // before bal, which holds a plain pointer to it, so bal is destroyed first.
    qxtest::TempDir dir;
    qx::TDB_TableInfo map{dir.path()};
    TBAL bal{qx::Clock()};
    std::shared_ptr<TRecordingLog> log;
};

// An object given no map refuses every statement and says why; it never makes a map of its own.
TEST_F(BalFrameTest, WithoutAMapEveryQueryIsRefusedAndSaysWhy) {
    // A new object, since SetUp has already given bal a map and a log.
    TBAL fresh{qx::Clock()};
    EXPECT_EQ(fresh.GetDBAccess(), nullptr);
    EXPECT_EQ(fresh.GetLog(), nullptr);
    EXPECT_EQ(fresh.GetDB_TableInfo(), nullptr);
    // Without a map even a valid kind raises. That differs from an unknown kind with a map
    // present, which gives an empty name.
    EXPECT_THROW(fresh.GetTableNameByQuestionType(1), qx::EDatabaseError);

    const std::string file = dir.file("empty.db");
    // A real, open database is supplied so that the missing map is the only thing left to refuse
    // the queries.
    qxtest::MakeDatabase(file, "create table other(a text);");
    bal.SetDBAccess(qxtest::OpenDatabase(file));
    bal.SetDB_TableInfo(static_cast<qx::TDB_TableInfo*>(nullptr));
    ExpectEveryQueryFails("TBAL: no table-name map was given");
    // The reason its maker gave when it had no map to give.
    bal.SetNoTableInfoReason("the table-name map /p/config/tablename.ini cannot be read: bad entry");
    ExpectEveryQueryFails("tablename.ini cannot be read: bad entry");
    // The refusal is not lasting: once a map is given again, the same object finds names at once,
    // reason or no reason.
    bal.SetDB_TableInfo(&map);
    EXPECT_EQ(bal.GetTableNameByQuestionType(1), "tStoreRoom");
}

TEST_F(BalFrameTest, KeepsWhatItIsGivenWithoutOwningTheMap) {
    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    {
        // Lives in an inner scope so that it is destroyed while map and db are still in use by the
        // test.
        TBAL b{qx::Clock()};
        b.SetDBAccess(db);
        b.SetDB_TableInfo(&map);
        b.SetLog(log);
        EXPECT_EQ(b.GetDBAccess(), db);
        EXPECT_EQ(b.GetDB_TableInfo(), &map);
        EXPECT_EQ(b.GetLog(), log);
        b.SetDBAccess(nullptr);
        EXPECT_EQ(b.GetDBAccess(), nullptr);
    }
    EXPECT_EQ(map.tPaper(), "tPaper");  // still usable after the object is gone
}

TEST_F(BalFrameTest, TableOfAQuestionKindComesFromTheMap) {
    // Renamed on purpose: with the default names, a result built into TBAL could not be told from
    // one read out of the map.
    map.SetProperty("tStoreRoom", "x_store");
    map.SetProperty("tSubjectiveStoreRoom", "x_subjective");
    // Of the kinds listed, 8 alone goes to the subjective table. Kinds outside 1 to 10, here 0, 11
    // and -1, give an empty name and no exception.
    const struct {
        int kind;
        const char* table;
    } cases[] = {{1, "x_store"},  {4, "x_store"},      {6, "x_store"}, {7, "x_store"}, {9, "x_store"},
                 {10, "x_store"}, {8, "x_subjective"}, {0, ""},        {11, ""},       {-1, ""}};
    for (const auto& c : cases) EXPECT_EQ(bal.GetTableNameByQuestionType(c.kind), c.table) << c.kind;
}

TEST_F(BalFrameTest, GenerateKeyAppendsTheTrimmedSalt) {
    // The salt loses blanks, tabs and line ends at both ends but keeps inner ones: "\t1001\r\n"
    // adds "1001", while "7001 01" stays whole. A salt of blanks adds nothing. The third argument
    // does not change the key in these rows, and multi-byte text passes through uncut.
    const struct {
        const char* base;
        const char* salt;
        const char* crypt;
        const char* key;
    } cases[] = {{"PK@&RW", "1001", "", "PK@&RW1001"},
                 {"PK@&RW", " 1001 ", "AES", "PK@&RW1001"},
                 {"PK@&RW", "\t1001\r\n", "x", "PK@&RW1001"},
                 {"PK@&RW", "", "", "PK@&RW"},
                 {"PK@&RW", "   ", "", "PK@&RW"},
                 {"", "7001 01", "", "7001 01"},
                 {"基础", "甲", "", "基础甲"}};
    for (const auto& c : cases) EXPECT_EQ(qx::TBALPublicHelper::GenerateKey(c.base, c.salt, c.crypt), c.key);
}

// The base class can be created by itself and its slots raise std::logic_error, so a slot that a
// derived class leaves out shows up when it is called, not when the class is compiled.
TEST_F(BalFrameTest, AbstractBaseRaisesForEverySlot) {
    std::string err;
    int advance = 0;
    qx::TBALBase base;
    EXPECT_THROW(base.KW_TeacheLogon("a", "b"), std::logic_error);
    EXPECT_THROW(base.KW_GetStudentInfo("1", "*"), std::logic_error);
    EXPECT_THROW(base.KW_SaveKsStateToDB(nlohmann::json::object(), err), std::logic_error);
    EXPECT_THROW(base.KW_GetChcCount2(1, advance), std::logic_error);
    EXPECT_THROW(base.KW_GetGiveupExamLog("1"), std::logic_error);
    EXPECT_THROW(base.GetDBAccess(), std::logic_error);
    EXPECT_THROW(base.TK_GetPaperList(), std::logic_error);
}

TEST_F(BalFrameTest, WithoutAnAccessObjectEveryQueryFails) {
    ExpectEveryQueryFails("No database access object");
}

TEST_F(BalFrameTest, RaisingAccessLayerBecomesTheFailureResult) {
    // Held in a variable of its own type so that its counter can be read after the run.
    auto broken = std::make_shared<TBrokenAccess>(true);
    bal.SetDBAccess(broken);
    ExpectEveryQueryFails("disk gone");
    // Shows that the failures came from queries that reached the access object and not from an
    // earlier refusal. The bound stays below the 28 entries, as an operation may fail without
    // asking.
    EXPECT_GT(broken->queries, 20);
}

TEST_F(BalFrameTest, AnAccessLayerReturningNoSetIsAFailure) {
    // No exception helps here: TBAL must notice the null set itself, and report it instead of
    // reading from it.
    bal.SetDBAccess(std::make_shared<TBrokenAccess>(false));
    ExpectEveryQueryFails("The query returned no data set");
}

TEST_F(BalFrameTest, AnEmptyTableNameFailsTheQuery) {
    // An entry that is present but empty. The access object below is never opened by this test,
    // yet the line names the table, so the name is settled before the connection matters.
    map.SetProperty("tPaper", "");
    bal.SetDBAccess(qx::TDBAccessFactory().CreateDBAccess(0));
    log->lines.clear();
    EXPECT_EQ(bal.TK_GetPaperInfoByPaperID("1"), nullptr);
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_THAT(log->lines[0].text, HasSubstr("No table name for tPaper"));
}

TEST_F(BalFrameTest, FailuresWithoutALogOrWithABrokenLogStillReturn) {
    bal.SetDBAccess(std::make_shared<TBrokenAccess>(true));
    // First without a log, then with one that throws while a failure is being reported. Either way
    // the caller must receive the null or 0, not an exception from the logging.
    bal.SetLog(nullptr);
    for (const auto& q : Queries()) EXPECT_TRUE(q.fails(bal)) << q.op;
    bal.SetLog(log);
    log->raises = true;
    for (const auto& q : Queries()) EXPECT_TRUE(q.fails(bal)) << q.op;
}

TEST_F(BalFrameTest, FailureLinesNameTheStatementOrTheArguments) {
    const std::string file = dir.file("empty.db");
    // The database opens but lacks the bank's tables, so the statements themselves fail and the
    // lines carry the error code -1.
    qxtest::MakeDatabase(file, "create table other(a text);");
    bal.SetDBAccess(qxtest::OpenDatabase(file));
    // Some lines quote the statement, others the arguments. The id P'1 checks that a quote mark
    // reaches the log text unchanged.
    struct {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { bal.TK_GetPaperList(); }, "query return nil,sql: select * from [tPaper],errcode:-1"},
        {[&] { bal.TK_GetQuestCountByPaperID("P'1"); }, "统计试卷:P'1的题目数返回nil"},
        {[&] { bal.TK_GetPaperScoreByParamID(7); }, "统计参数:7 分数返回nil"},
        {[&] { bal.TK_GetQuestCountByParamID(7); }, "统计参数:7 题目数返回nil"},
        {[&] { bal.TK_GetPaperDetail("P1"); }, ",ErrCode:-1,PaperID=P1"},
        {[&] { bal.TK_GetPaperParaToExamOfMode(12); }, ",ErrCode:-1,Kc=12"},
        {[&] { bal.TK_GetCompagesQuestionWeight("7001"); }, ",QuestID=7001"},
        {[&] { bal.TK_GetModuleName("01"); }, ",moduleID=01"},
        {[&] { bal.TK_GetQuestionType("T1"); }, ",ErrCode:-1,questiontypeid=T1"},
    };
    for (const auto& c : cases) {
        log->lines.clear();
        c.call();
        // The filter is needed for TK_GetPaperParaToExamOfMode, which writes its entry and exit
        // lines besides the failure.
        const auto lines = Failures(*log);
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_THAT(lines[0].text, HasSubstr(c.text));
    }
}

}  // namespace

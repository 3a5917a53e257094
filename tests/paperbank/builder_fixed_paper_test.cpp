// Building the fixed papers of the sample bank: paper and question fields, parts in the bank's
// order, question types, the shuffle decision, the variant of the exam modes 1 and 2, and the
// failures of a build.
#include <gmock/gmock.h>

#include <algorithm>
#include <tuple>

#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "paperbank/builder_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds two lookups over a built paper to the bank fixture. No set-up makes the bank here: the
// tests call MakeBank themselves and may then reshape the fresh bank with Exec before they build
// from it.
class FixedPaperTest : public qxtest::SampleBankTest {
protected:
    // Copies the ids in list order, so that a single ElementsAre checks both which parts exist and
    // how they are ordered.
    static std::vector<std::string> PartIDs(const qx::TPaper& paper) {
        std::vector<std::string> ids;
        for (const auto& c : paper.ClassifyList) ids.push_back(c->ID);
        return ids;
    }
    // Searches the top-level questions only; a sub-question has to be reached through its
    // composite's SubQuestionList. An unknown id gives null, and the pointer is good only while
    // the paper lives, because the paper owns its questions.
    static const qx::TQuestion* Find(const qx::TPaper& paper, const std::string& id) {
        for (const auto& q : paper.QuestionList)
            if (q->QuestionID == id) return q.get();
        return nullptr;
    }
};

TEST_F(FixedPaperTest, SamplePaperWithEveryKind) {
    MakeBank();
    // Cleared first, so that the check for true near the end of this test proves that the build
    // itself sets the flag.
    session.qx_bHasQuestionGroupSample = false;
    // The length set here, not a value of the bank, is what Testtime() is expected to return
    // below.
    builder.SetExamLength(90);
    std::vector<std::tuple<std::string, int, int>> reports;
    auto paper =
        builder.GetPaperByPaperID("101", [&](const std::string& info, int at, int count, bool& cancel) {
            reports.emplace_back(info, at, count);
            cancel = true;  // not honoured
        });
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    EXPECT_EQ(builder.GetLastErrorString(), "");
    // Exactly one report is expected. Had the cancel request been obeyed, no paper would have come
    // back.
    EXPECT_THAT(reports, ElementsAre(std::make_tuple("进行试题分组分析...", 95, 100)));

    EXPECT_EQ(paper->PaperID, "101");
    EXPECT_EQ(paper->ParamID, 1);
    EXPECT_EQ(paper->ModuleID, "01");
    EXPECT_EQ(paper->ModuleName, "计算机应用基础");
    EXPECT_EQ(paper->PaperTitle, "计算机应用基础模拟试卷（一）");
    EXPECT_EQ(paper->PaperScore, 100);
    EXPECT_EQ(paper->Testtime(), 90);
    EXPECT_EQ(paper->GetPaperType, 0);
    EXPECT_EQ(paper->QuestionCount(), 17);
    EXPECT_EQ(paper->TotalScore(), 100);

    // Questions in the paper's order, each with its part, position and type.
    std::vector<std::string> ids;
    for (const auto& q : paper->QuestionList) ids.push_back(q->QuestionID);
    // The positions in this list are zero-based and are the numbers OrderList holds: 5001 stands
    // at 8 and 6001 at 12.
    EXPECT_THAT(ids, ElementsAre("1001", "1002", "1003", "2001", "2002", "3001", "3002", "4001", "5001",
                                 "5002", "5003", "5004", "6001", "7001", "8001", "9001", "10001"));
    const qx::TQuestion* choice = Find(*paper, "1001");
    EXPECT_EQ(choice->ClassifyID, "G01");
    EXPECT_EQ(choice->QuestIndex, 1);
    EXPECT_EQ(choice->QuestionTypeID, "T01");
    EXPECT_EQ(choice->QuestiontypeOrder, 1);
    EXPECT_EQ(qx::RtfToPlainText(choice->questiontypedesc), "每小题只有一个正确选项，请选出正确答案。");
    EXPECT_TRUE(choice->QuestConfuse);
    EXPECT_TRUE(choice->QuestionTypeDescIsVisible);
    EXPECT_FALSE(Find(*paper, "5001")->QuestConfuse);
    EXPECT_FALSE(Find(*paper, "7001")->SubQuestConfuse);
    // Kind 10 hides its own type description only.
    const auto* layout = dynamic_cast<const qx::TCompagesQuestion*>(Find(*paper, "10001"));
    // The cast gives null both for a question that was not found and for one of another class, so
    // this check covers both before the pointer is used.
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->QuestionTypeDescIsVisible);
    EXPECT_TRUE(layout->SubQuestionList[0]->QuestionTypeDescIsVisible);
    const auto* composite = dynamic_cast<const qx::TCompagesQuestion*>(Find(*paper, "7001"));
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->SubQuestionList[2]->Score, 4);

    // Parts in the bank's order with their counts, scores and times.
    EXPECT_THAT(PartIDs(*paper), ElementsAre("G01", "G02", "G03", "G04", "G05", "G06", "G07"));
    // One row for each part, in the order asserted just above, since the loop pairs rows and parts
    // by index. The scores add up to the paper's 100 (6+8+4+4+40+18+20). The counts add up to 19,
    // two more than the paper's 17 questions, which fits the composite 7001 counting by its three
    // sub-questions.
    const struct {
        int count, score;
        const char* name;
        int timeLeft;
    } parts[] = {{3, 6, "一、单项选择题", 1200}, {2, 8, "二、多项选择题", 1200}, {2, 4, "三、判断题", 600},
                 {1, 4, "四、填空题", 600},      {5, 40, "五、操作题", 2400},    {4, 18, "六、综合题", 1200},
                 {2, 20, "七、主观题", 1800}};
    for (size_t i = 0; i < 7; ++i) {
        const qx::TClassify& c = *paper->ClassifyList[i];
        EXPECT_EQ(c.QuestionCount(), parts[i].count) << c.ID;
        EXPECT_EQ(c.QuestionScore(), parts[i].score) << c.ID;
        EXPECT_EQ(c.Name, parts[i].name);
        EXPECT_EQ(c.ExamTimeLeft, parts[i].timeLeft) << c.ID;
        EXPECT_TRUE(c.QuestionGroupDescIsVisible);
    }
    const qx::TClassify& operations = *paper->ClassifyList[4];
    EXPECT_EQ(operations.ExamTimeMin, "10");
    EXPECT_EQ(operations.ExamTimeMax, "40");
    EXPECT_EQ(operations.ExamTimeFlag, 1);
    EXPECT_EQ(operations.QuestionGroupSampleTime, 120);
    EXPECT_FALSE(operations.QuestionGroupSampleDesc.empty());
    EXPECT_EQ(qx::RtfToPlainText(operations.descInfo), "请在考生文件夹中完成操作。");
    EXPECT_EQ(paper->ClassifyList[5]->QuestionGroupShowType, 2);
    EXPECT_TRUE(paper->ClassifyList[6]->QuestTypeConfuse);
    EXPECT_FALSE(paper->ClassifyList[0]->QuestTypeConfuse);
    EXPECT_TRUE(session.qx_bHasQuestionGroupSample);
    // Nothing was shuffled, so the part's positions in QuestionList rise one by one: 5001, 5002,
    // 5003, 5004 and 6001 stand at 8 to 12.
    EXPECT_THAT(paper->OrderList["G05"], ElementsAre(8, 9, 10, 11, 12));
    // Logged compares the whole text, so the leading blank is part of the match. The line is
    // logged with the type Error although this build succeeded.
    EXPECT_TRUE(Logged("Error", " out GetPaperByID"));
}

TEST_F(FixedPaperTest, HiddenCompositeTypeHidesItsSubQuestions) {
    MakeBank();
    // Hides the type of the composite 7001 in the bank. Unlike kind 10, which keeps its
    // sub-questions' descriptions visible, this setting must reach each sub-question too.
    Exec("update tPaperQuestionType set IsVisible = 0 where questiontypeid = 'T07'");
    auto paper = builder.GetPaperByPaperID("101", {});
    ASSERT_TRUE(paper);
    const auto* composite = dynamic_cast<const qx::TCompagesQuestion*>(Find(*paper, "7001"));
    EXPECT_FALSE(composite->QuestionTypeDescIsVisible);
    for (const auto& sub : composite->SubQuestionList) EXPECT_FALSE(sub->QuestionTypeDescIsVisible);
}

TEST_F(FixedPaperTest, PartsTheBankDoesNotListComeFirst) {
    MakeBank();
    // Neither '1' nor 'ZZ' is a part of the bank. Both land ahead of G01, in the order their first
    // questions are met: 1001 with '1', then 1002 with 'ZZ'.
    Exec("update tPaperDetail set questiongroupid = '1' where paperid = '101' and Questionid = '1001'");
    Exec("update tPaperDetail set questiongroupid = 'ZZ' where paperid = '101' and Questionid = '1002'");
    Exec("update tPaperDetail set questiongroupid = 'ZZ' where paperid = '101' and Questionid = '2001'");
    auto paper = builder.GetPaperByPaperID("101", {});
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    EXPECT_THAT(PartIDs(*paper), ElementsAre("1", "ZZ", "G01", "G02", "G03", "G04", "G05", "G06", "G07"));
    // An unlisted id can still get a name: '1' is shown under the name for single-choice
    // questions, while 'ZZ' falls back to the word for unknown.
    EXPECT_EQ(paper->ClassifyList[0]->Name, "单选题");
    EXPECT_EQ(paper->ClassifyList[1]->Name, "未知");
    EXPECT_EQ(paper->ClassifyList[1]->QuestionCount(), 2);  // one part for both questions
    // G01 had three questions and lost 1001 and 1002, so only 1003 is left. Moving questions
    // between parts leaves the total score as it was.
    EXPECT_EQ(paper->ClassifyList[2]->QuestionCount(), 1);
    EXPECT_EQ(paper->TotalScore(), 100);
}

// Guards the stability of the sort by rank. All unknown parts rank equal, so only the order in
// which they were met can decide between them. The list is long because an unstable sort may keep
// a short one in order by chance.
TEST_F(FixedPaperTest, PartsOfEqualRankKeepTheOrderTheyWereMet) {
    MakeBank();
    qx::TPaper paper;
    std::vector<std::string> expected;
    // Forty parts the bank does not know, between questions of parts it knows.
    for (int i = 0; i < 40; ++i) {
        auto q = std::make_unique<qx::TExternalQuestion>();
        q->QuestionID = std::to_string(i);
        q->QuestionType = 1;
        // The ids run from U100 down to U61, so a sort by id would not give the order in which
        // they were met.
        q->ClassifyID = "U" + std::to_string(100 - i);
        expected.push_back(q->ClassifyID);
        paper.QuestionList.push_back(std::move(q));
        auto known = std::make_unique<qx::TExternalQuestion>();
        known->QuestionType = 1;
        known->ClassifyID = i % 2 ? "g07" : "G02";  // the order lookup ignores case
        paper.QuestionList.push_back(std::move(known));
    }
    // The known parts follow all unknown ones. The part keeps the spelling of its questions, so
    // 'g07' stays in lower case although it is ranked as G07.
    expected.insert(expected.end(), {"G02", "g07"});
    builder.pdClassifyGroupInfo(paper);
    EXPECT_EQ(PartIDs(paper), expected);
    // Even values of i from 0 to 38 give G02, which makes twenty questions gathered in one part.
    EXPECT_EQ(paper.OrderList["G02"].size(), 20u);
}

// Completing a restored paper must not sort its parts: G07 stays ahead of G01, as the list had it,
// while names and times are filled in from the bank by id.
TEST_F(FixedPaperTest, RestoredPartsAreCompletedInTheirOwnOrder) {
    MakeBank();
    qx::TPaper paper;
    for (const char* id : {"G07", "G01", "X"}) {
        auto c = std::make_unique<qx::TClassify>();
        c->ID = id;
        // A part the bank does not list is accepted when it already carries a name, and keeps that
        // name. The part 'Y' below has neither a name nor an entry in the bank, so it makes the
        // call throw.
        if (std::string(id) == "X") c->Name = "已命名";
        paper.ClassifyList.push_back(std::move(c));
    }
    builder.DoGetClassifyInfo(paper);
    EXPECT_THAT(PartIDs(paper), ElementsAre("G07", "G01", "X"));
    EXPECT_EQ(paper.ClassifyList[0]->Name, "七、主观题");
    EXPECT_EQ(paper.ClassifyList[0]->ExamTimeLeft, 1800);
    EXPECT_EQ(paper.ClassifyList[2]->Name, "已命名");

    auto unknown = std::make_unique<qx::TClassify>();
    unknown->ID = "Y";
    paper.ClassifyList.push_back(std::move(unknown));
    EXPECT_THROW(builder.DoGetClassifyInfo(paper), std::out_of_range);
}

TEST_F(FixedPaperTest, BankWithoutWorkedExamples) {
    MakeBank();
    // Dropping this one column switches off the whole group of example fields: index, show type
    // and time come back as zero too, and the session flag is false.
    Exec("alter table tPaperQuestionGroup drop column QuestionGroupSampleDesc");
    auto paper = builder.GetPaperByPaperID("101", {});
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    EXPECT_FALSE(session.qx_bHasQuestionGroupSample);
    for (const auto& c : paper->ClassifyList) {
        EXPECT_EQ(c->QuestionGroupSampleDesc, "");
        EXPECT_EQ(c->QuestionGroupSampleTime, 0);
        EXPECT_EQ(c->QuestionGroupIndex, 0);
        EXPECT_EQ(c->QuestionGroupShowType, 0);
    }
}

TEST_F(FixedPaperTest, FailuresEndTheBuildWithTheirReason) {
    // Each row makes a different step of the build fail. The first needs no change, as paper 999
    // has no questions. The second points a detail row at a question that does not exist. The
    // third removes only the paper's own record and keeps its question list. The 'ERROR: ' rows
    // give just the prefix.
    const struct {
        const char* change;  // statement run on a fresh bank
        const char* paper;
        const char* error;  // prefix of the last error
        const char* logType;
    } cases[] = {
        {nullptr, "999", "指定的试卷号:999没有试题", "Warn"},
        {"update tPaperDetail set Questionid = '1999' where Questionid = '1001'", "101",
         "试题:1999,题型:1 加载失败", "Error"},
        {"delete from tPaper where paperid = '101'", "101", "获取试卷:101 信息失败", "Error"},
        {"drop table tPaperDetail", "101", "查询试卷:101明细表失败！", "Error"},
        // A required column missing or a value of the wrong kind: no crash, a failed build.
        {"alter table tStoreRoom drop column isMustLean", "101", "ERROR: ", "Error"},
        {"update tStoreRoom set ExamTime = 'ten' where questionid = '3001'", "101", "ERROR: ", "Error"},
        {"alter table tPaperDetail drop column questiongroupid", "101", "ERROR: ", "Error"},
    };
    for (const auto& c : cases) {
        // Made anew for each row, because the statements damage the bank for good and the next row
        // must start from a whole one.
        MakeBank();
        if (c.change) Exec(c.change);
        // Emptied after the bank is shaped, so that a matching line can only come from this row's
        // build.
        log->lines.clear();
        EXPECT_FALSE(builder.GetPaperByPaperID(c.paper, {})) << c.error;
        EXPECT_THAT(builder.GetLastErrorString(), StartsWith(c.error));
        // The log must hold the full error text, not just the prefix compared above.
        EXPECT_TRUE(Logged(c.logType, builder.GetLastErrorString())) << c.error;
    }
    // A missing business layer is reported in the same way as a database error: no paper, and a
    // reason that starts with 'ERROR: '.
    builder.Set_Bal(nullptr);
    EXPECT_FALSE(builder.GetPaperByPaperID("101", {}));
    EXPECT_THAT(builder.GetLastErrorString(), StartsWith("ERROR: "));
}

// A kind the build does not handle costs only that question, not the paper. Setting 9001 to kind
// 11 and 1002 to kind 0 leaves 17 - 2 = 15 questions and one logged line for each kind.
TEST_F(FixedPaperTest, UnknownKindsAreSkipped) {
    MakeBank();
    Exec("update tPaperDetail set questiontype = 11 where paperid = '101' and Questionid = '9001'");
    Exec("update tPaperDetail set questiontype = 0 where paperid = '101' and Questionid = '1002'");
    auto paper = builder.GetPaperByPaperID("101", {});
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    EXPECT_EQ(paper->QuestionCount(), 15);
    EXPECT_TRUE(Logged("Error", "题型类型编号：11不处理！"));
    EXPECT_TRUE(Logged("Error", "题型类型编号：0不处理！"));
}

// Whether a built paper was mixed: a part's questions or a choice's options out of bank order.
bool Mixed(const qx::TPaper& paper) {
    // OrderList holds positions in bank order, so a part counts as mixed once a position is
    // smaller than the one before it.
    for (const auto& [id, order] : paper.OrderList)
        if (!std::is_sorted(order.begin(), order.end())) return true;
    // Takes null and answers false, so the result of a cast can be passed straight in. The letters
    // are compared as characters: 'ABCD' is in order, 'CADB' is not.
    auto unsorted = [](const qx::TExternalQuestion* e) {
        return e && !std::is_sorted(e->OptionOrders.begin(), e->OptionOrders.end());
    };
    for (const auto& q : paper.QuestionList) {
        if (unsorted(dynamic_cast<const qx::TExternalQuestion*>(q.get()))) return true;
        if (const auto* c = dynamic_cast<const qx::TCompagesQuestion*>(q.get()))
            for (const auto& sub : c->SubQuestionList)
                if (unsorted(sub.get())) return true;
    }
    return false;
}

TEST_F(FixedPaperTest, ShuffleDecision) {
    MakeBank();
    // A fixed seed makes the outcome repeatable. A random shuffle could by chance return the
    // bank's order, and Mixed would then report false. The fixture's TearDown removes this source
    // again.
    qx::TRandomSource seeded(20240501);
    qx::SetRandomSource(&seeded);
    // For type 0, practice needs both the command line's flag and the configuration's flags, as
    // rows one to three show. In the exam room the configuration alone decides, so row four mixes
    // with the flag at 0. Types 1, 2 and 3 keep the bank's order even with the configuration's
    // flags on, while type 4 mixes in the exam room as type 0 does.
    const struct {
        int paperType;
        bool epaper;
        int confuse;  // the command line's flag
        bool random;  // the configuration's question and option flags
        bool mixed;
    } cases[] = {
        {0, true, 1, true, true},  {0, true, 0, true, false},   {0, true, 1, false, false},
        {0, false, 0, true, true}, {0, false, 1, false, false}, {1, false, 0, true, false},
        {2, true, 1, true, false}, {3, false, 0, true, false},  {4, false, 0, true, true},
    };
    for (const auto& c : cases) {
        // Assigned in place, because the builder was constructed on this very object. The
        // package's paper type lives in the session too, so it has to be set after this reset.
        session = qx::TSessionState{};  // a fresh session for each case's way
        session.SettleRun(c.epaper ? qx::TRunWay::Practice : qx::TRunWay::ExamRoom, false);
        session.epaper_questconfuse = c.confuse;
        SetPackagePaperType(c.paperType);
        const char* flag = c.random ? "1" : "0";
        config.UpdateTKConfigParam("", "", flag, "0", flag, "");
        // Paper 102 holds the interpretation item, so it builds for every paper type.
        auto paper = builder.GetPaperByPaperID("102", {});
        ASSERT_TRUE(paper) << builder.GetLastErrorString();
        // On a failure the case is printed as four joined digits; the first row shows as 0111.
        EXPECT_EQ(Mixed(*paper), c.mixed) << c.paperType << c.epaper << c.confuse << c.random;
        // The paper carries the configuration's option flag even where the decision was not to
        // mix.
        EXPECT_EQ(paper->Optionrandom, c.random);
        EXPECT_EQ(paper->QuestionCount(), 6);
        EXPECT_EQ(paper->TotalScore(), 60);
    }
}

class FixedPaperNewTest : public FixedPaperTest {
protected:
    // Rules and papers go into the JSON source first, and MakeBank comes last because it builds
    // the bank from that source.
    void SetUp() override {
        // A rule with a single item that asks for count questions; the tests below rely on the
        // count alone.
        auto rule = [](int id, int count) {
            return nlohmann::json{
                {"id", id},
                {"module", "01"},
                {"title", "核对题数"},
                {"items", {{{"kind", 1}, {"difficulty", "容易"}, {"content", "KP01"}, {"count", count}}}}};
        };
        source["rules"].push_back(rule(3, 4));
        source["rules"].push_back(rule(4, 5));
        auto paper = [](const char* id, int ruleID, std::vector<std::string> questions) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& q : questions) list.push_back({{"id", q}, {"score", 5}});
            return nlohmann::json{
                {"id", id}, {"module", "01"}, {"title", id}, {"rule", ruleID}, {"questions", list}};
        };
        // Two related operation questions count once: five loaded, four by the rule.
        source["papers"].push_back(paper("301", 3, {"1001", "3001", "7001", "5003", "5004"}));
        // 302 is 301 with the kind 10 question 10001 added. This build skips that kind, so the
        // count still comes to the four of rule 3.
        source["papers"].push_back(paper("302", 3, {"1001", "3001", "7001", "5003", "5004", "10001"}));
        // The same questions as in 301, but set against rule 4, which asks for five.
        source["papers"].push_back(paper("303", 4, {"1001", "3001", "7001", "5003", "5004"}));
        MakeBank();
    }
};

TEST_F(FixedPaperNewTest, CountMatchesTheRule) {
    // All three flags are on, so a paper left in bank order is the doing of this build, not of the
    // configuration.
    config.UpdateTKConfigParam("", "", "1", "1", "1", "");
    session.SettleRun(qx::TRunWay::ExamRoom, false);
    auto paper = builder.GetPaperByPaperIDNew("301", {});
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    // All five questions are loaded, although the check against the rule counts the related pair
    // 5003 and 5004 as one.
    EXPECT_EQ(paper->QuestionList.size(), 5u);
    EXPECT_FALSE(Mixed(*paper));                            // never shuffled
    EXPECT_EQ(paper->ClassifyList[0]->QuestionCount(), 0);  // nor analysed
    EXPECT_THAT(PartIDs(*paper), ElementsAre("G01", "G03", "G05", "G06"));

    auto skipped = builder.GetPaperByPaperIDNew("302", {});
    ASSERT_TRUE(skipped) << builder.GetLastErrorString();
    EXPECT_TRUE(Logged("Error", "题型类型编号：10不处理！"));
}

TEST_F(FixedPaperNewTest, CountDiffersFromTheRule) {
    EXPECT_FALSE(builder.GetPaperByPaperIDNew("303", {}));
    // The message gives the questions counted first and the rule's number second: 4 against 5.
    EXPECT_EQ(builder.GetLastErrorString(), "验证试卷题数:4与题库中题数:5不一致");
    // Kind 9 is loaded as a work question here; the sample's short answers have no answer-file
    // column, so the build fails with that reason instead of crashing.
    EXPECT_FALSE(builder.GetPaperByPaperIDNew("101", {}));
    EXPECT_THAT(builder.GetLastErrorString(), AllOf(StartsWith("ERROR: "), HasSubstr("StuAnswerName")));
}

}  // namespace

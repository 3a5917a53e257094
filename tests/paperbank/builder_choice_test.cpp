// Choosing a paper from the session's mode row: the paper list, the rule list, both with their
// fall-back, the uniform pick, module-wide building and the builder's frame.
#include <gmock/gmock.h>

#include <functional>

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"
#include "paperbank/builder_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Answers every draw through a function and records the ranges asked for.
class ScriptedRandom : public qx::IRandomSource {
public:
    // The function receives the exclusive upper bound n and has to return an index below it, as a
    // real source would.
    explicit ScriptedRandom(std::function<int(int)> pick) : pick_(std::move(pick)) {}
    // Seeding does nothing, so the draws depend on the scripted function alone and a test repeats
    // exactly.
    void Randomize() override {}
    void RandSeed(uint32_t) override {}
    // The range is noted before the answer is computed, so the list holds the draws in the order
    // they were asked for.
    int Random(int n) override {
        asked.push_back(n);
        return pick_(n);
    }
    std::vector<int> asked;

private:
    std::function<int(int)> pick_;
};

class ChoiceTest : public qxtest::SampleBankTest {
protected:
    // The sample bank is made anew for each test, so rows deleted or tables dropped in one test do
    // not reach the next.
    void SetUp() override { MakeBank(); }

    // The one mode row of the bank.
    void SetMode(int type, const std::string& papers, const std::string& rules) {
        // Old rows go first, so that calling this again in a loop replaces the mode instead of
        // adding a second one.
        Exec("delete from tPaperParaToExamOfMode");
        // An empty list is stored as an empty string, not as enciphered text. Other lists are
        // enciphered under the base key without an id.
        auto enc = [&](const std::string& s) { return s.empty() ? s : Encipher(s, "PK@&RW"); };
        db->ExecuteSql(
            "insert into tPaperParaToExamOfMode (examroomtime, getpapertype, paper, paperparameter, pwd) "
            "values (1, ?, ?, ?, '')",
            nlohmann::json::array({type, enc(papers), enc(rules)}));
    }

    // Lines keep their order in the log, so callers may compare the first, the last or the whole
    // sequence from one source.
    std::vector<std::string> Texts(const std::string& source) const {
        std::vector<std::string> out;
        for (const auto& l : log->lines)
            if (l.source == source) out.push_back(l.text);
        return out;
    }
};

TEST_F(ChoiceTest, ModeRowIsReadAndDeciphered) {
    SetMode(2, "101|102", "1|2");
    qx::TPaperParaToExamOfModeInfo mode;
    // The row was written with examroomtime 1, yet asking for session 7 finds it.
    ASSERT_TRUE(builder.GetPaperMode(mode, 7));
    EXPECT_EQ(mode.getpapertype, 2);
    EXPECT_EQ(mode.paper, "101|102");
    EXPECT_EQ(mode.paperparameter, "1|2");
    EXPECT_TRUE(Logged("Debug", "获取抽卷模式、试卷和参数列表成功！"));

    // An empty table and a missing table both make the call return false, but with different
    // messages: one says there is no record for the session, the other reports the database error.
    Exec("delete from tPaperParaToExamOfMode");
    EXPECT_FALSE(builder.GetPaperMode(mode, 5));
    EXPECT_EQ(builder.GetLastErrorString(), "没有本场次:5 的试卷模式记录!");
    Exec("drop table tPaperParaToExamOfMode");
    EXPECT_FALSE(builder.GetPaperMode(mode, 5));
    EXPECT_THAT(builder.GetLastErrorString(), StartsWith("获取场次:5 的组卷策略出错:"));
}

TEST_F(ChoiceTest, PaperTypesAndWhichListServes) {
    // Type 0 uses the paper list, type 1 the rule list, and type 2 has both, with the last
    // argument choosing: 0 gives paper 101, 1 gives a drawn paper with id "0". Paper 201 belongs
    // to module 02, so for module 01 that list counts as empty. With two empty lists or type 3 no
    // paper comes back and the last error stays empty.
    const struct {
        int type;
        const char* papers;
        const char* rules;
        uint8_t when;
        const char* paper;  // expected paper, or nullptr
        const char* error;  // expected last error when no paper
    } cases[] = {
        {0, "101", "1", 2, "101", ""}, {0, "201", "", 2, nullptr, "获取模块:01 的试卷为空"},
        {1, "101", "1", 2, "0", ""},  // a drawn paper has no paper id
        {2, "101", "1", 0, "101", ""}, {2, "101", "1", 1, "0", ""},
        {2, "101", "9", 2, "101", ""},  // whichever list goes first, the paper list serves (9: no rule)
        {2, "101", "", 1, "101", ""},   // only a paper list
        {2, "", "", 0, nullptr, ""},   {3, "101", "1", 0, nullptr, ""},
    };
    for (const auto& c : cases) {
        SetMode(c.type, c.papers, c.rules);
        // The log is cleared per case, otherwise a line from an earlier case could satisfy the
        // checks below.
        log->lines.clear();
        auto paper = builder.GetPaperInfo(1, "01", {}, c.when);
        const std::string what =
            std::to_string(c.type) + "/" + c.papers + "/" + c.rules + "/" + std::to_string(c.when);
        if (c.paper) {
            ASSERT_TRUE(paper) << what << ": " << builder.GetLastErrorString();
            EXPECT_EQ(paper->PaperID, c.paper) << what;
            EXPECT_EQ(paper->GetPaperType, c.type) << what;
            EXPECT_EQ(builder.GetLastErrorString(), "") << what;
            EXPECT_TRUE(Logged("Debug", "组卷完成!（GetPaperType:" + std::to_string(c.type))) << what;
        } else {
            EXPECT_FALSE(paper) << what;
            EXPECT_EQ(builder.GetLastErrorString(), c.error) << what;
            EXPECT_TRUE(Logged("Debug", "组卷失败！")) << what;
            if (std::string(c.error).rfind("GetPaperByParamID", 0) == 0) {
                EXPECT_TRUE(Logged("Error", "GetPaperByParamID根据试卷参数:1获取试卷失败！")) << what;
            }
        }
        // The entry and exit lines must frame the call on success and on failure alike.
        EXPECT_EQ(Texts("TBuilderPaper.GetPaperInfo").front(), " in  组卷");
        EXPECT_EQ(Texts("TBuilderPaper.GetPaperInfo").back(), " out ");
    }
}

TEST_F(ChoiceTest, RandomChoiceBetweenTheListsFallsBack) {
    SetMode(2, "101", "1");
    Exec("update tPaperParameterDetail set testcount = 9 where paperparameterid = 1");  // the rule cannot be
                                                                                        // met
    for (int draw : {1, 0}) {
        // Only the draw over 999 decides which list goes first; any other draw gets 0 and so takes
        // the first entry. Telling them apart by range lets one function script the whole build.
        ScriptedRandom random([&](int n) { return n == 999 ? draw : 0; });
        qx::SetRandomSource(&random);
        log->lines.clear();
        auto paper = builder.GetPaperInfo(1, "01", {}, 2);
        ASSERT_TRUE(paper) << builder.GetLastErrorString();
        // The choice between the lists has to be the first draw, before anything is picked from
        // either of them.
        EXPECT_EQ(random.asked.front(), 999);
        // An odd draw tries the rules first and falls back to the papers.
        const bool triedRules = Logged("Debug", "随机获取参数ID:1");
        EXPECT_EQ(triedRules, draw == 1);
        EXPECT_TRUE(Logged("Debug", "随机获取试卷ID:101"));
    }
}

// The pick draws from the source the builder was handed (none is installed process-wide here).
TEST_F(ChoiceTest, PickIsUniformOverTheWholeList) {
    // Paper 201 is of another module and drops out before the draw. That leaves two entries, so
    // Random(2) returns 1, which is paper 102 at zero-based index 1.
    SetMode(0, "101|102|201", "");
    ScriptedRandom random([](int n) { return n - 1; });  // always the last entry
    // The source is passed to the constructor, so this builder needs its own wiring to the bank
    // before it can build.
    qxtest::TestBuilder handed(session, session.Run(), random);
    Wire(handed);
    auto paper = handed.GetPaperInfo(1, "01", {}, 2);
    ASSERT_TRUE(paper) << handed.GetLastErrorString();
    EXPECT_THAT(random.asked, ElementsAre(2));  // the module's two papers, not 1000
    EXPECT_EQ(paper->PaperID, "102");
    EXPECT_EQ(paper->PaperIndex, 1);
}

TEST_F(ChoiceTest, FailedPaperIsLeftOutAndTheNextIsDrawn) {
    SetMode(0, "101|102", "");
    // Question 1999 does not exist in the bank, so paper 101 can be drawn but not loaded.
    Exec("update tPaperDetail set Questionid = '1999' where paperid = '101' and Questionid = '1001'");
    // Every draw takes the first entry. If the failed paper stayed in the list it would be drawn
    // again, so reaching 102 proves it was taken out.
    ScriptedRandom random([](int) { return 0; });
    qx::SetRandomSource(&random);
    auto paper = builder.GetPaperInfo(1, "01", {}, 2);
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->PaperID, "102");
    // The failure of 101 must not linger as the last error once another paper has been built.
    EXPECT_EQ(builder.GetLastErrorString(), "");
    EXPECT_THAT(Texts("TBuilderPaper.GetRndPaperID"),
                ElementsAre("随机获取试卷ID:101", "随机获取试卷ID:102"));

    // With 101 as the only entry there is nothing left to draw, and its own failure is what the
    // caller gets to see.
    SetMode(0, "101", "");
    log->lines.clear();
    EXPECT_FALSE(builder.GetPaperInfo(1, "01", {}, 2));
    EXPECT_EQ(builder.GetLastErrorString(), "GetPaperByID获取试卷:101失败！");
    EXPECT_TRUE(Logged("Error", "GetPaperByID获取试卷:101失败！"));
}

TEST_F(ChoiceTest, ExamModeOneOrTwoTakesTheCheckedVariant) {
    SetMode(0, "101", "");
    builder.Set_KS_MODE(1);
    EXPECT_EQ(builder.Get_KS_MODE(), 1);
    // The variant loads short answers as work questions: the sample's paper fails with the reason.
    EXPECT_FALSE(builder.GetPaperInfo(1, "01", {}, 2));
    EXPECT_THAT(Texts("TBuilderPaper.GetPaperByID"), ::testing::Contains(HasSubstr("StuAnswerName")));
    // Back in mode 0 the same paper loads, so the failure above came from the mode and not from
    // the bank.
    builder.Set_KS_MODE(0);
    EXPECT_TRUE(builder.GetPaperInfo(1, "01", {}, 2));
}

TEST_F(ChoiceTest, OptionRandomOfTheConfigurationIsCarried) {
    SetMode(0, "101", "");
    config.UpdateTKConfigParam("", "", "0", "0", "1", "");
    auto paper = builder.GetPaperInfo(1, "01", {}, 2);
    ASSERT_TRUE(paper);
    EXPECT_TRUE(paper->Optionrandom);
}

TEST_F(ChoiceTest, ModuleWideTriesEverySession) {
    auto paper = builder.GetPaperByModuleID("01", {}, 2);
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    // No script is installed here, so either paper of module 01 is a valid pick.
    EXPECT_THAT(paper->PaperID, ::testing::AnyOf("101", "102"));

    auto second = builder.GetPaperByModuleID("02", {}, 2);
    ASSERT_TRUE(second) << builder.GetLastErrorString();
    EXPECT_EQ(second->PaperID, "201");
    EXPECT_FALSE(builder.GetPaperByModuleID("03", {}, 2));
    EXPECT_EQ(builder.GetLastErrorString(), "获取模块:03 的试卷为空");

    // An empty mode table gives no paper and no error text, while a dropped one reports the
    // database failure. Callers can tell the two apart only by the last error.
    Exec("delete from tPaperParaToExamOfMode");
    EXPECT_FALSE(builder.GetPaperByModuleID("01", {}, 2));
    EXPECT_EQ(builder.GetLastErrorString(), "");

    Exec("drop table tPaperParaToExamOfMode");
    EXPECT_FALSE(builder.GetPaperByModuleID("01", {}, 2));
    EXPECT_THAT(builder.GetLastErrorString(), StartsWith("获取组卷策略失败:"));
}

TEST_F(ChoiceTest, ServicesAndStepsStillToCome) {
    // A separate session state shows the defaults of a builder that nothing has been wired to yet.
    qx::TSessionState freshSession;
    qxtest::TestBuilder fresh(freshSession, freshSession.Run(), installedRandom);
    EXPECT_EQ(fresh.Get_Bal(), nullptr);
    EXPECT_EQ(fresh.Get_KS_MODE(), 0);
    EXPECT_EQ(fresh.ExamLength(), 0);
    EXPECT_EQ(&fresh.SessionState(), &freshSession);
    fresh.Set_Bal(bal);
    fresh.Set_QXConfig(&config);
    fresh.Set_DB_TableInfo(&map);
    fresh.SetExamLength(45);
    EXPECT_EQ(fresh.Get_Bal(), bal);
    EXPECT_EQ(fresh.Get_QXConfig(), &config);
    EXPECT_EQ(fresh.Get_DB_TableInfo(), &map);
    EXPECT_EQ(fresh.ExamLength(), 45);
    // Without a business layer nothing is built and nothing raises.
    fresh.Set_Bal(nullptr);
    EXPECT_FALSE(fresh.GetPaperInfo(1, "01", {}, 0));
    // The missing layer is reported through the last error, so a caller checks the returned
    // pointer and then reads the text.
    EXPECT_THAT(fresh.GetLastErrorString(), HasSubstr("组卷策略出错"));
    EXPECT_FALSE(fresh.GetPaperByModuleID("01", {}, 0));

    qx::TStuExamInfo stu;
    std::unique_ptr<qx::TPaperAnswer> answers;
    // The answers start as a real object, so the null check below shows that a failed read resets
    // the caller's pointer.
    answers = std::make_unique<qx::TPaperAnswer>();
    EXPECT_FALSE(builder.GetPaperByAnswerFile("paper.qtx", "", stu, answers, {}));
    EXPECT_EQ(answers, nullptr);
    EXPECT_EQ(builder.GetLastErrorString(), "从考生作答包中读取考生试卷信息失败");  // no such file
    EXPECT_THROW(builder.GetPaperByAnswerFileNew(stu, answers, {}), qx::EAbstractError);
}

TEST_F(ChoiceTest, LogThatCannotWriteDoesNotEndABuild) {
    // The log fails on writing from here on, and the paper must still be built.
    log->fail = true;
    EXPECT_TRUE(builder.GetPaperByPaperID("101", {}));
}

}  // namespace

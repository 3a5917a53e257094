// Drawing a paper by the rules of a paper parameter: the sample's rule, the strata of a rule's
// candidates, no question twice, the failures with their texts, and the choice of paper by the
// rule list.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "paperbank/builder_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;

using Ids = std::vector<std::string>;

// Answers every draw through a function and records the ranges asked for.
class RulesScriptedRandom : public qx::IRandomSource {
public:
    // pick receives the width n of the range and must answer within 0..n-1, as First and Last do;
    // the answer is passed on unchecked.
    explicit RulesScriptedRandom(std::function<int(int)> pick) : pick_(std::move(pick)) {}
    // Counted instead of acted on, since a scripted source has no state to reseed. The stratum
    // test compares the count with the number of draws.
    void Randomize() override { ++reseeds; }
    void RandSeed(uint32_t) override {}
    int Random(int n) override {
        // Recorded before the answer is picked, so asked holds one width per draw in the order of
        // the calls.
        asked.push_back(n);
        return pick_(n);
    }
    std::vector<int> asked;
    int reseeds = 0;

private:
    std::function<int(int)> pick_;
};

// Installs a source for one scope.
class UseRandom {
public:
    // Only the address is handed over. Declare the source before the guard, so that it is
    // destroyed after it and the installed pointer never dangles.
    explicit UseRandom(qx::IRandomSource& source) { qx::SetRandomSource(&source); }
    // Installs null, not whatever source was there before, so guards follow one another and are
    // not nested: the end of an inner guard would also take away the outer one's source.
    ~UseRandom() { qx::SetRandomSource(nullptr); }
    // A copy would run the destructor a second time and remove the source while the first guard is
    // still in scope.
    UseRandom(const UseRandom&) = delete;
    UseRandom& operator=(const UseRandom&) = delete;
};

// Lower end of every stratum. Together with Last it shows where each stratum starts and stops.
int First(int) { return 0; }
int Last(int n) { return n - 1; }

// Opens the draw of one rule to the tests.
class RulesBuilder : public qxtest::TestBuilder {
public:
    using TBuilderPaper::GetPaperDetailsByParamInfo;
    using TestBuilder::TestBuilder;
};

// Keeps the order of QuestionList, so comparing the result checks the order of the draw too. A
// composite gives its own id only, as its sub-questions sit in a list of their own.
Ids QuestionIds(const qx::TPaper& paper) {
    Ids ids;
    for (const auto& q : paper.QuestionList) ids.push_back(q->QuestionID);
    return ids;
}

class RulesTest : public qxtest::SampleBankTest {
protected:
    // Each test starts on a new bank. Tests whose cases alter the tables call Fresh again for each
    // case.
    void SetUp() override { Fresh(); }

    // A new bank from the sample source and the additions below.
    void Fresh() {
        // Assigned anew before anything is appended; otherwise a second Fresh in the same test
        // would add the ten questions and rule 3 twice.
        source = qxtest::SampleSource();
        // Ten single-choice questions 1101..1110 on the knowledge points 0901..0910, and rule 3
        // that draws from them (shaped further by each test).
        for (int i = 1; i <= 10; ++i) {
            // Padded to two digits: i = 3 gives 03, hence question 1103 on point 0903, while i =
            // 10 gives 1110 on 0910. A rule content of ABCD09 takes in all ten, ABCD0901 just
            // question 1101.
            const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
            source["questions"].push_back({{"id", "11" + n},
                                           {"kind", 1},
                                           {"group", "G01"},
                                           {"knowledge", "09" + n},
                                           {"difficulty", 1},
                                           {"stem", "第" + n + "题"},
                                           {"options", {"甲", "乙"}},
                                           {"answer", "A"}});
        }
        // Three questions for 6 points out of ten candidates, so 2 points each. Difficulty is
        // given by title here and by number in the questions: 容易 matches the 1 above.
        source["rules"].push_back(
            {{"id", 3},
             {"module", "01"},
             {"title", "分层抽题"},
             {"time", 30},
             {"score", 6},
             {"items",
              {{{"kind", 1}, {"difficulty", "容易"}, {"content", "ABCD09"}, {"count", 3}, {"score", 6}}}}});
        // Comes after both additions, because the bank is built from source. drawer lives through
        // every Fresh of a test, so it is connected again after each new bank.
        MakeBank();
        drawer.Set_Bal(bal);
        drawer.Set_LogService(log);
    }

    // Rule 3 as one item.
    void SetRule3(int kind, const std::string& difficulty, const std::string& content, int count, int score) {
        // Clears the items only; the rule's own row stays. However often a test calls this, rule 3
        // has exactly one item afterwards.
        Exec("delete from tPaperParameterDetail where paperparameterid = 3");
        db->ExecuteSql(
            "insert into tPaperParameterDetail (paperparameterid, questiontype, difficultytitle, content, "
            "Liminate, testcount, testscore) values (3, ?, ?, ?, '', ?, ?)",
            nlohmann::json::array({kind, difficulty, content, count, score}));
    }

    std::unique_ptr<qx::TPaper> Draw(int paramID) {
        // Progress and log are emptied first, so the checks after a draw see that draw alone, even
        // within a loop of cases.
        progress.clear();
        log->lines.clear();
        // Every progress call is checked on the spot: positions are out of 100 and the cancel flag
        // arrives unset. The callback leaves the flag alone, so no draw is cancelled.
        return builder.GetPaperByParamID(paramID,
                                         [this](const std::string& info, int at, int count, bool& cancle) {
                                             EXPECT_EQ(count, 100);
                                             EXPECT_FALSE(cancle);
                                             progress.emplace_back(info, at);
                                         });
    }

    // Filters by the source exactly as logged and keeps the order of logging, so callers can check
    // the first and last line of one method.
    std::vector<std::string> Texts(const std::string& source) const {
        std::vector<std::string> out;
        for (const auto& l : log->lines)
            if (l.source == source) out.push_back(l.text);
        return out;
    }

    // A second builder next to the fixture's own. Draw runs whole builds through builder; drawer
    // is for calling the draw of a single rule directly.
    RulesBuilder drawer{session, session.Run(), installedRandom};
    // Text and position of each call, in order. Loading spreads from 10 to 80: with five questions
    // each step is 70 / 5 = 14, which gives 24, 38, 52, 66 and 80.
    std::vector<std::pair<std::string, int>> progress;
};

TEST_F(RulesTest, SampleRuleGivesThePaperItAsksFor) {
    // A fixed seed makes the run repeatable. The checks below name no question ids, so they hold
    // whichever candidates the seed picks.
    qx::TRandomSource seeded(7);
    UseRandom use(seeded);
    auto paper = Draw(1);
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    EXPECT_EQ(builder.GetLastErrorString(), "");
    EXPECT_EQ(paper->ParamID, 1);
    // A drawn paper has the id 0 instead of that of a fixed paper; ParamID tells which rule it
    // came from.
    EXPECT_EQ(paper->PaperID, "0");
    EXPECT_EQ(paper->ModuleID, "01");
    EXPECT_EQ(paper->ModuleName, "计算机应用基础");
    EXPECT_EQ(paper->PaperTitle, "计算机应用基础随机组卷");
    EXPECT_EQ(paper->GetPaperType, 1);
    EXPECT_EQ(paper->Testtime(), 90);
    EXPECT_EQ(paper->PaperScore, 20);

    // Per kind: the rule's count, and its score shared out evenly.
    std::map<int, int> count;
    // Summed per kind, as the rule gives its score for the whole item: two single-choice questions
    // share 4 points, 2 each. The four sums 4, 2, 8 and 6 make the 20 of the paper.
    std::map<int, double> score;
    for (const auto& q : paper->QuestionList) {
        ++count[q->QuestionType];
        score[q->QuestionType] += q->Score;
    }
    EXPECT_THAT(count, ElementsAre(Pair(1, 2), Pair(3, 1), Pair(7, 1), Pair(9, 1)));
    EXPECT_THAT(score, ElementsAre(Pair(1, 4.0), Pair(3, 2.0), Pair(7, 8.0), Pair(9, 6.0)));
    EXPECT_EQ(paper->TotalScore(), 20);

    // Parts: the bank's parts in the bank's order; the composite carries no part and comes first.
    std::vector<std::tuple<std::string, std::string, int, int>> parts;
    // The part counts add up to 3 + 2 + 1 + 1 = 7 although QuestionList holds five questions,
    // because the composite counts by its sub-questions. The scores still add up to 20.
    for (const auto& c : paper->ClassifyList)
        parts.emplace_back(c->ID, c->Name, c->QuestionCount(), c->QuestionScore());
    EXPECT_THAT(parts, ElementsAre(std::make_tuple("0", "未知", 3, 8),  // three sub-questions
                                   std::make_tuple("G01", "一、单项选择题", 2, 4),
                                   std::make_tuple("G03", "三、判断题", 1, 2),
                                   std::make_tuple("G07", "七、主观题", 1, 6)));
    for (const auto& q : paper->QuestionList) {
        if (auto* c = dynamic_cast<qx::TCompagesQuestion*>(q.get())) {
            std::vector<double> subs;
            // The composite's 8 points are split over a total weight of 4, so one unit of weight
            // is worth 2 points: 2, 2 and 4.
            for (const auto& s : c->SubQuestionList) subs.push_back(s->Score);
            EXPECT_THAT(subs, ElementsAre(2.0, 2.0, 4.0));  // by weight 1, 1, 2
        }
        if (q->QuestionType == 9) {
            // A short answer, as the fixed paper loads it.
            EXPECT_EQ(dynamic_cast<qx::TSubjectiveQuestion*>(q.get()), nullptr);
            // The second cast is needed as well: the first would also give null for a question of
            // some unrelated class.
            EXPECT_NE(dynamic_cast<qx::TExternalQuestion*>(q.get()), nullptr);
        }
    }

    // Progress: every position of the build, once, in order (no shuffle by default).
    EXPECT_THAT(progress,
                ElementsAre(Pair("获取本次考试相关信息...", 5), Pair("开始载入试卷...", 10),
                            Pair("正在加载第1题", 24), Pair("正在加载第2题", 38), Pair("正在加载第3题", 52),
                            Pair("正在加载第4题", 66), Pair("正在加载第5题", 80), Pair("进行试卷校验...", 80),
                            Pair("进行试题分类分析...", 90), Pair("进行试题分组分析...", 95),
                            Pair("试题组卷完成！", 100)));
    // A draw that succeeds logs its entry and exit under this source and nothing between them; the
    // leading blanks are part of the texts.
    EXPECT_EQ(Texts("TBuilderPaper.GetPaperDetailsByParamID"), (Ids{" in  通过试卷参数Id抽题", " out"}));
}

TEST_F(RulesTest, DrawsVaryAndNeverRepeatAQuestion) {
    // The judge item of rule 1 has two candidates: over many draws both come up. Rule 3's two
    // items draw from the same ten questions: the second gets the seven the first left, so no
    // paper holds a question twice.
    Exec(
        "insert into tPaperParameterDetail (paperparameterid, questiontype, difficultytitle, content, "
        "Liminate, "
        "testcount, testscore) values (3, 1, '容易', 'ABCD09', '', 7, 7)");
    // Collected over all seeds, since one draw shows just one of the two candidates. With fixed
    // seeds 1 to 20 the outcome is the same on every run.
    std::set<std::string> judges;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        qx::TRandomSource seeded(seed);
        UseRandom use(seeded);
        auto paper = Draw(1);
        ASSERT_TRUE(paper) << builder.GetLastErrorString();
        for (const auto& q : paper->QuestionList)
            if (q->QuestionType == 3) judges.insert(q->QuestionID);

        // Rule 3 now asks for 3 + 7 = 10 questions and there are exactly ten candidates. If the
        // second item could see those already taken, it might pick one again and the set of ids
        // would be smaller than the list.
        paper = Draw(3);
        ASSERT_TRUE(paper) << seed << ": " << builder.GetLastErrorString();
        const Ids ids = QuestionIds(*paper);
        ASSERT_EQ(ids.size(), 10u);
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << seed;
    }
    // Equality shows both that each candidate came up and that no question outside the rule's
    // content did.
    EXPECT_EQ(judges, (std::set<std::string>{"3001", "3002"}));
}

TEST_F(RulesTest, OneQuestionFromEachStratum) {
    const struct {
        const char* what;
        const char* content;
        int count;
        int score;
        // Chooses the place within each stratum; wrapped into a scripted source for every case.
        int (*pick)(int);
        // Ten candidates for three questions are cut into offsets 0..2, 3..5 and 6..9, so the
        // widths are 3, 3 and 4. First then takes offsets 0, 3 and 6, Last takes 2, 5 and 9. A
        // count of 0 makes no strata and asks for nothing.
        std::vector<int> asked;  // the width of every stratum
        // Ids in paper order. Candidates follow the order in which the content lists its points,
        // so ABCD0910 before ABCD0901 gives 1110 before 1101.
        Ids drawn;
    } cases[] = {
        {"10 of 3, first", "ABCD09", 3, 6, First, {3, 3, 4}, {"1101", "1104", "1107"}},
        {"10 of 3, last", "ABCD09", 3, 6, Last, {3, 3, 4}, {"1103", "1106", "1110"}},
        {"6 of 6",
         "ABCD0901|ABCD0902|ABCD0903|ABCD0904|ABCD0905|ABCD0906",
         6,
         6,
         Last,
         {1, 1, 1, 1, 1, 1},
         {"1101", "1102", "1103", "1104", "1105", "1106"}},
        {"item order", "ABCD0910|ABCD0901", 2, 6, First, {1, 1}, {"1110", "1101"}},
        // 0901 is listed twice: it is one candidate, so the last stratum cannot repeat it.
        {"listed twice",
         "ABCD09|ABCD0901",
         10,
         10,
         Last,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {"1101", "1102", "1103", "1104", "1105", "1106", "1107", "1108", "1109", "1110"}},
        {"nothing asked", "ABCD09", 0, 6, First, {}, {}},
    };
    for (const auto& c : cases) {
        SetRule3(1, "容易", c.content, c.count, c.score);
        RulesScriptedRandom random(c.pick);
        UseRandom use(random);
        auto paper = Draw(3);
        // Holds for the case with count 0 too: a rule that asks for nothing succeeds with an empty
        // paper.
        ASSERT_TRUE(paper) << c.what << ": " << builder.GetLastErrorString();
        EXPECT_EQ(random.asked, c.asked) << c.what;
        EXPECT_EQ(random.reseeds, static_cast<int>(c.asked.size()))
            << c.what;  // reseeded before each stratum
        EXPECT_EQ(QuestionIds(*paper), c.drawn) << c.what;
        if (c.count > 0) {
            for (const auto& q : paper->QuestionList)
                EXPECT_DOUBLE_EQ(q->Score, static_cast<double>(c.score) / c.count) << c.what;
        }
    }

    // A rule's score shared out need not be whole.
    SetRule3(1, "容易", "ABCD09", 4, 10);
    // The last guard has gone out of scope, so the questions drawn are not fixed here. That does
    // not matter: any four of them get 10 / 4 = 2.5 points each.
    auto paper = Draw(3);
    ASSERT_TRUE(paper);
    for (const auto& q : paper->QuestionList) EXPECT_DOUBLE_EQ(q->Score, 2.5);
}

TEST_F(RulesTest, EveryKindIsLoadedAsItsKind) {
    // Compages and Subjective are recognised by their casts. External stands for neither of them:
    // both casts at the end of the loop must give null.
    enum Class { External, Compages, Subjective };
    const struct {
        int kind;
        const char* difficulty;
        const char* content;
        const char* id;
        Class cls;
    } cases[] = {
        {1, "容易", "ABCD0101", "1001", External}, {2, "中等", "ABCD01", "2001", External},
        {3, "容易", "ABCD0104", "3001", External}, {4, "中等", "ABCD01", "4001", External},
        {7, "中等", "ABCD05", "7001", Compages},   {8, "困难", "ABCD06", "8001", Subjective},
        {9, "中等", "ABCD06", "9001", External},
    };
    for (const auto& c : cases) {
        // The test installs no random source, so content and difficulty have to narrow the
        // candidates to a single question for the expected id to be certain.
        SetRule3(c.kind, c.difficulty, c.content, 1, 5);
        auto paper = Draw(3);
        ASSERT_TRUE(paper) << c.kind << ": " << builder.GetLastErrorString();
        ASSERT_EQ(paper->QuestionList.size(), 1u);
        const qx::TQuestion* q = paper->QuestionList[0].get();
        EXPECT_EQ(q->QuestionID, c.id);
        EXPECT_EQ(q->QuestionType, c.kind);
        EXPECT_DOUBLE_EQ(q->Score, 5);
        // Comparing the two truth values checks both directions: the right class where it is
        // expected and its absence everywhere else.
        EXPECT_EQ(dynamic_cast<const qx::TCompagesQuestion*>(q) != nullptr, c.cls == Compages) << c.kind;
        EXPECT_EQ(dynamic_cast<const qx::TSubjectiveQuestion*>(q) != nullptr, c.cls == Subjective) << c.kind;
    }
}

TEST_F(RulesTest, RelatedOperationQuestionsCountOnce) {
    // 5003 and 5004 form the related group DW01 (type 15) of difficulty 3.
    const struct {
        const char* what;
        // Changing 5003 alone is enough to break up the pair. Both questions then stand as
        // candidates of their own, and a count of 2 can be met.
        const char* update;  // run on the operation store room first, or nullptr
        // Ids handed in as already drawn. With 5003 taken the group is used up: 5004 does not step
        // in for it, so even a single question cannot be found.
        Ids taken;
        int count;
        bool ok;
        Ids drawn;
    } cases[] = {
        {"group gives its first", nullptr, {}, 1, true, {"5003"}},
        {"group is one candidate", nullptr, {}, 2, false, {}},
        {"first already drawn", nullptr, {"5003"}, 1, false, {}},
        {"not a related type",
         "update tOperationStoreroom set operationtype = 6 where questionid = '5003'",
         {},
         2,
         true,
         {"5003", "5004"}},
        {"no group",
         "update tOperationStoreroom set papergroupno = '' where questionid = '5003'",
         {},
         2,
         true,
         {"5003", "5004"}},
    };
    for (const auto& c : cases) {
        // Undoes the update of the case before; otherwise the changed row would leak into the
        // cases that follow.
        Fresh();
        if (c.update) Exec(c.update);
        RulesScriptedRandom random(First);
        UseRandom use(random);
        // The old entry must be gone after a successful draw, which shows that the list is
        // replaced, not added to. After a failure its content is not checked.
        Ids drawn{"stale"};
        // Called directly because a whole build leaves operation questions out: the kind 5 case of
        // the next test ends with 0 questions where 2 were expected.
        EXPECT_EQ(drawer.GetPaperDetailsByParamInfo("ABCD03", c.count, "困难", "", "", 5, c.taken, drawn),
                  c.ok)
            << c.what;
        if (c.ok) {
            EXPECT_EQ(drawn, c.drawn) << c.what;
        }
    }
}

TEST_F(RulesTest, FailuresEndTheDrawWithTheirReason) {
    const struct {
        const char* what;
        // Alters the bank or the builder after Fresh and before the draw, so every case starts
        // from the same working rule 3 and breaks one thing.
        std::function<void()> shape;
        int paramID;
        const char* error;  // last error (a prefix when it ends in "...")
        bool created;       // the paper existed: the failure is reported at 100
    } cases[] = {
        {"unknown parameter", [] {}, 99, "TK_GetPaperparameterInfoByParamID(99)失败", false},
        {"parameter without items",
         [&] { Exec("delete from tPaperParameterDetail where paperparameterid = 3"); }, 3,
         " 获取参数:3 明细失败！", false},
        {"more than the bank holds", [&] { SetRule3(1, "容易", "ABCD09", 11, 6); }, 3,
         "根据参数抽取试题失败！题型:1,知识点:ABCD09", true},
        {"no candidates", [&] { SetRule3(1, "困难", "ABCD09", 1, 6); }, 3,
         "根据参数抽取试题失败！题型:1,知识点:ABCD09", true},
        {"kind without a store room", [&] { SetRule3(10, "中等", "ABCD05", 1, 6); }, 3,
         "根据参数抽取试题失败！题型:10,知识点:ABCD05", true},
        {"operation questions are not drawn", [&] { SetRule3(5, "中等", "ABCD03", 2, 20); }, 3,
         "验证试卷题数:0与题库中参数:3约定的题数:2不一致", true},
        {"expected count of 0",
         [&] {
             // Adds an item with a count of -3 beside the item that asks for 3, so the expected
             // total is 3 - 3 = 0. The first item still yields its three questions, and the final
             // check reports 3 against 0.
             Exec(
                 "insert into tPaperParameterDetail (paperparameterid, questiontype, difficultytitle, "
                 "content, "
                 "Liminate, testcount, testscore) values (3, 3, '容易', 'ABCD01', '', -3, 0)");
         },
         3, "验证试卷题数:3与题库中参数:3约定的题数:0不一致", true},
        {"question missing from the bank", [&] { Exec("delete from tStoreRoom where questionid = '1101'"); },
         3, "试题:1101,题型:1 加载失败", true},
        {"missing column",
         [&] { Exec("alter table tPaperParameterDetail rename column Liminate to Excluded"); }, 3,
         "ERROR: ...", true},
        {"no business layer", [&] { builder.Set_Bal(nullptr); }, 3, "ERROR: ...", false},
    };
    for (const auto& c : cases) {
        Fresh();
        c.shape();
        // First takes 1101 as the opening question of rule 3. The case that deletes 1101 from
        // tStoreRoom relies on this, as its message names that question.
        RulesScriptedRandom random(First);
        UseRandom use(random);
        EXPECT_FALSE(Draw(c.paramID)) << c.what;
        // A text ending in three dots is compared only up to the dots, for messages whose rest
        // comes from the database or an exception. The size test keeps the start position of
        // compare from wrapping below zero.
        const std::string error = c.error;
        if (error.size() > 3 && error.compare(error.size() - 3, 3, "...") == 0)
            EXPECT_THAT(builder.GetLastErrorString(), StartsWith(error.substr(0, error.size() - 3)))
                << c.what;
        else EXPECT_EQ(builder.GetLastErrorString(), error) << c.what;
        // Asserted rather than expected, because back() on an empty list is undefined.
        ASSERT_FALSE(progress.empty()) << c.what;
        // Works both ways: once the paper exists, the last progress call must carry the error text
        // at 100; before that, it must not.
        EXPECT_EQ(progress.back() == std::make_pair(builder.GetLastErrorString(), 100), c.created) << c.what;
        // No per-question progress without an expected count.
        if (std::string(c.what) == "expected count of 0") {
            for (const auto& p : progress) EXPECT_THAT(p.first, Not(StartsWith("正在加载第"))) << c.what;
        }
    }

    Fresh();
    SetRule3(1, "容易", "ABCD09", 11, 6);
    EXPECT_FALSE(Draw(3));
    // The numbers behind the failure, 10 candidates for 11 questions, go to the log only. The last
    // error and the line logged under GetPaperDetailsByParamInfo name the kind and the content
    // instead.
    EXPECT_THAT(Texts("TBuilderPaper.GetPaperDetailsByParamID"), Contains("候选试题数:10少于抽题数:11"));
    EXPECT_THAT(Texts("GetPaperDetailsByParamInfo"),
                ElementsAre("根据参数抽取试题失败！题型:1,知识点:ABCD09"));
    // The exit line is still written last when the draw fails.
    EXPECT_EQ(Texts("TBuilderPaper.GetPaperDetailsByParamID").back(), " out");

    // A candidate query that raises is logged and gives no list.
    drawer.Set_Bal(nullptr);
    Ids drawn;
    EXPECT_FALSE(drawer.GetPaperDetailsByParamInfo("ABCD09", 1, "容易", "", "", 1, {}, drawn));
    EXPECT_THAT(Texts("TK_GetPaperDetailsByParamInfo"), ElementsAre(StartsWith("执行查询失败:")));
}

TEST_F(RulesTest, ConfigurationDecidesTheShuffle) {
    // Neither the e-paper flags nor the package's paper type hold the shuffle back here.
    session.SettleRun(qx::TRunWay::Practice, false);
    // Both settings are put to values that leave the shuffle to the configuration set just below,
    // so the outcome depends on that alone.
    session.epaper_questconfuse = 0;
    SetPackagePaperType(2);
    config.UpdateTKConfigParam("", "", "1", "0", "1", "");
    // A shuffle may by chance return the old order, which would fail the check for a changed one.
    // The fixed seed rules out a result that varies between runs.
    qx::TRandomSource seeded(3);
    UseRandom use(seeded);
    // Ten questions from ten candidates make every stratum one wide, so the draw itself gives 1101
    // to 1110 in order. Any other order seen below comes from the shuffle.
    SetRule3(1, "容易", "ABCD09", 10, 10);
    auto paper = Draw(3);
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    EXPECT_TRUE(paper->Optionrandom);
    EXPECT_THAT(progress, Contains(Pair("进行试题排序...", 92)));
    Ids shown;
    // OrderList holds, per part, positions in QuestionList, so the order shown is found by looking
    // each position up there.
    for (int i : paper->OrderList.at("G01"))
        shown.push_back(paper->QuestionList[static_cast<size_t>(i)]->QuestionID);
    const Ids ordered{"1101", "1102", "1103", "1104", "1105", "1106", "1107", "1108", "1109", "1110"};
    EXPECT_NE(shown, ordered);
    // Together with the check before it: the order has changed, yet no question was lost or
    // doubled.
    EXPECT_THAT(shown, ::testing::UnorderedElementsAreArray(ordered));
}

TEST_F(RulesTest, ChoiceByTheRuleList) {
    auto setMode = [&](int type, const std::string& papers, const std::string& rules) {
        // One row is left after each call, for exam room time 1, which is also the first argument
        // of every GetPaperInfo call here.
        Exec("delete from tPaperParaToExamOfMode");
        // An empty list is stored as it is; any other goes in enciphered.
        auto enc = [&](const std::string& s) { return s.empty() ? s : Encipher(s, "PK@&RW"); };
        db->ExecuteSql(
            "insert into tPaperParaToExamOfMode (examroomtime, getpapertype, paper, paperparameter, pwd) "
            "values (1, ?, ?, ?, '')",
            nlohmann::json::array({type, enc(papers), enc(rules)}));
    };
    const struct {
        int type;
        const char* rules;
        uint8_t when;
        // Also 0 where either rule may be drawn; then only the AnyOf check at the end of the loop
        // applies.
        int paramID;  // of the drawn paper, 0: none
        const char* error;
    } cases[] = {
        {1, "1", 2, 1, ""},
        {1, "1|3", 2, 0, ""},  // either rule
        {2, "3", 1, 3, ""},    // type 2 stays 2 on the paper
        {1, "4", 2, 0, "获取模块:01 的抽卷参数为空"},
    };
    for (const auto& c : cases) {
        // A paper list is stored in every case as well. The drawn papers still have the id 0, so
        // for types 1 and 2 it is the rules that decide.
        setMode(c.type, "101", c.rules);
        log->lines.clear();
        auto paper = builder.GetPaperInfo(1, "01", {}, c.when);
        const std::string what = std::to_string(c.type) + "/" + c.rules;
        // A non-empty text marks a case that must fail. It ends here, since there is no paper for
        // the checks below to read.
        if (c.error[0]) {
            EXPECT_FALSE(paper) << what;
            EXPECT_EQ(builder.GetLastErrorString(), c.error) << what;
            continue;
        }
        ASSERT_TRUE(paper) << what << ": " << builder.GetLastErrorString();
        EXPECT_EQ(paper->GetPaperType, c.type) << what;
        EXPECT_EQ(paper->PaperID, "0") << what;
        if (c.paramID) {
            EXPECT_EQ(paper->ParamID, c.paramID) << what;
        }
        EXPECT_THAT(paper->ParamID, ::testing::AnyOf(1, 3)) << what;
    }

    // A rule that cannot be met: the next rule is drawn; with none left, the draw's reason stays.
    SetRule3(1, "容易", "ABCD09", 11, 6);
    // Rule 3 now wants 11 of ten questions and is the only rule listed, so there is nothing to
    // fall back on.
    setMode(1, "", "3");
    log->lines.clear();
    EXPECT_FALSE(builder.GetPaperInfo(1, "01", {}, 2));
    EXPECT_EQ(builder.GetLastErrorString(), "根据参数抽取试题失败！题型:1,知识点:ABCD09");
    // The outer failure is only logged. Had it been set as the last error, it would hide the more
    // exact reason checked on the line above.
    EXPECT_TRUE(Logged("Error", "GetPaperByParamID根据试卷参数:3获取试卷失败！"));
    // Rule 3 still cannot be met, so the paper has to come from rule 1 whichever of the two is
    // tried first.
    setMode(1, "", "3|1");
    auto paper = builder.GetPaperInfo(1, "01", {}, 2);
    ASSERT_TRUE(paper) << builder.GetLastErrorString();
    EXPECT_EQ(paper->ParamID, 1);
}

}  // namespace

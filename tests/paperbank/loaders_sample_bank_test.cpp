// Loading every question kind of the sample bank: deciphered texts, options and their letters,
// scoring rules, composite weights, typing time and the interpretation step data.
#include <gmock/gmock.h>

#include "model/exam/question.h"
#include "paperbank/builder_fixture.h"

namespace {

using qx::RtfToPlainText;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Loads questions of each kind from a bank built out of a JSON description and compares the
// resulting objects field by field. A test may first edit source, then calls MakeBank to write the
// bank, and only then asks builder for questions; edits to source after MakeBank would come too
// late, so later changes go through Exec as SQL. A loader returns an empty pointer on failure and
// leaves the reason in GetLastErrorString. The builder also keeps a record of option letters that
// grows with each load, and log collects the lines that some tests clear before a call.
class LoadersTest : public qxtest::SampleBankTest {};

TEST_F(LoadersTest, ChoiceJudgeAndFillInQuestions) {
    MakeBank();
    // Kinds 3 and 4 have no option texts, but their option list still holds one empty string per
    // item, so its size equals the item count. For the fill-in question 4001 these are two blanks,
    // with the answers joined by "#".
    const struct {
        int kind;
        const char* id;
        const char* letters;
        std::vector<std::string> options;
        const char* answer;
        bool canConfuse;
    } cases[] = {
        {1, "1001", "ABCD", {"字节", "位", "字", "千字节"}, "B", true},
        {1, "1003", "ABCDE", {"键盘", "鼠标", "扫描仪", "打印机", "摄像头"}, "D", false},
        {2, "2001", "ABCDE", {"Windows", "Linux", "Word", "macOS", "Excel"}, "ABD", true},
        {3, "3002", "AB", {"", ""}, "B", true},
        {4, "4001", "AB", {"", ""}, "1024#1024", true},
    };
    for (const auto& c : cases) {
        auto q = builder.GetExternalQuestion(c.kind, c.id, 4);
        // Stops the test here, because the checks below dereference q.
        ASSERT_TRUE(q) << c.id << ": " << builder.GetLastErrorString();
        EXPECT_EQ(builder.GetLastErrorString(), "");
        EXPECT_EQ(q->QuestionID, c.id);
        EXPECT_EQ(q->QuestionType, c.kind);
        EXPECT_EQ(q->OptionOrders, c.letters) << c.id;
        EXPECT_EQ(q->Options, c.options) << c.id;
        EXPECT_EQ(q->Choiceitemcount, static_cast<int>(c.options.size())) << c.id;
        EXPECT_EQ(q->StandardAnswer, c.answer) << c.id;
        EXPECT_EQ(q->ChoiceCanConfuse, c.canConfuse) << c.id;
        // The score is the one passed by the caller.
        EXPECT_EQ(q->Score, 4);
        // A text that starts as RTF has been deciphered; the last test shows the stored form does
        // not start this way.
        EXPECT_THAT(q->questiondescription, ::testing::StartsWith("{\\rtf1"));
        EXPECT_FALSE(RtfToPlainText(q->questiondescription).empty());
    }
    auto q = builder.GetExternalQuestion(1, "1001", 2);
    EXPECT_EQ(RtfToPlainText(q->questiondescription), "计算机中存储数据的最小单位是（　）。");
    EXPECT_EQ(q->ClassifyID, "G01");
}

// The item count comes from the bank and the view makes a control per blank: a count no question
// has is cut, with a line naming the question.
TEST_F(LoadersTest, ItemCountsFromTheBankAreBounded) {
    MakeBank();
    // The limits are 0 and 100: 100 itself passes, 101 is the first count to be cut, and a
    // negative count becomes 0.
    const struct {
        int64_t declared;
        int loaded;
    } cases[] = {{3, 3}, {100, 100}, {101, 100}, {2147483647, 100}, {-5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        // Changes the finished bank directly, so each round depends on the loader reading the
        // count from the table again.
        Exec("update tStoreRoom set choiceitemcount=" + std::to_string(c.declared) +
             " where questionid='4001'");
        // Without this, the line of an earlier round could still be in the log when the next one
        // is checked.
        log->lines.clear();
        auto q = builder.GetExternalQuestion(4, "4001", 4);
        // A count out of range does not fail the load, it is only corrected.
        ASSERT_TRUE(q) << builder.GetLastErrorString();
        EXPECT_EQ(q->Choiceitemcount, c.loaded);
        const bool cut = c.loaded != c.declared;
        // The line must appear exactly when the count was changed: 101 is logged as handled as
        // 100, while 3 and 100 leave no such line.
        EXPECT_EQ(Logged("Error", "试题ID: 4001 的选项数 " + std::to_string(c.declared) + " 超出范围，按 " +
                                      std::to_string(c.loaded) + " 处理"),
                  cut);
    }
}

TEST_F(LoadersTest, ScoringRuleOfAnObjectiveQuestion) {
    // Entry 3 of the first paper is question 2001. The rule has to be in place before MakeBank
    // writes the bank. Its numbers all differ, so a value read from the wrong column would be
    // noticed.
    source["papers"][0]["questions"][3]["rule"] = {{"scoreConsult", 5},
                                                   {"addScore", 1.5},
                                                   {"subtractScoreConsult", 2},
                                                   {"subtractScore", 0.5},
                                                   {"AnsScoreGene", "1#1#0#1#0"},
                                                   {"scoreCalculateMethod", 3},
                                                   {"scoreConsultName", "按选项给分"},
                                                   {"scoreConsultSubID", "S"},
                                                   {"scoreConsultMainID", "M"},
                                                   {"subtScoreConsultName", "扣分"}};
    MakeBank();
    auto q = builder.GetExternalQuestion(2, "2001", 4);
    ASSERT_TRUE(q);
    const qx::TPaperQuesScore& r = q->PaperQuesScore;
    // This loader is given no paper, so the rule carries an empty paper id. Both score and
    // newscore take the 4 passed in.
    EXPECT_EQ(r.paperID, "");
    EXPECT_EQ(r.questionID, "2001");
    EXPECT_EQ(r.SubQuestionID, "");
    EXPECT_EQ(r.score, 4);
    EXPECT_EQ(r.newscore, 4);
    EXPECT_EQ(r.scoreConsult, 5);
    EXPECT_EQ(r.addScore, 1.5);
    EXPECT_EQ(r.subtractScoreConsult, 2);
    EXPECT_EQ(r.subtractScore, 0.5);
    EXPECT_EQ(r.AnsScoreGene, "1#1#0#1#0");
    EXPECT_EQ(r.scoreCalculateMethod, 3);
    EXPECT_EQ(r.scoreConsultName, "按选项给分");
    EXPECT_EQ(r.subtScoreConsultName, "扣分");
    EXPECT_EQ(r.scoreConsultSubID, "S");
    EXPECT_EQ(r.scoreConsultMainID, "M");
}

TEST_F(LoadersTest, OptionOrderRecordGetsOneEntryPerLoad) {
    MakeBank();
    ASSERT_TRUE(builder.GetExternalQuestion(1, "1001", 2));
    ASSERT_TRUE(builder.GetExternalQuestion(1, "1001", 2));
    ASSERT_TRUE(builder.GetExternalQuestion(3, "3001", 2));
    ASSERT_TRUE(builder.GetSimpleQuestion(9, "9001", 5));  // no letters, no entry
    // An entry is the question id, "##" and the letters, and entries are joined by "#". Loading
    // 1001 twice gives two entries; the record does not remove duplicates.
    EXPECT_EQ(builder.fnGetOptionsOrders(), "1001##ABCD#1001##ABCD#3001##AB");
    // Empties the record, which otherwise keeps growing for as long as the builder lives.
    builder.pdInitOptionsOrders();
    EXPECT_EQ(builder.fnGetOptionsOrders(), "");
}

TEST_F(LoadersTest, CompositeSharesItsScoreByWeight) {
    MakeBank();
    // The 8 points are split 2, 2 and 4, so the third sub-question weighs twice as much as each of
    // the others.
    auto q = builder.GetCompagesQuestion(7, "7001", 8, "101");
    ASSERT_TRUE(q) << builder.GetLastErrorString();
    EXPECT_TRUE(q->HaveMaterial);
    ASSERT_EQ(q->SubQuestionList.size(), 3u);
    // The judge item 700102 has no letters here, although a judge question loaded on its own gets
    // "AB".
    const struct {
        const char* id;
        int kind;
        double score;
        const char* letters;
        const char* answer;
    } subs[] = {{"700101", 1, 2, "ABCD", "B"}, {"700102", 3, 2, "", "A"}, {"700103", 2, 4, "ABCD", "ABD"}};
    for (size_t i = 0; i < 3; ++i) {
        const qx::TExternalQuestion& s = *q->SubQuestionList[i];
        EXPECT_EQ(s.SmallID, subs[i].id);
        EXPECT_EQ(s.subquestionid, subs[i].id);
        // QuestionID is that of the composite; the sub-question's own id is in SmallID and
        // subquestionid.
        EXPECT_EQ(s.QuestionID, "7001");
        EXPECT_EQ(s.QuestionType, subs[i].kind);
        EXPECT_EQ(s.Score, subs[i].score) << s.SmallID;
        EXPECT_EQ(s.OptionOrders, subs[i].letters) << s.SmallID;
        EXPECT_EQ(s.StandardAnswer, subs[i].answer) << s.SmallID;
        // The sub-questions point back to the composite that holds them, so q has to stay alive
        // while they are used.
        EXPECT_EQ(s.ParentQuestion, q.get());
        EXPECT_TRUE(s.QuestionTypeDescIsVisible);
        EXPECT_EQ(s.QuestIndex, static_cast<int>(i + 1));
        EXPECT_EQ(s.PaperQuesScore.questionID, "7001");
        EXPECT_EQ(s.PaperQuesScore.SubQuestionID, subs[i].id);
        EXPECT_EQ(s.PaperQuesScore.score, subs[i].score);
        // The key is made of the kind and the sub-question id twice, for example
        // "1-700101-700101".
        EXPECT_EQ(s.QuestionKey(), std::to_string(subs[i].kind) + "-" + subs[i].id + "-" + subs[i].id);
    }
    EXPECT_EQ(RtfToPlainText(q->SubQuestionList[0]->questiondescription), "局域网的英文缩写是（　）。");
    EXPECT_EQ(q->SubQuestionList[2]->Options,
              (std::vector<std::string>{"双绞线", "光纤", "显示器", "无线电波"}));
    // The item without letters leaves no entry, so 700102 is absent from the record.
    EXPECT_THAT(builder.fnGetOptionsOrders(), "700101##ABCD#700103##ABCD");
}

TEST_F(LoadersTest, CompositeWithoutAPaperTakesEachSubQuestionOnce) {
    MakeBank();  // 7001 stands in papers 101 and 102: every sub-question has two scoring rows
    auto q = builder.GetCompagesQuestion(7, "7001", 12, "");
    ASSERT_TRUE(q) << builder.GetLastErrorString();
    ASSERT_EQ(q->SubQuestionList.size(), 3u);
    // The third item holds half of the total weight, and half of 12 is 6. Taking both scoring rows
    // of each item would give six sub-questions instead of three.
    EXPECT_EQ(q->SubQuestionList[2]->Score, 6);
}

TEST_F(LoadersTest, CompositeWithoutWeightsFails) {
    MakeBank();
    // The weights come from these rows; without them the score cannot be shared, and the load
    // fails instead of returning a composite with no items.
    Exec("delete from tSubStoreRoom where QuestionID='10001'");
    EXPECT_FALSE(builder.GetCompagesQuestion(10, "10001", 10, "101"));
    EXPECT_EQ(builder.GetLastErrorString(), "统计综合题小题权重:10001失败！");
}

TEST_F(LoadersTest, OperationQuestionsAndTypingTime) {
    // For operation type 11, varMore1 gives the typing time in minutes. An empty or unreadable
    // value falls back to 3600 seconds.
    source["questions"].push_back(
        {{"id", "5101"}, {"kind", 5}, {"opType", 11}, {"varMore1", ""}, {"stem", "打字"}, {"group", "G05"}});
    source["questions"].push_back(
        {{"id", "5102"}, {"kind", 5}, {"opType", 11}, {"varMore1", "x"}, {"stem", "打字"}, {"group", "G05"}});
    // Spaces around the number are ignored, so " 12 " becomes 12 * 60 = 720 seconds. The kind is 6
    // here, to show that the time does not depend on kind 5.
    source["questions"].push_back({{"id", "5103"},
                                   {"kind", 6},
                                   {"opType", 11},
                                   {"varMore1", " 12 "},
                                   {"stem", "打字"},
                                   {"group", "G05"}});
    MakeBank();
    // Only the rows with type 11 have a typing time; types 6 and 15 load with 0.
    const struct {
        int kind;
        const char* id;
        int opType;
        int opTime;
    } cases[] = {{5, "5001", 6, 0},     {5, "5002", 11, 300}, {5, "5101", 11, 3600},
                 {5, "5102", 11, 3600}, {6, "5103", 11, 720}, {5, "5003", 15, 0}};
    for (const auto& c : cases) {
        auto q = builder.GetOperationQuestion(c.kind, c.id, 10);
        ASSERT_TRUE(q) << c.id << ": " << builder.GetLastErrorString();
        EXPECT_EQ(q->OpType, c.opType) << c.id;
        EXPECT_EQ(q->OpTime, c.opTime) << c.id;
        EXPECT_EQ(q->GroupNo, "0") << c.id;
        EXPECT_EQ(q->Score, 10);
        EXPECT_EQ(q->QSoundFileName, "") << c.id;  // not an interpretation paper
    }
    EXPECT_TRUE(Logged("Debug", "操作题(Type:5)，试题ID: 5001 "));
}

TEST_F(LoadersTest, InterpretationItemTakesItsFirstStep) {
    // A step row whose parameters are blank or not numeric, to see which defaults the loader falls
    // back to.
    source["questions"].push_back(
        {{"id", "5201"},
         {"kind", 5},
         {"opType", 2},
         {"examTime", 45},
         {"stem", "口译"},
         {"steps", {{{"step", 1}, {"para1", "x"}, {"para2", ""}, {"para3", ""}, {"para4", "y"}}}}});
    MakeBank();
    // Switches the builder to interpretation papers; only then are the step fields of a question
    // filled.
    SetPackagePaperType(1);
    auto q = builder.GetOperationQuestion(5, "5005", 20);
    ASSERT_TRUE(q) << builder.GetLastErrorString();
    EXPECT_EQ(q->QExamTime, 60);
    EXPECT_EQ(q->QTypeKY, 2);
    EXPECT_EQ(q->QDescTime, 10);
    EXPECT_EQ(q->QSoundPlayTime, 30);
    EXPECT_EQ(q->QSoundFileName, "5005.mp3");
    EXPECT_EQ(q->QDuSoundHintTime, 2);
    EXPECT_EQ(q->QLabel, "口译一");

    auto other = builder.GetOperationQuestion(5, "5201", 20);
    ASSERT_TRUE(other);
    // The unusable parameters do not fail the load: the description time becomes -1, the play time
    // 0 and the file name stays empty. The exam time of 45 is the question's own and is not
    // affected.
    EXPECT_EQ(other->QDescTime, -1);
    EXPECT_EQ(other->QSoundPlayTime, 0);
    EXPECT_EQ(other->QSoundFileName, "");
    EXPECT_EQ(other->QExamTime, 45);

    // Every operation question of an interpretation paper needs its step row.
    log->lines.clear();
    EXPECT_FALSE(builder.GetOperationQuestion(5, "5001", 10));
    EXPECT_EQ(builder.GetLastErrorString(), "获取口译试题:5001失败：步骤表没有该试题的记录");
    // This failure is reported through the error string alone. The log was cleared just before, so
    // any line written by the call would show.
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(LoadersTest, WorkAndShortAnswerQuestions) {
    MakeBank();
    auto work = builder.GetSubjectiveQuestion(8, "8001", 15);
    ASSERT_TRUE(work) << builder.GetLastErrorString();
    // The name of the examinee's answer file is the question id with the .docx extension.
    EXPECT_EQ(work->StuAnswerName, "8001.docx");
    EXPECT_TRUE(work->HaveMaterial);
    EXPECT_THAT(work->StdAnswer, HasSubstr("标题"));
    EXPECT_EQ(work->ClassifyID, "G07");
    EXPECT_THAT(RtfToPlainText(work->questiondescription), HasSubstr("我的家乡"));

    auto simple = builder.GetSimpleQuestion(9, "9001", 5);
    ASSERT_TRUE(simple);
    // A short-answer question has neither options nor letters, and its standard answer is left
    // empty.
    EXPECT_EQ(simple->StandardAnswer, "");
    EXPECT_TRUE(simple->Options.empty());
    EXPECT_EQ(simple->OptionOrders, "");
    EXPECT_EQ(RtfToPlainText(simple->questiondescription), "简述计算机硬件系统的五大组成部分。");
}

TEST_F(LoadersTest, MissingQuestionsNameTheLoaderAndTheId) {
    MakeBank();
    using Load = std::function<bool()>;
    // Each case holds a load that must fail, the error text and the source of its log line. Kind
    // 11 with the existing id 1001 reports a failed query and not a missing question. Question
    // 7001 counts as missing when asked for in paper 201, which does not contain it. The
    // related-question loader logs under the name of GetOperationQuestion.
    const struct {
        Load load;
        const char* error;
        const char* source;
    } cases[] = {
        {[&] { return !!builder.GetExternalQuestion(1, "4242", 1); }, "客观题:4242不存在！",
         "TBuilderPaper.GetExternalQuestion"},
        {[&] { return !!builder.GetExternalQuestion(11, "1001", 1); }, "查询客观题:1001失败！",
         "TBuilderPaper.GetExternalQuestion"},
        {[&] { return !!builder.GetOperationQuestion(5, "4242", 1); }, "操作题:4242不存在！",
         "TBuilderPaper.GetOperationQuestion"},
        {[&] { return !!builder.GetRelationOpQuestion(5, "5003", "DW01", 1); },
         "查询操作题:5003的关联题失败！", "TBuilderPaper.GetOperationQuestion"},
        {[&] { return !!builder.GetCompagesQuestion(7, "4242", 1, ""); }, "综合题:4242不存在！",
         "TBuilderPaper.GetCompagesQuestion"},
        {[&] { return !!builder.GetCompagesQuestion(7, "7001", 1, "201"); }, "综合题:7001不存在！",
         "TBuilderPaper.GetCompagesQuestion"},
        {[&] { return !!builder.GetSubjectiveQuestion(8, "4242", 1); }, "主观题:4242不存在！",
         "TBuilderPaper.GetSubjectiveQuestion"},
        {[&] { return !!builder.GetSimpleQuestion(9, "4242", 1); }, "简答题:4242不存在！",
         "TBuilderPaper.GetSimpleQuestion"},
    };
    for (const auto& c : cases) {
        // The count below covers one load only, so lines from the previous case have to go first.
        log->lines.clear();
        EXPECT_FALSE(c.load()) << c.error;
        EXPECT_EQ(builder.GetLastErrorString(), c.error);
        // Exactly one line per failure; the check also stops the test before an empty log is
        // indexed.
        ASSERT_EQ(log->lines.size(), 1u) << c.error;
        EXPECT_EQ(log->lines[0].type, "Error");
        EXPECT_EQ(log->lines[0].source, c.source);
        EXPECT_EQ(log->lines[0].text, c.error);
    }
}

TEST_F(LoadersTest, QuestionKeyIsTheBaseKeyAndTheTrimmedId) {
    MakeBank();
    EXPECT_EQ(builder.QuestionKey("1001"), "PK@&RW1001");
    // Spaces around the id must not change the key, or the same question would get two different
    // ones.
    EXPECT_EQ(builder.QuestionKey(" 1001 "), "PK@&RW1001");
}

TEST_F(LoadersTest, WithoutACipherServiceTextsStayAsStored) {
    MakeBank();
    // Removed after the bank is built, so the stored texts are still enciphered when they are
    // loaded.
    builder.Set_Encrypt(nullptr);
    auto q = builder.GetExternalQuestion(1, "1001", 2);
    ASSERT_TRUE(q);
    // The load succeeds and returns the stored text unchanged. The option letters do not depend on
    // the cipher and come out as usual.
    EXPECT_THAT(q->questiondescription, ::testing::Not(::testing::StartsWith("{\\rtf1")));
    EXPECT_EQ(q->OptionOrders, "ABCD");
}

}  // namespace

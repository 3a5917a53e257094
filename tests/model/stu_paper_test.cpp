/*
 * Covers the bundle that holds an examinee's record, paper and answer set, and the building of
 * that set from the paper. The fixture hands over a paper with two composite questions around a
 * plain one and collects debug log lines, since the build logs one line per answer. Other tests
 * check who owns what: setters replace the held object, the Take methods move it out and leave
 * null, and a failed build leaves the earlier set in place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/exam/stu_paper.h"
#include "model/support/paper_fixture.h"
#include "platform/platform_log.h"

namespace qx {
namespace {

using test::Composite;
using test::External;

class StuPaperAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this, so TearDown has to remove it before the fixture is destroyed.
        platform::setLogSink([this](TLogType level, const std::string&, const std::string& text) {
            if (level == lt_Debug) debugLines.push_back(text);
        });
        auto paper = std::make_unique<TPaper>();
        paper->QuestionList.push_back(Composite(7, "c7", 2));
        paper->QuestionList.push_back(External(1, "s1"));
        paper->QuestionList.push_back(Composite(10, "c10", 3));
        bundle.Set_Paper(std::move(paper));
    }
    void TearDown() override { platform::setLogSink(nullptr); }

    TStuPaper bundle;
    std::vector<std::string> debugLines;
};

TEST_F(StuPaperAnswers, OneEmptyAnswerPerQuestionAndKindSevenSubQuestion) {
    ASSERT_TRUE(bundle.CreatePaperAnswerWithPaperInfo());
    TPaperAnswer* set = bundle.PaperAnswer();
    ASSERT_NE(set, nullptr);
    // Three top-level questions plus the two parts of c7 make five; the three parts of c10 get no
    // answers of their own.
    EXPECT_EQ(set->Count(), 5);
    const auto& questions = bundle.Paper()->QuestionList;
    auto& c7 = static_cast<TCompagesQuestion&>(*questions[0]);
    // A key is the kind and the id; a sub-question uses its subquestionid and adds its SmallID.
    // The second part of c7 has kind 1, subquestionid "c701" and SmallID "1", hence "1-c701-1".
    const std::pair<std::string, const TQuestion*> expected[] = {
        {"7-c7", questions[0].get()},
        {"1-c700-0", c7.SubQuestionList[0].get()},
        {"1-c701-1", c7.SubQuestionList[1].get()},
        {"1-s1", questions[1].get()},
        {"10-c10", questions[2].get()},
    };
    for (const auto& [key, question] : expected) {
        TQuestionAnswer* answer = set->FindAnswer(key);
        ASSERT_NE(answer, nullptr) << key;
        EXPECT_EQ(answer->Question, question) << key;
        EXPECT_EQ(answer->QuestionKey(), key);
        EXPECT_EQ(answer->StuAnswer, "");
    }
    // The number in each line is a position counted from 1, and sub-questions count within their
    // parent: c7 is 0001, its parts are 0001 and 0002, and s1 carries on with 0002.
    EXPECT_EQ(debugLines, (std::vector<std::string>{"7-c7---0001--------", "1-c700-0---0001--------",
                                                    "1-c701-1---0002--------", "1-s1---0002--------",
                                                    "10-c10---0003--------"}));
}

TEST_F(StuPaperAnswers, DuplicateKeyFailsAndKeepsThePreviousSet) {
    // A second "1-s1" clashes with the one from SetUp, which makes the whole build fail rather
    // than skip one question.
    bundle.Paper()->QuestionList.push_back(External(1, "s1"));
    auto previous = std::make_unique<TPaperAnswer>();
    // Taken before the move, as previous is null afterwards; the comparison below then shows that
    // the very same set is still held.
    TPaperAnswer* previousPtr = previous.get();
    ASSERT_TRUE(bundle.SetPaperAnswer(std::move(previous)));
    EXPECT_FALSE(bundle.CreatePaperAnswerWithPaperInfo());
    EXPECT_EQ(bundle.PaperAnswer(), previousPtr);
}

TEST_F(StuPaperAnswers, NoPaperNoAnswerSet) {
    auto paper = bundle.TakePaper();
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(bundle.Paper(), nullptr);
    EXPECT_FALSE(bundle.CreatePaperAnswerWithPaperInfo());
    EXPECT_EQ(bundle.PaperAnswer(), nullptr);
}

TEST(PaperAnswer, KeysAreUniqueAndClearEmptiesOnlyTheAnswer) {
    TPaperAnswer set;
    auto first = std::make_unique<TQuestionAnswer>("1-a");
    first->StuAnswer = "A";
    first->StuAnswer2 = "second";
    first->StuAnswerFile = "f1#f2";
    first->Mark = 1;
    TQuestionAnswer* firstPtr = first.get();
    EXPECT_TRUE(set.AddAnswer(std::move(first)));
    EXPECT_FALSE(set.AddAnswer(std::make_unique<TQuestionAnswer>("1-a")));
    EXPECT_FALSE(set.AddAnswer(nullptr));
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.FindAnswer("1-a"), firstPtr);
    EXPECT_EQ(set.FindAnswer("1-b"), nullptr);

    // Clear on an answer empties StuAnswer alone: the second answer, the file list and the mark
    // survive.
    firstPtr->Clear();
    EXPECT_EQ(firstPtr->StuAnswer, "");
    EXPECT_EQ(firstPtr->StuAnswer2, "second");
    EXPECT_EQ(firstPtr->StuAnswerFile, "f1#f2");
    EXPECT_EQ(firstPtr->Mark, 1);

    // The set owns its answers, so firstPtr must not be used after this.
    set.Clear();
    EXPECT_EQ(set.Count(), 0);
}

TEST(StuPaperBundle, SettersReplaceAndTakeHandsOut) {
    TStuPaper bundle;
    EXPECT_EQ(bundle.StuInfo(), nullptr);
    EXPECT_EQ(bundle.Paper(), nullptr);
    EXPECT_EQ(bundle.PaperAnswer(), nullptr);
    bundle.Set_StuInfo(std::make_unique<TStuExamInfo>());
    bundle.StuInfo()->StuName = "first";
    // The second call replaces the first record, so the name "first" is gone.
    bundle.Set_StuInfo(std::make_unique<TStuExamInfo>());
    EXPECT_EQ(bundle.StuInfo()->StuName, "");
    auto info = bundle.TakeStuInfo();
    EXPECT_NE(info, nullptr);
    EXPECT_EQ(bundle.StuInfo(), nullptr);
    // Taking from an empty slot gives null rather than failing.
    EXPECT_EQ(bundle.TakePaperAnswer(), nullptr);
}

}  // namespace
}  // namespace qx

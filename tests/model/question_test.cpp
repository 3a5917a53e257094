/*
 * Checks the question classes on their own: the key built from kind and ids, the starting values,
 * the link between a composite and its sub-questions, and the display names of the kinds.
 */
#include <gtest/gtest.h>

#include "model/exam/question.h"
#include "model/exam/question_type.h"

namespace qx {
namespace {

// With a subquestionid the key is kind, subquestionid and SmallID, and QuestionID is left out.
// Without one, SmallID is ignored, so "1234" with SmallID "2" gives "1-1234". An empty id still
// keeps the dash.
TEST(QuestionKey, KindIdAndSubQuestionForms) {
    struct Case {
        int kind;
        std::string questionId, subquestionid, smallId, key;
    };
    const Case cases[] = {
        {1, "1234", "5678", "2", "1-5678-2"}, {1, "1234", "7", "2", "1-7-2"}, {1, "1234", "", "2", "1-1234"},
        {5, "10023", "", "0", "5-10023"},     {10, "", "", "0", "10-"},
    };
    for (const auto& c : cases) {
        TExternalQuestion q;
        q.QuestionType = c.kind;
        q.QuestionID = c.questionId;
        q.subquestionid = c.subquestionid;
        q.SmallID = c.smallId;
        EXPECT_EQ(q.QuestionKey(), c.key);
        const TQuestion& asBase = q;
        EXPECT_EQ(asBase.Get_QuestionKey(), c.key);
    }
}

// "0" stands for "none" in ClassifyID, SmallID and RelationID, whereas GroupNo and subquestionid
// start empty. Folding relies on RelationID "0" to recognise a question that belongs to no start.
TEST(QuestionDefaults, AfterConstruction) {
    TQuestion q;
    EXPECT_EQ(q.QuestionType, 0);
    EXPECT_EQ(q.ClassifyID, "0");
    EXPECT_EQ(q.SmallID, "0");
    EXPECT_TRUE(q.subquestionid.empty());
    EXPECT_TRUE(q.bInsert);
    EXPECT_EQ(q.ParentQuestion, nullptr);
    TOperationQuestion op;
    EXPECT_EQ(op.RelationID, "0");
    EXPECT_TRUE(op.GroupNo.empty());
    TExternalQuestion ext;
    EXPECT_TRUE(ext.Options.empty());
    EXPECT_TRUE(ext.OptionOrders.empty());
}

TEST(QuestionSubQuestion, OnlyTheObjectiveTypeLooksAtSmallId) {
    TExternalQuestion q;
    EXPECT_FALSE(q.IsSubQuestion());
    q.SmallID = "1";
    EXPECT_TRUE(q.IsSubQuestion());
    // The same object answers differently through a base reference, so the call is bound to the
    // static type; code holding a TQuestion must not rely on it.
    const TQuestion& asBase = q;
    EXPECT_FALSE(asBase.IsSubQuestion());
}

// The composite takes ownership and hands back a plain pointer for further use. A null
// sub-question is refused with null and leaves the list unchanged.
TEST(QuestionComposite, SubQuestionsKnowTheirParent) {
    TCompagesQuestion c;
    auto* sub = c.AddSubQuestion(std::make_unique<TExternalQuestion>());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->ParentQuestion, &c);
    EXPECT_EQ(c.SubQuestionList.size(), 1u);
    EXPECT_EQ(c.AddSubQuestion(nullptr), nullptr);
    EXPECT_EQ(c.SubQuestionList.size(), 1u);
}

// The code is matched as a whole, so "10" is not taken for "1". Unknown or non-numeric text gives
// an empty name.
TEST(QuestionTypeName, NamesOfKindsOneToNine) {
    const std::pair<const char*, const char*> cases[] = {
        {"1", "单选题"},     {"2", "多选题"}, {"3", "判断题"}, {"4", "填空题"}, {"5", "操作题"},
        {"6", "主观操作题"}, {"7", "综合题"}, {"8", "作品题"}, {"9", "简答"},   {"10", ""},
        {"0", ""},           {"-1", ""},      {"x", ""},       {"", ""},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(TQuestionHelper::GetQuestionTypeName(code), name) << "code " << code;
}

}  // namespace
}  // namespace qx

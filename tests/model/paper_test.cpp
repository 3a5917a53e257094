/*
 * Checks how a paper folds operation questions of one group together and how it derives counts and
 * scores for its parts and as a whole. The tests fill QuestionList, register parts whose showing
 * orders hold positions in that list, then let the paper analyse both. Folding exchanges entries
 * of QuestionList, so the showing orders have to be rewritten with it. For that reason the stored
 * sequence and the shown sequence are compared separately, by question id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "model/exam/paper.h"
#include "model/support/paper_fixture.h"

namespace qx {
namespace {

using test::AddPart;
using test::Composite;
using test::External;
using test::Operation;

std::vector<std::string> QuestionIds(const TPaper& paper) {
    std::vector<std::string> ids;
    for (const auto& q : paper.QuestionList) ids.push_back(q->QuestionID);
    return ids;
}

// Resolves the positions of a part's showing order into ids, so a test sees what is shown and not
// the raw numbers, which change when questions are exchanged. A part without a showing order makes
// at() throw.
std::vector<std::string> ShowingIds(const TPaper& paper, const std::string& part) {
    std::vector<std::string> ids;
    for (int i : paper.OrderList.at(part)) ids.push_back(paper.QuestionList[i]->QuestionID);
    return ids;
}

// The cast to a reference throws std::bad_cast when position i holds another kind of question, so
// a wrong sequence fails the test instead of being misread.
const TOperationQuestion& OpAt(const TPaper& paper, int i) {
    return dynamic_cast<const TOperationQuestion&>(*paper.QuestionList[i]);
}

// op4 shares group "g" with op1, so it is exchanged with q2 at position 1 and gets op1's id as its
// RelationID. The showing order goes from {0,1,2,3} to {0,1,3,2}, which keeps q2 before q3 on
// display although they are stored the other way round. The folded op4 adds neither to the count
// (4 - 1 = 3) nor to the score (10 + 2 + 2 = 14).
TEST(PaperFolding, MemberMovesNextToItsStartAndLeavesCountsAndScores) {
    TPaper paper;
    paper.QuestionList.push_back(Operation("op1", "g", "A", 10));
    paper.QuestionList.push_back(External(1, "q2", 2));
    paper.QuestionList.push_back(External(1, "q3", 2));
    paper.QuestionList.push_back(Operation("op4", "g", "A", 10));
    TClassify* part = AddPart(paper, "A", {0, 1, 2, 3});

    paper.AnalysisPaper();

    EXPECT_EQ(QuestionIds(paper), (std::vector<std::string>{"op1", "op4", "q3", "q2"}));
    EXPECT_EQ(OpAt(paper, 1).RelationID, "op1");
    EXPECT_EQ(OpAt(paper, 0).RelationID, "0");
    EXPECT_EQ(paper.PaperGroupCount(), 1);
    EXPECT_EQ(paper.TotalQuestionCount(), 3);
    EXPECT_EQ(part->ObligatoryCount, 3);
    EXPECT_EQ(part->ObligatoryScore, 14);
    EXPECT_EQ(paper.TotalScore(), 14);
    EXPECT_EQ(ShowingIds(paper, "A"), (std::vector<std::string>{"op1", "op4", "q2", "q3"}));
}

// Both "0" and the empty string mean "no group": two operations sharing either value stay where
// they are, and the second keeps RelationID "0".
TEST(PaperFolding, GroupsAreNotStartedByGroupZeroOrEmpty) {
    for (const char* groupNo : {"0", ""}) {
        TPaper paper;
        paper.QuestionList.push_back(Operation("op1", groupNo));
        paper.QuestionList.push_back(External(1, "q2"));
        paper.QuestionList.push_back(Operation("op3", groupNo));
        AddPart(paper, "A", {0, 1, 2});
        paper.AnalysisPaper();
        EXPECT_EQ(paper.PaperGroupCount(), 0) << "GroupNo '" << groupNo << "'";
        EXPECT_EQ(QuestionIds(paper), (std::vector<std::string>{"op1", "q2", "op3"}));
        EXPECT_EQ(OpAt(paper, 2).RelationID, "0");
    }
}

// M1 at position 2 changes places with x1, then M2 at position 4 changes places with M1, which
// ends up at the far end of the list. Only the showing order, now {0,1,4,2,3}, keeps the three
// members side by side, so display code has to go through it and not through QuestionList.
TEST(PaperFolding, ThreeMembersEndUpTogetherInTheShowingOrder) {
    TPaper paper;
    paper.QuestionList.push_back(Operation("S", "g"));
    paper.QuestionList.push_back(External(1, "x1"));
    paper.QuestionList.push_back(Operation("M1", "g"));
    paper.QuestionList.push_back(External(1, "x2"));
    paper.QuestionList.push_back(Operation("M2", "g"));
    AddPart(paper, "A", {0, 1, 2, 3, 4});

    paper.CalcQuestionGroupAndCount();

    // Each member found is exchanged with position 1, so the last one found stands there.
    EXPECT_EQ(QuestionIds(paper), (std::vector<std::string>{"S", "M2", "x1", "x2", "M1"}));
    EXPECT_EQ(paper.PaperGroupCount(), 2);
    EXPECT_EQ(OpAt(paper, 1).RelationID, "S");
    EXPECT_EQ(OpAt(paper, 4).RelationID, "S");
    EXPECT_EQ(ShowingIds(paper, "A"), (std::vector<std::string>{"S", "M2", "M1", "x1", "x2"}));
}

TEST(PaperFolding, OtherPartsKeepTheirQuestionsWhenTheirPositionsAreExchanged) {
    // The question pushed out of position 1 belongs to another part, whose list must follow it.
    TPaper paper;
    // M at position 3 and b1 at position 1 change places. Part A must turn from {3,0} into {0,1},
    // start first, and part B from {2,1} into {2,3}; an unchanged B would show M in place of b1.
    paper.QuestionList.push_back(Operation("S", "g", "A"));
    paper.QuestionList.push_back(External(1, "b1", 0, "B"));
    paper.QuestionList.push_back(External(1, "b2", 0, "B"));
    paper.QuestionList.push_back(Operation("M", "g", "A"));
    AddPart(paper, "A", {3, 0});
    AddPart(paper, "B", {2, 1});

    paper.AnalysisPaper();

    EXPECT_EQ(QuestionIds(paper), (std::vector<std::string>{"S", "M", "b2", "b1"}));
    EXPECT_EQ(ShowingIds(paper, "A"), (std::vector<std::string>{"S", "M"}));
    EXPECT_EQ(ShowingIds(paper, "B"), (std::vector<std::string>{"b2", "b1"}));
}

// Builds random papers of 0 to 24 questions and checks what must hold for any grouping: each part
// still shows exactly the questions it had, whatever their new positions. Order within a part is
// deliberately left out of the comparison.
TEST(PaperFolding, PropertyEveryShowingOrderKeepsItsQuestions) {
    const std::vector<std::string> parts = {"A", "B", "C"};
    const std::vector<std::string> groups = {"", "0", "g1", "g2", "g3"};
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        TPaper paper;
        const int count = pick(25);
        std::map<std::string, std::vector<int>> byPart;
        for (int i = 0; i < count; ++i) {
            const std::string& part = parts[pick(3)];
            const std::string id = "q" + std::to_string(i);
            if (pick(3) == 0) paper.QuestionList.push_back(External(1, id, 1, part));
            else paper.QuestionList.push_back(Operation(id, groups[pick(5)], part, 1, pick(2) ? 5 : 6));
            byPart[part].push_back(i);
        }
        // Questions are remembered by address, since positions change during folding while the
        // question objects stay the same. A multiset also reveals a question shown twice or lost.
        std::map<std::string, std::multiset<const TQuestion*>> before;
        for (auto& [part, order] : byPart) {
            std::shuffle(order.begin(), order.end(), rng);
            AddPart(paper, part, order);
            for (int i : order) before[part].insert(paper.QuestionList[i].get());
        }

        paper.AnalysisPaper();

        int folded = 0;
        for (const auto& q : paper.QuestionList)
            if (auto* op = dynamic_cast<const TOperationQuestion*>(q.get()); op && op->RelationID != "0")
                ++folded;
        // Each folded member carries a RelationID other than "0", so counting those must agree
        // with the paper's own counter.
        EXPECT_EQ(paper.PaperGroupCount(), folded) << "seed " << seed;
        for (const auto& [part, order] : paper.OrderList) {
            std::multiset<const TQuestion*> after;
            for (int i : order) {
                ASSERT_GE(i, 0);
                ASSERT_LT(i, count);
                after.insert(paper.QuestionList[i].get());
            }
            EXPECT_EQ(after, before[part]) << "seed " << seed << " part " << part;
            for (const TQuestion* q : after) EXPECT_EQ(q->ClassifyID, part) << "seed " << seed;
        }
    }
}

// The arguments after the part are values in the showing order, not positions: the second value is
// taken out and put back right behind the first. With {0,3,1,2}, moving 0 behind 2 gives
// {3,1,2,0}. An unknown part or value changes nothing and still returns true.
TEST(PaperFolding, MoveAIndexToBAfterIgnoresMissingPartsAndValues) {
    TPaper paper;
    AddPart(paper, "A", {0, 1, 2, 3});
    EXPECT_TRUE(paper.MoveAIndexToBAfter("none", 0, 3));
    EXPECT_TRUE(paper.MoveAIndexToBAfter("A", 0, 9));
    EXPECT_EQ(paper.OrderList["A"], (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(paper.MoveAIndexToBAfter("A", 0, 3));
    EXPECT_EQ(paper.OrderList["A"], (std::vector<int>{0, 3, 1, 2}));
    EXPECT_TRUE(paper.MoveAIndexToBAfter("A", 2, 0));
    EXPECT_EQ(paper.OrderList["A"], (std::vector<int>{3, 1, 2, 0}));
}

// A part's sum gets 0.05 added before it is rounded, with exact halves going to the even number.
// So 2.5 becomes 2.55 and gives 3, where plain rounding to even would give 2, while 2.4 becomes
// 2.45 and stays at 2.
TEST(PaperPartScores, SumsPlusFiveHundredthsRoundHalfToEven) {
    struct Case {
        std::vector<double> scores;
        int expected;
    };
    const Case cases[] = {
        {{2.5}, 3},  {{2.4}, 2}, {{3.46}, 4}, {{1.0, 1.5}, 3}, {{0.45}, 0},  // 0.5 exactly: to the even 0
        {{1.45}, 2},                                                         // 1.5 exactly: to the even 2
        {{}, 0},
    };
    for (const auto& c : cases) {
        TPaper paper;
        std::vector<int> order;
        for (double s : c.scores) {
            // The size before the push is the position the new question will take, so the order
            // entry has to be added first.
            order.push_back(static_cast<int>(paper.QuestionList.size()));
            paper.QuestionList.push_back(External(1, "q" + std::to_string(order.back()), s));
        }
        TClassify* part = AddPart(paper, "A", order);
        paper.AnalysisPaper();
        EXPECT_EQ(part->ObligatoryScore, c.expected)
            << "first score " << (c.scores.empty() ? 0 : c.scores[0]);
        EXPECT_EQ(part->ElectScore, 0);
        EXPECT_EQ(part->ObligatoryCount, static_cast<int>(c.scores.size()));
    }
}

TEST(PaperPartScores, ElectiveCompositeAndPartTotals) {
    TPaper paper;
    paper.QuestionList.push_back(Composite(7, "c7", 3, 6));    // counts 3, scores 6 once
    paper.QuestionList.push_back(Composite(10, "c10", 4, 2));  // counts 1
    paper.QuestionList.push_back(External(1, "e1", 1.5));
    paper.QuestionList.back()->IsMustLearn = "x";
    paper.QuestionList.push_back(External(1, "e2", 1.0));
    paper.QuestionList.back()->IsMustLearn = "X";
    paper.QuestionList.push_back(External(1, "b", 4, "B"));
    paper.QuestionList.push_back(External(1, "c", 4, "C"));
    // The positions -1 and 99 lie outside the list and must be skipped without being counted or
    // read.
    TClassify* a = AddPart(paper, "A", {0, 1, 2, 3, -1, 99});
    TClassify* b = AddPart(paper, "B", {4});
    auto c = std::make_unique<TClassify>();
    c->ID = "C";  // no showing order: keeps its values
    c->ObligatoryCount = 7;
    paper.ClassifyList.push_back(std::move(c));

    paper.AnalysisPaper();

    EXPECT_EQ(a->ObligatoryCount, 4);
    EXPECT_EQ(a->ObligatoryScore, 8);
    EXPECT_EQ(a->ElectCount, 2);
    EXPECT_EQ(a->ElectScore, 3);  // 2.5 + 0.05 rounds to 3
    EXPECT_EQ(a->QuestionCount(), 6);
    EXPECT_EQ(a->QuestionScore(), 11);
    EXPECT_EQ(b->QuestionScore(), 4);
    EXPECT_EQ(paper.ClassifyList[2]->ObligatoryCount, 7);
    // The total is built from the parts, 11 + 4. Question "c" is worth 4 as well, but no showing
    // order lists it, so it adds nothing.
    EXPECT_EQ(paper.TotalScore(), 15);
}

// Unlike the folded operation in the first folding test, a folded member of kind 6 keeps its place
// in count and score: 2 questions, 3 + 3 = 6 points.
TEST(PaperPartScores, FoldedOperationOfKindSixStillCounts) {
    TPaper paper;
    paper.QuestionList.push_back(Operation("s", "g", "A", 3, 6));
    paper.QuestionList.push_back(Operation("m", "g", "A", 3, 6));
    TClassify* part = AddPart(paper, "A", {0, 1});
    paper.AnalysisPaper();
    EXPECT_EQ(paper.PaperGroupCount(), 1);
    EXPECT_EQ(part->ObligatoryCount, 2);
    EXPECT_EQ(part->ObligatoryScore, 6);
}

TEST(PaperTotalScore, ComputedOnDemandWithoutFoldedOperations) {
    TPaper paper;
    paper.QuestionList.push_back(External(1, "a", 1.0));
    paper.QuestionList.push_back(External(1, "b", 1.5));  // 2.5: to the even 2
    paper.QuestionList.push_back(Operation("c", "g", "A", 5));
    static_cast<TOperationQuestion&>(*paper.QuestionList.back()).RelationID = "a";
    paper.QuestionList.push_back(Operation("d", "", "A", 0));
    static_cast<TOperationQuestion&>(*paper.QuestionList.back()).RelationID = " ";
    paper.QuestionList.push_back(Composite(7, "e", 2, 0));
    EXPECT_EQ(paper.CalcCurPaperScore(), 2);

    // Once stored it stays until cleared.
    paper.QuestionList[0]->Score = 10;
    // The new sum would be 11.5, so a result of 2 shows that the stored value is returned without
    // recalculation.
    EXPECT_EQ(paper.TotalScore(), 2);
    paper.Clear();
    EXPECT_EQ(paper.TotalScore(), 0);
}

// Only a positive test time is stored; 0 and -3 leave the 90 in place.
TEST(PaperFields, TesttimeNamesAndClear) {
    TPaper paper;
    paper.Set_Testtime(90);
    paper.Set_Testtime(0);
    paper.Set_Testtime(-3);
    EXPECT_EQ(paper.Testtime(), 90);

    // Two parts share the ID "1", and the lookups by ID return the first one added. An unknown ID
    // gives an empty string.
    AddPart(paper, "1", {})->descInfo = "first";
    AddPart(paper, "1", {})->Name = "shadowed";
    EXPECT_EQ(paper.GetClassifyName("1"), "Group 1");
    EXPECT_EQ(paper.GetClassifyDescInfo("1"), "first");
    EXPECT_EQ(paper.GetClassifyName("2"), "");
    EXPECT_EQ(paper.GetClassifyDescInfo("2"), "");

    // Neither operation is listed in a showing order, yet the pair is folded, which gives Clear a
    // non-zero group count to reset.
    paper.QuestionList.push_back(Operation("s", "g"));
    paper.QuestionList.push_back(Operation("m", "g"));
    paper.PaperID = "P1";
    paper.AnalysisPaper();
    ASSERT_EQ(paper.PaperGroupCount(), 1);
    paper.Clear();
    EXPECT_TRUE(paper.QuestionList.empty());
    EXPECT_TRUE(paper.OrderList.empty());
    EXPECT_TRUE(paper.ClassifyList.empty());
    EXPECT_EQ(paper.PaperGroupCount(), 0);
    // Clear drops the content and what was derived from it, but the paper's id and test time
    // survive.
    EXPECT_EQ(paper.PaperID, "P1");
    EXPECT_EQ(paper.Testtime(), 90);
}

}  // namespace
}  // namespace qx

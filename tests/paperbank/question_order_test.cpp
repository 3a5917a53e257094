/*
 * Checks how option orders and question orders are drawn, by shuffling small fixtures and testing
 * properties of the result. A test builds a Seeded, lets its helper reorder a list in place, then
 * looks at the list and often at the permutation tables, since a table-based draw takes one entry
 * out. Question lists hold positions in the paper's QuestionList and are mostly turned into IDs
 * before they are compared. The last tests call the whole-paper entry point, where three switches
 * govern the order of questions, kinds and options.
 */
#include "paperbank/question_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/support/paper_fixture.h"

namespace qx {
namespace {

using test::AddPart;
using test::Composite;
using test::External;

// A helper over its own tables and a fixed seed, so that every test starts from full tables.
struct Seeded {
    explicit Seeded(uint32_t seed) : random(seed), helper(random, tables) {}
    // random and tables must stay ahead of helper: members are built in declaration order, and
    // helper is constructed from both. It draws from this very tables object, so tests can count
    // the entries left in s.tables after a call.
    TRandomSource random;
    TChocRandomLists tables;
    TListHelper helper;
};

std::vector<std::string> Options(const std::string& letters) {
    std::vector<std::string> out;
    for (char c : letters) out.push_back(std::string("option ") + c);
    return out;
}

// Each option text still sits with its letter.
void ExpectOptionsFollowLetters(const std::vector<std::string>& options, const std::string& order) {
    ASSERT_EQ(options.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(options[i], std::string("option ") + order[i]);
}

TEST(PermutationTables, HoldEveryPermutationInAscendingOrder) {
    const std::pair<int, size_t> sizes[] = {{4, 24}, {5, 120}, {6, 720}};
    for (const auto& [n, count] : sizes) {
        // The old entry must go: a generator that appended would give 25 entries for n = 4, not
        // 24.
        std::vector<std::string> table{"junk"};
        TListHelper::DoGenChocRandomList(table, n);
        ASSERT_EQ(table.size(), count) << n;
        EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
        EXPECT_EQ(std::set<std::string>(table.begin(), table.end()).size(), count);
        std::string first = std::string("123456").substr(0, static_cast<size_t>(n));
        std::string last(first.rbegin(), first.rend());
        EXPECT_EQ(table.front(), first);
        EXPECT_EQ(table.back(), last);
    }
    for (int n : {0, 3, 7}) {
        std::vector<std::string> table{"1234"};
        TListHelper::DoGenChocRandomList(table, n);
        EXPECT_TRUE(table.empty()) << n;
    }
    TChocRandomLists tables;
    EXPECT_EQ(tables.GChocRandomList4.size(), 24u);
    EXPECT_EQ(tables.GChocRandomList5.size(), 120u);
    EXPECT_EQ(tables.GChocRandomList6.size(), 720u);
}

TEST(OptionOrder, FourOptionsGet24DistinctOrdersThenRepeat) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Seeded s(seed);
        std::set<std::string> orders;
        // A draw removes its entry from the table, so 24 draws use up the 4! permutations without
        // a repeat, whatever the seed.
        for (int q = 0; q < 24; ++q) {
            // Starts again from ABCD in each round. Carrying the last order over would combine
            // permutations, and 24 distinct table entries would no longer promise 24 distinct
            // letter orders.
            std::string order = "ABCD";
            auto options = Options(order);
            s.helper.RandomOptionList2(options, order);
            ExpectOptionsFollowLetters(options, order);
            orders.insert(order);
        }
        EXPECT_EQ(orders.size(), 24u);
        EXPECT_TRUE(s.tables.GChocRandomList4.empty());
        // The 25th draw meets an empty table: the helper refills it to 24 and takes one, leaving
        // 23, and the order must be one already in the set.
        std::string order = "ABCD";
        auto options = Options(order);
        s.helper.RandomOptionList2(options, order);
        EXPECT_EQ(orders.count(order), 1u);
        EXPECT_EQ(s.tables.GChocRandomList4.size(), 23u);  // refilled, one drawn
    }
}

TEST(OptionOrder, FiveAndSixOptionsUseTheirTables) {
    Seeded s(5);
    for (const std::string letters : {"ABCDE", "ABCDEF"}) {
        std::set<std::string> orders;
        // 100 stays below both 120 and 720, so no refill happens and the orders cannot repeat. The
        // two widths draw from separate tables, which leaves 120 - 100 = 20 and 720 - 100 = 620
        // entries.
        for (int q = 0; q < 100; ++q) {
            std::string order = letters;
            auto options = Options(order);
            s.helper.RandomOptionList2(options, order);
            ExpectOptionsFollowLetters(options, order);
            std::string sorted = order;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, letters);
            orders.insert(order);
        }
        EXPECT_EQ(orders.size(), 100u) << letters;
    }
    EXPECT_EQ(s.tables.GChocRandomList5.size(), 20u);
    EXPECT_EQ(s.tables.GChocRandomList6.size(), 620u);
}

TEST(OptionOrder, UnsupportedCountsAndMismatchesStayAsTheyAre) {
    Seeded s(9);
    // Two, three and seven options have no table; the last two pairs differ in length, five texts
    // against four letters and three against four. In these cases both sequences must come back
    // untouched.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {Options("AB"), "AB"},      {Options("ABC"), "ABC"}, {Options("ABCDEFG"), "ABCDEFG"},
        {Options("ABCDE"), "ABCD"},  // an option without a letter is not lost
        {Options("ABC"), "ABCD"},
    };
    for (const auto& [options0, order0] : cases) {
        auto options = options0;
        auto order = order0;
        s.helper.RandomOptionList2(options, order);
        EXPECT_EQ(options, options0) << order0;
        EXPECT_EQ(order, order0);
    }
    std::vector<std::string> three{"a", "b", "c"};
    EXPECT_FALSE(s.helper.RandomList2(three));
    EXPECT_EQ(three, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(s.tables.GChocRandomList4.size(), 24u);
}

TEST(OptionOrder, TableOfTheWrongWidthIsRefilled) {
    Seeded s(3);
    // A five-digit entry in the table for four items would point at a fifth item that does not
    // exist. The helper drops it, refills to 24 and draws one, hence 23.
    s.tables.GChocRandomList4 = {"12345"};
    std::vector<std::string> items{"a", "b", "c", "d"};
    EXPECT_TRUE(s.helper.RandomList2(items));
    EXPECT_EQ(s.tables.GChocRandomList4.size(), 23u);
}

TEST(OptionOrder, OlderExchangeShuffleKeepsLettersWithOptions) {
    Seeded s(11);
    std::set<std::string> orders;
    for (int q = 0; q < 200; ++q) {
        std::string order = "ABCD";
        auto options = Options(order);
        s.helper.RandomOptionList(options, order);
        ExpectOptionsFollowLetters(options, order);
        orders.insert(order);
    }
    EXPECT_GT(orders.size(), 1u);
    std::string order = "ABC";
    auto options = Options("ABCD");
    s.helper.RandomOptionList(options, order);
    EXPECT_EQ(order, "ABC");
}

TEST(RandomList, IsAPermutationAndReachesEveryOrder) {
    Seeded s(21);
    std::map<std::vector<int>, int> seen;
    // Three items have 3! = 6 orders, so an even shuffle gives about 100 of each in 600 rounds.
    // The bound of more than 50 leaves room for chance but still catches a strong bias.
    for (int i = 0; i < 600; ++i) {
        std::vector<int> list{1, 2, 3};
        s.helper.RandomList(list);
        std::vector<int> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::vector<int>{1, 2, 3}));
        ++seen[list];
    }
    EXPECT_EQ(seen.size(), 6u);
    for (const auto& [order, count] : seen) EXPECT_GT(count, 50);
}

TEST(NumLenStr, PadsToFiveDigits) {
    const std::pair<int, const char*> cases[] = {
        {0, "00000"}, {6, "00006"}, {12345, "12345"}, {123456, "123456"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(GetNumLenStr(n), text);
}

// ---- question orders ----

struct KindSpec {
    std::string typeID;
    int typeOrder;
    std::vector<int> questIndexes;
    bool confuse = false;
};

// One part "A" with the questions of the given kinds, in that order.
std::unique_ptr<TPaper> PaperOfKinds(const std::vector<KindSpec>& kinds) {
    auto paper = std::make_unique<TPaper>();
    std::vector<int> order;
    for (const auto& k : kinds) {
        for (int qi : k.questIndexes) {
            auto q = External(1, k.typeID + "-" + std::to_string(qi));
            q->QuestionTypeID = k.typeID;
            q->QuestiontypeOrder = k.typeOrder;
            q->QuestIndex = qi;
            q->QuestConfuse = k.confuse;
            // Taken before the push_back, when the size equals the position the question is about
            // to get. The part list therefore holds positions 0, 1, 2 and so on, not QuestIndex
            // values.
            order.push_back(static_cast<int>(paper->QuestionList.size()));
            paper->QuestionList.push_back(std::move(q));
        }
    }
    AddPart(*paper, "A", order);
    return paper;
}

std::vector<std::string> IDs(const TPaper& paper, const std::vector<int>& order) {
    std::vector<std::string> out;
    for (int i : order) out.push_back(paper.QuestionList[static_cast<size_t>(i)]->QuestionID);
    return out;
}

TEST(QuestionOrder, OrderedKindsByKindOrderThenQuestionIndex) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Seeded s(seed);
        // Sorting by name would fail here: "K10" comes before "k2" as text, but its order 10 comes
        // after 2. Positions 0 to 4 start as K10-3, K10-1, K10-2, k2-20, k2-10.
        auto paper = PaperOfKinds({{"K10", 10, {3, 1, 2}}, {"k2", 2, {20, 10}}});
        auto& list = paper->OrderList["A"];
        s.helper.RandomQuestionList2(list, paper->QuestionList, false, true);
        EXPECT_EQ(IDs(*paper, list), (std::vector<std::string>{"k2-10", "k2-20", "K10-1", "K10-2", "K10-3"}))
            << seed;
    }
}

TEST(QuestionOrder, MixedKindStaysTogetherInItsPlace) {
    std::set<std::vector<std::string>> mixedOrders;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        Seeded s(seed);
        // K10 has its confuse flag set and K2 does not, so with the first switch on K2 stays
        // sorted by index and the three K10 questions change places behind it.
        auto paper = PaperOfKinds({{"K10", 10, {1, 2, 3}, true}, {"K2", 2, {2, 1}}});
        auto& list = paper->OrderList["A"];
        s.helper.RandomQuestionList2(list, paper->QuestionList, true, false);
        const auto ids = IDs(*paper, list);
        ASSERT_EQ(ids.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 2),
                  (std::vector<std::string>{"K2-1", "K2-2"}));
        std::vector<std::string> mixed(ids.begin() + 2, ids.end());
        mixedOrders.insert(mixed);
        std::sort(mixed.begin(), mixed.end());
        EXPECT_EQ(mixed, (std::vector<std::string>{"K10-1", "K10-2", "K10-3"}));
    }
    EXPECT_GT(mixedOrders.size(), 1u);
}

TEST(QuestionOrder, KindsInRandomOrderOnlyWithBothSwitches) {
    std::set<std::string> firstKinds;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        Seeded s(seed);
        auto paper = PaperOfKinds({{"K1", 1, {1, 2}}, {"K2", 2, {1, 2}}, {"K3", 3, {1, 2}}});
        auto& list = paper->OrderList["A"];
        // With both switches on the kinds may swap places; their own flags are off, so the
        // questions inside a kind stay in index order.
        s.helper.RandomQuestionList2(list, paper->QuestionList, true, true);
        const auto ids = IDs(*paper, list);
        ASSERT_EQ(ids.size(), 6u);
        // Steps over pairs, as a kind has two questions. One valid result is K3-1, K3-2, K1-1,
        // K1-2, K2-1, K2-2; the two-character prefix names the kind.
        for (size_t i = 0; i < 6; i += 2) {
            // Each kind together and in question order.
            EXPECT_EQ(ids[i].substr(0, 2), ids[i + 1].substr(0, 2));
            EXPECT_EQ(ids[i].back(), '1');
        }
        firstKinds.insert(ids[0].substr(0, 2));
    }
    EXPECT_EQ(firstKinds.size(), 3u);
}

TEST(QuestionOrder, EarlierVariantTakesKindsInRandomOrderOnTheTypeSwitch) {
    std::set<std::string> firstKinds;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        Seeded s(seed);
        auto paper = PaperOfKinds({{"K1", 1, {1, 2}}, {"K2", 2, {1, 2}}});
        auto& list = paper->OrderList["A"];
        // The same switches, false and true, keep the kinds in order in RandomQuestionList2; here
        // they are enough to let either kind come first.
        s.helper.RandomQuestionList(list, paper->QuestionList, false, true);
        firstKinds.insert(IDs(*paper, list)[0].substr(0, 2));
    }
    EXPECT_EQ(firstKinds.size(), 2u);
}

TEST(QuestionOrder, UnaccountedQuestionsLeaveThePlainShuffle) {
    // Equal question indexes in an ordered kind, or an index outside the question list: the
    // part keeps the shuffle that the same draws give.
    struct Case {
        const char* name;
        std::vector<KindSpec> kinds;
        bool addBadIndex;
    };
    const Case cases[] = {{"equal indexes", {{"K1", 1, {1, 1, 2}}, {"K2", 2, {1, 2}}}, false},
                          {"index out of range", {{"K1", 1, {1, 2, 3}}}, true}};
    for (const auto& c : cases) {
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            auto paper = PaperOfKinds(c.kinds);
            auto& list = paper->OrderList["A"];
            // Position 99 is outside the three questions, so no question can be looked up for it;
            // it must remain in the list like the others.
            if (c.addBadIndex) list.push_back(99);
            // Copied after the bad index is added, so both shuffles start from the same list.
            std::vector<int> expected = list;
            // A second helper with the same seed gives the same draws. Sharing one helper would
            // continue its sequence for the second shuffle, and the two lists could then differ.
            Seeded plain(seed);
            plain.helper.RandomList(expected);
            Seeded s(seed);
            s.helper.RandomQuestionList2(list, paper->QuestionList, false, false);
            EXPECT_EQ(list, expected);
        }
    }
}

TEST(PaperOrder, QuestionsSubQuestionsAndOptions) {
    Seeded s(17);
    auto paper = std::make_unique<TPaper>();
    auto choice = [&](int kind, const std::string& id, bool canConfuse) {
        auto q = External(kind, id);
        q->QuestionTypeID = "T" + std::to_string(kind);
        q->OptionOrders = "ABCD";
        q->Options = Options("ABCD");
        q->Choiceitemcount = 4;
        q->ChoiceCanConfuse = canConfuse;
        paper->QuestionList.push_back(std::move(q));
    };
    choice(1, "single", true);
    choice(2, "multiple", true);
    choice(1, "fixed", false);
    // Its flag allows shuffling, yet the options must stay put because of its kind, unlike
    // "fixed", which is held by the flag.
    choice(3, "judge", true);
    auto comp = Composite(7, "comp", 4);
    comp->SubQuestConfuse = true;
    for (auto& sub : comp->SubQuestionList) {
        sub->OptionOrders = "ABCD";
        sub->Options = Options("ABCD");
        sub->Choiceitemcount = 4;
        sub->ChoiceCanConfuse = true;
    }
    paper->QuestionList.push_back(std::move(comp));
    auto single = Composite(7, "one", 1);
    single->SubQuestConfuse = true;
    paper->QuestionList.push_back(std::move(single));
    AddPart(*paper, "A", {0, 1, 2, 3, 4, 5});
    paper->OrderList["Z"] = {};  // no such part: treated as kinds not mixed

    // Options only.
    TThirdRandom::RandomQuestionId(*paper, false, false, true, s.helper);
    EXPECT_EQ(paper->OrderList["A"], (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (const auto& q : paper->QuestionList) {
        auto* e = dynamic_cast<TExternalQuestion*>(q.get());
        if (!e) continue;
        ExpectOptionsFollowLetters(e->Options, e->OptionOrders);
        if (e->QuestionID == "fixed" || e->QuestionID == "judge") {
            EXPECT_EQ(e->OptionOrders, "ABCD");
        }
    }
    // Six four-option questions drew six different orders from one table.
    std::set<std::string> drawn;
    auto* compQ = dynamic_cast<TCompagesQuestion*>(paper->QuestionList[4].get());
    for (const auto& sub : compQ->SubQuestionList) {
        ExpectOptionsFollowLetters(sub->Options, sub->OptionOrders);
        drawn.insert(sub->OptionOrders);
    }
    drawn.insert(dynamic_cast<TExternalQuestion*>(paper->QuestionList[0].get())->OptionOrders);
    drawn.insert(dynamic_cast<TExternalQuestion*>(paper->QuestionList[1].get())->OptionOrders);
    EXPECT_EQ(drawn.size(), 6u);
    // Four sub-questions plus "single" and "multiple" make six draws, and 18 entries left means no
    // other question used one up.
    EXPECT_EQ(s.tables.GChocRandomList4.size(), 24u - 6u);

    // Questions and sub-questions: the same sub-question objects, some draw in another order.
    std::vector<TExternalQuestion*> before;
    // Raw pointers serve as identities; SubQuestionList keeps ownership. A shuffle must move the
    // same objects about, not copy or replace them.
    for (const auto& sub : compQ->SubQuestionList) before.push_back(sub.get());
    bool moved = false;
    // An even shuffle of four returns the starting order once in 24 times, so one round could look
    // like no shuffle. The loop goes on until the order changes, at most ten times.
    for (int round = 0; round < 10 && !moved; ++round) {
        TThirdRandom::RandomQuestionId(*paper, true, false, false, s.helper);
        std::vector<TExternalQuestion*> after;
        for (const auto& sub : compQ->SubQuestionList) after.push_back(sub.get());
        moved = after != before;
        std::sort(after.begin(), after.end());
        auto sortedBefore = before;
        std::sort(sortedBefore.begin(), sortedBefore.end());
        EXPECT_EQ(after, sortedBefore);
    }
    EXPECT_TRUE(moved);
    std::vector<int> part = paper->OrderList["A"];
    std::sort(part.begin(), part.end());
    EXPECT_EQ(part, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(paper->OrderList["Z"].empty());
}

TEST(PaperOrder, SubQuestionsStayWithoutTheirSwitch) {
    Seeded s(4);
    auto paper = std::make_unique<TPaper>();
    paper->QuestionList.push_back(Composite(7, "c", 5));  // SubQuestConfuse off
    AddPart(*paper, "A", {0});
    auto* comp = dynamic_cast<TCompagesQuestion*>(paper->QuestionList[0].get());
    std::vector<TExternalQuestion*> before;
    for (const auto& sub : comp->SubQuestionList) before.push_back(sub.get());
    // All three switches are on, so what holds the sub-questions in place is the composite's own
    // SubQuestConfuse. The part has a single question, which leaves nothing else to move.
    for (int round = 0; round < 5; ++round)
        TThirdRandom::RandomQuestionId(*paper, true, true, true, s.helper);
    std::vector<TExternalQuestion*> after;
    for (const auto& sub : comp->SubQuestionList) after.push_back(sub.get());
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace qx

/*
 * Puts the questions, sub-questions and answer options of a loaded paper in random order.
 * TThirdRandom::RandomQuestionId drives it: it reorders the index list of each group, then the
 * sub-questions of composites, then the options, and leaves the paper's own question list in
 * place. Options are reordered by permutations drawn from tables that are used up and refilled, so
 * helpers given the same TChocRandomLists share that state. The random source is passed in, and a
 * list that cannot be reordered keeps the order it had.
 */
#include "paperbank/question_order.h"

#include <algorithm>

#include "base/strings.h"

namespace qx {

// The tables start full, with 24, 120 and 720 permutations.
TChocRandomLists::TChocRandomLists() {
    TListHelper::DoGenChocRandomList(GChocRandomList4, 4);
    TListHelper::DoGenChocRandomList(GChocRandomList5, 5);
    TListHelper::DoGenChocRandomList(GChocRandomList6, 6);
}

// Only sizes 4 to 6 have a table. For other sizes the null makes DrawPermutation fail, so a
// question with two or three options keeps its order in RandomOptionList2.
std::vector<std::string>* TChocRandomLists::TableFor(int n) {
    switch (n) {
    case 4: return &GChocRandomList4;
    case 5: return &GChocRandomList5;
    case 6: return &GChocRandomList6;
    default: return nullptr;
    }
}

// The tables are built on the first call and then live as long as the program, so permutations
// used up for one paper stay used up for the next.
TChocRandomLists& GChocRandomLists() {
    static TChocRandomLists tables;
    return tables;
}

// Pads with zeros to five characters, so 7 becomes "00007" and comparing the texts of numbers from
// 0 to 99999 gives their numeric order. OrderByKind relies on this width when it cuts the number
// off again.
std::string GetNumLenStr(int ANum) {
    std::string s = std::to_string(ANum);
    if (s.size() < 5) s.insert(0, 5 - s.size(), '0');
    return s;
}

TListHelper::TListHelper(IRandomSource& random, TChocRandomLists& tables)
    : m_random(random), m_tables(tables) {}

void TListHelper::DoGenChocRandomList(std::vector<std::string>& AList, int AType) {
    AList.clear();
    if (AType < 4 || AType > 6) return;
    // The digits are positions counted from 1. They must start in ascending order, because
    // next_permutation stops after the last arrangement and would miss those before its start.
    std::string digits = std::string("123456").substr(0, static_cast<size_t>(AType));
    do {
        AList.push_back(digits);
    } while (std::next_permutation(digits.begin(), digits.end()));
}

void TListHelper::RandomList(std::vector<int>& list) {
    m_random.Randomize();
    std::vector<int> rest = list;
    std::vector<int> shuffled;
    shuffled.reserve(rest.size());
    while (!rest.empty()) {
        // Draws without replacement, so each value of the input appears once in the result.
        // Random(n) has to return 0 to n-1 to stay inside the list.
        const int i = m_random.Random(static_cast<int>(rest.size()));
        shuffled.push_back(rest[static_cast<size_t>(i)]);
        rest.erase(rest.begin() + i);
    }
    list = std::move(shuffled);
}

bool TListHelper::DrawPermutation(size_t n, std::string& permutation) {
    if (n > 6) return false;
    std::vector<std::string>* table = m_tables.TableFor(static_cast<int>(n));
    if (!table) return false;
    // A used-up table is filled again. As drawn entries are erased below, a full table for four
    // options gives 24 different orders before one can repeat.
    if (table->empty() || table->front().size() != n) DoGenChocRandomList(*table, static_cast<int>(n));
    if (table->empty() || table->front().size() != n) return false;
    m_random.Randomize();
    const int k = m_random.Random(static_cast<int>(table->size()));
    permutation = (*table)[static_cast<size_t>(k)];
    table->erase(table->begin() + k);
    return true;
}

bool TListHelper::RandomList2(std::vector<std::string>& aList) {
    std::string p;
    if (!DrawPermutation(aList.size(), p)) return false;
    std::vector<std::string> reordered;
    reordered.reserve(aList.size());
    // Each digit names the old position of the next item: "3124" turns a, b, c, d into c, a, b, d.
    for (char digit : p) reordered.push_back(aList[static_cast<size_t>(digit - '1')]);
    aList = std::move(reordered);
    return true;
}

void TListHelper::RandomOptionList2(std::vector<std::string>& List, std::string& OptionOrder) {
    // Options and letters move together, so each option keeps its letter; with a letter
    // missing or to spare the question is left as it is rather than lose an option.
    if (List.size() != OptionOrder.size()) return;
    std::string p;
    if (!DrawPermutation(OptionOrder.size(), p)) return;
    std::string order;
    std::vector<std::string> options;
    for (char digit : p) {
        const size_t from = static_cast<size_t>(digit - '1');
        order += OptionOrder[from];
        // Moving the text out is sound because each digit occurs once in a permutation, so no
        // option is taken twice.
        options.push_back(std::move(List[from]));
    }
    OptionOrder = std::move(order);
    List = std::move(options);
}

void TListHelper::RandomOptionList(std::vector<std::string>& List, std::string& OptionOrder) {
    const size_t count = List.size();
    if (count < 2 || count != OptionOrder.size()) return;
    m_random.Randomize();
    // Swaps the front positions 0 to h with random ones from h on. With five options h is 3 and j
    // runs from 3 to 5, where 5 is outside the list and that swap is skipped. The check for at
    // least two options keeps i inside the list.
    const size_t h = (count + 1) / 2;
    for (size_t i = 0; i <= h; ++i) {
        const size_t j = h + static_cast<size_t>(m_random.Random(1000)) % h;
        if (j < count) {
            std::swap(List[i], List[j]);
            std::swap(OptionOrder[i], OptionOrder[j]);
        }
    }
}

void TListHelper::RandomQuestionList2(std::vector<int>& list,
                                      const std::vector<std::unique_ptr<TQuestion>>& AQuesList, bool ASubRand,
                                      bool ATypeRand) {
    OrderByKind(list, AQuesList, ASubRand, ATypeRand, false);
}

void TListHelper::RandomQuestionList(std::vector<int>& list,
                                     const std::vector<std::unique_ptr<TQuestion>>& AQuesList, bool ASubRand,
                                     bool ATypeRand) {
    OrderByKind(list, AQuesList, ASubRand, ATypeRand, true);
}

// Shared by both public orderings; listSwitches selects their different rules for random kinds and
// for mixing. The list is always shuffled first, and the order by kind replaces that shuffle only
// when it has as many entries as the list.
void TListHelper::OrderByKind(std::vector<int>& list,
                              const std::vector<std::unique_ptr<TQuestion>>& AQuesList, bool ASubRand,
                              bool ATypeRand, bool listSwitches) {
    auto question = [&](int index) -> const TQuestion* {
        // An index outside the question list, or an empty slot, gives null and is left out of the
        // order by kind. The result is then too short and the plain shuffle stands.
        if (index < 0 || static_cast<size_t>(index) >= AQuesList.size()) return nullptr;
        return AQuesList[static_cast<size_t>(index)].get();
    };

    // 1. Kind keys: zero-padded kind order, then the kind identifier; one per kind ignoring case.
    std::vector<std::string> keys;
    bool anyBlankTypeID = false;
    for (int index : list) {
        const TQuestion* q = question(index);
        if (!q) continue;
        if (Trim(q->QuestionTypeID).empty()) anyBlankTypeID = true;
        // Order 3 with identifier "A" gives "00003A", so sorting the keys goes by order first and
        // by identifier second.
        const std::string key = GetNumLenStr(q->QuestiontypeOrder) + q->QuestionTypeID;
        const bool known =
            std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameText(k, key); });
        if (!known) keys.push_back(key);
    }

    // 2. The plain shuffle, also the fallback.
    RandomList(list);

    // 3. Kinds in random order, or by order then identifier.
    const bool kindsRandom = listSwitches ? ATypeRand : (ASubRand && ATypeRand);
    if (!kindsRandom)
        std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
            return UpperCase(a) < UpperCase(b);
        });

    // 4. Questions kind by kind.
    m_random.Randomize();
    std::vector<int> result;
    while (!keys.empty()) {
        const size_t j =
            kindsRandom ? static_cast<size_t>(m_random.Random(static_cast<int>(keys.size()))) : 0;
        const std::string kindID = keys[j].size() > 5 ? keys[j].substr(5) : std::string();
        auto ofKind = [&](const TQuestion* q) { return q && SameText(q->QuestionTypeID, kindID); };

        bool kindHasConfuse = false;
        for (int index : list)
            if (ofKind(question(index)) && question(index)->QuestConfuse) kindHasConfuse = true;
        const bool mixed = listSwitches ? ((kindHasConfuse && ASubRand) || anyBlankTypeID) : kindHasConfuse;

        if (mixed) {
            // From the first question marked for mixing on, in the shuffled order.
            bool taking = false;
            for (int index : list) {
                const TQuestion* q = question(index);
                if (!ofKind(q)) continue;
                if (q->QuestConfuse) taking = true;
                if (taking) result.push_back(index);
            }
        } else {
            // By ascending QuestIndex; of equal values only the first met is taken.
            bool first = true;
            int last = 0;
            // Each round takes the smallest QuestIndex above the last one taken: 5, 2, 9 come out
            // as 2, 5, 9. The first flag lets the opening round accept zero and negative values
            // too.
            for (size_t round = 0; round < list.size(); ++round) {
                int best = -1;
                for (int index : list) {
                    const TQuestion* q = question(index);
                    if (!ofKind(q) || (!first && q->QuestIndex <= last)) continue;
                    if (best < 0 || q->QuestIndex < question(best)->QuestIndex) best = index;
                }
                if (best < 0) break;
                result.push_back(best);
                last = question(best)->QuestIndex;
                first = false;
            }
        }
        // Removing the handled key makes each kind come up once and lets the outer loop end.
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(j));
    }

    // 5. Only a result that accounts for every index replaces the shuffle.
    if (result.size() == list.size()) list = std::move(result);
}

void TListHelper::RandomSubQuestion(TCompagesQuestion& Quest) {
    std::vector<int> positions(Quest.SubQuestionList.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
    RandomList(positions);
    std::vector<std::unique_ptr<TExternalQuestion>> rebuilt;
    rebuilt.reserve(positions.size());
    // The shuffled positions hold each slot once, so every owner is moved exactly once and none is
    // lost. The sub-questions keep their QuestIndex; only their place in the list changes.
    for (int p : positions) rebuilt.push_back(std::move(Quest.SubQuestionList[static_cast<size_t>(p)]));
    Quest.SubQuestionList = std::move(rebuilt);
}

namespace {
void ShuffleOptions(TListHelper& helper, TExternalQuestion& q) {
    if (q.ChoiceCanConfuse && q.Choiceitemcount > 1) helper.RandomOptionList2(q.Options, q.OptionOrders);
}
}  // namespace

void TThirdRandom::RandomQuestionId(TPaper& Paper, bool QuestionRandom, bool QuesTypeRandom,
                                    bool OptionRandom, TListHelper& helper) {
    if (QuestionRandom) {
        for (auto& [groupID, indexes] : Paper.OrderList) {
            bool typeConfuse = false;
            for (const auto& c : Paper.ClassifyList) {
                if (c && c->ID == groupID) {
                    typeConfuse = c->QuestTypeConfuse;
                    break;
                }
            }
            // Kinds come in random order only when QuesTypeRandom and the group's own
            // QuestTypeConfuse are both set. A group with no matching classify entry counts as not
            // set.
            helper.RandomQuestionList2(indexes, Paper.QuestionList, QuesTypeRandom, typeConfuse);
        }
        for (auto& q : Paper.QuestionList) {
            if (!q || q->QuestionType != 7 || !q->SubQuestConfuse) continue;
            if (auto* c = dynamic_cast<TCompagesQuestion*>(q.get()); c && c->SubQuestionList.size() > 1)
                helper.RandomSubQuestion(*c);
        }
    }
    // Independent of the question order above: options can be shuffled while the questions stay in
    // place.
    if (OptionRandom) {
        for (auto& q : Paper.QuestionList) {
            if (!q) continue;
            if (q->QuestionType == 1 || q->QuestionType == 2) {
                // The cast guards against a question whose class does not match its type number;
                // such a question is left as it is.
                if (auto* e = dynamic_cast<TExternalQuestion*>(q.get())) ShuffleOptions(helper, *e);
            } else if (q->QuestionType == 7) {
                if (auto* c = dynamic_cast<TCompagesQuestion*>(q.get()))
                    for (auto& sub : c->SubQuestionList)
                        if (sub) ShuffleOptions(helper, *sub);
            }
        }
    }
}

}  // namespace qx

#pragma once
// Question and option orders of a built paper: kinds and questions within each part, the
// sub-questions of composites and the options of choice questions. Options are reordered by
// drawing from tables of all permutations of 4, 5 and 6 items, so that successive questions
// with the same number of options get different orders until every permutation was used.
//
// All draws come from one random source (the process-wide one unless another is given), which
// each shuffle reseeds from the clock first. Not for use on two threads at once.
#include <string>
#include <vector>

#include "model/exam/paper.h"
#include "model/services/random_source.h"

namespace qx {

// The permutation tables: texts of n digits "1".."n", each a permutation of 1..n. Drawing
// removes entries; an emptied table is filled again on the next draw.
class TChocRandomLists {
public:
    TChocRandomLists();  // fills all three tables (24, 120 and 720 entries)

    std::vector<std::string> GChocRandomList4;
    std::vector<std::string> GChocRandomList5;
    std::vector<std::string> GChocRandomList6;

    // The table for n items, or none for another n.
    std::vector<std::string>* TableFor(int n);
};

// The process-wide tables; they keep their undrawn entries for the life of the process.
TChocRandomLists& GChocRandomLists();

// "0"-padded on the left to at least 5 characters: 6 -> "00006", 123456 -> "123456".
std::string GetNumLenStr(int ANum);

class TListHelper {
public:
    TListHelper(IRandomSource& random, TChocRandomLists& tables);

    // Random permutation in place.
    void RandomList(std::vector<int>& list);
    // Reorders 4, 5 or 6 items by the next permutation drawn from that size's table; false and
    // no change for other sizes.
    bool RandomList2(std::vector<std::string>& aList);
    // Reorders the options and their letters together through RandomList2. Nothing changes
    // unless there is one option per letter.
    void RandomOptionList2(std::vector<std::string>& List, std::string& OptionOrder);
    // Older exchange-based option shuffle.
    void RandomOptionList(std::vector<std::string>& List, std::string& OptionOrder);
    // Orders one part's question indexes by kind (kinds in random order when ASubRand and
    // ATypeRand are both set, else by kind order and identifier); questions of a mixed kind
    // in random order, of an ordered kind by QuestIndex. Falls back to the plain shuffle when
    // the kinds do not account for every index exactly once.
    void RandomQuestionList2(std::vector<int>& list, const std::vector<std::unique_ptr<TQuestion>>& AQuesList,
                             bool ASubRand, bool ATypeRand);
    // The same order with other switches: kinds are mixed by ATypeRand alone, and a kind's
    // questions when the kind allows it and ASubRand is set, or when a question has no kind id.
    void RandomQuestionList(std::vector<int>& list, const std::vector<std::unique_ptr<TQuestion>>& AQuesList,
                            bool ASubRand, bool ATypeRand);
    // Random permutation of the sub-questions.
    void RandomSubQuestion(TCompagesQuestion& Quest);

    // Refills a table with every permutation of 1..AType in ascending order (4, 5 or 6; empty
    // for other sizes).
    static void DoGenChocRandomList(std::vector<std::string>& AList, int AType);

private:
    // The permutation of 1..n drawn for an n-item list; false for an unsupported n.
    bool DrawPermutation(size_t n, std::string& permutation);
    // listSwitches: the switches as RandomQuestionList reads them, else as RandomQuestionList2.
    void OrderByKind(std::vector<int>& list, const std::vector<std::unique_ptr<TQuestion>>& AQuesList,
                     bool ASubRand, bool ATypeRand, bool listSwitches);

    IRandomSource& m_random;
    TChocRandomLists& m_tables;
};

class TThirdRandom {
public:
    // Mixes a built paper in place: kinds and questions of every part and the sub-questions of
    // composites when QuestionRandom, the options of choice questions when OptionRandom.
    static void RandomQuestionId(TPaper& Paper, bool QuestionRandom, bool QuesTypeRandom, bool OptionRandom,
                                 TListHelper& helper);
};

}  // namespace qx

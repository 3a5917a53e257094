/*
 * Folds related operation questions into groups, then counts and scores the parts of a paper.
 * QuestionList owns the questions, and OrderList refers to them by position, so moving a question
 * means rewriting those positions too. Folding has to run before counting, because counting skips
 * the questions whose RelationID the folding has set. The rounded points of the parts make up
 * m_totalScore, which CalcCurPaperScore returns while it is positive and otherwise rebuilds from
 * the questions.
 */
#include "model/exam/paper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/convert.h"
#include "base/strings.h"
#include "model/exam/question_type.h"

namespace qx {

namespace {

// Round half to even into the int range; a non-number gives 0.
int RoundToInt(double v) {
    if (std::isnan(v)) return 0;
    // Clamping first keeps a huge value from overflowing the conversion. The NaN test stands
    // before it because clamp lets NaN through. Ties go to the even number: 2.5 gives 2 and 3.5
    // gives 4.
    const int64_t r = RoundHalfEven(
        std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    return static_cast<int>(r);
}

const TClassify* FindClassify(const std::vector<std::unique_ptr<TClassify>>& list, const std::string& id) {
    for (const auto& c : list)
        if (c && c->ID == id) return c.get();
    return nullptr;
}

}  // namespace

TPaper::~TPaper() { Clear(); }

void TPaper::Set_Testtime(int value) {
    if (value > 0) m_Testtime = value;
}

void TPaper::AnalysisPaper() {
    CalcQuestionGroupAndCount();
    CalcQuestionWithClassify();
}

int TPaper::SearchRelationQuestion(int from, const std::string& groupNo) const {
    // An empty number or "0" means no group, so such questions are never matched with each other.
    if (groupNo.empty() || groupNo == "0") return -1;
    for (int p = std::max(from, 0); p < static_cast<int>(QuestionList.size()); ++p) {
        const auto* op = dynamic_cast<const TOperationQuestion*>(QuestionList[p].get());
        if (op && op->GroupNo == groupNo) return p;
    }
    return -1;
}

void TPaper::ExchangeQuestions(int x, int y) {
    std::swap(QuestionList[x], QuestionList[y]);
    // A question may be listed in any part's order, not only the group start's part.
    for (auto& entry : OrderList)
        for (int& v : entry.second) {
            // The else matters: with two separate ifs, an entry just changed from x to y would be
            // changed straight back.
            if (v == x) v = y;
            else if (v == y) v = x;
        }
}

void TPaper::CalcQuestionGroupAndCount() {
    const int count = static_cast<int>(QuestionList.size());
    for (int i = 0; i < count; ++i) {
        const auto* start = dynamic_cast<const TOperationQuestion*>(QuestionList[i].get());
        // A leader has a group number and RelationID "0". Followers get the leader's ID below,
        // which keeps them from leading a group themselves when the loop reaches them.
        if (!start || start->GroupNo.empty() || start->RelationID != "0") continue;
        int p = SearchRelationQuestion(i + 1, start->GroupNo);
        while (p != -1) {
            // The count is only added to, and a second run would find the same followers again, so
            // folding twice would make QuestionCount too small.
            ++FPaperGroupCount;
            // Has to come before the exchange, after which position p holds another question.
            static_cast<TOperationQuestion*>(QuestionList[p].get())->RelationID = start->QuestionID;
            // With the leader at 0 and a follower at 2, questions 1 and 2 trade places. The order
            // 0,1,2 becomes 0,2,1 by the exchange and 0,1,2 by the move, so the follower is shown
            // second.
            if (p > i + 1) {
                ExchangeQuestions(p, i + 1);
                // Show the folded question right after the one that leads its group.
                MoveAIndexToBAfter(start->ClassifyID, i, i + 1);
            }
            p = SearchRelationQuestion(p + 1, start->GroupNo);
        }
    }
}

bool TPaper::MoveAIndexToBAfter(const std::string& classify, int aIndex, int bIndex) {
    auto it = OrderList.find(classify);
    if (it == OrderList.end() || aIndex == bIndex) return true;
    auto& list = it->second;
    auto b = std::find(list.begin(), list.end(), bIndex);
    if (b == list.end() || std::find(list.begin(), list.end(), aIndex) == list.end()) return true;
    list.erase(b);
    // Searched again because the erase may have invalidated earlier iterators. Both entries were
    // checked before it, so bIndex is never lost.
    auto a = std::find(list.begin(), list.end(), aIndex);
    list.insert(a + 1, bIndex);
    return true;
}

void TPaper::CalcQuestionWithClassify() {
    const int count = static_cast<int>(QuestionList.size());
    int total = 0;
    for (auto& classify : ClassifyList) {
        if (!classify) continue;
        auto it = OrderList.find(classify->ID);
        // A part without an order list keeps its earlier figures and adds nothing to the total.
        if (it == OrderList.end()) continue;
        double obligatorySum = 0.0, electSum = 0.0;
        int obligatoryCount = 0, electCount = 0;
        for (int index : it->second) {
            if (index < 0 || index >= count) continue;
            const TQuestion* q = QuestionList[index].get();
            if (!q) continue;
            if (q->QuestionType == CN_Qestion_Operate) {
                const auto* op = dynamic_cast<const TOperationQuestion*>(q);
                if (op && op->RelationID != "0") continue;
            }
            int weight = 1;
            if (q->QuestionType == CN_Qestion_Comprehensive)
                if (const auto* c = dynamic_cast<const TCompagesQuestion*>(q))
                    weight = static_cast<int>(c->SubQuestionList.size());
            if (q->IsElective()) {
                electSum += q->Score;
                electCount += weight;
            } else {
                obligatorySum += q->Score;
                obligatoryCount += weight;
            }
        }
        classify->ObligatoryCount = obligatoryCount;
        classify->ElectCount = electCount;
        // The 0.05 lifts a half off the tie: 2.5 becomes 2.55 and rounds to 3 instead of 2.
        classify->ObligatoryScore = RoundToInt(obligatorySum + 0.05);
        classify->ElectScore = RoundToInt(electSum + 0.05);
        // Adding rounded parts keeps the total equal to their sum: two parts of 1.4 give 1 + 1 =
        // 2, although 2.8 would round to 3.
        total += classify->ObligatoryScore + classify->ElectScore;
    }
    m_totalScore = total;
}

int TPaper::QuestionCount() const { return static_cast<int>(QuestionList.size()) - FPaperGroupCount; }

int TPaper::CalcCurPaperScore() {
    // A positive total is returned as stored, so later changes to a question's Score do not show
    // here.
    if (m_totalScore > 0) return m_totalScore;
    double sum = 0.0;
    for (const auto& q : QuestionList) {
        if (!q) continue;
        if (const auto* op = dynamic_cast<const TOperationQuestion*>(q.get())) {
            const std::string relation = Trim(op->RelationID);
            if (!relation.empty() && relation != "0") continue;
        }
        sum += q->Score;
    }
    m_totalScore = RoundToInt(sum);
    return m_totalScore;
}

std::string TPaper::GetClassifyName(const std::string& classifyID) const {
    const TClassify* c = FindClassify(ClassifyList, classifyID);
    return c ? c->Name : std::string();
}

std::string TPaper::GetClassifyDescInfo(const std::string& classifyID) const {
    const TClassify* c = FindClassify(ClassifyList, classifyID);
    return c ? c->descInfo : std::string();
}

void TPaper::Clear() {
    QuestionList.clear();
    OrderList.clear();
    ClassifyList.clear();
    // Left standing, the old count would be subtracted from the next paper's questions, and the
    // old total would be returned as its score.
    FPaperGroupCount = 0;
    m_totalScore = 0;
}

}  // namespace qx

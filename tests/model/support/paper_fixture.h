/*
 * Builds questions of three types and adds parts to a paper, so that a test states only the values
 * it cares about. The question builders return owning pointers for the caller to move into a
 * QuestionList, while AddPart changes the paper it is given. Questions and parts are tied together
 * by the part id, which is "A" unless the caller says otherwise.
 */
#pragma once
// Small builders for papers in tests.
#include <memory>
#include <string>
#include <utility>

#include "model/exam/paper.h"

namespace qx::test {

inline std::unique_ptr<TExternalQuestion> External(int kind, std::string id, double score = 0.0,
                                                   std::string classify = "A") {
    auto q = std::make_unique<TExternalQuestion>();
    q->QuestionType = kind;
    q->QuestionID = std::move(id);
    q->Score = score;
    q->ClassifyID = std::move(classify);
    return q;
}

// The part id comes before the score here, the reverse of the other two builders.
inline std::unique_ptr<TOperationQuestion> Operation(std::string id, std::string groupNo,
                                                     std::string classify = "A", double score = 0.0,
                                                     int kind = 5) {
    auto q = std::make_unique<TOperationQuestion>();
    q->QuestionType = kind;
    q->QuestionID = std::move(id);
    q->GroupNo = std::move(groupNo);
    q->ClassifyID = std::move(classify);
    q->Score = score;
    return q;
}

inline std::unique_ptr<TCompagesQuestion> Composite(int kind, std::string id, int subCount,
                                                    double score = 0.0, std::string classify = "A") {
    auto c = std::make_unique<TCompagesQuestion>();
    c->QuestionType = kind;
    // Copied, not moved, because the loop below still needs id.
    c->QuestionID = id;
    c->Score = score;
    c->ClassifyID = std::move(classify);
    for (int k = 0; k < subCount; ++k) {
        auto sub = std::make_unique<TExternalQuestion>();
        sub->QuestionType = 1;
        sub->QuestionID = id;
        // For id "c7" and k = 1 this gives "c701". The "0" is a fixed character, not padding, so k
        // = 10 gives "c7010".
        sub->subquestionid = id + "0" + std::to_string(k);
        sub->SmallID = std::to_string(k);
        c->AddSubQuestion(std::move(sub));
        c->OrderList.push_back(k);
    }
    return c;
}

// Adds a part and lists the given question positions as its showing order.
inline TClassify* AddPart(TPaper& paper, const std::string& id, std::vector<int> order) {
    // The returned pointer stays owned by the paper. Using an id twice adds a second part but
    // replaces the order stored under that id.
    auto c = std::make_unique<TClassify>();
    c->ID = id;
    c->Name = "Group " + id;
    paper.ClassifyList.push_back(std::move(c));
    paper.OrderList[id] = std::move(order);
    return paper.ClassifyList.back().get();
}

}  // namespace qx::test

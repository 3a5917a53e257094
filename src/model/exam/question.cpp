#include "model/exam/question.h"

#include "base/strings.h"

namespace qx {

std::string TQuestion::Get_QuestionKey() const {
    if (!subquestionid.empty()) return std::to_string(QuestionType) + "-" + subquestionid + "-" + SmallID;
    return std::to_string(QuestionType) + "-" + QuestionID;
}

bool TQuestion::IsElective() const { return UpperCase(IsMustLearn) == "X"; }

TExternalQuestion* TCompagesQuestion::AddSubQuestion(std::unique_ptr<TExternalQuestion> sub) {
    if (!sub) return nullptr;
    sub->ParentQuestion = this;
    SubQuestionList.push_back(std::move(sub));
    return SubQuestionList.back().get();
}

}  // namespace qx

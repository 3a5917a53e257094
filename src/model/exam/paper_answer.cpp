/*
 * Stores answers by question key and lends out plain pointers to them, null for an unknown key.
 */
#include "model/exam/paper_answer.h"

namespace qx {

bool TPaperAnswer::AddAnswer(std::unique_ptr<TQuestionAnswer> answer) {
    if (!answer) return false;
    const std::string key = answer->QuestionKey();
    // An answer whose key is already present is not stored, and the result is false.
    return m_AnswerList.emplace(key, std::move(answer)).second;
}

TQuestionAnswer* TPaperAnswer::FindAnswer(const std::string& questionKey) const {
    auto it = m_AnswerList.find(questionKey);
    return it == m_AnswerList.end() ? nullptr : it->second.get();
}

}  // namespace qx

#pragma once
// The examinee's answers: one per question key. Member naming as in question.h:
// m_Question Question, m_StuAnswer StuAnswer, m_StuAnswer2 StuAnswer2, m_StuAnswerFile
// StuAnswerFile, m_Mark Mark; m_QuestionKey and m_AnswerList are read-only behind getters.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace qx {

class TQuestion;

class TQuestionAnswer {
public:
    explicit TQuestionAnswer(std::string questionKey) : m_QuestionKey(std::move(questionKey)) {}
    TQuestionAnswer(const TQuestionAnswer&) = delete;
    TQuestionAnswer& operator=(const TQuestionAnswer&) = delete;

    const std::string& QuestionKey() const { return m_QuestionKey; }

    TQuestion* Question = nullptr;  // not owned
    std::string StuAnswer;
    std::string StuAnswer2;
    std::string StuAnswerFile;  // recorded answer files joined with "#"
    uint8_t Mark = 0;

    // Empties StuAnswer only.
    void Clear() { StuAnswer.clear(); }

private:
    std::string m_QuestionKey;
};

class TPaperAnswer {
public:
    using TAnswerList = std::map<std::string, std::unique_ptr<TQuestionAnswer>>;

    TPaperAnswer() = default;
    TPaperAnswer(const TPaperAnswer&) = delete;
    TPaperAnswer& operator=(const TPaperAnswer&) = delete;

    // The answers by question key; the set owns them. Use AddAnswer to add.
    const TAnswerList& AnswerList() const { return m_AnswerList; }
    // Takes the answer under its key; false (and the answer is dropped) when the key is
    // already present or there is no answer.
    bool AddAnswer(std::unique_ptr<TQuestionAnswer> answer);
    // The answer under the key, or none.
    TQuestionAnswer* FindAnswer(const std::string& questionKey) const;
    int Count() const { return static_cast<int>(m_AnswerList.size()); }
    void Clear() { m_AnswerList.clear(); }

    nlohmann::json jsExt;  // null until set

private:
    TAnswerList m_AnswerList;
};

}  // namespace qx

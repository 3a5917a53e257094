#include "model/exam/stu_paper.h"

#include <cstdio>

#include "model/exam/question_type.h"
#include "platform/platform_log.h"

namespace qx {

namespace {

const char* const kSource = "TStuPaper.CreatePaperAnswerWithPaperInfo";

bool AddEmptyAnswer(TPaperAnswer& set, TQuestion& question, int n) {
    const std::string key = question.QuestionKey();
    auto answer = std::make_unique<TQuestionAnswer>(key);
    answer->Question = &question;
    char number[32];
    std::snprintf(number, sizeof number, "---%.4d--------", n);
    platform::log(lt_Debug, kSource, key + number);
    if (set.AddAnswer(std::move(answer))) return true;
    platform::log(lt_Error, kSource, "duplicate question key " + key);
    return false;
}

}  // namespace

TStuPaper::~TStuPaper() {
    // Answers point at questions: free them before the paper.
    m_StuInfo.reset();
    m_StuPaperAnswer.reset();
    m_Paper.reset();
}

bool TStuPaper::CreatePaperAnswerWithPaperInfo() {
    if (!m_Paper) return false;
    auto set = std::make_unique<TPaperAnswer>();
    int n = 0;
    for (const auto& question : m_Paper->QuestionList) {
        if (!question) continue;
        if (!AddEmptyAnswer(*set, *question, ++n)) return false;
        if (question->QuestionType != CN_Qestion_Comprehensive) continue;
        const auto* composite = dynamic_cast<const TCompagesQuestion*>(question.get());
        if (!composite) continue;
        int m = 0;
        for (const auto& sub : composite->SubQuestionList)
            if (sub && !AddEmptyAnswer(*set, *sub, ++m)) return false;
    }
    m_StuPaperAnswer = std::move(set);
    return true;
}

}  // namespace qx

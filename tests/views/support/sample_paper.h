#pragma once
// The sample practice paper (every question kind) built from the repository's sample bank, with
// flow numbers and an empty answer per question and sub-question, as the session holds them.
#include <memory>
#include <string>

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"

namespace qxtest {

struct SamplePaper {
    std::unique_ptr<qx::TPaper> paper;
    qx::TPaperAnswer answers;

    // The question (or sub-question) of a kind, in paper order; n counts from 0.
    qx::TQuestion* OfKind(int kind, int n = 0) const;
    qx::TQuestion* ByFlowId(int flowId) const;
    qx::TQuestionAnswer* AnswerOf(const qx::TQuestion* q) const;
};

// Builds the paper once per process (the bank is made in a private temporary folder).
SamplePaper& Sample();
// A fresh copy with empty answers.
std::unique_ptr<SamplePaper> MakeSamplePaper();

}  // namespace qxtest

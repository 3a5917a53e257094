#pragma once
// Scoring rule of one objective question: one row of the question bank's scoring table.
#include <string>

namespace qx {

struct TPaperQuesScore {
    std::string paperID;
    std::string questionID;
    std::string SubQuestionID;
    double score = 0.0;        // score in the question bank
    double newscore = 0.0;     // full points used by the scoring
    std::string AnsScoreGene;  // per-option score factors joined with "#"
    int scoreConsult = 0;      // rule for wrong single/judge and partly right multiple-choice answers
    std::string scoreConsultName;
    double addScore = 0.0;
    int subtractScoreConsult = 0;       // rule for wrong multiple-choice answers
    double scoreCalculateMethod = 0.0;  // read from the bank, not used by the scoring
    double subtractScore = 0.0;
    std::string subtScoreConsultName;
    std::string scoreConsultSubID;
    std::string scoreConsultMainID;
};

}  // namespace qx

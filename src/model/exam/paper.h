#pragma once
// One exam paper: its parts, its questions and the per-part showing order.
// Member naming as in question.h: m_ModuleName ModuleName, m_PaperScore PaperScore;
// m_Testtime, FPaperGroupCount and m_totalScore sit behind Testtime()/Set_Testtime(),
// PaperGroupCount() and TotalScore()/CalcCurPaperScore().
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/exam/classify.h"
#include "model/exam/question.h"

namespace qx {

class TPaper {
public:
    TPaper() = default;
    ~TPaper();
    TPaper(const TPaper&) = delete;
    TPaper& operator=(const TPaper&) = delete;

    std::string ModuleName;
    int Testtime() const { return m_Testtime; }
    // Minutes; 0 and below are ignored.
    void Set_Testtime(int value);
    // Operation questions folded into groups by AnalysisPaper.
    int PaperGroupCount() const { return FPaperGroupCount; }
    int PaperScore = 0;  // total stated by the bank's paper record

    std::vector<std::unique_ptr<TQuestion>> QuestionList;  // building order
    // Part ID -> positions in QuestionList of the part's questions, in showing order.
    std::map<std::string, std::vector<int>> OrderList;
    std::vector<std::unique_ptr<TClassify>> ClassifyList;
    bool Optionrandom = false;
    std::string PaperID;
    int PaperIndex = 0;
    int ParamID = 0;
    std::string ModuleID;
    int GetPaperType = 0;  // 0 fixed paper, 1 drawn by a paper parameter
    std::string PaperTitle;
    nlohmann::json jsExt;  // null until set

    // Folds related operation questions, then counts and scores every part. Once per paper.
    void AnalysisPaper();
    void CalcQuestionGroupAndCount();
    void CalcQuestionWithClassify();

    // Questions less the folded ones.
    int QuestionCount() const;
    int TotalQuestionCount() const { return QuestionCount(); }
    // The stored total; recomputed from the questions while it is 0 or below.
    int CalcCurPaperScore();
    int TotalScore() { return CalcCurPaperScore(); }

    std::string GetClassifyName(const std::string& classifyID) const;
    std::string GetClassifyDescInfo(const std::string& classifyID) const;

    // In the part's showing order, moves the entry holding position bIndex to directly after
    // the entry holding aIndex; nothing happens unless both occur. Returns true.
    bool MoveAIndexToBAfter(const std::string& classify, int aIndex, int bIndex);

    // Frees questions, order lists and parts; resets the group count and the total score.
    void Clear();

private:
    int SearchRelationQuestion(int from, const std::string& groupNo) const;
    // Exchanges two questions and keeps every part's showing order on the same questions.
    void ExchangeQuestions(int x, int y);

    int m_Testtime = 0;
    int FPaperGroupCount = 0;
    int m_totalScore = 0;
};

}  // namespace qx

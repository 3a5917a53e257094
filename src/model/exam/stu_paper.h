#pragma once
// One examinee's bundle: the record, the paper and the answers, all owned by the bundle.
// m_StuInfo, m_Paper and m_StuPaperAnswer sit behind StuInfo(), Paper() and PaperAnswer();
// Take*() hands an object out of the bundle without freeing it.
#include <memory>

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"

namespace qx {

class TStuPaper {
public:
    TStuPaper() = default;
    ~TStuPaper();
    TStuPaper(const TStuPaper&) = delete;
    TStuPaper& operator=(const TStuPaper&) = delete;

    TStuExamInfo* StuInfo() const { return m_StuInfo.get(); }
    TPaper* Paper() const { return m_Paper.get(); }
    TPaperAnswer* PaperAnswer() const { return m_StuPaperAnswer.get(); }

    // Each frees the object held before.
    void Set_StuInfo(std::unique_ptr<TStuExamInfo> value) { m_StuInfo = std::move(value); }
    void Set_Paper(std::unique_ptr<TPaper> value) { m_Paper = std::move(value); }
    bool SetPaperAnswer(std::unique_ptr<TPaperAnswer> answer) {
        m_StuPaperAnswer = std::move(answer);
        return true;
    }

    std::unique_ptr<TStuExamInfo> TakeStuInfo() { return std::move(m_StuInfo); }
    std::unique_ptr<TPaper> TakePaper() { return std::move(m_Paper); }
    std::unique_ptr<TPaperAnswer> TakePaperAnswer() { return std::move(m_StuPaperAnswer); }

    // A fresh answer set with one empty answer per question of the paper, and per sub-question
    // of each kind-7 composite. False without a paper, or when two questions share a key; the
    // bundle's answer set is then left as it was.
    bool CreatePaperAnswerWithPaperInfo();

private:
    std::unique_ptr<TStuExamInfo> m_StuInfo;
    std::unique_ptr<TPaper> m_Paper;
    std::unique_ptr<TPaperAnswer> m_StuPaperAnswer;
};

}  // namespace qx

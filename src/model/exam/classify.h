#pragma once
// One question group (part) of a paper. Member naming as in question.h:
// m_obligatoryCount ObligatoryCount, m_electCount ElectCount, m_obligatoryScore ObligatoryScore,
// m_electScore ElectScore, m_examtimemin ExamTimeMin, m_examtimemax ExamTimeMax,
// m_examTimeFlag ExamTimeFlag, m_examtimeLeft ExamTimeLeft, m_groupLock GroupLock,
// m_QuestTypeConfuse QuestTypeConfuse.
#include <string>

namespace qx {

class TClassify {
public:
    int ObligatoryCount = 0;  // a kind-7 composite counts as its number of sub-questions
    int ElectCount = 0;
    int ObligatoryScore = 0;  // rounded points
    int ElectScore = 0;
    std::string ExamTimeMin;  // minutes
    std::string ExamTimeMax;
    int ExamTimeFlag = 0;
    int ExamTimeLeft = 0;  // seconds
    bool GroupLock = false;
    bool QuestTypeConfuse = false;
    std::string ID;  // matches ClassifyID of its questions
    std::string Name;
    std::string descInfo;
    bool QuestionGroupDescIsVisible = false;
    std::string QuestionGroupSampleDesc;  // worked example
    int QuestionGroupSampleTime = 0;
    int QuestionGroupIndex = 0;
    int QuestionGroupShowType = 0;
    bool bFirstTimeShowQuestion = true;
    bool bHScroll = true;

    int QuestionCount() const { return ObligatoryCount + ElectCount; }
    int QuestionScore() const { return ObligatoryScore + ElectScore; }
};

}  // namespace qx

#pragma once
// One question of a paper and its kinds.
//
// Member naming across the exam model: a property whose setter only stores its value is a
// public data member named by the property (QuestionType, QPartID, SmallID, ...); a field
// without a property keeps its field name (QuestionID, Score, ...). A property with an effect
// or a read-only one is a getter named by the property plus Set_<Name>, over a private m_ field.
// Field -> member of TQuestion: m_QuestionType QuestionType, m_ClassifyID ClassifyID,
// m_partID QPartID, m_flowid QFlowID, m_qMark QMark, m_qfinish QFinish, m_qfinish2 QFinish2,
// m_largenum LargeNum, m_qtype Qtype, m_imgindexid ImgIndexID, m_smallquestionnum
// SmallQuestionNum, m_SubQuestIndexInGp SubQuestIndexInGp, m_ExamTimeMax ExamTimeMax,
// m_QuestIndex QuestIndex, m_ChoiceCanConfuse ChoiceCanConfuse, m_QuestionTypeID
// QuestionTypeID, m_ParentQuestion ParentQuestion, m_QDescTime QDescTime, m_QExamTime
// QExamTime, m_QTypeKY QTypeKY, m_QSoundPlayTime QSoundPlayTime, m_QSoundFileName
// QSoundFileName, m_QDuSoundHintTime QDuSoundHintTime, m_ShowDirection ShowDirection,
// m_InputDirection InputDirection, m_QLabel QLabel, m_smallID SmallID, m_subquestionid
// subquestionid.
// The answer-input controls a view creates for a question (and their typing modes) belong to
// the view, not to the model.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/exam/paper_ques_score.h"

namespace qx {

class TCompagesQuestion;

class TQuestion {
public:
    TQuestion() = default;
    virtual ~TQuestion() = default;
    TQuestion(const TQuestion&) = delete;
    TQuestion& operator=(const TQuestion&) = delete;

    // "<kind>-<QuestionID>", or "<kind>-<subquestionid>-<SmallID>" for a sub-question.
    virtual std::string Get_QuestionKey() const;
    std::string QuestionKey() const { return Get_QuestionKey(); }
    // Answers false for every question seen as a TQuestion; TExternalQuestion has its own
    // answer, reached only through that type.
    bool IsSubQuestion() const { return false; }

    int QuestionType = 0;
    std::string ClassifyID = "0";
    int QPartID = 0;        // index into the paper's ClassifyList
    int QFlowID = 0;        // running number in the shown paper
    uint8_t QMark = 0;      // review mark: 1 marked
    bool QFinish = false;   // answered
    bool QFinish2 = false;  // spoken-interpretation answer saved
    int LargeNum = 0;
    int Qtype = 0;
    int ImgIndexID = 0;
    int SmallQuestionNum = 0;  // 1-based selected small question of a composite
    int SubQuestIndexInGp = 0;
    int ExamTimeMax = 0;
    int QuestIndex = 0;
    bool ChoiceCanConfuse = false;
    std::string QuestionTypeID;
    TCompagesQuestion* ParentQuestion = nullptr;  // not owned
    int QDescTime = 0;
    int QExamTime = 0;
    int QTypeKY = 0;
    int QSoundPlayTime = 0;
    std::string QSoundFileName;
    int QDuSoundHintTime = 0;
    int ShowDirection = 0;  // 1 right to left, 0 left to right
    int InputDirection = 0;
    std::string QLabel;
    std::string SmallID = "0";
    std::string subquestionid;  // empty unless a sub-question
    std::string QuestionID;
    std::string IsMustLearn;          // "X" (any case): elective; anything else: obligatory
    std::string questiondescription;  // RTF
    std::string questiontypedesc;
    bool QuestionTypeDescIsVisible = false;
    int QuestiontypeOrder = 0;
    bool QuestConfuse = false;
    bool SubQuestConfuse = false;
    double Score = 0.0;
    bool IsFirstQuestion = false;
    bool IsLastQuestion = false;
    bool IsLastSubQuestion = false;
    bool bInsert = true;  // typing mode of the main editor
    int ShowType = 0;

    // Elective when IsMustLearn is "X" in any case.
    bool IsElective() const;
};

// Objective questions (kinds 1 to 4 and 9) and the sub-questions of composites.
class TExternalQuestion : public TQuestion {
public:
    // True when SmallID is not "0". Deliberately hides (does not override) the base answer.
    bool IsSubQuestion() const { return SmallID != "0"; }

    std::string StandardAnswer;
    std::vector<std::string> Options;  // option texts in option-letter order
    int Choiceitemcount = 0;
    std::string OptionOrders;  // option letters in showing order, e.g. "CABD"
    TPaperQuesScore PaperQuesScore;
};

// Operation questions (kinds 5 and 6).
class TOperationQuestion : public TQuestion {
public:
    int OpType = 0;
    int OpTime = 0;                // seconds allowed
    std::string GroupNo;           // group of related operation questions
    std::string RelationID = "0";  // QuestionID of the group's first question once folded
};

// Work questions (kind 8).
class TSubjectiveQuestion : public TQuestion {
public:
    bool HaveMaterial = false;
    std::string StdAnswer;
    std::string StuAnswerName;
};

// Composite questions (kinds 7 and 10).
class TCompagesQuestion : public TQuestion {
public:
    std::vector<std::unique_ptr<TExternalQuestion>> SubQuestionList;
    std::vector<int> OrderList;  // showing order of the sub-questions
    bool HaveMaterial = false;

    // Takes the sub-question, links it to this composite and returns it.
    TExternalQuestion* AddSubQuestion(std::unique_ptr<TExternalQuestion> sub);
};

}  // namespace qx

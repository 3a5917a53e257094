#pragma once
// The answer board without widgets: one TQuestGroup per part of the paper with its tiles, and the
// current-question holder. The board's panels draw these; the session controller owns them and
// applies the entry rules.
#include <string>
#include <vector>

namespace qx {

class TQuestion;
class TQuestionAnswer;

struct TQuestTile {
    int questNum = 0;          // the question's board number, which is its flow number
    int smallquestionnum = 0;  // 1-based position inside a composite question, else 0
    TQuestion* quest = nullptr;
    bool doMark = false;      // answered
    bool selectMark = false;  // on screen
    bool tagMark = false;     // marked for review
};

class TQuestGroup {
public:
    static constexpr int kCollapsedHeight = 35;

    int GroupNum = 0;  // index in the paper's part list
    std::string Groupid;
    std::string title;
    std::string GDescription;  // RTF
    bool GDescriptionIsVisible = false;
    std::string ExamTimeMin, ExamTimeMax;  // whole minutes as text; empty or no number: 0
    int ExamTimeFlag = 0;
    int Examlefttime = 0;  // seconds
    int examUseTime = 0;   // seconds spent in the part
    int ExamSamplelefttime = 0;
    int QuestionGroupIndex = 0;  // position in the required order of timed parts
    int SampleTime = 0;          // worked-example time
    std::string SampleDesc;      // worked-example text
    bool SampleShowed = false;
    bool GpLocked = false;
    bool bGroupUnlocked = false;  // unlocked by the invigilator
    std::string sign = "+";       // "+" collapsed, "-" expanded
    int viewHeight = 0;
    int top = 0;
    std::vector<TQuestion*> questions;  // the part's top-level questions in question-list order
    std::vector<TQuestTile> tiles;

    int ExamTimeMinMinutes() const;
    int ExamTimeMaxMinutes() const;
    bool ExistsQuest(const TQuestion* quest) const;
    void SetExamSamplelefttime(int v) { ExamSamplelefttime = v < 0 ? 0 : v; }
    // Tiles for the questions: one per question, one per sub-question of a composite (kind 7).
    void SetQuestList(const std::vector<TQuestion*>& list);
    // Height of the open panel for its tiles.
    int ExpandedHeight() const;
};

// The trimmed text (with firstWordOnly: up to its first blank) in curved quotation marks.
std::string GetLeftPart(const std::string& text, bool firstWordOnly);

// The question on screen.
struct TQuestCtrl {
    int questIndex = -1;  // flow number; for a worked-example sub-question its group's
    int SmallQuestionIndex = 0;
    TQuestionAnswer* QuestAnswer = nullptr;  // answer of the last answer event
};

}  // namespace qx

#pragma once
// The rules of the A/B paper without widgets: which page a question is on, the per-part counts
// and score sums of each page, the part headings and the two page titles.
#include <map>
#include <string>

namespace qx {

class TPaper;
class TQuestion;

// Compulsory (page "A") when IsMustLearn is "B" in any case; every other question is elective
// (page "B"). The page split and the score sums both use this one rule, so a question is always
// counted on the page it is shown on.
bool IsCompulsoryQuestion(const TQuestion& q);

struct TABPaperSums {
    double bScoreAll = 0;                                         // compulsory total
    double xScoreAll = 0;                                         // elective total
    std::map<std::string, int> bQuestTotalList, xQuestTotalList;  // part id -> questions
    std::map<std::string, double> bScoreSumList, xScoreSumList;   // part id -> summed score
};

// Sums every part's questions in order; operation questions (kinds 5 and 6) of a group (GroupNo
// neither empty nor "0") are left out. Starts from empty sums.
TABPaperSums SumData(const TPaper& paper);

// For "B" the compulsory figures, for anything else the elective ones: the part's question count
// followed by "道", then its score sum as "%1.0f"; empty when the part has neither.
std::string GetScoreCount(const TABPaperSums& sums, const std::string& BXType, const std::string& classifyId);

// A part's heading on a page: the trimmed part name, "(", the trimmed count text, "分)".
std::string ABPartHeading(const std::string& partName, const std::string& scoreCount);

// The titles of the two tabs.
std::string ABCompulsoryTitle(double total);
std::string ABElectiveTitle(const std::string& moduleName, double total);

}  // namespace qx

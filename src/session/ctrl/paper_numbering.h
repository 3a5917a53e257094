#pragma once
// Flow numbers of a paper and the per-entry lists of the paper structure file. An entry is one
// answerable unit: a sub-question of a composite question (kind 7), or any other question; the
// composite itself has no entry. Entries run part by part in the paper's part order, and within
// a part in the part's order list.
#include <string>
#include <vector>

namespace qx {

class TPaper;
class TQuestion;

struct TPaperEntryLists {
    // One item per entry, in flow order.
    std::vector<std::string> orderSource;  // "main" or "main,sub" for CalQuestOrder
    std::vector<std::string> questListIndex, questListOptions, questTypeList, questScoreList, questTypeList2,
        questExamTimeList, questLabelList, groupIndex, questMain, questOrderId;
    // One item per part.
    std::vector<std::string> groupNames;
    int count = 0;  // flow numbers given out
};

// Gives every entry its flow number (QFlowID) from 0 and collects the lists. Composite questions
// get SubQuestIndexInGp (their running number in the part, or 0 when some question of the part
// has no description) and SmallID (the last sub-question's ID). paperType is the package's.
TPaperEntryLists NumberPaper(TPaper& paper, int paperType);

// The rank of each "main" or "main,sub" item among the list's main numbers, plus sub - 1.
std::string CalQuestOrder(const std::string& AOld);
// The fourth part of an IPv4 address replaces the same number of final characters of AStuNo.
std::string ChangeStuNo(const std::string& AStuNo, const std::string& ALocalIp);
// Seconds a question occupies in an interpretation paper (paper types 1 and 2); otherwise A.
int QX_KY_GetTimeLength2(int iPaperType, int iQtype, int AnsTime, int ihinttime, int QDescTime, int MP3Time);
int QX_KY_GetTimeLength(int iPaperType, const TQuestion& quest);
// A score as the "%g" of the file: 15 significant digits, no trailing zeros, "." as separator,
// exponent as "E" with its sign only when negative ("1E20", "1.5E-7").
std::string FormatScoreG(double v);

}  // namespace qx

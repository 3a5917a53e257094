/*
 * Goes through an A/B paper once to add up question counts and scores, then words those figures
 * for display. SumData runs first; GetScoreCount looks up one part in its result, and that text
 * goes into ABPartHeading, while the two overall totals go to the title functions. No state is
 * kept between calls, so the sums must be made again when the paper changes.
 */
#include "views/ab/ab_paper_sums.h"

#include <cmath>

#include "base/convert.h"
#include "base/strings.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"

namespace qx {

bool IsCompulsoryQuestion(const TQuestion& q) { return UpperCase(q.IsMustLearn) == "B"; }

TABPaperSums SumData(const TPaper& paper) {
    TABPaperSums s;
    for (const auto& part : paper.ClassifyList) {
        auto order = paper.OrderList.find(part->ID);
        if (order == paper.OrderList.end()) continue;
        for (int index : order->second) {
            // An index outside the question list is passed over without a report, and the rest of
            // the part still counts.
            if (index < 0 || index >= static_cast<int>(paper.QuestionList.size())) continue;
            const TQuestion& q = *paper.QuestionList[static_cast<size_t>(index)];
            if (q.QuestionType == 5 || q.QuestionType == 6) {
                // "0" is the bank's "no group": only questions of a real group are left out.
                const auto* op = dynamic_cast<const TOperationQuestion*>(&q);
                // A question of kind 5 or 6 that is not a TOperationQuestion has no group to test
                // and is counted.
                if (op && !op->GroupNo.empty() && op->GroupNo != "0") continue;
            }
            if (IsCompulsoryQuestion(q)) {
                s.bScoreAll += q.Score;
                // The first question of a part creates its entry at zero, so a part without
                // counted questions has no entry at all.
                s.bScoreSumList[part->ID] += q.Score;
                s.bQuestTotalList[part->ID] += 1;
            } else {
                s.xScoreAll += q.Score;
                s.xScoreSumList[part->ID] += q.Score;
                s.xQuestTotalList[part->ID] += 1;
            }
        }
    }
    return s;
}

std::string GetScoreCount(const TABPaperSums& sums, const std::string& BXType,
                          const std::string& classifyId) {
    const bool b = BXType == "B";
    const auto& counts = b ? sums.bQuestTotalList : sums.xQuestTotalList;
    const auto& scores = b ? sums.bScoreSumList : sums.xScoreSumList;
    std::string text;
    // One question worth 2.5 gives "1道3", which ABPartHeading closes as "(1道3分)".
    if (auto it = counts.find(classifyId); it != counts.end()) text += std::to_string(it->second) + "道";
    // "%1.0f" of the text formatter: halves round away from zero.
    if (auto it = scores.find(classifyId); it != scores.end())
        text += std::to_string(std::llround(it->second));
    return text;
}

std::string ABPartHeading(const std::string& partName, const std::string& scoreCount) {
    return Trim(partName) + "(" + Trim(scoreCount) + "分)";
}

std::string ABCompulsoryTitle(double total) {
    return "必修卷:(信息技术基础，满分" + FloatToStr(total) + "分)";
}

std::string ABElectiveTitle(const std::string& moduleName, double total) {
    return "选修卷:(" + moduleName + "，满分" + FloatToStr(total) + "分)";
}

}  // namespace qx

/*
 * Builds the wording of the hand-in confirmation and the early-hand-in notice from values passed
 * in, keeping no state between calls. The counting function walks the paper once and fills a
 * counts struct. The summary function then turns that struct into one sentence, so both calls need
 * the same paper type and board state. The notice functions stand apart and depend only on their
 * arguments.
 */
#include "session/handin/hand_paper_texts.h"

#include "base/strings.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/helpers/view_helpers.h"

namespace qx {

namespace {
bool interpretation(int paperType) { return paperType == 1 || paperType == 2; }

bool kyDone(const TQuestion& q) { return q.QTypeKY == 4 || q.QFinish2; }
}  // namespace

THandPaperCounts QX_CountUnanswered(const TPaper& paper, const TPaperAnswer* answers, int paperType,
                                    const THandPaperBoardState& board) {
    THandPaperCounts c;
    for (size_t gi = 0; gi < paper.ClassifyList.size(); ++gi) {
        const TClassify& part = *paper.ClassifyList[gi];
        const bool isCurrent = static_cast<int>(gi) == board.currentGroupIndex;
        if (isCurrent) {
            const std::string name = Trim(part.Name);
            const size_t blank = name.find(' ');
            c.curGroupTitle = "“" + (blank == std::string::npos ? name : name.substr(0, blank)) + "”";
        }
        // A part beyond the end of groupLocked counts as not locked. With three parts, groupLocked
        // {true} and current index 1, only the part at index 2 adds to notEntered.
        const bool locked = gi < board.groupLocked.size() && board.groupLocked[gi];
        if (!locked && !isCurrent) ++c.notEntered;
        auto it = paper.OrderList.find(part.ID);
        // The part's entered state is settled above, so a part with no order entry still counts in
        // notEntered but adds no items.
        if (it == paper.OrderList.end()) continue;
        auto count = [&](bool unanswered) {
            if (!unanswered) return;
            ++c.total;
            if (isCurrent) ++c.current;
        };
        for (int pos : it->second) {
            if (pos < 0 || pos >= static_cast<int>(paper.QuestionList.size())) continue;
            const TQuestion& q = *paper.QuestionList[pos];
            if (q.QuestionType == 7) {
                const auto* comp = dynamic_cast<const TCompagesQuestion*>(&q);
                if (!comp) continue;
                for (const auto& sub : comp->SubQuestionList) {
                    // Done marks are read from the composite, not its sub-questions, so an
                    // unfinished composite with three sub-questions adds 3.
                    if (interpretation(paperType)) count(!kyDone(q));
                    else {
                        // Without an answer set, each sub-question counts as unanswered.
                        const TQuestionAnswer* a =
                            answers ? answers->FindAnswer(sub->QuestionKey()) : nullptr;
                        count(!a || a->StuAnswer.empty());
                    }
                }
            } else {
                count(interpretation(paperType) ? !kyDone(q) : !HaveAnswer(&q, answers));
            }
        }
    }
    return c;
}

std::string QX_HandPaperSummaryText(const THandPaperCounts& counts, int paperType,
                                    const THandPaperBoardState& board, int moduleCount,
                                    const std::string& moduleName) {
    const std::string p = std::to_string(counts.notEntered);
    const std::string c = std::to_string(counts.current);
    std::string text;
    // This branch reads only notEntered and current; items left in other parts do not change its
    // text. Index -1 is tested first because no title was filled in then.
    if (board.groupTimeLimited) {
        if (board.currentGroupIndex == -1)
            text = counts.notEntered > 0 ? "还有" + p + "个部分未进入作答，请确认作答完毕后交卷"
                                         : "所有部分已完成作答";
        else if (counts.current == 0 && counts.notEntered == 0) text = "所有部分已完成作答";
        else if (counts.current == 0)
            text =
                "还有" + p + "个部分未进入作答，" + counts.curGroupTitle + "已全部作答,请确认作答完毕后交卷";
        else if (counts.notEntered > 0)
            text = "还有" + p + "个部分没有进入作答，" + counts.curGroupTitle + "还有" + c + "道题未作答";
        else text = "所有部分已进入作答，" + counts.curGroupTitle + "还有" + c + "道题未作答";
    } else if (counts.total == 0) {
        text = "全部作答完成";
    } else if (interpretation(paperType)) {
        // No number is given here, since a composite's items count all together or not at all.
        text = "还有题目未作答\r\n请确定全部答完后交卷！";
    } else {
        text = "还有" + std::to_string(counts.total) + "道题未作答\r\n请确定全部答完后交卷！";
    }
    if (moduleCount > 1) text = moduleName + text;
    return text;
}

std::string QX_CheckDo60MinText(int orderId, int handPaperMustLater, int aheadTimes2) {
    if (orderId <= 0) return "开考" + std::to_string(handPaperMustLater) + "分钟后考生方可交卷";
    // Any nonzero limit is printed as minutes; zero means no early hand-in for the subject.
    if (aheadTimes2 != 0) return "当前科目只能提前" + std::to_string(aheadTimes2) + "分钟交卷";
    return "当前科目不允许提前交卷";
}

// The button says what it does, as every countdown box's does: a plain button has no picture to
// carry the word before the seconds.
std::string QX_CheckDo60MinCaption(int secondsLeft) { return "确定(" + std::to_string(secondsLeft) + " 秒)"; }

}  // namespace qx

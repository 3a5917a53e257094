#pragma once
// The texts of the hand-in confirmation and the early-hand-in notice, as pure functions.
#include "session/handin/hand_paper_host.h"

#include <string>

namespace qx {

class TPaper;
class TPaperAnswer;

// The three counts of the confirmation summary and the current part's title.
struct THandPaperCounts {
    int current = 0;            // c: unanswered items of the current part
    int notEntered = 0;         // p: parts not entered yet
    int total = 0;              // t: unanswered items of the paper
    std::string curGroupTitle;  // “name up to its first blank”
};

// Counts over the paper: an interpretation paper (type 1 or 2) counts an item as unanswered when
// its question (a sub-question: its composite) has neither QTypeKY 4 nor QFinish2.
THandPaperCounts QX_CountUnanswered(const TPaper& paper, const TPaperAnswer* answers, int paperType,
                                    const THandPaperBoardState& board);

// The summary text shown in the confirmation window.
std::string QX_HandPaperSummaryText(const THandPaperCounts& counts, int paperType,
                                    const THandPaperBoardState& board, int moduleCount,
                                    const std::string& moduleName);

// The question asked by the confirmation window's hand-in button.
inline constexpr const char* kConfirmHandPaperQuestion = "确定要交卷吗?";

// The early-hand-in notice: orderId above 0 is the subject limit, else the exam-wide one.
std::string QX_CheckDo60MinText(int orderId, int handPaperMustLater, int aheadTimes2);

// The notice button's caption with the seconds left.
std::string QX_CheckDo60MinCaption(int secondsLeft);

}  // namespace qx

/*
 * Builds the tiles of one part of the paper and answers questions about them. SetQuestList
 * rebuilds the tiles from the question list, and ExistsQuest and ExpandedHeight then read them, so
 * both see an empty board until it has run. The tiles hold plain pointers, so the questions must
 * outlive them.
 */
#include "session/ctrl/quest_group.h"

#include "base/convert.h"
#include "base/strings.h"
#include "model/exam/question.h"

namespace qx {

int TQuestGroup::ExamTimeMinMinutes() const { return static_cast<int>(StrToInt64Def(Trim(ExamTimeMin), 0)); }
int TQuestGroup::ExamTimeMaxMinutes() const { return static_cast<int>(StrToInt64Def(Trim(ExamTimeMax), 0)); }

bool TQuestGroup::ExistsQuest(const TQuestion* quest) const {
    if (!quest) return false;
    for (const TQuestTile& t : tiles)
        if (t.questNum == quest->QFlowID) return true;
    return false;
}

void TQuestGroup::SetQuestList(const std::vector<TQuestion*>& list) {
    questions = list;
    tiles.clear();
    auto addTile = [&](TQuestion* q, int small) {
        TQuestTile t;
        t.questNum = q->ImgIndexID;
        t.smallquestionnum = small;
        t.quest = q;
        t.tagMark = q->QMark == 1;
        t.doMark = q->QFinish;
        tiles.push_back(t);
    };
    for (TQuestion* q : list) {
        auto* comp = dynamic_cast<TCompagesQuestion*>(q);
        // Both tests are needed: a kind 7 question that is not a TCompagesQuestion gets a single
        // tile of its own.
        if (q->QuestionType == 7 && comp) {
            int pos = 0;
            for (const auto& sub : comp->SubQuestionList) {
                sub->SmallQuestionNum = ++pos;
                addTile(sub.get(), pos);
            }
        } else {
            addTile(q, 0);
        }
    }
}

int TQuestGroup::ExpandedHeight() const {
    const int n = static_cast<int>(tiles.size());
    const int rows = (n + 4) / 5;
    // Seven tiles give 2 rows and 2 gaps, so 62 + 10 + 40 = 112; no tiles give 40.
    const int gaps = n > 0 ? (n - 1 + 4) / 5 : 0;
    return 31 * rows + 5 * gaps + 40;
}

std::string GetLeftPart(const std::string& text, bool firstWordOnly) {
    std::string t = Trim(text);
    if (firstWordOnly) {
        const size_t sp = t.find(' ');
        if (sp != std::string::npos) t = t.substr(0, sp);
    }
    return "“" + t + "”";
}

}  // namespace qx

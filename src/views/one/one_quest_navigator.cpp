/*
 * Answers what a one-question-at-a-time view has to settle before it draws or moves, working only
 * on the paper model and the session interface. Lists of top-level questions follow part order,
 * while moves run over the flat item list of PaperItems, in which a kind-7 composite is replaced
 * by its sub-questions. A move takes its starting flow id from MoveReference, the caller adds or
 * subtracts one, and FindMoveTarget looks that number up and asks the session for consent. The
 * functions keep no state between calls, and the pointers they hand out belong to the paper.
 */
#include "views/one/one_quest_navigator.h"

#include "base/strings.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"

namespace qx {

namespace {

bool IsImeKind(int kind) { return kind == 4 || kind == 9 || kind == 10; }

TCompagesQuestion* AsComposite(TQuestion* q) {
    return q && (q->QuestionType == 7 || q->QuestionType == 10) ? dynamic_cast<TCompagesQuestion*>(q)
                                                                : nullptr;
}

}  // namespace

TOneQuestList BuildQuestList(const TPaper& paper) {
    TOneQuestList out;
    // The order comes from ClassifyList first and OrderList second; a part without an order entry
    // adds nothing, and an index outside QuestionList is passed over.
    for (const auto& part : paper.ClassifyList) {
        auto it = paper.OrderList.find(part->ID);
        if (it == paper.OrderList.end()) continue;
        for (int index : it->second) {
            if (index < 0 || index >= static_cast<int>(paper.QuestionList.size())) continue;
            TQuestion* q = paper.QuestionList[index].get();
            out.questlist.push_back(q);
            if (!out.firstChoice && (q->QuestionType == 1 || q->QuestionType == 2)) out.firstChoice = q;
            // Nothing later can unset the flag, so the IME tests stop here; the line stands after
            // the firstChoice test so that search still goes on.
            if (out.hasIme) continue;
            if (IsImeKind(q->QuestionType)) out.hasIme = true;
            if (auto* c = AsComposite(q))
                for (const auto& sub : c->SubQuestionList)
                    if (IsImeKind(sub->QuestionType)) out.hasIme = true;
        }
    }
    return out;
}

std::string ShowNum(int n) {
    static const char* const kNums[] = {"一",   "二",   "三",   "四",   "五",   "六",   "七",
                                        "八",   "九",   "十",   "十一", "十二", "十三", "十四",
                                        "十五", "十六", "十七", "十八", "十九", "二十"};
    if (n < 1 || n > 20) return " ";
    return std::string("（") + kNums[n - 1] + "）";
}

int PartShowType(const TPaper& paper, const TQuestion& q) {
    // QPartID is a position in ClassifyList, not the part's ID that BuildQuestList looks up.
    if (q.QPartID < 0 || q.QPartID >= static_cast<int>(paper.ClassifyList.size())) return 0;
    return paper.ClassifyList[q.QPartID]->QuestionGroupShowType;
}

bool WantsSideBySide(int partShowType, int kind) { return kind == 10 || partShowType != 2; }

bool UsesMasterStem(const TQuestion& q) {
    return (q.QuestionType == 7 || q.QuestionType == 9 || q.QuestionType == 10) &&
           !Trim(q.questiondescription).empty();
}

TZoomButtons ZoomButtons(int zoom, int step) {
    TZoomButtons b;
    if (zoom <= -step) b.zoomOut = false;
    else if (zoom >= 3 * step) b.zoomIn = false;
    return b;
}

std::vector<TQuestion*> PaperItems(const TPaper& paper) {
    std::vector<TQuestion*> items;
    for (const auto& q : paper.QuestionList) {
        // A kind-7 question that fails the cast stays in the list as one item.
        auto* c = q->QuestionType == 7 ? dynamic_cast<TCompagesQuestion*>(q.get()) : nullptr;
        if (c) {
            for (const auto& sub : c->SubQuestionList) items.push_back(sub.get());
        } else {
            items.push_back(q.get());
        }
    }
    return items;
}

TQuestion* FindByFlowId(const TPaper& paper, int flowId) {
    for (TQuestion* q : PaperItems(paper))
        if (q->QFlowID == flowId) return q;
    return nullptr;
}

TMoveRef MoveReference(const TPaper& paper, TQuestion* current, bool next) {
    TMoveRef m;
    if (!current) return m;
    TQuestion* r = current;
    if (r->ParentQuestion && r->ParentQuestion->QuestionType == 10) r = r->ParentQuestion;
    m.partShowType = PartShowType(paper, *r);
    m.flowId = r->QFlowID;
    // With sub-questions 4, 5 and 6, forward gives flow id 6 and the caller looks for 7; back
    // gives 4 and it looks for 3.
    if (m.partShowType == 2 && r->ParentQuestion) {
        TCompagesQuestion* c = r->ParentQuestion;
        r = c;
        if (!c->SubQuestionList.empty())
            m.flowId = next ? c->SubQuestionList.back()->QFlowID : c->SubQuestionList.front()->QFlowID;
    }
    m.r = r;
    return m;
}

TQuestion* FindMoveTarget(const TPaper& paper, IPaperEvent& ev, int t, bool next, bool mock) {
    if (!mock) {
        TQuestion* item = FindByFlowId(paper, t);
        if (!item || !ev.CanGotoQuest(item) || !ev.AskLockGroup(item, false)) return nullptr;
        return item;
    }
    bool skip = false;
    for (TQuestion* item : PaperItems(paper)) {
        // After one failed probe the flow id no longer matters: if t is 5 and items 5 and 6 fail,
        // the item after them is the next candidate.
        if (!skip && item->QFlowID != t) continue;
        // The probe: going forward it asks whether the part is locked, going back whether it may
        // be entered.
        if (!ev.AskLockGroup(item, next)) {
            skip = true;
            continue;
        }
        if (!ev.CanGotoQuest(item)) return nullptr;
        if (next && !ev.AskLockGroup(item, false)) return nullptr;
        return item;
    }
    return nullptr;
}

bool HasItemAfter(const TPaper& paper, const TQuestion* current) {
    if (!current) return false;
    const TQuestion* r = current->ParentQuestion && current->ParentQuestion->QuestionType == 10
                             ? current->ParentQuestion
                             : current;
    // Relies on flow ids running on without a gap, and does not ask the session, so a move may
    // still be refused with the button enabled.
    return FindByFlowId(paper, r->QFlowID + 1) != nullptr;
}

bool ShouldSetAutoNext(bool isGoToQuest, bool isAutoSwitch, bool lastInGroup,
                       const std::string& anzControlWay) {
    if (isGoToQuest || !isAutoSwitch) return false;
    return !(lastInGroup && anzControlWay == "1");
}

bool AutoNextWanted(const TQuestion* current, int partShowType, bool autoExam, bool autoSwitch) {
    if (autoExam || !autoSwitch || !current) return false;
    if (partShowType != 2) return true;
    if (!current->ParentQuestion) return true;
    return current->IsLastSubQuestion;
}

TQuestion* ResolveGoTo(const std::vector<TQuestion*>& questlist, const std::string& id, int subIndex,
                       TQuestion*& sub) {
    sub = nullptr;
    auto pickSub = [&](TCompagesQuestion* c, const std::string& subId) {
        TQuestion* first = nullptr;
        for (const auto& s : c->SubQuestionList) {
            // An empty subId matches every sub-question; the first match is the fallback when none
            // of the matches has flow id subIndex.
            if (!subId.empty() && s->QuestionID != subId && s->subquestionid != subId) continue;
            if (!first) first = s.get();
            if (s->QFlowID == subIndex) return static_cast<TQuestion*>(s.get());
        }
        return first;
    };
    for (TQuestion* q : questlist) {
        if (q->QuestionID != id) continue;
        if (q->QuestionType == 7)
            if (auto* c = AsComposite(q)) sub = pickSub(c, {});
        return q;
    }
    // Only reached when no top-level question has the id, so a top-level match wins over a
    // sub-question's.
    for (TQuestion* q : questlist) {
        auto* c = q->QuestionType == 7 ? AsComposite(q) : nullptr;
        if (!c) continue;
        if (TQuestion* s = pickSub(c, id)) {
            sub = s;
            return q;
        }
    }
    return nullptr;
}

}  // namespace qx

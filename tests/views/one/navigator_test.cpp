// The one-question view's rules over a small paper and a scripted session: where a move goes,
// the composite rule (the model's flow ids stay as numbered), the mock exam's search, the
// automatic-next decisions, the composite ordinal, the layout and the zoom pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "model/contracts/paper_show_intf.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "views/one/one_quest_navigator.h"

namespace {

using namespace qx;
using ::testing::ElementsAre;

// Part 0 (show type 0): choice Q1 (flow 0), judge Q2 (1).
// Part 1 (show type 2): composite C1 with subs (2, 3).
// Part 2 (show type 0): composite C2 with subs (4, 5).
// Part 3 (show type 0): kind-10 group G (6; its blanks are numbered inside the group), written Q9 (7).
struct SmallPaper {
    // Owns every question; the pointers below only look into it and are valid as long as this
    // struct lives.
    TPaper paper;
    TQuestion *q1, *q2, *q9;
    TCompagesQuestion *c1, *c2, *g;

    SmallPaper() {
        int flow = 0;
        auto part = [&](const std::string& id, int showType) {
            auto c = std::make_unique<TClassify>();
            c->ID = id;
            c->QuestionGroupShowType = showType;
            paper.ClassifyList.push_back(std::move(c));
        };
        // Files a question under its part and hands back a raw pointer, taken before the move
        // empties q.
        auto add = [&](std::unique_ptr<TQuestion> q, int partIndex) {
            q->QPartID = partIndex;
            q->ClassifyID = paper.ClassifyList[partIndex]->ID;
            TQuestion* raw = q.get();
            // The order list holds indexes into QuestionList, so the size is read before the push:
            // the first question gets 0, the next 1.
            paper.OrderList[q->ClassifyID].push_back(static_cast<int>(paper.QuestionList.size()));
            paper.QuestionList.push_back(std::move(q));
            return raw;
        };
        auto simple = [&](int kind, const std::string& id, int partIndex) {
            auto q = std::make_unique<TExternalQuestion>();
            q->QuestionType = kind;
            q->QuestionID = id;
            q->QFlowID = flow++;
            return add(std::move(q), partIndex);
        };
        // Kind 10 takes one flow id for the whole group and numbers its blanks from 0 inside it.
        // Other kinds take none for themselves: they keep 0, and each sub-question draws the next
        // id.
        auto composite = [&](int kind, const std::string& id, int partIndex, int subs, int subIndexInGp) {
            auto c = std::make_unique<TCompagesQuestion>();
            c->QuestionType = kind;
            c->QuestionID = id;
            c->SubQuestIndexInGp = subIndexInGp;
            // The 0 is also Q1's flow id, so such a composite cannot be found by its own number,
            // only through its sub-questions.
            c->QFlowID = kind == 10 ? flow++ : 0;
            for (int i = 0; i < subs; ++i) {
                auto s = std::make_unique<TExternalQuestion>();
                s->QuestionType = kind == 10 ? 4 : 1;
                s->QuestionID = id + "s" + std::to_string(i);
                s->subquestionid = id;
                s->SmallID = std::to_string(i + 1);
                s->QPartID = partIndex;
                s->QFlowID = kind == 10 ? i : flow++;
                s->ShowType = kind == 10 ? 2 : 0;
                s->IsLastSubQuestion = i + 1 == subs;
                c->AddSubQuestion(std::move(s));
            }
            // The cast holds because add returns the very object created above as a
            // TCompagesQuestion.
            return static_cast<TCompagesQuestion*>(add(std::move(c), partIndex));
        };
        // The parts come first because add looks up the part by index to copy its ID.
        part("11", 0);
        part("12", 2);
        part("13", 0);
        part("14", 0);
        // The order of these calls sets the flow ids, since they share one counter: Q1 takes 0, Q2
        // 1, C1's subs 2 and 3, C2's 4 and 5, G 6 and Q9 7. Inserting a question shifts the
        // numbers the tests below spell out.
        q1 = simple(1, "Q1", 0);
        q2 = simple(3, "Q2", 0);
        c1 = composite(7, "C1", 1, 2, 1);
        c2 = composite(7, "C2", 2, 2, 2);
        g = composite(10, "G", 3, 2, 3);
        q9 = simple(9, "Q9", 3);
    }
    TQuestion* sub(TCompagesQuestion* c, int i) { return c->SubQuestionList[i].get(); }
};

// A session that refuses to enter some parts.
class LockedParts : public TScriptedPaperEvent {
public:
    std::set<int> locked;
    // The base class is called to record the question asked, but its answer is dropped: only the
    // part index in locked decides here, so scripted lock answers have no effect.
    bool AskLockGroup(TQuestion* q, bool bCheckLock) override {
        TScriptedPaperEvent::AskLockGroup(q, bCheckLock);
        return !locked.count(q->QPartID);
    }
};

// Turns each recorded call into "op key", with the value added after a blank when there is one, so
// tests can compare both the calls and their order.
std::vector<std::string> Asked(const TScriptedPaperEvent& ev) {
    std::vector<std::string> out;
    for (const auto& c : ev.calls) out.push_back(c.op + " " + c.key + (c.value.empty() ? "" : " " + c.value));
    return out;
}

TEST(OneQuestNavigator, ListKeepsPartOrderAndNotesTheFirstChoiceAndInputMethods) {
    SmallPaper p;
    const TOneQuestList l = BuildQuestList(p.paper);
    // A composite is one entry in the list; its sub-questions do not appear on their own.
    EXPECT_THAT(l.questlist, ElementsAre(p.q1, p.q2, p.c1, p.c2, p.g, p.q9));
    EXPECT_EQ(l.firstChoice, p.q1);
    EXPECT_TRUE(l.hasIme);  // the kind-10 group

    // A paper with a single judge question shows the other outcome: no choice question to note and
    // nothing that needs an input method.
    TPaper only;
    auto c = std::make_unique<TClassify>();
    c->ID = "1";
    only.ClassifyList.push_back(std::move(c));
    auto q = std::make_unique<TExternalQuestion>();
    q->QuestionType = 3;
    only.QuestionList.push_back(std::move(q));
    only.OrderList["1"] = {0, 7};  // an index beyond the list is skipped
    const TOneQuestList l2 = BuildQuestList(only);
    EXPECT_EQ(l2.questlist.size(), 1u);
    EXPECT_EQ(l2.firstChoice, nullptr);
    EXPECT_FALSE(l2.hasIme);
}

TEST(OneQuestNavigator, MovesGoByFlowIdAndAskTheSession) {
    SmallPaper p;
    struct Case {
        const char* name;
        TQuestion* current;
        bool next;
        TQuestion* expected;
    };
    const Case cases[] = {
        {"choice to judge", p.q1, true, p.q2},
        {"judge back to choice", p.q2, false, p.q1},
        {"judge into a composite's first sub-question", p.q2, true, p.sub(p.c1, 0)},
        {"sub-question to the next one (other part, show type 0)", p.sub(p.c2, 0), true, p.sub(p.c2, 1)},
        {"last sub-question to the kind-10 group", p.sub(p.c2, 1), true, p.g},
        {"a blank of the group moves as the group", p.sub(p.g, 1), true, p.q9},
        {"back from the group", p.g, false, p.sub(p.c2, 1)},
        {"nothing before the first", p.q1, false, nullptr},
        {"nothing after the last", p.q9, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedPaperEvent ev;
        // The reference turns the current question into the flow id the move counts from. Blank 1
        // of the group has flow id 1, the same as Q2, so it must count as the group's 6 for the
        // next search to start at 7.
        const TMoveRef ref = MoveReference(p.paper, c.current, c.next);
        TQuestion* got = nullptr;
        // Going back from flow id 0 would search for -1, so no search is made and got stays null.
        // Going on needs no such check: after Q9 the search for 8 finds nothing.
        if (c.next || ref.flowId > 0)
            got = FindMoveTarget(p.paper, ev, c.next ? ref.flowId + 1 : ref.flowId - 1, c.next, false);
        EXPECT_EQ(got, c.expected);
        // A target is returned only after the session was asked twice, first whether the question
        // may be gone to, then about its part's lock.
        if (got) {
            EXPECT_THAT(Asked(ev), ElementsAre("CanGotoQuest " + got->QuestionKey(),
                                               "AskLockGroup " + got->QuestionKey() + " 0"));
        }
    }
}

TEST(OneQuestNavigator, ARefusalStopsTheMove) {
    SmallPaper p;
    TScriptedPaperEvent ev;
    ev.canGotoAnswers = {false};
    EXPECT_EQ(FindMoveTarget(p.paper, ev, 1, true, false), nullptr);
    // The refusal ends the search at once: the lock is not asked about, and no later question is
    // tried.
    EXPECT_THAT(Asked(ev), ElementsAre("CanGotoQuest " + p.q2->QuestionKey()));
    ev.calls.clear();
    ev.askLockAnswers = {false};
    EXPECT_EQ(FindMoveTarget(p.paper, ev, 1, true, false), nullptr);
    // Two calls show that CanGotoQuest let the move pass this time and that the lock question
    // refused it.
    EXPECT_EQ(ev.calls.size(), 2u);
}

TEST(OneQuestNavigator, AWholeCompositeMovesAsItsLastOrFirstSubQuestionWithoutChangingTheModel) {
    SmallPaper p;
    const int before = p.c1->QFlowID;
    // In a part of show type 2 the composite moves as a whole. Forward from its first sub-question
    // it counts from the last one, 3, so the search starts at 4 in C2; backward from the last it
    // counts from the first, 2, so the search starts at 1, Q2.
    const TMoveRef fwd = MoveReference(p.paper, p.sub(p.c1, 0), true);
    EXPECT_EQ(fwd.r, p.c1);
    EXPECT_EQ(fwd.flowId, 3);
    EXPECT_EQ(fwd.partShowType, 2);
    const TMoveRef back = MoveReference(p.paper, p.sub(p.c1, 1), false);
    EXPECT_EQ(back.flowId, 2);
    // The composite keeps its own number: the move's flow id is the view's.
    EXPECT_EQ(p.c1->QFlowID, before);
    TScriptedPaperEvent ev;
    EXPECT_EQ(FindMoveTarget(p.paper, ev, fwd.flowId + 1, true, false), p.sub(p.c2, 0));
    EXPECT_EQ(FindMoveTarget(p.paper, ev, back.flowId - 1, false, false), p.q2);
    // In a part of show type 0 a sub-question moves as itself.
    EXPECT_EQ(MoveReference(p.paper, p.sub(p.c2, 0), true).r, p.sub(p.c2, 0));
}

TEST(OneQuestNavigator, MockSearchSkipsPartsTheSessionWillNotEnter) {
    SmallPaper p;
    {
        SCOPED_TRACE("next: part 1 locked, the walk goes on to part 2");
        LockedParts ev;
        ev.locked = {1};
        // Flow ids 2 and 3 lie in locked part 1 and are refused in turn; 4 is accepted. These
        // probes carry a 1, and the accepted question then goes through the usual two checks, its
        // lock asked about again with a 0.
        EXPECT_EQ(FindMoveTarget(p.paper, ev, 2, true, true), p.sub(p.c2, 0));
        EXPECT_THAT(Asked(ev), ElementsAre("AskLockGroup " + p.sub(p.c1, 0)->QuestionKey() + " 1",
                                           "AskLockGroup " + p.sub(p.c1, 1)->QuestionKey() + " 1",
                                           "AskLockGroup " + p.sub(p.c2, 0)->QuestionKey() + " 1",
                                           "CanGotoQuest " + p.sub(p.c2, 0)->QuestionKey(),
                                           "AskLockGroup " + p.sub(p.c2, 0)->QuestionKey() + " 0"));
    }
    {
        SCOPED_TRACE("previous: the probe asks to enter, then only CanGotoQuest");
        LockedParts ev;
        EXPECT_EQ(FindMoveTarget(p.paper, ev, 1, false, true), p.q2);
        EXPECT_THAT(Asked(ev), ElementsAre("AskLockGroup " + p.q2->QuestionKey() + " 0",
                                           "CanGotoQuest " + p.q2->QuestionKey()));
    }
    {
        SCOPED_TRACE("every later part locked: nowhere to go");
        LockedParts ev;
        // Flow ids 2 to 7 all lie in these parts, so the walk runs off the end of the paper.
        ev.locked = {1, 2, 3};
        EXPECT_EQ(FindMoveTarget(p.paper, ev, 2, true, true), nullptr);
    }
    {
        SCOPED_TRACE("the accepted candidate refused afterwards: stop");
        LockedParts ev;
        ev.canGotoAnswers = {false};
        // The walk does not resume after the refusal, although no part is locked and later
        // questions exist.
        EXPECT_EQ(FindMoveTarget(p.paper, ev, 2, true, true), nullptr);
    }
}

TEST(OneQuestNavigator, NextButtonFollowsWhetherAnItemComesAfter) {
    SmallPaper p;
    EXPECT_TRUE(HasItemAfter(p.paper, p.q1));
    EXPECT_TRUE(HasItemAfter(p.paper, p.sub(p.g, 1)));  // as the group (6): 7 follows
    EXPECT_FALSE(HasItemAfter(p.paper, p.q9));
    EXPECT_FALSE(HasItemAfter(p.paper, nullptr));
}

TEST(OneQuestNavigator, AutomaticNextDecisions) {
    struct Case {
        bool goTo, autoSwitch, lastInGroup;
        const char* way;
        bool expected;
    };
    // Way "1" alone holds back at the last question of a group: with the same flags, "0" and "2"
    // go on. The final two rows show that a missing automatic switch, or a go-to under way, gives
    // false even away from the group's end.
    const Case cases[] = {
        {false, true, false, "1", true}, {false, true, true, "1", false},   {false, true, true, "0", true},
        {false, true, true, "2", true},  {false, false, false, "0", false}, {true, true, false, "0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShouldSetAutoNext(c.goTo, c.autoSwitch, c.lastInGroup, c.way), c.expected)
            << c.goTo << c.autoSwitch << c.lastInGroup << c.way;

    SmallPaper p;
    EXPECT_TRUE(AutoNextWanted(p.q1, 0, false, true));
    EXPECT_FALSE(AutoNextWanted(p.q1, 0, true, true));  // the automatic exam moves itself
    EXPECT_FALSE(AutoNextWanted(p.q1, 0, false, false));
    EXPECT_FALSE(AutoNextWanted(nullptr, 0, false, true));
    EXPECT_TRUE(AutoNextWanted(p.sub(p.c2, 0), 0, false, true));
    EXPECT_FALSE(AutoNextWanted(p.sub(p.c1, 0), 2, false, true));  // a whole composite: not from the first
    EXPECT_TRUE(AutoNextWanted(p.sub(p.c1, 1), 2, false, true));   // but from its last sub-question
    // The whole-composite rule does not touch a simple question, even with show type 2.
    EXPECT_TRUE(AutoNextWanted(p.q2, 2, false, true));
}

TEST(OneQuestNavigator, CompositeOrdinals) {
    const std::vector<std::string> expected = {"（一）",   "（二）",   "（三）",   "（四）",   "（五）",
                                               "（六）",   "（七）",   "（八）",   "（九）",   "（十）",
                                               "（十一）", "（十二）", "（十三）", "（十四）", "（十五）",
                                               "（十六）", "（十七）", "（十八）", "（十九）", "（二十）"};
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(ShowNum(i), expected[i - 1]);
    // Outside 1 to 20 the result is a single blank, not an empty string.
    EXPECT_EQ(ShowNum(0), " ");
    EXPECT_EQ(ShowNum(21), " ");
    EXPECT_EQ(ShowNum(-1), " ");
}

TEST(OneQuestNavigator, LayoutAndStemArea) {
    EXPECT_TRUE(WantsSideBySide(0, 1));
    EXPECT_TRUE(WantsSideBySide(1, 7));
    EXPECT_FALSE(WantsSideBySide(2, 7));
    EXPECT_FALSE(WantsSideBySide(2, 1));
    EXPECT_TRUE(WantsSideBySide(2, 10));  // kind 10 always side by side
    SmallPaper p;
    // A description of blanks alone counts as no stem.
    p.q9->questiondescription = "  ";
    EXPECT_FALSE(UsesMasterStem(*p.q9));
    p.q9->questiondescription = "{\\rtf1 x}";
    EXPECT_TRUE(UsesMasterStem(*p.q9));
    // Text alone is not enough: the choice question has the same description as Q9 and still does
    // not use the master stem.
    p.q1->questiondescription = "{\\rtf1 x}";
    EXPECT_FALSE(UsesMasterStem(*p.q1));
    EXPECT_EQ(PartShowType(p.paper, *p.sub(p.c1, 0)), 2);
    // Index 99 lies beyond the four parts; the show type then falls back to 0.
    p.q1->QPartID = 99;
    EXPECT_EQ(PartShowType(p.paper, *p.q1), 0);
}

TEST(OneQuestNavigator, ZoomPictureThresholds) {
    struct Case {
        int zoom;
        bool in, out;
    };
    // With the second argument 2, zooming in is offered up to 5 and ends at 6, while zooming out
    // is offered from -1 and ends at -2. Values past either end, such as -3 and 9, keep the same
    // pictures as the end itself.
    const Case cases[] = {{-3, true, false}, {-2, true, false}, {-1, true, true}, {0, true, true},
                          {4, true, true},   {5, true, true},   {6, false, true}, {9, false, true}};
    for (const Case& c : cases) {
        const TZoomButtons b = ZoomButtons(c.zoom, 2);
        EXPECT_EQ(b.zoomIn, c.in) << c.zoom;
        EXPECT_EQ(b.zoomOut, c.out) << c.zoom;
    }
}

TEST(OneQuestNavigator, GoToResolvesTopLevelAndSubQuestionIds) {
    SmallPaper p;
    const TOneQuestList l = BuildQuestList(p.paper);
    TQuestion* sub = nullptr;
    EXPECT_EQ(ResolveGoTo(l.questlist, "Q2", 0, sub), p.q2);
    EXPECT_EQ(sub, nullptr);
    // The flow id picks the sub-question: 5 is C2's second one. An id that matches none, such as
    // 99 below, falls back to the first.
    EXPECT_EQ(ResolveGoTo(l.questlist, "C2", 5, sub), p.c2);
    EXPECT_EQ(sub, p.sub(p.c2, 1));
    EXPECT_EQ(ResolveGoTo(l.questlist, "C2", 99, sub), p.c2);
    EXPECT_EQ(sub, p.sub(p.c2, 0));
    // The id of a sub-question leads to its composite, with the sub-question itself handed back
    // through sub, whatever the flow id says.
    EXPECT_EQ(ResolveGoTo(l.questlist, "C1s1", 0, sub), p.c1);
    EXPECT_EQ(sub, p.sub(p.c1, 1));
    // Before this call sub still points into C1, so the null expected next shows that it is
    // cleared; a kind-10 group is gone to as a whole, without choosing a blank.
    EXPECT_EQ(ResolveGoTo(l.questlist, "G", 0, sub), p.g);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(ResolveGoTo(l.questlist, "none", 0, sub), nullptr);
}

}  // namespace

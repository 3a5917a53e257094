#pragma once
// The rules of the one-question view that need no widget: the list of top-level questions, the
// reference question and target of a move by flow id (including the mock exam's search), the
// automatic-next decisions, the composite's ordinal, the layout wanted per question and the
// enabled state of the zoom pictures. Every session question goes through IPaperEvent.
#include <string>
#include <vector>

namespace qx {

class IPaperEvent;
class TCompagesQuestion;
class TPaper;
class TQuestion;

struct TOneQuestList {
    std::vector<TQuestion*> questlist;  // top-level questions in part order (not owned)
    TQuestion* firstChoice = nullptr;   // first question of kind 1 or 2 met
    bool hasIme = false;                // a kind 4, 9 or 10 question (or a composite holding one)
};
TOneQuestList BuildQuestList(const TPaper& paper);

// "（一）" to "（二十）" for 1 to 20, a single space otherwise.
std::string ShowNum(int subQuestIndexInGp);

// The part's show type (QuestionGroupShowType); 0 for an unknown part.
int PartShowType(const TPaper& paper, const TQuestion& q);

// Side by side (stem left) wanted for a question of this kind in a part of this show type.
bool WantsSideBySide(int partShowType, int kind);
// The stem area is used for this question shown by itself: kinds 7, 9, 10 with a stem.
bool UsesMasterStem(const TQuestion& q);

// The zoom pictures: at or below -step only zoom-in, from 3 steps on only zoom-out, both between.
struct TZoomButtons {
    bool zoomIn = true;
    bool zoomOut = true;
};
TZoomButtons ZoomButtons(int zoom, int step);

// Items of the paper in paper order as the session numbers them: the sub-questions of kind-7
// composites, every other question itself (a kind-10 group is one item).
std::vector<TQuestion*> PaperItems(const TPaper& paper);
// The item with that flow id, or none.
TQuestion* FindByFlowId(const TPaper& paper, int flowId);

// Where a move starts: r and the flow id it stands for. A sub-question of a kind-10 group moves
// as its group; in a part of show type 2 a sub-question moves as its composite, standing for the
// composite's last sub-question going forward (first going back). The question model is never
// changed: the flow id is the view's own.
struct TMoveRef {
    TQuestion* r = nullptr;
    int flowId = 0;
    int partShowType = 0;
};
TMoveRef MoveReference(const TPaper& paper, TQuestion* current, bool next);

// The item a move goes to, with the session's consent; none when there is none or it refuses.
// mock: the mock automatic exam's search, which skips parts the session will not enter.
TQuestion* FindMoveTarget(const TPaper& paper, IPaperEvent& ev, int targetFlowId, bool next, bool mock);

// The next button is enabled when an item follows the current one (a kind-10 sub-question
// counts as its group).
bool HasItemAfter(const TPaper& paper, const TQuestion* current);

// After a single-choice or judge answer: whether to try the automatic move at all.
bool ShouldSetAutoNext(bool isGoToQuest, bool isAutoSwitch, bool lastInGroup,
                       const std::string& anzControlWay);
// The automatic move itself: never in the automatic exam or without automatic switching; in a
// part of show type 2 only from a question that is not a sub-question or from the last
// sub-question.
bool AutoNextWanted(const TQuestion* current, int partShowType, bool autoExam, bool autoSwitch);

// The top-level question with this id in the list, or the composite holding a sub-question of
// this id; sub is then the sub-question to show (by flow id subIndex when it has several).
TQuestion* ResolveGoTo(const std::vector<TQuestion*>& questlist, const std::string& id, int subIndex,
                       TQuestion*& sub);

}  // namespace qx

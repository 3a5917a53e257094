// Navigation, the answer-control ways, the part guard and the start of answering.
#include <filesystem>

#include "base/clock.h"
#include "base/convert.h"
#include "base/date_range.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "session/ctrl/main_ctrl.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

// Source tag AskLockGroup gives its log entries about leaving and entering a part.
constexpr const char* kGuardSource = "QXDEBUG: ";

}  // namespace

// Scans the parts in order, so the first one holding the question wins. -1 means it belongs to no
// part, which AskLockGroup tells apart from a locked part.
int TMainCtrl::GroupOfQuestion(const TQuestion* q) const {
    for (int i = 0; i < m_groupCnt; ++i)
        if (m_groupList[i].ExistsQuest(q)) return i;
    return -1;
}

// A sub-question whose parent has type 10 is known by the parent's flow number; other questions,
// sub-questions of other types included, keep their own. Callers store the result in
// m_ctrlQuest.questIndex, which SelectSync compares with the tile numbers.
int TMainCtrl::FlowOfShown(const TQuestion* q) const {
    if (q->ParentQuestion && q->ParentQuestion->QuestionType == 10) return q->ParentQuestion->QFlowID;
    return q->QFlowID;
}

// Decides by the answer-control way: "2" moves strictly forward one question at a time, "1" is
// governed by parts, and any other value permits each move. A null question is refused in every
// way. It is more than a query: way "2" shows a message on refusal, and way "1" may call IsCanIn,
// which can show messages and change m_bNeedShowSample.
bool TMainCtrl::CanGotoQuest2(TQuestion* quest, bool bCheck) {
    const std::string way = AnzControlWay();
    if (!quest) return false;
    if (way == "2") {
        const int target = quest->QFlowID;
        const int current = m_ctrlQuest.questIndex;
        if (target < current) {
            Info("不能回退！", "信息提示");
            return false;
        }
        if (target == current) return true;
        // With question 4 current and answered, target 5 passes and target 6 is refused as a skip.
        // While 4 is unanswered, 5 is refused too. A current index of -1 has nothing to finish
        // first, so target 0 passes.
        if (current < 0 || CheckIfFinshedByFlowId(current)) {
            if (target <= current + 1) return true;
            Info("不能越题作答！", "信息提示");
            return false;
        }
        Info("当前题目尚未作答！", "信息提示");
        return false;
    }
    if (way == "1") {
        // A move inside the current part is accepted here without IsCanIn, so neither the lock nor
        // the minimum time is looked at.
        if (m_nCurrGroupIndex >= 0 && m_nCurrGroupIndex < m_groupCnt &&
            m_groupList[m_nCurrGroupIndex].ExistsQuest(quest))
            return true;
        for (int i = 0; i < m_groupCnt; ++i)
            if (i != m_nCurrGroupIndex && m_groupList[i].ExistsQuest(quest)) return IsCanIn(i, bCheck);
        return false;
    }
    return true;
}

namespace {

// A composite's own record carries no flow number of its own.
bool CompositeRecord(const TQuestion& q) {
    return q.QuestionType == 7 && dynamic_cast<const TCompagesQuestion*>(&q);
}

}  // namespace

// Caches which answer keys belong to each flow number, so a lookup need not walk the whole answer
// list. It is rebuilt when the answers object or its count changes. An entry replaced at equal
// count goes unnoticed here, which is why AnsweredByKeys checks each key again. The returned
// reference is to the member itself and changes with the next rebuild.
const TMainCtrl::TAnsweredIndex& TMainCtrl::AnsweredIndex(const TPaperAnswer& answers) const {
    TAnsweredIndex& ix = m_answeredIndex;
    if (ix.answers == &answers && ix.count == answers.Count()) return ix;
    ix.keysByFlow.clear();
    // Several answers may share one flow number, hence a list of keys for each number. Answers
    // without a question cannot be filed under a number and are left out.
    for (const auto& [key, a] : answers.AnswerList())
        if (a->Question && !CompositeRecord(*a->Question)) ix.keysByFlow[a->Question->QFlowID].push_back(key);
    ix.answers = &answers;
    ix.count = answers.Count();
    return ix;
}

// Reads the answer text live through the cached keys, so an answer filled in after the index was
// built counts without a rebuild. One non-empty StuAnswer is enough for true. An empty optional
// means the keys no longer fit the answers, which differs from false, meaning unanswered.
std::optional<bool> TMainCtrl::AnsweredByKeys(const TPaperAnswer& answers,
                                              const std::vector<std::string>& keys, int id) {
    bool answered = false;
    for (const std::string& key : keys) {
        const TQuestionAnswer* a = answers.FindAnswer(key);
        // One key that is gone, has lost its question or now has another flow number spoils the
        // whole result, even if an earlier key was already found answered.
        if (!a || !a->Question || a->Question->QFlowID != id) return std::nullopt;
        answered = answered || !a->StuAnswer.empty();
    }
    return answered;
}

// Looks the number up in the index and checks the found keys against the live answers. If they
// turn out stale, the indexes are dropped and the lookup is tried once more; a second mismatch
// gives false. With no answers loaded the result is false as well.
bool TMainCtrl::CheckIfFinshedByFlowId(int id) const {
    const TPaperAnswer* answers = Answers();
    if (!answers) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TAnsweredIndex& ix = AnsweredIndex(*answers);
        const auto it = ix.keysByFlow.find(id);
        // A number without keys counts as unanswered at once and does not cause a retry.
        if (it == ix.keysByFlow.end()) return false;
        if (const std::optional<bool> answered = AnsweredByKeys(*answers, it->second, id)) return *answered;
        ForgetIndexes();
    }
    return false;
}

// Counts by the QFinish flag of the paper's questions, while CheckIfFinshedByFlowId goes by the
// answer text, so the two need not agree at every moment. Only flow numbers from 0 to
// m_Max_QFlowID - 1 count, each at most once.
int TMainCtrl::FinishedCount() const {
    const TPaper* paper = Paper();
    if (!paper || m_Max_QFlowID <= 0) return 0;
    // The question of a flow number is the first one holding it, as GetQuestByQFlowID finds it.
    std::vector<bool> seen(static_cast<size_t>(m_Max_QFlowID), false);
    int done = 0;
    auto count = [&](const TQuestion& q) {
        // The range test must come before the vector access. The number is marked as seen even if
        // its question is unfinished: when two questions hold number 3 and only the second is
        // finished, number 3 adds nothing.
        if (q.QFlowID < 0 || q.QFlowID >= m_Max_QFlowID || seen[static_cast<size_t>(q.QFlowID)]) return;
        seen[static_cast<size_t>(q.QFlowID)] = true;
        if (q.QFinish) ++done;
    };
    for (const auto& q : paper->QuestionList) {
        const auto* comp = q->QuestionType == 7 ? dynamic_cast<const TCompagesQuestion*>(q.get()) : nullptr;
        if (comp) {
            for (const auto& sub : comp->SubQuestionList) count(*sub);
        } else {
            count(*q);
        }
    }
    return done;
}

// Guards the step into another part in a part-timed exam. It checks entry with IsCanIn, confirms
// leaving the old part, confirms entering the new one, and only then locks the old part and saves.
// False means refused or cancelled. The current part index is not changed here; callers do that
// through GpOnClick.
bool TMainCtrl::AskLockGroup(TQuestion* newQuest, bool bCheckLock) {
    // Cleared on each call, so it is true afterwards only if this call completed the entry into a
    // new part.
    m_session->qx_bNewGroupFirstShow = false;
    if (!g_GpTimeLimited) return true;
    const bool haveCurrent = m_nCurrGroupIndex >= 0 && m_nCurrGroupIndex < m_groupCnt;
    if (haveCurrent && m_groupList[m_nCurrGroupIndex].ExistsQuest(newQuest)) return true;
    const int p = GroupOfQuestion(newQuest);
    // With bCheckLock the call only reports whether the question's part exists and is open; no
    // dialog, record or lock follows.
    if (bCheckLock) return p >= 0 && !m_groupList[p].GpLocked;
    if (p < 0) return true;
    if (p == m_nCurrGroupIndex) return true;
    // Passing false leaves out the check of the required part order; lock and minimum time still
    // apply.
    if (!IsCanIn(p, false)) return false;
    const std::string curTitle = haveCurrent ? GetLeftPart(m_groupList[m_nCurrGroupIndex].title, false) : "";
    const std::string newTitle = GetLeftPart(m_groupList[p].title, false);
    // m_QuestionGroupIndex holds the part CheckIfAllGroupLocked last chose as the next one.
    // Entering that part can go without a confirmation.
    bool required = p == m_QuestionGroupIndex;
    if (!haveCurrent) {
        AddRec(CN_Rec_GroupEntering, newTitle);
    } else {
        const int n = GetUnFinshCount(m_nCurrGroupIndex);
        const std::string s =
            n < 1 ? curTitle + "题目已做完。" : curTitle + "还有" + IntToStr(n) + "题未做。";
        AddRec(CN_Rec_GroupLeaving, curTitle);
        if (bAutoExam) {
            WriteLog(d.log, lt_Debug, kGuardSource, "模考自动离开部分：" + curTitle);
            AddRec(CN_Rec_GroupLeft, curTitle + "<模考自动离开>");
        } else {
            // The dialog gets the first character of this text as the code to type, and the log
            // and the record below carry the same text.
            const std::string digit = IntToStr(d.random(9));
            const std::string msg =
                s + "离开后，该部分的所有作答结果将不能查看或更改。如果确定要离开，请输入验证码后点击确定。";
            WriteLog(d.log, lt_Debug, kGuardSource, msg + "验证码" + digit);
            if (!m_presenter->ShowBooleanMsg(msg, 1, digit[0])) {
                WriteLog(d.log, lt_Debug, kGuardSource, "取消离开部分：" + curTitle);
                // Cancelling here leaves locks and answers as they were, though the leaving record
                // has already been added.
                return false;
            }
            AddRec(CN_Rec_GroupLeft, curTitle + "<验证码" + digit + ">");
            WriteLog(d.log, lt_Debug, kGuardSource, "确定离开部分：" + curTitle);
            // After a confirmed leave, the entry stays automatic only if the old part's time has
            // run out. Someone leaving with time left is still asked about the new part.
            required = required && g_GpCurrentLeftTime == 0;
        }
        AddRec(CN_Rec_GroupEntering, newTitle);
    }
    // Entering p.
    if (bAutoExam) {
        WriteLog(d.log, lt_Debug, kGuardSource, "模考自动进入部分：" + newTitle);
        AddRec(CN_Rec_GroupEntered, newTitle + "<模考自动进入>");
    } else if (required) {
        WriteLog(d.log, lt_Debug, kGuardSource, "自动进入部分：" + newTitle);
        AddRec(CN_Rec_GroupEntered, newTitle + "<自动进入>");
    } else {
        const TQuestGroup& g = m_groupList[p];
        const std::string ask = "您选择进入" + newTitle + "，该部分共" +
                                IntToStr(static_cast<int64_t>(g.tiles.size())) + "题，作答时限" +
                                g.ExamTimeMax + "分钟。\r确定进入作答吗？";
        if (!m_presenter->ShowBooleanMsg(ask, 1, '\0')) {
            WriteLog(d.log, lt_Debug, kGuardSource, "取消进入部分：" + newTitle);
            // The old part is still unlocked at this point, so refusing to enter keeps it open
            // even though leaving it was confirmed.
            return false;
        }
        AddRec(CN_Rec_GroupEntered, newTitle + "<选择进入>");
        WriteLog(d.log, lt_Debug, kGuardSource, "确定进入部分：" + newTitle);
    }
    m_session->qx_bNewGroupFirstShow = true;
    // Locking waits until both confirmations are through. It comes before saveAns so that the
    // paper's own GroupLock flag is already set when the save runs.
    if (haveCurrent) SetGpLocked(m_nCurrGroupIndex, true);
    m_session->qx_bSave = true;
    d.saveAns();
    return true;
}

// Keeps the part list and the paper's ClassifyList in step; both use the same index. When the
// state does not change it returns early, so the observer is told only of real changes.
void TMainCtrl::SetGpLocked(int groupIndex, bool locked) {
    if (groupIndex < 0 || groupIndex >= m_groupCnt) return;
    if (m_groupList[groupIndex].GpLocked == locked) return;
    m_groupList[groupIndex].GpLocked = locked;
    // The paper may be absent or hold fewer parts than the list; then only the list entry is
    // changed.
    if (Paper() && groupIndex < static_cast<int>(Paper()->ClassifyList.size()))
        Paper()->ClassifyList[groupIndex]->GroupLock = locked;
    (m_observer ? *m_observer : m_noObserver).GroupLockChanged(groupIndex, locked);
}

// bGroupUnlocked is set even if the part was already open. It keeps CheckIfAllGroupLocked from
// choosing this part as the required next one.
void TMainCtrl::UnlockGroup(int groupIndex) {
    if (groupIndex < 0 || groupIndex >= m_groupCnt) return;
    m_groupList[groupIndex].bGroupUnlocked = true;
    SetGpLocked(groupIndex, false);
}

// Changes only the stored times of the part. The running value g_GpCurrentLeftTime is loaded from
// Examlefttime when GpOnClick enters the part, so it does not follow this call by itself.
void TMainCtrl::SetGroupTimes(int groupIndex, int leftSeconds, int usedSeconds) {
    if (groupIndex < 0 || groupIndex >= m_groupCnt) return;
    m_groupList[groupIndex].Examlefttime = leftSeconds;
    m_groupList[groupIndex].examUseTime = usedSeconds;
}

// Gives two results: the return value says whether all parts are locked (true for an empty list),
// and m_QuestionGroupIndex gets the part that must come next, or -1. Only a timed exam yields such
// a part. bWithCurrentGroup decides whether the current part may be chosen, not whether it counts
// for the return value.
bool TMainCtrl::CheckIfAllGroupLocked(bool bWithCurrentGroup) {
    m_QuestionGroupIndex = -1;
    bool all = true;
    int best = -1;
    for (int i = 0; i < m_groupCnt; ++i) {
        const TQuestGroup& g = m_groupList[i];
        if (g.GpLocked) continue;
        all = false;
        if (!g_GpTimeLimited) continue;
        if (i == m_nCurrGroupIndex && !bWithCurrentGroup) continue;
        // A part with a 30 minute limit is untouched at exactly 1800 seconds left; at 1799 it no
        // longer qualifies as the required next part.
        const bool untouched = g.Examlefttime == g.ExamTimeMaxMinutes() * 60;
        // An order number below 1 means the part has no fixed place. Among the rest the smallest
        // number wins, and on a tie the earlier part stays.
        if (g.QuestionGroupIndex >= 1 && !g.bGroupUnlocked && untouched &&
            (best < 0 || g.QuestionGroupIndex < m_groupList[best].QuestionGroupIndex))
            best = i;
    }
    // The controller's field holds a position in m_groupList, while the field of the same name in
    // a part holds its order number. The two must not be mixed.
    if (best >= 0) m_QuestionGroupIndex = best;
    return all;
}

// A tile without a question is looked up by its own number instead. An invalid part index gives 0,
// which AskLockGroup would word as finished.
int TMainCtrl::GetUnFinshCount(int groupIndex) const {
    if (groupIndex < 0 || groupIndex >= m_groupCnt) return 0;
    int n = 0;
    for (const TQuestTile& t : m_groupList[groupIndex].tiles)
        if (!CheckIfFinshedByFlowId(t.quest ? t.quest->QFlowID : t.questNum)) ++n;
    return n;
}

// Searches behind the current part first, then wraps to the front. With four parts and part 2
// current, the order is 3, 0, 1. The current part itself is not returned, and -1 means no other
// part is open. With no current part (-1) the first loop covers the whole list.
int TMainCtrl::GetNextGroup() const {
    for (int i = m_nCurrGroupIndex + 1; i < m_groupCnt; ++i)
        if (!m_groupList[i].GpLocked) return i;
    for (int i = 0; i < m_nCurrGroupIndex && i < m_groupCnt; ++i)
        if (!m_groupList[i].GpLocked) return i;
    return -1;
}

// Finds a question through a cached index of positions. Positions are stored rather than pointers,
// so each hit can be checked against the present list before use. A hit that no longer fits drops
// the indexes and is tried once more; null means no paper or no such number.
TQuestion* TMainCtrl::GetQuestByQFlowID(int n) const {
    TPaper* paper = Paper();
    if (!paper) return nullptr;
    const auto& list = paper->QuestionList;
    for (int attempt = 0; attempt < 2; ++attempt) {
        TFlowIndex& ix = m_flowIndex;
        // These two values reveal another paper or a changed list length. Renumbered questions are
        // caught only by the comparison after the lookup.
        if (ix.paper != paper || ix.size != list.size()) {
            // The first question holding each number, a composite's sub-questions in its place.
            ix.at.clear();
            for (size_t i = 0; i < list.size(); ++i) {
                const auto* comp = list[i]->QuestionType == 7
                                       ? dynamic_cast<const TCompagesQuestion*>(list[i].get())
                                       : nullptr;
                if (comp) {
                    for (size_t k = 0; k < comp->SubQuestionList.size(); ++k)
                        ix.at.try_emplace(comp->SubQuestionList[k]->QFlowID, static_cast<int>(i),
                                          static_cast<int>(k));
                } else {
                    // The second value -1 marks an ordinary question; 0 or more is the place among
                    // a composite's sub-questions. try_emplace keeps an existing entry, which is
                    // what makes the first holder win.
                    ix.at.try_emplace(list[i]->QFlowID, static_cast<int>(i), -1);
                }
            }
            ix.paper = paper;
            ix.size = list.size();
        }
        const auto it = ix.at.find(n);
        if (it == ix.at.end()) return nullptr;
        const auto [i, k] = it->second;
        TQuestion* q = nullptr;
        if (i >= 0 && static_cast<size_t>(i) < list.size()) {
            q = list[static_cast<size_t>(i)].get();
            auto* comp = q->QuestionType == 7 ? dynamic_cast<TCompagesQuestion*>(q) : nullptr;
            // An entry for an ordinary question that now meets a composite, or the reverse, is
            // stale and yields null, which leads to the retry.
            if (k < 0) q = comp ? nullptr : q;
            else if (comp && static_cast<size_t>(k) < comp->SubQuestionList.size())
                q = comp->SubQuestionList[static_cast<size_t>(k)].get();
            else q = nullptr;
        }
        if (q && q->QFlowID == n) return q;
        ForgetIndexes();
    }
    return nullptr;
}

// Makes the paper view follow m_ctrlQuest. If no question has the current number, it only logs:
// the view stays where it is and the observer hears nothing.
void TMainCtrl::ShowQuestion() {
    TQuestion* q = GetQuestByQFlowID(m_ctrlQuest.questIndex);
    if (!q) {
        WriteLog(d.log, lt_Debug, "TMainCtrl.ShowQuestion",
                 "没有流水号为" + IntToStr(m_ctrlQuest.questIndex) + "的试题");
        return;
    }
    // The parent receives the small question number before GotoQuest moves the view.
    if (q->ParentQuestion) q->ParentQuestion->SmallQuestionNum = m_ctrlQuest.SmallQuestionIndex;
    GotoQuest(q->QuestionID);
    PublishQuestionType();
    (m_observer ? *m_observer : m_noObserver).CurrentQuestionChanged(m_ctrlQuest.questIndex);
}

// The view is given the current flow number first and the question ID second, so
// m_ctrlQuest.questIndex must be up to date before this call.
void TMainCtrl::GotoQuest(const std::string& questID) {
    if (!d.paperShow) return;
    d.paperShow->Set_SubQuestionIndex(m_ctrlQuest.questIndex);
    d.paperShow->GoToQuest(questID);
}

void TMainCtrl::GotoBookMark(int questionType) {
    if (d.paperShow) d.paperShow->GoToBookmark(questionType);
}

void TMainCtrl::RefreshCurQuest() {
    if (d.paperShow) d.paperShow->RefreshCurQuest();
}

// Tiles are compared by number, so marks are set and cleared in one pass over all parts, and tiles
// sharing the current number are marked together.
void TMainCtrl::SelectSync() {
    for (TQuestGroup& g : m_groupList)
        for (TQuestTile& t : g.tiles) t.selectMark = t.questNum == m_ctrlQuest.questIndex;
    (m_observer ? *m_observer : m_noObserver).CurrentQuestionChanged(m_ctrlQuest.questIndex);
}

// The reverse of ShowQuestion: the view has already moved, and the controller takes number and
// part from it. The part index is set directly, without the checks and the loading of the
// remaining time that GpOnClick does.
void TMainCtrl::FollowView() {
    TQuestion* q = d.paperShow ? d.paperShow->fnGetCurrentQuestion() : nullptr;
    if (!q) return;
    m_ctrlQuest.questIndex = FlowOfShown(q);
    m_nCurrGroupIndex = q->QPartID;
    PublishQuestionType();
    SelectSync();
}

// Inside a part the view moves on and the controller follows. At the end of a part the step goes
// to GpOnClick for the next part instead, so lock and minimum time are checked. At the end of the
// last part nothing moves.
void TMainCtrl::NextQuest() {
    TQuestion* cur = d.paperShow ? d.paperShow->fnGetCurrentQuestion() : nullptr;
    if (cur) {
        // A sub-question ends its part when its composite does.
        const TQuestion* top = cur->ParentQuestion ? cur->ParentQuestion : cur;
        // In a type 7 composite with three sub-questions, the first two still step on inside it
        // and only the third ends the part. For other parent types the flag on the parent alone
        // decides.
        const bool lastOfComposite = !cur->ParentQuestion || cur->ParentQuestion->QuestionType != 7 ||
                                     cur == cur->ParentQuestion->SubQuestionList.back().get();
        if (top->IsLastQuestion && lastOfComposite) {
            // Set before GpOnClick so that IsCanIn measures the minimum time against the part of
            // the question really shown.
            m_nCurrGroupIndex = cur->QPartID;
            if (m_nCurrGroupIndex + 1 < m_groupCnt) GpOnClick(m_nCurrGroupIndex + 1);
            return;
        }
    }
    if (!d.paperShow) return;
    d.paperShow->NextQuest();
    FollowView();
}

void TMainCtrl::PrioQuest() {
    if (!d.paperShow) return;
    d.paperShow->PrioQuest();
    FollowView();
}

// The part index is set before GpOnClick, which therefore finds its target already current: it
// opens the part without loading its remaining time or reporting GroupEntered.
void TMainCtrl::GoAndShowQuestion(TQuestion* q) {
    if (!q) return;
    m_nCurrGroupIndex = q->QPartID;
    m_ctrlQuest.questIndex = FlowOfShown(q);
    m_ctrlQuest.SmallQuestionIndex = q->SmallQuestionNum;
    GpOnClick(q->QPartID);
    ShowQuestion();
    SelectSync();
}

void TMainCtrl::TryShowFirstUndoQuestion() {
    for (int i = 0; i < m_groupCnt; ++i) {
        // In way "1" the search stays within the current part; otherwise it runs through all parts
        // in order. If nothing is unanswered, the shown question stays.
        if (AnzControlWay() == "1" && i != m_nCurrGroupIndex) continue;
        for (const TQuestTile& t : m_groupList[i].tiles)
            if (t.quest && !CheckIfFinshedByFlowId(t.quest->QFlowID)) {
                GoAndShowQuestion(t.quest);
                return;
            }
    }
}

// Handles a click on a question tile: the control way is checked, then the part change is
// confirmed, then the selection, the saving, the view and finally the part list are updated.
// keepShownPage spares a second navigation when the view already shows the question; marks and
// observers are still updated.
void TMainCtrl::onQuestImageClick(int groupIndex, int tileIndex, bool keepShownPage) {
    // The checks below can open dialogs. A click arriving while one is still being handled is
    // dropped.
    if (*m_Changing) return;
    *m_Changing = true;
    // Releases the flag on every way out, the early returns and exceptions included; a flag left
    // set would block later clicks.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{*m_Changing};
    if (groupIndex < 0 || groupIndex >= m_groupCnt || tileIndex < 0 ||
        tileIndex >= static_cast<int>(m_groupList[groupIndex].tiles.size()))
        return;
    // Copied rather than referenced, so the numbers used after the dialogs do not depend on the
    // tile list staying as it was.
    const TQuestTile tile = m_groupList[groupIndex].tiles[tileIndex];
    TQuestion* q = GetQuestByQFlowID(tile.questNum);
    if (!q) {
        WriteLog(d.log, lt_Debug, " TMainCtrl.onQuestImageClick ",
                 " GetQuestByQFlowID(" + IntToStr(tile.questNum) + ") 返回空！");
        return;
    }
    // Reset before the checks because IsCanIn, reached through CanGotoQuest2 with bCheck true, may
    // set it again. The GpOnClick at the end reads it to request the sample page.
    m_bNeedShowSample = false;
    if (CanGotoQuest2(q, true) && AskLockGroup(q, false)) {
        if (d.paperShow) {
            // By now the old part may already be locked, so a failure here is logged and the move
            // goes on.
            try {
                d.paperShow->DoOnMinProcess();
            } catch (const std::exception& e) {
                WriteLog(d.log, lt_Error, " TMainCtrl.onQuestImageClick ",
                         std::string("DoOnMinProcess: ") + e.what());
            } catch (...) {
                WriteLog(d.log, lt_Error, " TMainCtrl.onQuestImageClick ", "DoOnMinProcess failed");
            }
        }
        m_ctrlQuest.questIndex = tile.questNum;
        m_ctrlQuest.SmallQuestionIndex = tile.smallquestionnum;
        SelectSync();
        if (d.paperShow) d.paperShow->DoSaveAns();
        if (keepShownPage && d.paperShow && d.paperShow->fnGetCurrentQuestion() == q) {
            if (q->ParentQuestion) q->ParentQuestion->SmallQuestionNum = m_ctrlQuest.SmallQuestionIndex;
            PublishQuestionType();
            (m_observer ? *m_observer : m_noObserver).CurrentQuestionChanged(m_ctrlQuest.questIndex);
        } else {
            ShowQuestion();
        }
        GpOnClick(q->QPartID);
    } else {
        m_bNeedShowSample = false;
        // After a refusal the current part is opened again, so the list shows where the student
        // still is.
        if (m_nCurrGroupIndex >= 0) GpOnClick(m_nCurrGroupIndex);
    }
}

void TMainCtrl::onViewHeightChange(int groupIndex) {
    m_nLastExpandGroupIndex = groupIndex;
    ResizeGroupList();
}

// Decides whether a part may be entered, in this order: no part timing, lock, minimum time in the
// current part, then, with bCheck, the required part order. It tells the user the reason for most
// refusals.
bool TMainCtrl::IsCanIn(int groupIndex, bool bCheck) {
    if (groupIndex < 0 || groupIndex >= m_groupCnt) return false;
    TQuestGroup& g = m_groupList[groupIndex];
    // When neither the timing flag nor the paper's time setting asks for part timing, entry is
    // free and even a lock is not consulted.
    if (!g_GpTimeLimited && (!Tk() || Tk()->QuestionTimeWay != "1")) return true;
    if (g.GpLocked) {
        // Works once: the first refusal of a locked part after the flag was set passes without a
        // message and clears it.
        if (m_session->G_bLastGroupIdOnBreak) {
            m_session->G_bLastGroupIdOnBreak = false;
            return false;
        }
        if (d.examClockRunning())
            m_presenter->ShowDelayMsg(GetLeftPart(g.title, false) + "已经作答，不能返回", 6, true);
        return false;
    }
    if (!bAutoExam && m_nCurrGroupIndex != -1 && m_nCurrGroupIndex != groupIndex &&
        m_nCurrGroupIndex < m_groupCnt) {
        const TQuestGroup& cur = m_groupList[m_nCurrGroupIndex];
        // With limits of 10 to 30 minutes and 1500 seconds left, 1800 - 1500 = 300 seconds are
        // used, less than 600, so leaving is refused. At 1200 seconds left, 600 are used and the
        // move passes.
        const int minSec = cur.ExamTimeMinMinutes() * 60;
        const int used = cur.ExamTimeMaxMinutes() * 60 - g_GpCurrentLeftTime;
        if (minSec > 0 && used < minSec) {
            m_presenter->ShowDelayMsg(GetLeftPart(cur.title, false) + "至少需要作答 " + cur.ExamTimeMin +
                                          " 分钟，才能进入其它部分！",
                                      6, false);
            return false;
        }
    }
    if (!bCheck) return true;
    if (groupIndex == m_nCurrGroupIndex) return true;
    // Refreshes m_QuestionGroupIndex without the current part. After that, -1 means no order is
    // imposed and any other value names the only part allowed here.
    CheckIfAllGroupLocked(false);
    if (m_QuestionGroupIndex == -1 || m_QuestionGroupIndex == groupIndex) {
        // The sample page is wanted only if it has not been shown, has a time of at least 1 and
        // has text. GpOnClick acts on this flag.
        m_bNeedShowSample = !g.SampleShowed && g.SampleTime >= 1 && !g.SampleDesc.empty();
        return true;
    }
    m_presenter->ShowDelayMsg("不能进入" + GetLeftPart(g.title, false) +
                                  "部分，当前部分作答完毕后将自动进入" +
                                  GetLeftPart(m_groupList[m_QuestionGroupIndex].title, false) + "部分。",
                              6, false);
    return false;
}

// Makes a part current and expands it, if IsCanIn agrees. For the part already current, only the
// description fields and the expanded state are refreshed. False means an invalid index or a
// refusal, with nothing changed in the current part.
bool TMainCtrl::GpOnClick(int groupIndex) {
    if (groupIndex < 0 || groupIndex >= m_groupCnt) return false;
    if (!IsCanIn(groupIndex, false)) {
        WriteLog(d.log, lt_Debug, "TMainCtrl.GpOnClick", " 不满足条件，不允许进入该组！");
        return false;
    }
    TQuestGroup& g = m_groupList[groupIndex];
    // Stored first because QX_Refresh_GroupDesc publishes from these members.
    m_nCurrGroupDes = g.GDescription;
    m_GDescriptionIsVisible = g.GDescriptionIsVisible;
    auto& o = m_observer ? *m_observer : m_noObserver;
    if (m_nCurrGroupIndex != groupIndex) {
        QX_Refresh_GroupDesc();
        // Must come after IsCanIn, which works out the used time of the old part from the previous
        // value.
        g_GpCurrentLeftTime = g.Examlefttime;
        m_nCurrGroupIndex = groupIndex;
        if (g_GpTimeLimited) {
            g_CountMsgTime = 0;
            g_CheckTimeTag = false;
        }
        o.GroupEntered(groupIndex);
    }
    g.sign = "-";
    g.viewHeight = g.ExpandedHeight();
    o.GroupExpandChanged(groupIndex, true, g.viewHeight);
    if (m_bNeedShowSample) o.ShowClientRequested(false, groupIndex);
    return true;
}

// Toggles a part: "-" stands for expanded, "+" for collapsed. A sign that is neither becomes "+",
// so the part ends up collapsed.
void TMainCtrl::lblDoClick(int groupIndex) {
    if (groupIndex < 0 || groupIndex >= m_groupCnt) return;
    TQuestGroup& g = m_groupList[groupIndex];
    g.sign = g.sign == "+" ? "-" : "+";
    g.viewHeight = g.sign == "-" ? g.ExpandedHeight() : TQuestGroup::kCollapsedHeight;
    (m_observer ? *m_observer : m_noObserver).GroupExpandChanged(groupIndex, g.sign == "-", g.viewHeight);
    onViewHeightChange(groupIndex);
}

void TMainCtrl::ExpandAllGroup() {
    for (int i = 0; i < m_groupCnt; ++i) {
        // Presetting the collapsed sign makes the toggle below expand the part whatever its state
        // was.
        m_groupList[i].sign = "+";
        lblDoClick(i);
    }
}

// Sets up the first display. Outside way "1" the first tile is marked and part 0 opened;
// ShowSpecQuestion2 later relies on that mark. In way "1" the part active at a break is resumed if
// possible, otherwise the observer is asked for the client page with no part, given as -1.
void TMainCtrl::ShowSpecQuestion() {
    auto& o = m_observer ? *m_observer : m_noObserver;
    if (AnzControlWay() != "1") {
        if (m_groupCnt > 0 && !m_groupList[0].tiles.empty()) {
            m_groupList[0].tiles[0].selectMark = true;
            GpOnClick(0);
        }
    } else {
        bool entered = false;
        const int mode = Stu().KSMode;
        if (mode == 1 || mode == 2) {
            for (int i = 0; i < m_groupCnt; ++i) {
                TQuestGroup& g = m_groupList[i];
                if (g.Groupid != m_session->G_LastGroupIdOnBreak || g.GpLocked || g.tiles.empty()) continue;
                m_ctrlQuest.questIndex = g.tiles[0].questNum;
                m_ctrlQuest.SmallQuestionIndex = g.tiles[0].smallquestionnum;
                // With no current part, GpOnClick treats this as a new entry: it loads the
                // remaining time, reports GroupEntered and has no minimum time to check.
                m_nCurrGroupIndex = -1;
                if (GpOnClick(i)) {
                    SelectSync();
                    ShowQuestion();
                    entered = true;
                }
                // Only the first matching part is tried; if it refuses, the client page is shown
                // instead.
                break;
            }
        }
        if (!entered) {
            ResizeGroupList();
            o.ShowClientRequested(false, -1);
        }
    }
    ExpandAllGroup();
    // The first question's instruction line is laid out before the window's first paint.
    PublishQuestionType();
}

// Starts the answering after ShowSpecQuestion. Without part timing it opens the first question as
// a tile click would, and if the first tile is missing or unmarked it returns before the log and
// the exam clock. With part timing both start directly.
void TMainCtrl::ShowSpecQuestion2() {
    if (Tk() && Tk()->PaperShowWay == "Whole") g_GpTimeLimited = false;
    auto startAnswerLog = [this] {
        if (!d.way.FromExamPack()) return;
        d.examPackStartAnswerLog(Stu().StundentNo, m_clock->Now());
    };
    if (!g_GpTimeLimited) {
        if (m_groupCnt == 0 || m_groupList[0].tiles.empty() || !m_groupList[0].tiles[0].selectMark) return;
        onQuestImageClick(0, 0, true);
    }
    startAnswerLog();
    d.startExamClock();
}

// Takes the local clock as the server time and sends no request; used when the start is
// synchronised by setting.
bool TMainCtrl::StartAnswerQuestion2() {
    OrgServerTime = m_clock->Now();
    return true;
}

// Asks the exam server for leave to start and blocks until it is granted, refused or given up by
// the user. Each pass sends request 507 and waits for reply 107. True means OrgServerTime is set,
// except with an electronic paper path, where no request is made.
bool TMainCtrl::StartAnswerQuestion() {
    if (EpaperPath()) return true;
    if (m_settings.syncStartExam) return StartAnswerQuestion2();
    WriteLog(d.log, lt_Error, "TMainCtrl.StartAnswerQuestion", "in");
    uint32_t checkPoint = m_clock->TickCount();
    uint32_t reqTime = 0;
    TStuExamInfo& stu = Stu();
    for (;;) {
        std::string reason;
        try {
            Wait(1000);
            // Removes a reply left from an earlier pass, so that it is not taken as the answer to
            // the request sent next.
            if (d.dataModule) d.dataModule->DeletePack(107);
            // Taken once, so repeated requests carry the same request time.
            if (reqTime == 0) reqTime = m_clock->TickCount();
            if (d.protocol)
                d.protocol->Send_CMD_507(stu.StundentNo, stu.DeviceID, m_settings.machineName,
                                         m_session->G_LocalIP, Paper() ? Paper()->ParamID : 0,
                                         Paper() ? Paper()->PaperID : "", Paper() ? Paper()->ModuleID : "",
                                         "1", m_settings.clientVersion, reqTime, stu.OrderID);
            const TTextDict* reply = nullptr;
            const uint32_t start = m_clock->TickCount();
            while (!(reply = d.dataModule ? d.dataModule->GetPack(107) : nullptr) &&
                   m_clock->TickCount() - start < 20000)
                Wait(10);
            if (!reply) {
                // The request asked again must not take this one's late reply.
                if (d.protocol) d.protocol->AbandonRequest(507);
                reason = "请求作答超时！";
            } else {
                auto field = [&](const char* k) {
                    auto it = reply->find(k);
                    return it == reply->end() ? std::string() : it->second;
                };
                // A missing or non-numeric mark becomes -1 and is handled as an unreadable reply.
                // 9 and 11 grant the start, 12 and 13 refuse it for good.
                const int mark = StrToIntDef(Trim(field("startmark")), -1);
                if (mark == 9 || mark == 11) {
                    const auto t = tryStrToDateTimeValue(field("servertime"));
                    const int pf = StrToIntDef(Trim(field("PfType")), 0);
                    // field reads through the reply pointer, so the values are fetched before the
                    // pack is deleted.
                    if (d.dataModule) d.dataModule->DeletePack(107);
                    // An unreadable time is a failed reply, not the largest date.
                    if (!t) {
                        reason = "通讯协议解析失败！";
                    } else {
                        OrgServerTime = *t;
                        m_session->G_iEPfType = pf;
                        // Mark 11 turns on the automatic mode, in which AskLockGroup asks nothing
                        // and IsCanIn skips the minimum time.
                        bAutoExam = mark == 11;
                        WriteLog(d.log, lt_Error, "TMainCtrl.StartAnswerQuestion",
                                 "（校时参数） 获取到监考端时间：" +
                                     FormatDateTime("yyyy-mm-dd hh:nn:ss", *t) +
                                     "QXDEBUG: PF=" + IntToStr(pf));
                        return true;
                    }
                } else if (mark == 12 || mark == 13) {
                    if (d.dataModule) d.dataModule->DeletePack(107);
                    const std::string msg = mark == 12 ? "考生端版本不正确。" : "考生已经在其它电脑上登录。";
                    WriteLog(d.log, lt_Error, "TMainCtrl.StartAnswerQuestion", msg);
                    m_presenter->ShowDelayMsg(msg, 30, true);
                    d.liftDesktopRestrictions();
                    d.endExamRoomClient();
                    return false;
                } else {
                    if (d.dataModule) d.dataModule->DeletePack(107);
                    reason = "通讯协议解析失败！";
                }
            }
        } catch (const std::exception& e) {
            WriteLog(d.log, lt_Error, "TMainCtrl.StartAnswerQuestion",
                     std::string("请求作答异常(Exception)：") + e.what());
        }
        // Each timed-out pass takes about 21 seconds, 1 waiting and 20 polling, so the user is
        // first asked after roughly the third, at 63 seconds. Choosing to retry starts a new
        // minute.
        if (m_clock->TickCount() - checkPoint >= 60000) {
            WriteLog(d.log, lt_Error, "TMainCtrl.StartAnswerQuestion", "请求作答异常:" + reason);
            if (!m_presenter->ShowBooleanMsg("请求作答失败，是否重试?", 2, '\0')) {
                d.endOwnProcess();
                return false;
            }
            checkPoint = m_clock->TickCount();
        }
    }
}

// Keys are ignored while the sample page is shown or no part is current. Plain keys and Ctrl+Shift
// combinations have separate branches; Ctrl or Shift alone does nothing.
void TMainCtrl::OnKeyProcess(int key, bool ctrl, bool shift) {
    if (bRtfFile_Sample || m_nCurrGroupIndex < 0) return;
    if (!ctrl && !shift) {
        if (key == VK_CAPITAL_) {
            if (d.paperShow)
                d.paperShow->SetExtData(std::string("{\"VK_CAPITAL\":") +
                                        (d.keyState(VK_CAPITAL_) == -128 ? "1" : "0") + "}");
            return;
        }
        if (key == VK_INSERT_) {
            if (!m_settings.blockInsertKey && d.paperShow)
                d.paperShow->SetExtData(std::string("{\"VK_INSERT\":") +
                                        (d.keyState(VK_INSERT_) == -128 ? "1" : "0") + "}");
            return;
        }
        if (key == VK_F4_ || key == VK_F5_) {
            if (!d.paperShow) return;
            if (d.paperShow->CanSwitchQuestion()) {
                if (key == VK_F4_) d.paperShow->GoToPrioQuestion(this);
                else d.paperShow->GoToNextQuestion(this);
                // In this display mode the list is not synchronised here. In the others it is,
                // even when the view did not allow the switch.
                if (m_session->iQuestionGroupShowType == 2) return;
            }
            if (TQuestion* q = d.paperShow->fnGetCurrentQuestion()) {
                m_ctrlQuest.questIndex = FlowOfShown(q);
                SelectSync();
                pdSetExpandGP();
            }
            return;
        }
        return;
    }
    if (ctrl && shift) {
        const bool mode3 = d.way.FromExamPack();
        if (key == VK_F6_ && mode3) {
            d.postAddTime(2);
        } else if (key == VK_F7_ && mode3 && Stu().ExamType == 4) {
            d.examPackRollback();
        } else if (key == VK_F8_) {
            // A debug aid: only when a setting turns it on.
            if (m_settings.debugSwitch && d.paperShow) d.paperShow->SetExtData("{\"QX_Debug\":1}");
        }
    }
}

void TMainCtrl::OnExpandTimer() {
    if (bRtfFile_Sample) return;
    // Cleared only after the sample check, so a tick during the sample page leaves the flag set.
    m_ExpandTimer = false;
    TQuestion* q = GetQuestByQFlowID(m_ctrlQuest.questIndex);
    if (q) GpOnClick(q->QPartID);
}

void TMainCtrl::QX_Refresh_GroupDesc() {
    (m_observer ? *m_observer : m_noObserver)
        .GroupDescriptionChanged(m_GDescriptionIsVisible, m_nCurrGroupDes);
}

void TMainCtrl::SetGroupListVisible() {
    if (bRtfFile_Sample) return;
    m_IsMax = false;
    (m_observer ? *m_observer : m_noObserver).GroupListVisibleChanged(true);
}

// Finds the question by ID through the parts' order lists. A sub-question gets the type of the
// composite holding it. Both outputs are emptied first, so after false they hold no earlier text.
bool TMainCtrl::GetQuestionTypeDec(const TQuestion* q, std::string& typeId, std::string& typeDesc) const {
    typeId.clear();
    typeDesc.clear();
    TPaper* paper = Paper();
    if (!paper || !q) return false;
    for (const auto& part : paper->ClassifyList) {
        const auto it = paper->OrderList.find(part->ID);
        if (it == paper->OrderList.end()) continue;
        for (int i : it->second) {
            // The order list holds positions in QuestionList; one outside the list is skipped.
            if (i < 0 || i >= static_cast<int>(paper->QuestionList.size())) continue;
            const TQuestion* top = paper->QuestionList[i].get();
            bool found = top->QuestionID == q->QuestionID;
            if (auto* comp = dynamic_cast<const TCompagesQuestion*>(top); comp && !found)
                for (const auto& sub : comp->SubQuestionList)
                    if (sub->QuestionID == q->QuestionID) found = true;
            if (found) {
                typeId = top->QuestionTypeID;
                typeDesc = top->questiontypedesc;
                return true;
            }
        }
    }
    return false;
}

// Flow numbers start at 0: with a maximum of 50, question 49 is the last. Null gives false.
bool TMainCtrl::QX_IsLastQuestion(const TQuestion* q) const { return q && q->QFlowID + 1 >= m_Max_QFlowID; }

void TMainCtrl::GotoHandPaperView() {
    // The calculator is closed before the observer is asked for the hand-in view.
    d.closeCalculator();
    (m_observer ? *m_observer : m_noObserver).HandPaperViewRequested();
}

}  // namespace qx

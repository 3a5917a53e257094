#pragma once
// What the main exam window does with the invigilator's pushed commands besides added time: end
// of exam and the three collections, part unlock (carried out by the exam clock and reported with
// 523), and the refresh command with its sub-commands (state report, violation notices, automatic
// exam, lock screen, on-site scoring, online reset, rollback). Everything the commands touch in
// the session goes through ICommandContext.
//
// The pushed commands are obeyed one after the other in the order they came. A part unlock needs
// the exam clock's next tick and holds the commands behind it until the tick has carried it out.
// An added time that comes while another grant waits for the clock holds nothing up: it waits
// apart, in a bounded queue, and every one waiting is granted and applied at the next tick, each
// reported with its own 521. Nothing waits in a loop.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "appcore/invigilator_push.h"
#include "base/clock.h"
#include "model/services/run_way.h"
#include "session/clock/exam_clocks.h"
#include "session/commands/add_time.h"

namespace qx {

class TStuExamInfo;

// Hand-in types of the collections.
enum THandPaperCommand { kEndOfExam = 1124, kCollectTY = 1125, kCollectWB = 1126, kCollectQZ = 1129 };
// The main window's messages of add time (wParam 0 push, 1 acknowledgement), refresh and part
// unlock (wParam 0 push, 1 acknowledgement).
enum TInvigilatorMessage { kAddTimeMessage = 1127, kRefreshMessage = 1128, kGroupUnlockMessage = 1130 };

class ICommandContext {
public:
    virtual ~ICommandContext() = default;
    virtual void Log(TLogType, const std::string&) {}
    virtual TStuExamInfo& Info() = 0;
    // The rules of the way the run settled.
    virtual const TRunRules& Rules() = 0;
    // --- collections ---
    // The save button is enabled: no save is running.
    virtual bool SaveButtonEnabled() { return true; }
    // Lets the event loop run until no save is running (told by the save's end, not polled) or
    // timeoutMs has passed on the clock; true when none runs.
    virtual bool WaitForSave(int /*timeoutMs*/) { return SaveButtonEnabled(); }
    virtual bool DoingHandPaper() { return false; }
    virtual bool StartedAnswering() { return true; }
    virtual void SetHandPaperType(int) {}
    virtual void HandPaper() {}
    // A message box with the information icon.
    virtual void ShowInfoBox(const std::string& /*caption*/, const std::string& /*text*/) {}
    // --- shared ---
    // A modal notice closing itself after countdown seconds, shown after the notices before it
    // (one at a time, in order); the caller goes on at once.
    virtual void ShowMsg(const std::string&, int /*countdown*/) {}
    // The notice before the client ends: shown at once, in front of the queued ones (which are
    // logged, not shown), and waited for.
    virtual void ShowEndingMsg(const std::string& text, int countdown) { ShowMsg(text, countdown); }
    // A named place at the tail of the notice queue: notices shown (ShowMsg) after it wait behind
    // it until CloseNoticeWait, whose fill's notices take its place, in front of them.
    virtual uint64_t OpenNoticeWait(const std::string& /*why*/) { return 0; }
    virtual void CloseNoticeWait(uint64_t /*wait*/, const std::function<void()>& fill) { fill(); }
    // Lets pending messages (and the exam clock's ticks) run for about ms milliseconds.
    virtual void Wait(int ms) = 0;
    // Runs fn from the event loop soon, never inside the caller.
    virtual void Post(std::function<void()> fn) { fn(); }
    // Runs fn from the event loop after ms milliseconds (never, when the context has no loop).
    virtual void After(int /*ms*/, std::function<void()> /*fn*/) {}
    // Brings the parts' times up to date before a grant is capped by them.
    virtual void BeforeGrant() {}
    // The paper is handed in: the exam clock no longer ticks.
    virtual bool HandedIn() { return false; }
    virtual void AddEventRecord(int /*op*/, const std::string&, TDateTime) {}
    virtual void SendStuState() {}
    // The state report; done is told whether its reply came (later: nothing waits here).
    virtual void SendState(bool /*bAnswerLog*/, std::function<void(bool)> done) {
        if (done) done(true);
    }
    virtual void Send521(const std::string& /*verify*/, const std::string& /*code*/, int /*actualAddTime*/,
                         int /*leftTime*/) {}
    virtual void Send523(const std::string& /*verify*/, const std::string& /*code*/, int /*grpActualAddTime*/,
                         int /*grpUnlockFlag*/, int /*actualAddTime*/, int /*leftTime*/) {}
    // --- parts (index into the paper's part list) ---
    virtual TPartTimes* Part(int) { return nullptr; }
    virtual std::string PartName(int) { return {}; }
    virtual bool PartLocked(int) { return false; }
    // Lifts the part's lock on its panel and in the paper.
    virtual void UnlockPart(int) {}
    // --- refresh ---
    virtual bool MainWindowVisible() { return true; }
    // Shows the lock screen modally until CloseLockScreen (or it closes); no notice shows over or
    // under it meanwhile.
    virtual void ShowLockScreen(const std::string& /*hint*/) {}
    // True when a lock screen was showing.
    virtual bool CloseLockScreen() { return false; }
    // Gives the desktop back and ends the exam-room client.
    virtual void OnlineReset() {}
    virtual void Quit() {}
    // --- rollback ---
    virtual void SetExamPause(bool) {}
    virtual bool ExamRollback(const std::string& /*id*/, const std::string& /*type*/, int /*seconds*/,
                              int /*actualAdd*/) {
        return false;
    }
    virtual std::string RollbackQuestLabel() { return {}; }
    // The stand-alone rollback dialog; true when confirmed.
    virtual bool SingleExamRollback(int& /*seconds*/, std::string& /*reason*/) { return false; }
    virtual void ExamPackRollBackLog(const std::string& /*reason*/, const std::string& /*label*/,
                                     int /*seconds*/, int /*added*/, int /*type*/) {}
};

// The refresh-command state shared with the mock exam and the main window.
struct TRefreshState {
    bool bAutoExam = false;
    int iAutoExamInterval = 5;
    bool qx_bAutoExam = false;
    bool qx_bAutoExam2 = false;
    int G_iEPfType = 0;
    bool qx_bOnlineReset = false;
};

class TInvigilatorCommands {
public:
    // Longest wait for the exam clock to carry an unlock out (it ticks every second).
    static constexpr int kUnlockWaitMs = 10000;
    static constexpr int kSaveWaitMs = 30000;
    // Added times waiting for the exam clock at most (those held behind an unlock or a hand-in
    // included). The clock applies all of them each second, so only a sender far faster than any
    // invigilator fills it; what comes past it is ignored with a log line.
    static constexpr size_t kMaxWaitingAddTimes = 100;
    // Commands waiting in arrival order at most (added times held behind others included). They
    // pile up only while a hand-in, a lock screen's loop or an unlock holds the queue, and only a
    // sender far faster than any invigilator fills it; past it a command is ignored with a log
    // line. An end or a collection still finds kMaxWaitingAlone places beyond it.
    static constexpr size_t kMaxWaitingCommands = 1000;
    static constexpr size_t kMaxWaitingAlone = 16;

    TInvigilatorCommands(IClock& clock, ICommandContext& ctx, TAddTimeCommands& addTime)
        : m_clock(clock), m_ctx(ctx), m_addTime(addTime), m_rng(std::random_device{}()) {}

    TRefreshState refresh;
    // The part unlock in hand: 0 idle, 1 waiting for the exam clock, 2 done, 3 part not locked, 4 error.
    int iQX_GrpUnlockFlag = 0;

    // A pushed command, obeyed in arrival order (Submit), after the commands before it.
    // showsLockScreen: the command is a lock screen (a lift that comes while it waits lifts it).
    void Submit(std::function<void()> command, bool showsLockScreen = false);
    // A command that must be over before the next one runs, in arrival order: an end of exam or
    // a collection, an online reset, a rollback. Each runs nested message loops (the hand-in, the
    // notices); the commands arriving meanwhile wait until it is over and then find the paper
    // handed in (rather than granting time to, or covering with a lock screen, a paper being
    // handed in) or the time rolled back. Once one ends the client (its notice shows for a few
    // seconds), only the added times and state refreshes arriving are still obeyed and answered,
    // at once, from inside it; the rest are logged and dropped.
    void SubmitAlone(std::function<void()> command);
    // Push 305, in arrival order: a grant while another waits for the exam clock waits apart for
    // the tick, which grants it, reports it with its own 521 and applies it; the commands after it
    // do not wait for it. Past kMaxWaitingAddTimes it is ignored.
    void SubmitAddTime(const std::string& stuNo, int seconds, const std::string& code);
    // Push 306/6: a lock screen showing is lifted at once, whatever is in hand (a hand-in
    // included) and whatever state the paper is in; one that a command still waiting would show
    // is lifted in its turn.
    void SubmitLift(const std::string& stuNo);
    // Push 308 (part, its name, seconds, code), in arrival order: carried out by the exam clock's
    // next tick and reported with its own 523.
    void OnGroupUnlock(int groupId, const std::string& groupName, int seconds, const std::string& code);
    // The exam clock's tick: applies a waiting grant and grants and applies every added time
    // waiting, carries a waiting unlock out and lets the commands held behind it go on.
    void OnClockTick();
    // Commands received and not yet obeyed (those waiting for the clock included).
    size_t Waiting() const { return m_queue.size() + m_addTimes.size() + (m_unlock ? 1 : 0); }
    // Added times waiting for the clock (queued apart or held behind another command).
    size_t WaitingAddTimes() const { return m_addTimes.size() + m_heldAddTimes; }

    // 1124 and the collections 1125, 1126, 1129, at once.
    // pushed304: the message carries a received 304 push, which a collection needs (its own push,
    // whatever came after it).
    void OnHandPaperCommand(THandPaperCommand msg, bool pushed304);
    // Acknowledgement 122.
    void OnGroupUnlockAck(bool matched, const std::string& received, const std::string& sent);
    // Push 306 at once; stuNo is the examinee the command names.
    void OnRefresh(int type, const std::string& hint, const std::string& stuNo);

    bool QX_ExamStudent_Rollback(const std::string& id, const std::string& type, const std::string& code,
                                 int seconds);
    bool QX_ExamStudent_Rollback2(const std::string& id, const std::string& type, const std::string& code,
                                  int seconds);
    bool QX_ExamStudent_Rollback0(const std::string& id, const std::string& type, const std::string& code,
                                  int seconds);

    void SeedForTest(unsigned seed) { m_rng.seed(seed); }

private:
    // One part unlock, from its push to its 523.
    struct TUnlock {
        int groupId = -1;
        std::string name;
        int seconds = 0;
        std::string code;
    };
    struct TQueued {
        enum Kind { kOther, kAddTime, kUnlock, kAlone } kind = kOther;
        std::function<void()> run;  // kOther, kAlone
        std::string stuNo;          // kAddTime
        TUnlock unlock;             // kUnlock (seconds and code also for kAddTime)
        bool lockScreen = false;    // kOther: shows the lock screen
    };
    void Drain();
    // Queues q unless the queue is full (logged, and false).
    bool Enqueue(TQueued q);
    // Applies the grant waiting for the clock, then grants, reports and applies every added time
    // waiting apart, in arrival order.
    void ApplyGrants();
    // A command's notice: queued now, behind the place kept for the added times waiting apart.
    void Notify(const std::string& text, int countdown);
    // While the client ends (a reset or a rollback's notice shows): only what answers the
    // invigilator runs, an added time (521) and a state refresh (511).
    bool AnswersOnly(const TQueued& q) const;
    // Before a command that ends or rolls back the exam: what was granted and waits is applied.
    void ApplyWaitingGrants();
    // Nothing came from the exam clock for kUnlockWaitMs: the clock stands still (paused).
    void WaitTimedOut(uint64_t generation);
    void ArmWaitBound();
    void BeginUnlock(TUnlock u);
    void CarryOutUnlock();
    void FinishUnlock(const TUnlock& u, int flag, int added);
    int GroupUnlockActualAddTime(const TUnlock& u);
    bool Rollback(const std::string& hint);  // false: ends without the closing step
    bool NamesThisExaminee(const std::string& stuNo) const;
    std::string NewVerifyCode();
    void sendRollbackReply(const std::string& code, int added);
    // What the three rollbacks share: the exam paused while rollBack(time left before) runs; when
    // it fails, the -4 reply, the time left put back (restoreOnFailure) and the exam going on; an
    // exception is logged and fails the rollback.
    bool rollbackFrame(const std::string& code, bool restoreOnFailure,
                       const std::function<bool(int before)>& rollBack);

    IClock& m_clock;
    ICommandContext& m_ctx;
    TAddTimeCommands& m_addTime;
    std::mt19937 m_rng;
    std::deque<TQueued> m_queue;
    std::deque<TQueued> m_addTimes;                         // added times waiting apart for the clock's tick
    size_t m_heldAddTimes = 0;                              // added times in m_queue
    uint64_t m_refused = 0;  // commands ignored since the queue was last below its bound
    uint64_t m_noticeWait = 0;        // the notice queue's place kept for the added times waiting apart
    std::optional<TUnlock> m_unlock;  // waiting for the exam clock
    uint64_t m_waitGeneration = 0;    // the bound armed last; a tick or a new wait outdates it
    bool m_alone = false;             // a command submitted alone runs: the rest waits
    bool m_clientEnds = false;        // a reset or a rollback ends the client: only answers go on
};

}  // namespace qx

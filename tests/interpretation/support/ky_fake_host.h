/*
 * Runs TKYPaperFlow and TKYStepMachine on a single real thread, with a millisecond counter in
 * place of waiting. Run starts the flow, then alternates a 50 ms Sleep with one pass of the
 * machine. Both objects share the state in st and call back into this host, which answers from the
 * end times it noted for playback and recording. Sleep also runs the flow's tick and any scheduled
 * action, so the view can act in the middle of a pass that sleeps. Set the knobs before Run, since
 * they decide how the calls turn out.
 */
#pragma once
// A fake view and audio facade for the step machine: time is simulated (every pause moves it),
// audio plays for its question's seconds, a recording runs for the seconds asked, and the
// view's refresh tick runs every 200 ms of simulated time. What happens is written to `events`
// as "<ms> <what>".
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interpretation/audio_engine.h"
#include "interpretation/steps/ky_paper_flow.h"
#include "interpretation/steps/ky_step_machine.h"
#include "model/exam/question.h"

namespace qx::test {

// One question in short form; sound and beep are in seconds and become milliseconds when played.
struct KYQ {
    KYQ(int k = 2, int so = 0, int be = 0, int de = -1, int ex = 0, std::string st = {}, bool dn = false)
        : kind(k), sound(so), beep(be), desc(de), exam(ex), stem(std::move(st)), done(dn) {}
    int kind, sound, beep, desc, exam;
    std::string stem;
    bool done;
};

class FakeKYHost : public IKYStepHost, public IKYFlowHost {
public:
    // The flow and the machine receive this host before events, now and the knobs are initialised,
    // so their constructors must not call back into it.
    explicit FakeKYHost(const std::vector<KYQ>& qs, int paperType = 1) : flow(st, *this), machine(st, *this) {
        int n = 0;
        for (const auto& d : qs) {
            auto q = std::make_unique<TQuestion>();
            q->QTypeKY = d.kind;
            q->QSoundPlayTime = d.sound;
            q->QDuSoundHintTime = d.beep;
            q->QDescTime = d.desc;
            q->QExamTime = d.exam;
            q->questiondescription = d.stem;
            q->QFinish2 = d.done;
            // The ID uses n before it is raised and the label uses it after: the second question
            // gets ID 20142 and label 2.
            q->QuestionID = std::to_string(20141 + n);
            q->QLabel = std::to_string(++n);
            // The state holds bare pointers; owned keeps the questions alive, and moving a
            // unique_ptr leaves the question's address unchanged.
            st.m_questlist.push_back(q.get());
            owned.push_back(std::move(q));
        }
        st.PaperType = paperType;
    }

    // Runs the paper as the thread and the tick would, up to a limit of simulated time.
    void Run(uint64_t limitMs = 3600000) {
        flow.Start();
        while (now < limitMs && !failed && !stopTimer) {
            Sleep(50);
            // Time goes on without a thread, so a later tick of the flow can start one.
            if (!threadExists) continue;
            const TKYPass p = machine.RunPass();
            if (p == TKYPass::Failed) {
                failed = true;
                stopText = st.LastErr();
                // Four steps of 50 ms cross one multiple of 200, which gives the flow a tick to
                // find the stop text while the thread still counts as existing.
                Sleep(200);
            }
            if (p == TKYPass::PaperEnd) threadExists = false;
            // A paper end with questions left does not leave the loop; the flow may start the
            // thread again.
            if (st.m_questIndex.load() >= st.Count() && !threadExists) break;
        }
    }

    void Ev(const std::string& s) { events.push_back(std::to_string(now) + " " + s); }

    // ---- IKYStepHost ----
    bool PlayQuestionAudio(int index, std::string& error) override {
        if (!audioStarts) {
            error = "音频无法播放";
            return false;
        }
        Ev("play " + std::to_string(index));
        StartPlay(st.At(index)->QSoundPlayTime * 1000);
        return true;
    }
    bool PlayBeep() override {
        Ev("beep");
        StartPlay(st.At(st.m_questIndex.load())->QDuSoundHintTime * 1000);
        return true;
    }
    bool IsPlaying() override { return now < playUntil; }
    // Counts against the planned length, not the shortened one. With 4000 ms planned and
    // stopAtPercent at 50, playback ends after 2000 ms and the value stays at 50. A planned length
    // of zero gives 100 and avoids the division.
    uint32_t PlayedPercent() override {
        if (planned == 0) return 100;
        const uint64_t end = now < playUntil ? now : playUntil;
        return static_cast<uint32_t>((end - playStart) * 100 / planned);
    }
    bool StopPlay() override {
        if (IsPlaying()) {
            Ev("stop play");
            // Moving the end to now also freezes PlayedPercent at the point reached.
            playUntil = now;
        }
        return true;
    }
    bool ArmSegmentSave(int index, std::string& error) override {
        if (!armOk) {
            error = "正在录音，不能保存";
            return false;
        }
        return true;
    }
    bool IsRecording() override { return now < recordUntil; }
    void StopRecording() override {
        if (IsRecording()) Ev("stop record");
        recordUntil = now;
    }
    bool RecordIsEmpty() override { return recordEmpty; }
    bool ReplayPrepare() override {
        Ev("replay");
        return replayOk;
    }
    void ReplayStop() override { Ev("replay stop"); }
    void Post(int code, int lParam) override {
        switch (code) {
        case KY_StartRecord:
            // Above 0 the recording starts later from within Sleep, at 0 it starts inside this
            // call, and below 0 the request is dropped.
            if (recordStartDelayMs > 0) {
                At(now + static_cast<uint64_t>(recordStartDelayMs), [this, lParam] { StartRecord(lParam); });
            } else if (recordStartDelayMs == 0) {
                StartRecord(lParam);
            }
            break;
        case KY_ReplayPanel:
            Ev("panel " + std::to_string(lParam));
            if (lParam == 1) st.bQX_RC_Replay_Init = true;
            break;
        case KY_ReplayButtons:
            // The exchange lets just the first request through while the flag stays set, so
            // repeated posts neither log again nor schedule a second confirmation.
            if (!st.replayButtonsShown.exchange(true)) {
                Ev("buttons");
                if (autoConfirm)
                    At(now + confirmAfterMs, [this] {
                        Ev("confirm");
                        st.qx_bReplayOK = true;
                    });
            }
            break;
        case KY_PlayBroken: Ev("broken " + std::to_string(lParam)); break;
        default: Ev("ky " + std::to_string(code)); break;
        }
    }
    void PostMain(int wParam, int lParam) override {
        Ev("main " + std::to_string(wParam) + "," + std::to_string(lParam));
    }
    void Ui(TKYUi what, const std::string& text) override {
        // Repeated RestShow calls log one "rest" until a RestHide comes between them.
        if (what == TKYUi::RestShow && !resting) {
            resting = true;
            Ev("rest");
        }
        if (what == TKYUi::RestHide) {
            resting = false;
            Ev("rest end");
        }
    }
    void DoSaveAns2(bool b) override { Ev(b ? "B69" : "B"); }
    void SendStuState2(int type, int value) override {
        Ev("state " + std::to_string(type) + "," + std::to_string(value));
    }
    void StopExamClock(bool stop) override { Ev(stop ? "clock stop" : "clock run"); }
    // Works in whole steps of 50 ms, so 120 moves the time by 150 and 0 does nothing. In each step
    // the tick comes before the scheduled actions.
    void Sleep(int ms) override {
        for (int i = 0; i < ms; i += 50) {
            now += 50;
            if (now % 200 == 0 && !stopTimer) {
                flow.QX_Replay(now);
                // Once Tick returns false no further tick runs, and Run ends its loop.
                stopTimer = !flow.Tick();
            }
            for (auto it = scheduled.begin(); it != scheduled.end();) {
                if (it->first <= now) {
                    // Copied and erased before the call, since erasing destroys the stored
                    // function. An action may schedule another, but must not call Sleep, which
                    // would erase from the map being walked here.
                    auto fn = it->second;
                    it = scheduled.erase(it);
                    fn();
                } else {
                    ++it;
                }
            }
        }
    }
    uint64_t TickMs() override { return now; }
    void Log(const std::string& line, bool error) override { log.push_back(line); }

    // ---- IKYFlowHost ----
    bool ThreadExists() override { return threadExists; }
    void StartThread() override {
        threadExists = true;
        ++threadsStarted;
    }
    // Just clears the flag: a pass under way runs to its end, and Run skips the next one.
    void StopThread() override { threadExists = false; }
    std::string ThreadStopText() override { return stopText; }
    bool RC_IsRecording() override { return IsRecording(); }
    void RC_Stop() override { StopRecording(); }
    bool AC_IsPlaying() override { return IsPlaying(); }
    void AC_Stop() override { StopPlay(); }
    void ShowStem(int index) override { Ev("stem " + std::to_string(index)); }
    void DoSaveAns() override {
        TQuestion* q = st.At(st.m_questIndex.load());
        // Past the last question there is nothing to mark, but the event is still written.
        if (q) q->QFinish2 = true;
        Ev("A " + std::to_string(st.m_questIndex.load()));
    }
    int LeftTimeAfter(const std::string& id) override { return scheduleLeft; }
    int ExamineeLeftTime() override { return examineeLeft; }
    void AddLeftTimeCredit(int s) override { credit += s; }
    int StepCurrent() override { return 0; }
    void Quit(const std::string& text, int seconds) override {
        Ev("quit");
        quitText = text;
    }

    // Takes an absolute time and fires in the first step that reaches it: 1010 runs at 1050.
    // Actions for the same time run in the order they were added.
    void At(uint64_t t, std::function<void()> fn) { scheduled.emplace(t, std::move(fn)); }

    // Must stay declared before flow and machine, which are constructed with it.
    TKYStepState st;
    TKYPaperFlow flow;
    TKYStepMachine machine;
    std::vector<std::unique_ptr<TQuestion>> owned;
    std::vector<std::string> events, log;
    uint64_t now = 0;
    bool threadExists = false, failed = false, stopTimer = false, resting = false;
    int threadsStarted = 0;
    std::string stopText, quitText;
    // knobs
    bool audioStarts = true, armOk = true, recordEmpty = false, replayOk = true, autoConfirm = true;
    int recordStartDelayMs = 0;  // below 0: the view never starts it
    uint64_t confirmAfterMs = 1000;
    int stopAtPercent = 100;
    int scheduleLeft = 0, examineeLeft = 0, credit = 0;

private:
    void StartPlay(int ms) {
        planned = static_cast<uint64_t>(ms);
        playStart = now;
        // A stopAtPercent below 100 ends the sound early, while planned keeps the full length for
        // PlayedPercent.
        playUntil = now + planned * static_cast<uint64_t>(stopAtPercent) / 100;
    }
    void StartRecord(int secs) {
        Ev("record " + std::to_string(secs));
        // Cleared when the recording really begins, so a delayed or dropped start leaves the
        // state's value standing.
        st.iQX_RC_Start = 0;
        recordUntil = now + static_cast<uint64_t>(secs) * 1000;
    }
    uint64_t playStart = 0, playUntil = 0, planned = 0, recordUntil = 0;
    std::multimap<uint64_t, std::function<void()>> scheduled;
};

}  // namespace qx::test

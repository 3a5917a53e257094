/*
 * Carries out the questions of an interpretation paper step by step on the step thread. Each
 * RunPass performs the current step of the current question and stores the step to follow; at
 * KYStep_Done the machine idles until the GUI side chooses another question. Work that belongs to
 * the window is requested through Post or Ui, and where an answer is needed the thread polls a
 * shared flag that the other side changes. A false result from a step means either a stop or a
 * failure, which RunPass tells apart.
 */
#include "interpretation/steps/ky_step_machine.h"
#include "base/strings.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <vector>

#include "interpretation/audio_engine.h"
#include "interpretation/ky_exam.h"
#include "model/exam/question.h"

namespace qx {

TKYStepMachine::TKYStepMachine(TKYStepState& state, IKYStepHost& host) : m_st(state), m_host(host) {}

// The examinee's side gets this general checklist after an exception; the exception's own text
// goes to the log alone.
std::string TKYStepMachine::ExceptionText() {
    return Format("口译试题作答出错，请检查：\r\n%s\r\n%s\r\n%s", "1、播放设备和录音设备是否正常。",
                  "2、系统盘和考生作答系统所在盘的可用空间是否足够。", "3、系统可用内存是否足够。");
}

// Returns false so that a step can report and leave in one statement. The text stays in the shared
// state, from where the thread's loop takes it once the pass counts as failed.
bool TKYStepMachine::Fail(const std::string& text) {
    m_st.SetLastErr(text);
    m_host.Log(text, true);
    return false;
}

TKYPass TKYStepMachine::RunPass() {
    if (Stopping()) return TKYPass::Stopped;
    const int step = m_st.m_questStep.load();
    if (step < 0 || step == KYStep_Done) return TKYPass::Continue;
    const int index = m_st.m_questIndex.load();
    if (QX_DoQuestion(index)) return TKYPass::Continue;
    // Steps also return false when a stop interrupts them, so the stop is ruled out before the
    // result is taken for a failure.
    if (Stopping()) return TKYPass::Stopped;
    // QX_DoQuestion refuses an index equal to the count with an error text, but that position is
    // the regular end of the paper and must not be reported as a failure.
    if (m_st.m_questIndex.load() == m_st.Count()) return TKYPass::PaperEnd;
    return TKYPass::Failed;
}

// Polls until the other side has answered. A stop returns false without an error text, a timeout
// returns false with one, so the caller can pass the false on without adding a text.
bool TKYStepMachine::WaitHandOver(const std::function<bool()>& pred, const std::string& what) {
    const uint64_t start = m_host.TickMs();
    while (!pred()) {
        if (Stopping()) return false;
        if (m_host.TickMs() - start >= static_cast<uint64_t>(handOverTimeoutMs))
            return Fail(Format("等待界面响应超时（%s，%d毫秒）", what.c_str(), handOverTimeoutMs));
        Pause(qx_iDoQuestionSleep);
    }
    return true;
}

bool TKYStepMachine::QX_DoQuestion(int index) {
    const int count = m_st.Count();
    if (index < 0 || index > count) return Fail(Format("无效试题ID：%d", index));
    if (index == count) return Fail(Format("全部试题已做完：%d", index));
    TQuestion* q = m_st.At(index);
    const int kind = q->QTypeKY;
    try {
        // Once an automatic hand-in is being decided or a single-exam rollback runs, just replay
        // questions are still carried out. The others end at once, which lets Tick move on to the
        // replay or the end.
        if ((m_st.qx_iAutoHandPaper.load() >= 0 || m_st.qx_bSingleExamRollbacking.load()) && kind != 4) {
            m_st.m_questStep = KYStep_Done;
            return true;
        }
        // A rollback request left from earlier must not cut short the step about to run.
        m_st.qx_bRollbacking = false;
        switch (kind) {
        case 1: return Kind1(q, index);
        case 2: return Kind2(q, index);
        case 3: return Kind3(q);
        case 4: return Kind4(q);
        default: return Fail(Format("无效口译试题类型：试题%s 类型%d", q->QuestionID.c_str(), kind));
        }
    } catch (const std::exception& e) {
        m_host.Log(Format("口译试题作答出错：试题%s 类型%d %d\r\n%s", q->QuestionID.c_str(), kind,
                          m_st.m_questStep.load(), e.what()),
                   true);
        m_st.SetLastErr(ExceptionText());
        return false;
    }
}

// A question already finished, as in a resumed paper, goes straight to its end without another
// save or any of its steps.
bool TKYStepMachine::Step0(TQuestion* q, int next) {
    if (q->QFinish2) {
        m_st.m_questStep = KYStep_Done;
        return true;
    }
    m_host.DoSaveAns2(false);
    m_st.m_questStep = next;
    return true;
}

// Waits for the playback to end and judges whether it was heard. Broken playback is logged and
// posted but still returns true, so the question goes on; a stop is the one case that returns
// false.
bool TKYStepMachine::WaitPlayCheck(TQuestion* q, int kind) {
    const uint64_t start = m_host.TickMs();
    const int planned = q->QSoundPlayTime * 1000;
    for (;;) {
        Pause(qx_iDoQuestionSleep);
        if (Stopping()) return false;
        if (m_st.qx_bSingleExamRollbacking.load()) {
            m_host.StopPlay();
            return true;
        }
        if (m_host.IsPlaying()) continue;
        const uint32_t p = m_host.PlayedPercent();
        const int played = static_cast<int>(m_host.TickMs() - start);
        if (kind == 1)
            m_host.Log(Format("指导语播放结束 %d / %d", (planned - played) / 1000, q->QSoundPlayTime), false);
        // Less than 90 percent counts as broken only if nothing cut the sound on purpose: no
        // hand-in, no rollback and no automatic hand-in under way. At 89 percent the event is
        // posted, at 90 it is not.
        if (p < 90 && !m_st.qx_ky_bHandPaper.load() && !m_st.qx_bRollbacking.load() &&
            !m_st.qx_bSingleExamRollbacking.load() && m_st.qx_iAutoHandPaper.load() < 0) {
            const char* fmt = kind == 1 ? "指导语播放出错 %d / %d，只播放了%.2f秒（%d%%）"
                                        : "试题音频播放出错 %d / %d，只播放了%.2f秒（%d%%）";
            m_host.Log(Format(fmt, planned - played, planned, played / 1000.0, static_cast<int>(p)), true);
            m_host.Post(KY_PlayBroken, static_cast<int>(p));
        }
        return true;
    }
}

bool TKYStepMachine::Kind1(TQuestion* q, int index) {
    const int step = m_st.m_questStep.load();
    m_host.Log(Format("in QXDEBUG: step=%d", step), false);
    if (step == KYStep_Start) return Step0(q, KYStep_Audio);
    if (step == KYStep_Audio) {
        if (q->QSoundPlayTime > 0) {
            std::string err;
            if (!m_host.PlayQuestionAudio(index, err)) return Fail(err);
            if (!WaitPlayCheck(q, 1)) return false;
        }
        m_st.m_questStep = KYStep_Done;
    }
    m_host.Log(Format("out QXDEBUG: step=%d", step), false);
    return true;
}

void TKYStepMachine::DU(TQuestion* q, bool bWait) {
    if (q->QDuSoundHintTime <= 0) return;
    if (!m_host.PlayBeep()) return;
    // Without bWait the beep gets at most two pauses of 50 ms, so the recording that follows
    // starts about 100 ms later even if the beep is still sounding.
    if (!bWait) {
        for (int i = 0; i < 2 && m_host.IsPlaying() && !Stopping(); ++i) Pause(50);
        return;
    }
    while (m_host.IsPlaying() && !Stopping()) Pause(50);
}

// Runs a play-and-record question, one step per pass. With PaperType 2 the recording runs while
// the audio is still playing; otherwise the audio has to finish first. That is why the beep, the
// playback check and the stopping of the sound depend on simultaneous.
bool TKYStepMachine::Kind2(TQuestion* q, int index) {
    const int step = m_st.m_questStep.load();
    const bool simultaneous = m_st.PaperType == 2;
    m_host.Log(Format("in QXDEBUG: step=%d", step), false);
    switch (step) {
    case KYStep_Start: return Step0(q, KYStep_Stem);
    case KYStep_Stem:
        if (simultaneous && q->QDescTime >= 0 && !q->questiondescription.empty()) {
            m_st.qx_bShowQuestionDescription = true;
            m_host.Ui(TKYUi::StemRequest, {});
            // Tick on the GUI side shows the stem and drops the flag; the reading time is measured
            // from that moment, so a slow window does not shorten it.
            if (!WaitHandOver([this] { return !m_st.qx_bShowQuestionDescription.load(); }, "显示题干"))
                return false;
            if (q->QDescTime > 0) {
                const uint64_t start = m_host.TickMs();
                while (m_host.TickMs() - start < static_cast<uint64_t>(q->QDescTime) * 1000) {
                    if (Stopping()) return false;
                    // Leaves just the reading time; the next pass then finds the same condition in
                    // QX_DoQuestion and ends the question.
                    if (m_st.qx_bSingleExamRollbacking.load() || m_st.qx_iAutoHandPaper.load() >= 0) break;
                    Pause(qx_iDoQuestionSleep);
                }
            }
        }
        m_st.m_questStep = KYStep_Pass;
        break;
    case KYStep_Pass: m_st.m_questStep = KYStep_Audio; break;
    case KYStep_Audio:
        if (q->QSoundPlayTime > 0) {
            if (simultaneous) DU(q, true);
            std::string err;
            if (!m_host.PlayQuestionAudio(index, err)) return Fail(err);
            if (!simultaneous && !WaitPlayCheck(q, 2)) return false;
        }
        m_st.m_questStep = KYStep_Record;
        break;
    case KYStep_Record: {
        if (q->QExamTime > 0) {
            m_st.m_questIndex3 = index;
            if (!simultaneous) DU(q, false);
            m_st.qx_iRecordLength = q->QExamTime;
            std::string err;
            // The segment save is armed before the recording is requested, so a failure here ends
            // the step with no recording started.
            if (!m_host.ArmSegmentSave(index, err)) return Fail(err);
            m_host.Ui(TKYUi::RecordMessageClear, {});
            // Reset before the request is posted. The other way round, a quick answer could be
            // overwritten with -1 and the wait would run into its timeout.
            m_st.iQX_RC_Start = -1;
            m_host.Post(KY_StartRecord, q->QExamTime);
            if (!WaitHandOver([this] { return m_st.iQX_RC_Start.load() >= 0; }, "启动录音")) return false;
            // This loop sets no time limit of its own: it ends when the recorder reports it has
            // stopped, or stops it early for a rollback or an automatic hand-in.
            while (m_host.IsRecording()) {
                if (Stopping()) return false;
                if (m_st.qx_bSingleExamRollbacking.load() || m_st.qx_iAutoHandPaper.load() >= 0) {
                    m_host.StopRecording();
                    break;
                }
                Pause(qx_iDoQuestionSleep);
            }
            // A wholly blank segment is reported, except after a rollback, where a cut recording
            // says nothing about the microphone.
            if (m_host.RecordIsEmpty() && !m_st.qx_bRollbacking.load()) {
                m_host.Log(Format("QXDEBUG2: 整段录音空白（%s）", q->QLabel.c_str()), false);
                m_host.SendStuState2(6, 2);
            }
        }
        if (simultaneous) {
            if (!m_host.StopPlay()) m_host.Log("QX_AC_Stop ERROR QXDEBUG: ", true);
            m_host.Ui(TKYUi::PlayPictures, {});
        }
        if (q->QExamTime > 0) DU(q, true);
        m_host.Ui(TKYUi::StemHide, {});
        m_host.Ui(TKYUi::ProgressToEnd, {});
        m_st.m_questStep = KYStep_Done;
        break;
    }
    default: break;
    }
    m_host.Log(Format("out QXDEBUG: step=%d", step), false);
    // DU returns quietly when a stop comes, so the stop has to be passed on here.
    return !Stopping();
}

// Counts a rest period down on the step thread. The wait ends when the time is up, on a rollback
// or on an automatic hand-in, and each of these finishes the question; a stop leaves it
// unfinished.
bool TKYStepMachine::Kind3(TQuestion* q) {
    const int step = m_st.m_questStep.load();
    m_host.Log(Format("in QXDEBUG: step=%d", step), false);
    if (step == KYStep_Start) return Step0(q, KYStep_Rest);
    if (step != KYStep_Rest) return true;
    if (q->QExamTime > 0) {
        const uint64_t start = m_host.TickMs();
        const uint64_t total = static_cast<uint64_t>(q->QExamTime) * 1000;
        int shown = -1;
        for (;;) {
            if (Stopping()) return false;
            const uint64_t elapsed = m_host.TickMs() - start;
            if (elapsed >= total) break;
            // Rounds up, so the display does not reach 0 while time remains: of 10 seconds, 1 ms
            // gone still shows 10, and 9001 ms gone shows 1.
            const int left = static_cast<int>((total - elapsed + 999) / 1000);
            // The loop polls far more often than the text changes, so the label is updated once
            // for each new second.
            if (left != shown) {
                shown = left;
                m_host.Ui(TKYUi::RestShow, Format("%s%d秒【剩余%d秒】", TKYExam::KY_QuestTypeName(3).c_str(),
                                                  q->QExamTime, left));
            }
            // The exchange takes the request as it reads it, so one rollback ends one rest.
            if (m_st.qx_bRollbacking.exchange(false)) break;
            // Unlike the check in QX_DoQuestion this asks for more than 0: while the decision is
            // still open the rest continues.
            if (m_st.qx_iAutoHandPaper.load() > 0) {
                m_host.Log("out QXDEBUG3: 中场休息，交卷退出", false);
                break;
            }
            Pause(qx_iDoQuestionSleep);
        }
        m_host.Ui(TKYUi::RestHide, {});
    }
    m_st.m_questStep = KYStep_Done;
    m_host.Log(Format("out QXDEBUG: step=%d", step), false);
    return true;
}

// Runs the replay in which the examinee listens to the recordings and confirms them. A window of 0
// seconds skips all of that but still releases a waiting automatic hand-in below.
bool TKYStepMachine::Kind4(TQuestion* q) {
    const int step = m_st.m_questStep.load();
    m_host.Log(Format("in QXDEBUG: step=%d", step), false);
    if (step == KYStep_Start) return Step0(q, KYStep_Replay);
    if (step != KYStep_Replay) return true;
    m_st.qx_bReplaying = true;
    m_host.Ui(TKYUi::ErrorMessage2Hide, {});
    const int w = q->QExamTime;
    if (w > 0) {
        m_host.Ui(TKYUi::StemHide, {});
        m_host.StopExamClock(true);
        m_host.Ui(TKYUi::ReplayMessage, KYReplayMessage(w, w));
        // Cleared before the panel is requested, so that the wait below sees the answer to this
        // request and not an earlier one.
        m_st.bQX_RC_Replay_Init = false;
        m_host.Post(KY_ReplayPanel, 1);
        m_host.PostMain(1, 0);
        if (!WaitHandOver([this] { return m_st.bQX_RC_Replay_Init.load(); }, "准备回放")) return false;
        m_host.Log(Format("录音回放开始 %d秒 %d", w, 0), false);
        if (!m_host.ReplayPrepare()) {
            m_host.Log("录音回放失败", true);
            return Fail("录音回放失败，系统即将退出。");
        }
        m_host.Log(Format("录音回放开始 %d秒 %d", w, 1), false);
        // QX_Replay ignores these values until qx_bReplaying2 is set, and gives up the countdown
        // if the length or the start is 0. Both must therefore be stored first and qx_bReplaying2
        // set last.
        m_st.qx_iReplayTimeLength = w * 1000;
        m_st.qx_iReplayStartTime = m_host.TickMs();
        m_st.qx_btmrReplay_Enabled = true;
        m_st.qx_bReplaying2 = true;
        if (!WaitHandOver([this] { return !m_st.qx_btmrReplay_Enabled.load(); }, "回放计时")) return false;
        m_host.Log(Format("录音回放开始 %d秒 %d", w, 2), false);
        // The confirmation is awaited without limit while the exam clock stands still: the
        // examinee must hear the recordings and answer, and the invigilator can roll back.
        const uint64_t start = m_host.TickMs();
        int shownButtons = 0;
        for (;;) {
            if (Stopping()) return false;
            if (m_st.qx_bReplayOK.load()) break;
            // An ordinary rollback ends the wait and is used up here; during a single-exam
            // rollback the examinee's confirmation is still required.
            if (m_st.qx_bRollbacking.load() && !m_st.qx_bSingleExamRollbacking.load()) {
                m_st.qx_bRollbacking = false;
                break;
            }
            // Once the window has passed, the confirmation buttons are requested until the window
            // reports them shown, in at most four rounds with a longer pause after each. The wait
            // for the answer goes on regardless.
            if (m_host.TickMs() - start >= static_cast<uint64_t>(w) * 1000 &&
                !m_st.replayButtonsShown.load() && shownButtons < 4) {
                m_host.Log(Format("录音回放结束 %d", 1), false);
                ++shownButtons;
                m_st.qx_bShowReplayButton = true;
                m_host.Post(KY_ReplayButtons, 1);
                m_host.Post(KY_ReplayButtons, 1);
                Pause(qx_iDoQuestionSleep * 10);
                continue;
            }
            Pause(qx_iDoQuestionSleep);
        }
        m_host.ReplayStop();
        m_host.Ui(TKYUi::StemHide, {});
        m_host.Ui(TKYUi::ReplayMessageHide, {});
        m_host.Post(KY_ReplayPanel, 0);
        m_host.PostMain(1, 1);
        m_host.StopExamClock(false);
    }
    m_host.Log("回放结束", false);
    int expected = KYAuto_ReplayRunning;
    // Changes the state only from KYAuto_ReplayRunning, so a replay reached in the normal course
    // of the paper does not release a hand-in. It comes before KYStep_Done is published, because
    // Tick stays on this question if it finds KYAuto_Free there and would otherwise move to the
    // next one.
    if (m_st.qx_iAutoHandPaper.compare_exchange_strong(expected, KYAuto_Free))
        m_host.Log("等待回放结束完成，可以自动交卷", false);
    m_host.Ui(TKYUi::ProgressToEnd, {});
    m_st.m_questStep = KYStep_Done;
    m_st.qx_bReplaying2 = false;
    m_st.qx_bReplaying = false;
    m_host.Log(Format("out QXDEBUG: step=%d", step), false);
    return true;
}

// Takes the window's full length and the seconds left apart, so the same text serves the opening
// message, where Kind4 passes the length twice, and a running countdown.
std::string KYReplayMessage(int window, int left) {
    return Format(
        "现在进入回放环节，您可从最近一段录音中选取%d秒进行回听。\r\n如果录音正常，请点击“确认录音正常”按钮，"
        "\r\n否则请点击“录音不正常”按钮。\r\n【剩余%d秒】",
        window, left);
}

}  // namespace qx

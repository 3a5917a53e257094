/*
 * Moves an interpretation paper from question to question by reacting to the step that the step
 * thread publishes in the shared state. The thread works a question up to KYStep_Done and then
 * idles; Tick saves, picks the next index and sets KYStep_Start, which sets the thread working
 * again. CanAutoHandPaper steers the same path through qx_iAutoHandPaper, sending the paper to a
 * pending replay question before hand-in is allowed. QX_Replay counts the listening window down
 * from the start time and length the thread stored.
 */
#include "interpretation/steps/ky_paper_flow.h"
#include "base/strings.h"

#include <exception>

#include "interpretation/steps/ky_step_machine.h"
#include "model/exam/question.h"

namespace qx {

TKYPaperFlow::TKYPaperFlow(TKYStepState& state, IKYFlowHost& host) : m_st(state), m_host(host) {}

void TKYPaperFlow::Start() {
    // The acted-on step is set to -1 so that it differs from KYStep_Start; the first Tick
    // therefore sees a change and starts the thread.
    m_st.m_questStep = KYStep_Start;
    m_st.m_questStep0 = -1;
    m_st.m_questIndex2 = -1;
    m_st.m_questIndex3 = 0;
    int first = m_st.Count();
    for (int i = 0; i < m_st.Count(); ++i) {
        if (!m_st.At(i)->QFinish2) {
            first = i;
            break;
        }
    }
    m_st.m_questIndex = first;
}

// Credits the examinee with time lost against the schedule. If 600 seconds should remain after
// this question and 580 do, 20 are added; with 600 or more left nothing changes. Kind 4 is exempt,
// as the exam clock is halted during its replay.
void TKYPaperFlow::LeftTimeFix(int index) {
    TQuestion* q = m_st.At(index);
    if (!q || q->QTypeKY == 4) return;
    const int c = m_host.LeftTimeAfter(q->QuestionID);
    if (c < 0) {
        // Without the schedule there is nothing to measure the shortfall against.
        m_host.Log(Format("读取试卷结构失败，试题%s不补时", q->QuestionID.c_str()), true);
        return;
    }
    const int left = m_host.ExamineeLeftTime();
    if (left < c) m_host.AddLeftTimeCredit(c - left);
}

// The checks run in order of priority: a failed thread, a hand-in that has ended, the end of the
// paper, the pause, then the question's own progress. The result tells the caller whether to keep
// ticking, not whether anything moved.
bool TKYPaperFlow::Tick() {
    if (m_host.ThreadExists()) {
        const std::string text = m_host.ThreadStopText();
        if (!text.empty()) {
            m_host.Log("退出系统", false);
            m_host.Quit(text, 6);
            return false;
        }
    }
    const int stepCurrent = m_host.StepCurrent();
    if (stepCurrent == 70 || stepCurrent == 80 || stepCurrent == 90) {
        m_host.Log(Format("HandPaper %d", stepCurrent), false);
        return false;
    }
    const int count = m_st.Count();
    int index = m_st.m_questIndex.load();
    if (index >= count) {
        if (m_host.ThreadExists()) m_host.StopThread();
        return true;
    }
    // A pause holds the paper just as long as no automatic hand-in has begun and no single-exam
    // rollback is running; either of these must get through a paused paper.
    if (m_st.qx_iAutoHandPaper.load() < 0 && m_st.qx_bPause.load() && !m_st.qx_bSingleExamRollbacking.load())
        return true;
    // Kind2 waits on the step thread until this flag drops, so it is cleared after the stem has
    // been shown.
    if (m_st.qx_bShowQuestionDescription.load()) {
        m_host.ShowStem(index);
        m_st.qx_bShowQuestionDescription = false;
    }
    const int autoHand = m_st.qx_iAutoHandPaper.load();
    if (autoHand == KYAuto_Deciding) {
        m_host.Log(Format("%d 回放0 %d", index, m_st.m_questIndex2.load()), false);
        return true;
    }
    if (autoHand == KYAuto_ReplayPending) {
        m_host.Log(Format("%d 回放1 %d", index, m_st.m_questIndex2.load()), false);
        if (m_st.m_questIndex2.load() < 0) return true;
        m_host.Log(Format("%d 回放2 %d", index, m_st.m_questIndex2.load()), false);
    }
    const int step = m_st.m_questStep.load();
    // m_questStep0 is the last step acted on here, so a step that has not changed since is not
    // handled twice.
    if (step == m_st.m_questStep0.load()) return true;
    if (step == KYStep_Start) {
        if (!m_host.ThreadExists()) m_host.StartThread();
        m_st.m_questStep0 = KYStep_Start;
    } else if (step == KYStep_Done) {
        LeftTimeFix(index);
        m_host.DoSaveAns();
        if (m_st.qx_iAutoHandPaper.load() == KYAuto_Free) {
            m_host.Log("回放已结束，可以自动交卷", false);
            // Acted on once: the left-time fix must not grant its credit again on every tick.
            m_st.m_questStep0 = KYStep_Done;
            return true;
        }
        if (m_st.qx_iAutoHandPaper.load() == KYAuto_ReplayPending) {
            m_host.Log(Format("%d 回放3 %d", index, m_st.m_questIndex2.load()), false);
            if (m_host.RC_IsRecording()) m_host.RC_Stop();
            if (m_host.AC_IsPlaying()) m_host.AC_Stop();
            m_st.qx_iAutoHandPaper = KYAuto_ReplayRunning;
            // Jumps straight to the replay question CanAutoHandPaper found, passing over the
            // questions between.
            m_st.m_questIndex = m_st.m_questIndex2.load();
        } else if (m_st.qx_bSingleExamRollbacking.load()) {
            // A single-exam rollback goes to the last question first and from there past the end.
            // With 5 questions, index 1 leads to 4, and 4 leads to 5, which ends the paper.
            if (index < count - 1) m_st.m_questIndex = count - 1;
            else m_st.m_questIndex = index + 1;
        } else {
            m_st.m_questIndex = index + 1;
        }
        m_st.m_questStep0 = -1;
        // Written last: the step thread idles while the step is KYStep_Done, so it cannot pick up
        // the new question before its index is in place.
        m_st.m_questStep = KYStep_Start;
    }
    return true;
}

void TKYPaperFlow::QX_Replay(uint64_t nowMs) {
    if (!m_st.qx_bReplaying2.load()) return;
    const int window = m_st.qx_iReplayTimeLength.load();
    if (m_st.qx_btmrReplay_Enabled.load()) {
        m_host.Log(Format("in 回放%d秒", window / 1000), false);
        // Clearing this flag is the answer Kind4 waits for after starting the window; without it
        // the replay step would time out.
        m_st.qx_btmrReplay_Enabled = false;
    }
    const uint64_t start = m_st.qx_iReplayStartTime.load();
    if (window <= 0 || start == 0) {
        m_st.qx_bReplaying2 = false;
        return;
    }
    // With a start of 1000, a window of 10000 and a tick at 4500, 6500 ms are left and the
    // countdown shows 6 seconds.
    const int64_t leftMs = static_cast<int64_t>(start) + window - static_cast<int64_t>(nowMs);
    if (m_st.bQX_RC_Replay_Init.load()) {
        const int64_t left = leftMs < 0 ? 0 : (leftMs > window ? window : leftMs);
        m_host.ReplayCountdown(static_cast<int>(left / 1000), false);
    }
    if (leftMs <= 0) {
        m_host.Log(Format("回放%d秒结束", window / 1000), false);
        m_host.ReplayCountdown(0, true);
        m_st.qx_bReplaying2 = false;
    }
}

// Settles the decision once and afterwards reports its progress: while a value of 0 or more
// stands, later calls return it unchanged, unless the paper has meanwhile run out of questions.
int TKYPaperFlow::CanAutoHandPaper() {
    m_host.Log("in", false);
    try {
        if (m_st.qx_iAutoHandPaper.load() == KYAuto_Free) {
            m_host.Log("1 回放已完成", false);
            return KYAuto_Free;
        }
        const int count = m_st.Count();
        const int index = m_st.m_questIndex.load();
        if (index >= count) {
            m_host.Log("2 全部试题已做完0", false);
            m_st.qx_iAutoHandPaper = KYAuto_Free;
            return KYAuto_Free;
        }
        if (m_st.qx_iAutoHandPaper.load() >= 0) {
            m_host.Log("out 处理中", false);
            return m_st.qx_iAutoHandPaper.load();
        }
        // From here on Tick holds its moves, and the step machine ends questions of kinds other
        // than 4 without running them.
        m_st.qx_iAutoHandPaper = KYAuto_Deciding;
        if (m_host.RC_IsRecording()) m_host.RC_Stop();
        TQuestion* q = m_st.At(index);
        if (q->QTypeKY != 4) {
            if (m_host.AC_IsPlaying()) m_host.AC_Stop();
            for (int i = index + 1; i < count; ++i) {
                TQuestion* n = m_st.At(i);
                if (n->QTypeKY == 4 && !n->QFinish2 && n->QExamTime > 0) {
                    m_host.Log("out 后面有未完成的回放", false);
                    // The target index goes in before the state that announces it, since Tick
                    // jumps to it once it sees KYAuto_ReplayPending.
                    m_st.m_questIndex2 = i;
                    m_st.qx_iAutoHandPaper = KYAuto_ReplayPending;
                    return KYAuto_ReplayPending;
                }
            }
            m_host.Log("4 后面没有未完成的回放", false);
            m_st.qx_iAutoHandPaper = KYAuto_Free;
            return KYAuto_Free;
        }
        if (!q->QFinish2) {
            m_host.Log("out 当前回放中", false);
            m_st.qx_iAutoHandPaper = KYAuto_ReplayRunning;
            return KYAuto_ReplayRunning;
        }
        m_host.Log("3 当前回放已完成", false);
        m_st.qx_iAutoHandPaper = KYAuto_Free;
        return KYAuto_Free;
    } catch (const std::exception& e) {
        m_host.Log(e.what(), true);
        return -1;
    }
}

}  // namespace qx

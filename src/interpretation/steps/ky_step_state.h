#pragma once
// State shared between the interpretation view (GUI thread) and its step thread. Every field the
// other side polls is atomic; the question list is fixed before the thread starts and only the
// done flags change, on the GUI thread, while the thread waits at step 90 or is stopped.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace qx {

class TQuestion;

// Steps of m_questStep.
enum TKYStep : int {
    KYStep_Start = 0,
    KYStep_Stem = 10,
    KYStep_Pass = 20,
    KYStep_Audio = 30,
    KYStep_Record = 40,
    KYStep_Rest = 60,
    KYStep_Replay = 70,
    KYStep_Done = 90,
};

// Automatic hand-in states of qx_iAutoHandPaper.
enum TKYAutoHand : int {
    KYAuto_None = -1,
    KYAuto_Deciding = 0,
    KYAuto_ReplayPending = 1,
    KYAuto_ReplayRunning = 2,
    KYAuto_Free = 3,
};

struct TKYStepState {
    std::vector<TQuestion*> m_questlist;  // not owned
    int PaperType = 1;                    // 1 consecutive, 2 simultaneous

    std::atomic<int> m_questStep{KYStep_Start};
    std::atomic<int> m_questStep0{-1};
    std::atomic<int> m_questIndex{0};
    std::atomic<int> m_questIndex2{-1};
    std::atomic<int> m_questIndex3{0};
    std::atomic<int> qx_iAutoHandPaper{KYAuto_None};
    std::atomic<bool> qx_bSingleExamRollbacking{false};
    std::atomic<bool> qx_bRollbacking{false};
    std::atomic<bool> qx_ky_bHandPaper{false};
    std::atomic<bool> qx_bPause{false};

    // Hand-overs: set by one side, cleared or answered by the other.
    std::atomic<bool> qx_bShowQuestionDescription{false};
    std::atomic<int> iQX_RC_Start{-1};
    std::atomic<bool> bQX_RC_Replay_Init{false};
    std::atomic<bool> qx_btmrReplay_Enabled{false};

    // Replay check.
    std::atomic<bool> qx_bReplaying{false};
    std::atomic<bool> qx_bReplaying2{false};
    std::atomic<bool> qx_bReplayOK{false};
    std::atomic<bool> qx_bShowReplayButton{false};
    std::atomic<bool> replayButtonsShown{false};  // btnReplayOK has its width
    std::atomic<int> qx_iReplayTimeLength{0};     // ms
    std::atomic<uint64_t> qx_iReplayStartTime{0};
    std::atomic<int> qx_iRecordLength{0};

    int Count() const { return static_cast<int>(m_questlist.size()); }
    TQuestion* At(int index) const {
        return index >= 0 && index < Count() ? m_questlist[static_cast<size_t>(index)] : nullptr;
    }

    void SetLastErr(const std::string& s) {
        std::lock_guard<std::mutex> g(m_errMutex);
        m_lastErr = s;
    }
    std::string LastErr() const {
        std::lock_guard<std::mutex> g(m_errMutex);
        return m_lastErr;
    }

private:
    mutable std::mutex m_errMutex;
    std::string m_lastErr;
};

}  // namespace qx

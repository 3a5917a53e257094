/*
 * Decides whether a recording may be listened to again and rolls an exam back to an earlier
 * question. Neither function opens a window: the password check, the index file lookup and the log
 * come in as callbacks. KYRollback resets answers and index files from the found question to the
 * last one, then points the shared step state at that question's start.
 */
#include "interpretation/listen/ky_rollback.h"
#include "base/strings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "interpretation/steps/ky_step_machine.h"
#include "interpretation/steps/ky_step_state.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"

namespace qx {

namespace fs = std::filesystem;

// Counts 0 and 1 pass without a password; at 2 verify is asked, and a refusal names attempt 3. An
// empty verify refuses. In practice mode a verified password changes the message, not the refusal.
TKYRelisten KYCheckRelisten(int replayCount, bool practicePasswords, const std::string& jkypwd,
                            const TKYReplaySettings& settings,
                            const std::function<bool(const std::string& expected)>& verify,
                            std::string& message) {
    message.clear();
    if (replayCount <= 1) return TKYRelisten::Granted;
    const bool practice = practicePasswords;
    const std::string expected = practice ? jkypwd + settings.relistenPasswordSuffix : jkypwd;
    if (!verify || !verify(expected)) {
        message = Format("第%d次会听，监考员密码验证不通过", replayCount + 1);
        return TKYRelisten::Refused;
    }
    if (practice) {
        message = Format("第%d次会听，监考员密码验证不通过（预览模式）", replayCount + 1);
        return TKYRelisten::Refused;
    }
    return TKYRelisten::Granted;
}

TKYRollbackResult KYRollback(TKYStepState& st, TPaperAnswer* answers,
                             std::map<std::string, std::string>& dicAns,
                             const std::function<std::string(const TQuestion&)>& indexFileOf,
                             const std::string& questionId, int rollbackSeconds, int examLengthMinutes,
                             TDateTime now, const std::function<void(const std::string&)>& log) {
    TKYRollbackResult r;
    int found = -1;
    for (int i = 0; i < st.Count(); ++i) {
        if (st.At(i)->QuestionID == questionId) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        // An unknown ID returns the default result, ok false and index -1, before anything has
        // been changed.
        if (log) log(Format("回滚失败：%d", -1));
        return r;
    }
    r.index = found;
    r.label = st.At(found)->QLabel;
    // One stamp serves the whole rollback, so files moved aside together share their suffix.
    const std::string stamp = FormatDateTime("yyyymmddhhnnss", now);
    for (int i = found; i < st.Count(); ++i) {
        TQuestion* q = st.At(i);
        q->QFinish2 = false;
        if (answers) {
            if (TQuestionAnswer* a = answers->FindAnswer(q->QuestionKey())) {
                a->StuAnswer.clear();
                a->StuAnswer2.clear();
                // the recording list stays: the next recording starts a new series at 0001
            }
        }
        auto it = dicAns.find(q->QuestionID);
        if (it != dicAns.end()) it->second.clear();
        if (q->QTypeKY == 2 && indexFileOf) {
            const std::string index = indexFileOf(*q);
            std::error_code ec;
            if (!index.empty() && fs::exists(index, ec)) {
                // With an error code a failed rename does not throw: it is logged and the
                // remaining questions are still reset.
                fs::rename(index, index + stamp, ec);
                if (ec) {
                    if (log) log("重命名文件失败：" + index);
                } else {
                    r.renamed.push_back(index + stamp);
                }
            }
        }
    }
    st.m_questIndex = found;
    st.m_questStep = KYStep_Start;
    st.m_questStep0 = -1;
    st.qx_bReplayOK = false;
    st.qx_bReplaying2 = false;
    st.replayButtonsShown = false;
    st.qx_iReplayTimeLength = 0;
    st.qx_iReplayStartTime = 0;
    st.bQX_RC_Replay_Init = false;
    // The upper limit is held at zero or more because std::clamp needs low <= high. In a 60-minute
    // exam 4000 seconds become 3600 and -5 becomes 0.
    r.leftTime = std::clamp(rollbackSeconds, 0, std::max(0, examLengthMinutes) * 60);
    // Index 4 with 900 seconds left gives "5+900".
    r.event = Format("%d+%d", found + 1, r.leftTime);
    r.ok = true;
    return r;
}

}  // namespace qx

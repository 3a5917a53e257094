// The session's copy of the part times, which the part clock counts down, and its hand-back; the
// report of an added time.
#include "session/assembly/exam_session.h"

#include "model/contracts/protocol_intf.h"
#include "model/services/session_state.h"

#include <algorithm>

namespace qx {

void TExamSession::Send521(const std::string& verify, const std::string& code, int actualAddTime,
                           int leftTime) {
    if (m_parts.protocol) {
        m_parts.protocol->Send_CMD_521(verify, code, leftTime, actualAddTime);
        // Its acknowledgement 121 carries this report's SEQ and must echo this code.
        m_parts.session->reportCodes.Sent(521, m_parts.protocol->LastRequestSEQ(), verify);
    }
    m_parts.session->sQX_VerifyCode1 = verify;
}

void TExamSession::PullPartTimes() {
    const std::vector<TQuestGroup>& groups = m_ctrl->Groups();
    m_partTimes.resize(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        const TQuestGroup& g = groups[i];
        TPartTimes& p = m_partTimes[i];
        p.title = g.title;
        p.ExamTimeMax = g.ExamTimeMaxMinutes();
        p.Examlefttime = g.Examlefttime;
        p.examUseTime = g.examUseTime;
        p.GpLocked = g.GpLocked;
    }
    const int cur = m_ctrl->CurrGroupIndex();
    TPartClock& clock = *m_partClock;
    clock.current = PartTimes(cur);
    // A part entered anew starts its check points again.
    if (cur != m_partTimesCurrent) clock.checkTimeTag = 0;
    m_partTimesCurrent = cur;
    clock.gpCurrentLeftTime = m_ctrl->g_GpCurrentLeftTime;
    clock.countMsgTime = m_ctrl->g_CountMsgTime;
}

void TExamSession::PushPartTimes() {
    const std::vector<TQuestGroup>& groups = m_ctrl->Groups();
    const size_t n = std::min(groups.size(), m_partTimes.size());
    for (size_t i = 0; i < n; ++i) {
        const TPartTimes& p = m_partTimes[i];
        const int index = static_cast<int>(i);
        m_ctrl->SetGroupTimes(index, p.Examlefttime, p.examUseTime);
        if (p.GpLocked != groups[i].GpLocked) m_ctrl->SetGpLocked(index, p.GpLocked);
    }
    const TPartClock& clock = *m_partClock;
    m_ctrl->g_GpCurrentLeftTime = clock.gpCurrentLeftTime;
    m_ctrl->g_CountMsgTime = clock.countMsgTime;
    // The clock lets go of a part whose time ran out: no part is current until the next is entered.
    if (m_ctrl->CurrGroupIndex() >= 0 && !clock.current) {
        m_ctrl->LeaveCurrentGroup();
        m_partTimesCurrent = -1;
    }
}

TPartTimes* TExamSession::PartTimes(int i) {
    return i >= 0 && i < static_cast<int>(m_partTimes.size()) ? &m_partTimes[static_cast<size_t>(i)]
                                                              : nullptr;
}

}  // namespace qx

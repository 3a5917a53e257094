/*
 * Computes the session's time as a base time plus the ticks elapsed since it was set; Tick does
 * nothing until there is a base.
 */
#include "link/datamodule/internal_clock.h"

#include "model/services/session_state.h"

namespace qx {

void TInternalClock::SetSystemtime(bool force, TDateTime time) {
    if (log)
        log("系统时间设置请求：" + FormatDateTime("yyyy-mm-dd hh:nn:ss", time) + (force ? "（强制）" : ""));
    m_clock.SetNow(time);
    if (force || m_s.QX_Now0 == 0) {
        m_s.QX_Now0 = time;
        m_s.QX_Now = time;
        m_s.QX_DT1 = m_clock.TickCount();
    }
}

void TInternalClock::Tick() {
    if (m_s.QX_Now0 == 0) return;
    m_s.QX_DT2 = m_clock.TickCount();
    // Unsigned subtraction survives the tick's wrap-around: from 4294967000 to 704 gives 1000 ms.
    const uint32_t elapsed = m_s.QX_DT2 - m_s.QX_DT1;
    m_s.QX_Now = m_s.QX_Now0 + static_cast<double>(elapsed) / 86400000.0;
}

}  // namespace qx

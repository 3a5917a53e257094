/*
 * Keeps the state of the connection and works out the picture, text, colour and label position
 * that show it. Change starts or ends an offline period; Tick, which the owner has to call
 * regularly, updates the time and the blinking and returns the minutes offline when a reminder is
 * due.
 */
#include "views/connstate/conn_state.h"

#include <cstdio>

#include "base/clock.h"

namespace qx {

// Shared by all machines: each new offline period switches reminders on again for every one.
bool& QX_OffLineReminderWanted() {
    static bool wanted = true;
    return wanted;
}

std::string CalcTimeStr(uint32_t start, uint32_t now) {
    const uint32_t d = now - start;
    // Unsigned subtraction survives the tick counter's wrap: from 4294967000 to 704 is 1000 ms,
    // "00:00:01".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", d / 3600000u, d % 3600000u / 60000u, d % 60000u / 1000u);
    return buf;
}

TConnStateMachine::TConnStateMachine(IClock& clock, const TRunRules& rules, int offLineDelayMinutes)
    : m_clock(clock),
      m_rules(rules),
      m_offLineDelay(offLineDelayMinutes),
      m_reminderFlag(&QX_OffLineReminderWanted()) {}

uint32_t TConnStateMachine::Now() const { return m_clock.TickCount(); }

void TConnStateMachine::StartOffline(const char* text) {
    m_picture = TConnPicture::Offline;
    // A further offline state during a running period keeps its start time.
    if (!m_timer) {
        m_offStart = Now();
        m_remindedPeriods = 0;
        m_timer = true;
        m_text = std::string(text) + "\r" + "离线时间 00:00:00";
        m_labelTop = 6;
        *m_reminderFlag = true;
    }
    m_colour = kConnRed;
    m_saveErr = "not";
}

void TConnStateMachine::Change(int iState) {
    if (!m_rules.RoomLink()) iState = 0;
    switch (iState) {
    case 0:
        m_picture = TConnPicture::Connected;
        m_timer = false;
        m_text = kConnOkText;
        m_colour = kConnGreen;
        m_labelTop = 18;
        m_saveErr.clear();
        break;
    case 1: StartOffline(kConnLostText); break;
    case 2: StartOffline(kConnLostShortText); break;
    default: break;
    }
    m_state = iState;
}

std::optional<int> TConnStateMachine::Tick() {
    if (!m_timer) return std::nullopt;
    const uint32_t now = Now();
    m_text = std::string(kConnLostText) + "\r" + "离线时间 " + CalcTimeStr(m_offStart, now);
    if (m_colour == kConnRed) {
        m_colour = kConnGrey;
        m_picture = TConnPicture::OfflineBlink;
    } else {
        m_colour = kConnRed;
        m_picture = TConnPicture::Offline;
    }
    if (!*m_reminderFlag || m_offLineDelay <= 0) return std::nullopt;
    const uint32_t s = (now - m_offStart) / 1000u;
    // With a delay of 5 minutes, 650 seconds make 2 periods; if 1 was reminded, this returns 10.
    // Periods missed between ticks give one reminder together.
    const uint32_t periods = s / (static_cast<uint32_t>(m_offLineDelay) * 60u);
    if (periods <= m_remindedPeriods) return std::nullopt;
    m_remindedPeriods = periods;
    return static_cast<int>(s / 60u);
}

}  // namespace qx

#pragma once
// The connection state shown by the answering views, as a plain state machine on the injected
// clock: connected (green "连接正常") or offline (blinking "连接异常,请联系监考员" with the time
// offline), and the offline reminder every OffLineDelay minutes. No widgets here; the display
// (conn_state_display.h) draws what this class decides. GUI thread only.
//
// Use: Change(state) for each state the session reports; Tick() once a second while
// TimerRunning(); a Tick() that answers a value asks for the reminder with that many minutes.
#include <cstdint>
#include <optional>
#include <string>

#include "model/services/run_way.h"

namespace qx {

class IClock;

// Texts and colours of the state label (colours as TColor integers).
inline constexpr const char* kConnOkText = "连接正常";
inline constexpr const char* kConnLostText = "连接异常,请联系监考员";
inline constexpr const char* kConnLostShortText = "连接异常";
inline constexpr uint32_t kConnGreen = 0x008000;  // clGreen
inline constexpr uint32_t kConnRed = 255;         // clRed
inline constexpr uint32_t kConnGrey = 8355711;    // blink phase

// The connection picture of the button group: img10 connected, img11 offline, img12 blinking.
enum class TConnPicture { Connected, Offline, OfflineBlink };

// Process-wide: reminders to the main window are wanted. Set at the start of every offline
// period; the main window clears it when the examinee declines further reminders.
bool& QX_OffLineReminderWanted();

// Text of the time elapsed from start to now on 32-bit millisecond ticks: "hh:mm:ss" (hours
// beyond 99 get more digits). The subtraction wraps like the tick itself.
std::string CalcTimeStr(uint32_t start, uint32_t now);

class TConnStateMachine {
public:
    // clock: the tick source (not owned). rules: without the room's link every state reads as
    // connected. offLineDelayMinutes: reminder period; 0 or below means no reminder.
    TConnStateMachine(IClock& clock, const TRunRules& rules, int offLineDelayMinutes = 0);

    void SetOffLineDelay(int minutes) { m_offLineDelay = minutes; }
    // The process-wide "reminders wanted" flag (set at the start of each offline period, cleared
    // by the main window when the examinee declines more); QX_OffLineReminderWanted() when null.
    void SetReminderFlag(bool* flag) { m_reminderFlag = flag ? flag : &QX_OffLineReminderWanted(); }

    // A state from the session: 0 connected, 1 and 2 offline (2 first shows the short text until
    // the next tick), anything else only stored.
    void Change(int iState);
    // One timer tick while offline: the new label text and blink phase; answers the whole
    // minutes offline when a reminder is due. Each reminder period is reminded once, on the
    // first tick after it is crossed, however the ticks fall.
    std::optional<int> Tick();

    int ConnectState() const { return m_state; }
    bool TimerRunning() const { return m_timer; }
    bool Offline() const { return m_timer; }
    // "not" while offline, empty while connected.
    const std::string& SaveErr() const { return m_saveErr; }
    const std::string& Text() const { return m_text; }
    uint32_t Colour() const { return m_colour; }
    TConnPicture Picture() const { return m_picture; }
    // Label top: 18 for the one-line text, 6 for the two-line offline text.
    int LabelTop() const { return m_labelTop; }
    uint32_t OffStartTime() const { return m_offStart; }
    // A double click on the label asks for the stand-alone hand-in only while offline.
    bool AloneHandAllowed() const { return m_state != 0; }

private:
    uint32_t Now() const;
    void StartOffline(const char* text);

    IClock& m_clock;
    TRunRules m_rules;
    int m_offLineDelay;
    bool* m_reminderFlag;
    int m_state = 0;
    bool m_timer = false;
    uint32_t m_offStart = 0;
    uint32_t m_remindedPeriods = 0;
    std::string m_saveErr;
    std::string m_text = kConnOkText;
    uint32_t m_colour = kConnGreen;
    TConnPicture m_picture = TConnPicture::Connected;
    int m_labelTop = 18;
};

}  // namespace qx

#pragma once
// The connection-state panel of the answering views: the holder of the button group's
// connection picture (slot [3]) and the state label beside it, driven by TConnStateMachine on a
// one-second timer. While offline the label blinks, shows the time offline, and every
// OffLineDelay minutes the main window is reminded (WM_OFFLINE_MINUTES, wParam the minutes).
// A double click on the label while offline asks for the stand-alone hand-in. GUI thread only.
//
//   auto* net = new TConnStateDisplay(parent, clock, rules);
//   view->SetButtonGroupSlots({mark, prio, next, net->SlotHolder(), calc});
//   connect(net, &TConnStateDisplay::aloneHandRequested, ...);   // IPaperEvent::AloneHand
//   net->Machine().SetOffLineDelay(config.OffLineDelay());
//   net->ChangeConnState(state);                                   // from the host
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "views/connstate/conn_state.h"
#include "views/label_fit.h"

namespace qx {

class TConnStateDisplay : public QWidget {
    Q_OBJECT
public:
    // clock: the machine's tick source (not owned); rules: the way the run settled.
    TConnStateDisplay(QWidget* parent, IClock& clock, const TRunRules& rules);

    TConnStateMachine& Machine() { return m_machine; }
    // The holder (65 wide) for the connection picture of the button group.
    QWidget* SlotHolder() const { return m_slot; }
    TElidedLabel* Label() const { return m_label; }
    QTimer& FlashTimer() { return m_timer; }
    // Where the reminder goes; the top-level window of this panel when not set.
    void SetReminderTarget(std::function<QObject*()> target) { m_target = std::move(target); }

    void ChangeConnState(int iState);
    // Answers are not being saved: the label says so in red, with the cause, in place of
    // "连接正常" (or of the offline time while offline) until it is cleared with "".
    void SetSaveFault(const std::string& fault);
    const std::string& SaveFault() const { return m_saveFault; }
    // The timer's handler (tests call it after moving the fake clock); a tick that arrives while
    // one is still running is skipped.
    void tmrFlashTimer();

signals:
    void aloneHandRequested();
    // The reminder was posted with these whole minutes.
    void reminded(int minutes);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Draw();

    TConnStateMachine m_machine;
    QWidget* m_slot = nullptr;
    TElidedLabel* m_label = nullptr;
    QTimer m_timer;
    bool m_inTick = false;
    std::function<QObject*()> m_target;
    std::string m_saveFault;
};

}  // namespace qx

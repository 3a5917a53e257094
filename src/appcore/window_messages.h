#pragma once
// Messages among the client's own windows. The numbers are the system's message codes, kept so
// that logs and peers that name them stay readable; delivery is a Qt event posted to the target.
#include <QEvent>
#include <QPointer>
#include <cstdint>
#include <optional>

#include "appcore/invigilator_push.h"

class QObject;

namespace qx {

// The scoring program's replies share 1125 and 1126; they come over its socket, not as window
// messages (WM_USER_PFOK, WM_USER_PFFail in model/exam/objective_scoring.h).
enum TQxMessage : int {
    WM_KY = 1124,                // interpretation engine and step thread to their view (codes 0-11)
    WM_HandPaper_Finish = 1124,  // data module to the main window: the invigilator ends the exam
    WM_HandPaper_TY = 1125,      // collection
    WM_HandPaper_WB = 1126,      // collection, post type 4
    WM_QX_AddTime = 1127,
    WM_QX_Refresh = 1128,
    WM_HandPaper_QZ = 1129,  // forced collection
    WM_QX_GroupUnlock = 1130,
    WM_DAEMON_QUIT = 1136,  // to the guard daemon
    WM_UPLOAD_FAIL = 1224,  // session to the waiting window
    WM_QXDEBUG = 1225,
    WM_QX_HOTKEY = 1795,  // keyboard hook: wParam the virtual key, lParam 17 with Ctrl
    WM_hw_pen_msg = 2051,
    WM_CHECK_LEFT_TIME = 2125,  // asks the main window for the server's left-time correction
    WM_QX = 2126,               // views to the main window: worked-example page, left panel
    WM_OFFLINE_MINUTES = 2127,  // wParam the whole minutes offline
    WM_KY2 = 2128,              // interpretation view: replay check started (lParam 0) or ended (1)
    WM_COMM = 2135,             // another program: wParam 1 closes the client
};

// One message: its code, the two parameters and, for a push, its values.
class TQxMessageEvent : public QEvent {
public:
    TQxMessageEvent(int msg, int64_t wParam, int64_t lParam,
                    std::optional<TInvigilatorPush> push = std::nullopt)
        : QEvent(eventType()), m_msg(msg), m_wParam(wParam), m_lParam(lParam), m_push(std::move(push)) {}
    static QEvent::Type eventType();

    int msg() const { return m_msg; }
    int64_t wParam() const { return m_wParam; }
    int64_t lParam() const { return m_lParam; }
    // The push's values; nullptr for other messages.
    const TInvigilatorPush* push() const { return m_push ? &*m_push : nullptr; }

private:
    int m_msg;
    int64_t m_wParam, m_lParam;
    std::optional<TInvigilatorPush> m_push;
};

// Queues the message for target (never waits); false when there is no target.
bool QX_PostMessage(QObject* target, int msg, int64_t wParam = 0, int64_t lParam = 0);
// The same with the values of the push it stands for.
bool QX_PostMessage(QObject* target, int msg, int64_t wParam, int64_t lParam, TInvigilatorPush push);
// Delivers it now, on the calling (GUI) thread.
bool QX_SendMessage(QObject* target, int msg, int64_t wParam = 0, int64_t lParam = 0);
// The message carried by the event, or nullptr when it is not one of ours.
const TQxMessageEvent* asQxMessage(const QEvent* e);

}  // namespace qx

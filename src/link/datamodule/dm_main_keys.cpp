// The data module's keys and window messages: hot keys, the key lock's Ctrl+F10/F11/F12, the
// touch swipe and the messages other programs post to the client.
#include "appcore/window_messages.h"
#include "base/exception_text.h"
#include "link/datamodule/dm_main.h"
#include "link/lockdown/keyboard_hook.h"
#include "link/lockdown/window_control.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

namespace qx {

// Turns a key press into the same code form addHotKey stores, so that eventFilter can look it up
// in m_hotKeys. Function keys are counted from F1, while Qt's values for A to Z and 0 to 9 already
// equal the virtual-key codes. Ctrl+F12, for instance, gives kVK_F1 + 11 with kHotCtrl set; a key
// outside these ranges gives 0.
uint32_t QX_HotKeyCode(int qtKey, Qt::KeyboardModifiers m) {
    uint32_t vk = 0;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        vk = platform::kVK_F1 + static_cast<uint32_t>(qtKey - Qt::Key_F1);
    else if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        vk = static_cast<uint32_t>(qtKey);
    // Tested before the modifiers are added: otherwise Ctrl+Enter would give a code made of
    // modifier bits alone.
    if (!vk) return 0;
    if (m & Qt::ShiftModifier) vk |= platform::kHotShift;
    if (m & Qt::ControlModifier) vk |= platform::kHotCtrl;
    if (m & Qt::AltModifier) vk |= platform::kHotAlt;
    if (m & Qt::MetaModifier) vk |= platform::kHotWin;
    return vk;
}

void TdmMain::addQuitHotKey() {
    try {
        if (m_d.way.LauncherPractice()) {
            // The practice run quits at once on Alt+F4 unless the setting switches that off.
            if (m_localIni.QuitHotKey)
                addHotKey(platform::kHotAlt | platform::kVK_F4, [this] {
                    if (m_d.quit) m_d.quit();
                });
        } else {
            addHotKey(platform::kHotCtrl | platform::kVK_F12, [this] { ShowQuitForm(); });
        }
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("quit hot key: ") + e.what());
    }
}

bool TdmMain::addHotKey(uint32_t code, std::function<void()> handler) {
    const platform::HotKeyResult r = m_d.hotKeys->Register(code, handler);
    if (r == platform::HotKeyResult::Taken) {
        WriteLog(m_d.log, lt_Debug, "TdmMain",
                 "hot key " + std::to_string(code) + " is held by another program; not added");
        return false;
    }
    // Only codes granted desktop-wide go into the set, so releaseHotKeys gives back just these; a
    // result other than Taken still ends in m_hotKeys.
    if (r == platform::HotKeyResult::Ok) {
        m_grabbedHotKeys.insert(code);
        WriteLog(m_d.log, lt_Debug, "TdmMain",
                 "hot key " + std::to_string(code) + " registered desktop-wide");
    }
    // Also kept for our own key handling: while the key lock holds the keyboard (or the desktop
    // hands out no global keys) the combination reaches one of our windows instead.
    m_hotKeys[code] = std::move(handler);
    return true;
}

// Gives back the desktop-wide grabs only. The handlers stay in m_hotKeys, so a key press in one of
// our own windows still runs them.
void TdmMain::releaseHotKeys() {
    for (uint32_t code : m_grabbedHotKeys) m_d.hotKeys->Unregister(code);
    m_grabbedHotKeys.clear();
}

// ---------------- lock-down and hot keys ----------------

void TdmMain::EnableBlocker(bool on) {
    try {
        if (keyboardLeftAlone()) {
            m_tmr1Locked.stop();
            return;
        }
        // The running timer is the lock's on/off state, so a repeated call changes neither the
        // task bar nor the keyboard hooks.
        if (on == m_tmr1Locked.isActive()) return;
        m_s.qx_bUseLock = true;
        if (on) {
            m_tmr1Locked.start();
            m_d.lockDown->ShowTaskBar(false);
            if (m_d.keyboardHooks) m_d.keyboardHooks(true);
        } else {
            m_tmr1Locked.stop();
            if (m_d.keyboardHooks) m_d.keyboardHooks(false);
            m_d.lockDown->ShowTaskBar(true);
        }
    } catch (const std::exception& e) {
        WriteLog(m_d.log, lt_Error, "TdmMain", std::string("EnableBlocker: ") + e.what());
    }
}

// The lock is lifted only when callDisableLimt returns true; without that callback it stays on.
// With no exam info loaded the callback gets an empty password.
void TdmMain::DisableBlocker() {
    const std::string psw = m_s.g_StuExamInfo ? m_s.g_StuExamInfo->jkypwd : std::string();
    if (m_d.callDisableLimt && m_d.callDisableLimt(psw)) EnableBlocker(false);
}

void TdmMain::ShowQuitForm() {
    // A request made while an earlier one is still running is dropped; Ctrl+F12 can arrive as a
    // registered hot key, a posted message or a key release.
    if (m_PswFormShow) return;
    m_PswFormShow = true;
    // The destructor clears the flag on every way out, also when the callback throws; otherwise no
    // later request would get through.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{m_PswFormShow};
    const std::string psw = m_s.g_StuExamInfo ? m_s.g_StuExamInfo->jkypwd : std::string();
    if (m_d.callQuitStuExam) m_d.callQuitStuExam(psw);
}

// Takes the first free code from Shift+F1 to Shift+F12 and returns it, or 0 when there is no main
// window or none is free. If Shift+F1 is already in m_hotKeys and Shift+F2 tests as Taken,
// Shift+F3 is chosen.
uint32_t TdmMain::SetActiveHotKey(std::function<void()> handler) {
    if (!m_d.mainWindow || !m_d.mainWindow()) return 0;
    for (uint32_t k = 0; k < 12; ++k) {
        const uint32_t code = platform::kHotShift | (platform::kVK_F1 + k);
        if (m_hotKeys.count(code)) continue;
        if (m_d.hotKeys->Test(code) == platform::HotKeyResult::Taken) continue;
        ActiveHotKey = code;
        addHotKey(code, std::move(handler));
        return code;
    }
    return 0;
}

void TdmMain::lockTimerTick() {
    if (keyboardLeftAlone()) return;
    // Stopped while the windows are brought back, so that no further tick fires in the meantime.
    // The restart at the end is reached after an exception too, as the catch swallows it.
    m_tmr1Locked.stop();
    try {
        // Our own windows back in front: the active one, else the main window.
        if (!QApplication::activeWindow() && ActiveHotKey != 0) {
            QObject* main = m_d.mainWindow ? m_d.mainWindow() : nullptr;
            // Its notice or lock screen goes back over it.
            if (auto* w = qobject_cast<QWidget*>(main)) {
                w->showMaximized();
                link::QX_BringWindowBack(w);
            }
        }
    } catch (...) {
        WriteLog(m_d.log, lt_Error, "TdmMain",
                 "tmr1Locked: windows not brought back to the front: " + CurrentExceptionText());
    }
    m_tmr1Locked.start();
}

// ---------------- message hook ----------------

void TdmMain::QX_WM_COMM2(qint64 wParam) {
    if (wParam != 1) return;
    WriteLog(m_d.log, lt_Debug, "TdmMain", "收到关闭考生端消息");
    if (m_d.quit) m_d.quit();
}

bool TdmMain::eventFilter(QObject* watched, QEvent* e) {
    if (auto m = asQxMessage(e)) {
        if (m->msg() == WM_COMM) {
            QX_WM_COMM2(m->wParam());
            return true;
        }
        if (m->msg() == WM_QX_HOTKEY && !keyboardLeftAlone() && m->lParam() == 17) {
            const auto vk = static_cast<uint32_t>(m->wParam());
            if (vk == platform::kVK_F10) DisableBlocker();
            else if (vk == platform::kVK_F11) EnableBlocker(true);
            else if (vk == platform::kVK_F12) ShowQuitForm();
        }
        return QObject::eventFilter(watched, e);
    }
    if (e->type() == link::TQxHotKeyEvent::eventType()) {
        // While the key lock is on it swallows Ctrl+F10/F11/F12 and posts them as hot keys.
        const auto* h = static_cast<const link::TQxHotKeyEvent*>(e);
        if (!keyboardLeftAlone() && h->lParam == 17) {
            const auto vk = static_cast<uint32_t>(h->wParam);
            if (vk == platform::kVK_F10) DisableBlocker();
            else if (vk == platform::kVK_F11) EnableBlocker(true);
            else if (vk == platform::kVK_F12) ShowQuitForm();
        }
        return QObject::eventFilter(watched, e);
    }
    // Qt delivers mouse and key events to the window object before the widget; leaving out
    // non-widgets keeps one input from being handled for both.
    if (!watched->isWidgetType()) return QObject::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            const QPoint p = me->globalPosition().toPoint();
            // Only a left press inside qx_rect arms the swipe; the release checks bMouseDown and
            // clears it.
            bMouseDown = qx_rect.contains(p);
            x0 = p.x();
            y0 = p.y();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton || !bMouseDown) break;
        bMouseDown = false;
        const int x = static_cast<int>(me->globalPosition().x());
        // A swipe needs more than 50 pixels sideways from the press. With qx_bWin7After set, a
        // press at x 100 released at 180 posts F4 and one released at 40 posts F5; released at 150
        // it is an ordinary click.
        if (m_s.qx_bTouchMode && std::abs(x - x0) > 50) {
            if (qx_bWin7After) {
                QWidget* target =
                    QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
                // postEvent takes ownership of the new key event and delivers it from the event
                // loop, after this release is dealt with.
                if (target)
                    QApplication::postEvent(
                        target,
                        new QKeyEvent(QEvent::KeyPress, x0 < x ? Qt::Key_F4 : Qt::Key_F5, Qt::NoModifier));
            }
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->isAutoRepeat()) break;
        auto it = m_hotKeys.find(QX_HotKeyCode(ke->key(), ke->modifiers()));
        if (it != m_hotKeys.end()) {
            // Run from a copy, because the handler may itself change m_hotKeys, which could
            // destroy the stored function while it runs.
            auto handler = it->second;
            handler();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Ctrl must still be down when the function key comes up; if Ctrl is released first,
        // nothing happens here.
        if (keyboardLeftAlone() || !(ke->modifiers() & Qt::ControlModifier)) break;
        if (ke->key() == Qt::Key_F10) DisableBlocker();
        else if (ke->key() == Qt::Key_F11) EnableBlocker(true);
        else if (ke->key() == Qt::Key_F12) ShowQuitForm();
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace qx

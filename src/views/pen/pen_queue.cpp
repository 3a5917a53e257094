/*
 * Turns pen callbacks into time-stamped records and keeps them until another thread collects them.
 * Each callback does its work inside Locked, so the records, the log and the last page serial
 * share one mutex. A record added to a queue that still holds others raises no notification, so
 * the consumer has to empty it with TakeBatch each time it is told. A page change found in a
 * coordinate goes in ahead of the move that revealed it.
 */
#include "views/pen/pen_queue.h"

namespace qx::pen {
using namespace qx::platform;

TPenEventQueue::TPenEventQueue(IClock& clock, std::function<void()> notify)
    : m_clock(clock), m_notify(std::move(notify)) {}

void TPenEventQueue::Append(t_pen_msg m) {
    m.msg_dt = m_clock.Now();
    m_pending.push_back(std::move(m));
}

namespace {
t_pen_msg penRecord(int32_t kind, const std::string& serial, int32_t type) {
    t_pen_msg m;
    m.msg_tp = kind;
    m.pen_type = type;
    m.pen_serial = serial.substr(0, kPenSerialMax);
    return m;
}
}  // namespace

void TPenEventQueue::Locked(const std::function<void()>& body) {
    bool post;
    {
        std::lock_guard lock(m_mutex);
        bool wasEmpty = m_pending.empty();
        body();
        post = wasEmpty && !m_pending.empty();
    }
    // Called after the lock is released, so notify can reach TakeBatch without waiting on a mutex
    // its own thread holds.
    if (post && m_notify) m_notify();
}

void TPenEventQueue::OnConnect(const std::string& s, int32_t t) {
    Locked([&] { Append(penRecord(cst_pm_connect, s, t)); });
}
void TPenEventQueue::OnDisconnect(const std::string& s, int32_t t) {
    Locked([&] { Append(penRecord(cst_pm_disconnect, s, t)); });
}
// Down and up records carry the fixed serial "old_pen"; the pen's own serial goes out with connect
// and disconnect.
void TPenEventQueue::OnDown(const std::string&, int32_t t) {
    Locked([&] { Append(penRecord(cst_pm_down, "old_pen", t)); });
}
void TPenEventQueue::OnUp(const std::string&, int32_t t) {
    Locked([&] { Append(penRecord(cst_pm_up, "old_pen", t)); });
}

void TPenEventQueue::OnCoordinate(const std::string&, int32_t, const std::string& pageSerial, int32_t x,
                                  int32_t y, uint8_t pressure) {
    Locked([&] {
        // The whole serial is compared and kept, while the record gets at most kPenSerialMax + 1
        // characters of it.
        if (pageSerial != m_current_page_name) {
            m_current_page_name = pageSerial;
            t_pen_msg p;
            p.msg_tp = cst_pm_newpage;
            p.page_serial = pageSerial.substr(0, kPenSerialMax + 1);
            Append(std::move(p));
        }
        t_pen_msg m;
        m.msg_tp = cst_pm_move;
        m.px = x;
        m.py = y;
        m.pf = pressure;
        m.sp = 50;
        Append(std::move(m));
    });
}

void TPenEventQueue::OnNewPage(const std::string&, int32_t, const std::string& pageSerial) {
    Locked([&] {
        if (pageSerial == m_current_page_name) return;
        m_current_page_name = pageSerial;
        m_log.push_back("current_page_name 2:= " + pageSerial);
        t_pen_msg p;
        p.msg_tp = cst_pm_newpage;
        p.page_serial = pageSerial.substr(0, kPenSerialMax + 1);
        Append(std::move(p));
    });
}

std::vector<t_pen_msg> TPenEventQueue::TakeBatch() {
    std::lock_guard lock(m_mutex);
    std::vector<t_pen_msg> out;
    // The swap leaves m_pending empty, so the next record notifies again.
    out.swap(m_pending);
    return out;
}

void TPenEventQueue::ForgetPage() {
    std::lock_guard lock(m_mutex);
    m_current_page_name.clear();
}

std::string TPenEventQueue::CurrentPageName() {
    std::lock_guard lock(m_mutex);
    return m_current_page_name;
}

std::vector<std::string> TPenEventQueue::TakeLog() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    out.swap(m_log);
    return out;
}

}  // namespace qx::pen

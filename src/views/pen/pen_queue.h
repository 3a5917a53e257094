#pragma once
// One pad's pen-event queue: the device's callbacks append records under a lock on the device's
// thread; the GUI thread takes them in batches. Free of Qt.
#include "base/clock.h"
#include "platform/input/pen_device.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qx::pen {

using qx::platform::t_pen_msg;

class TPenEventQueue : public qx::platform::IPenEventSink {
public:
    // notify runs on the appending thread when the queue turns non-empty: it must only post.
    TPenEventQueue(IClock& clock, std::function<void()> notify);

    void OnConnect(const std::string& penSerial, int32_t penType) override;
    void OnDisconnect(const std::string& penSerial, int32_t penType) override;
    void OnDown(const std::string& penSerial, int32_t penType) override;
    void OnUp(const std::string& penSerial, int32_t penType) override;
    // A page serial that differs from the last one queues a new-page record first.
    void OnCoordinate(const std::string& penSerial, int32_t penType, const std::string& pageSerial, int32_t x,
                      int32_t y, uint8_t pressure) override;
    void OnNewPage(const std::string& penSerial, int32_t penType, const std::string& pageSerial) override;

    // Every record queued since the last call, in order.
    std::vector<t_pen_msg> TakeBatch();
    // Forgets the pen's last page, so its next coordinate opens the page again.
    void ForgetPage();
    std::string CurrentPageName();
    // Logged lines ("current_page_name 2:= ...") are handed out with the batch's records.
    std::vector<std::string> TakeLog();

private:
    void Append(t_pen_msg m);  // with m_mutex held
    // Runs body under the lock and notifies when it made the queue non-empty.
    void Locked(const std::function<void()>& body);
    IClock& m_clock;
    std::function<void()> m_notify;
    std::mutex m_mutex;
    std::vector<t_pen_msg> m_pending;
    std::vector<std::string> m_log;
    std::string m_current_page_name;
};

}  // namespace qx::pen

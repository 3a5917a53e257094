#pragma once
// Hands the pen pad's queued pen events to the pad's handlers in one batch, under the pad's lock.
// The pen library's thread only appends to the queue (under the same lock) and posts a message.
#include <cstddef>
#include <mutex>

namespace qx {

// Event kinds of the pen queue.
enum TPenEvent : int { pmConnect = 1, pmDisconnect = 2, pmNewPage = 3, pmDown = 4, pmUp = 5, pmMove = 6 };

class IPenPad {
public:
    virtual ~IPenPad() = default;
    virtual std::recursive_mutex& data_locker() = 0;
    virtual size_t QueueLength() = 0;   // records queued so far
    virtual size_t& read_pm_inx() = 0;  // first record not yet handled
    virtual int RecordType(size_t index) = 0;
    virtual void pm_msg_save(size_t index) = 0;  // journal
    virtual void pm_proc(int type, size_t index) = 0;
};

// The records from read_pm_inx to the current end: journalled when wParam is not 0, then
// handled by kind; read_pm_inx moves to the end. Returns the number handled.
size_t DispatchPenMessages(IPenPad& pad, long long wParam);

}  // namespace qx

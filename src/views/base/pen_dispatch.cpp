#include "views/base/pen_dispatch.h"

namespace qx {

size_t DispatchPenMessages(IPenPad& pad, long long wParam) {
    std::lock_guard<std::recursive_mutex> lock(pad.data_locker());
    const size_t n = pad.QueueLength();
    size_t& inx = pad.read_pm_inx();
    size_t handled = 0;
    for (size_t i = inx; i < n; ++i) {
        if (wParam != 0) pad.pm_msg_save(i);
        const int type = pad.RecordType(i);
        if (type >= pmConnect && type <= pmMove) pad.pm_proc(type, i);
        ++handled;
    }
    inx = n;
    return handled;
}

}  // namespace qx

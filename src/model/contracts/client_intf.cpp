/*
 * Implements the two draining reads of the recorded event list: one takes a single record, the
 * other empties the list into one text.
 */
#include "model/contracts/client_intf.h"

#include <charconv>

namespace qx {

// Takes the newest record first; on an empty list op and time stay unchanged.
bool TRecordingDataModule::GetLogRecFromList(uint16_t& op, TDateTime& time, std::string& remark) {
    if (records.empty()) {
        remark.clear();
        return false;
    }
    op = records.back().operation;
    time = records.back().time;
    remark = records.back().remark;
    records.pop_back();
    return true;
}

// Oldest first: (3, 1.5, "a") and (4, 2, "b") give "3,1.500000,a@4,2.000000,b".
std::string TRecordingDataModule::QX_GetCurrentLogList() {
    std::string out;
    for (const Rec& r : records) {
        char num[64];
        auto res = std::to_chars(num, num + sizeof num, r.time, std::chars_format::fixed, 6);
        if (!out.empty()) out += "@";
        out += std::to_string(r.operation) + "," + std::string(num, res.ptr) + "," + r.remark;
    }
    records.clear();
    return out;
}

}  // namespace qx

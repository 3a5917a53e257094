/*
 * Keeps events in a list of its own and passes each one on to the answer log and the debug line
 * where these are set. New records go to the end of the own list, which is emptied in two ways:
 * one record at a time, newest first, or all at once as text, oldest first.
 */
#include "link/datamodule/event_records.h"

#include <charconv>

namespace qx {

std::string QX_FormatLogRec(const TEventRecord& rec) {
    char num[64];
    // to_chars writes no terminator, so res.ptr marks where the text ends.
    auto res = std::to_chars(num, num + sizeof num, rec.CurrentDt, std::chars_format::fixed, 6);
    return std::to_string(rec.Operation) + "," + std::string(num, res.ptr) + "," + rec.RemarkStr;
}

void TEventRecords::AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime time) {
    if (!recording) return;
    TEventRecord rec{operation, time, remark};
    FLogRecList.push_back(rec);
    // The record writer reads and empties this list on its worker.
    if (answerLog) answerLog->AddOperation({operation, time, remark});
    if (debugLog)
        debugLog("Operation:" + std::to_string(operation) +
                 "  DateTime:" + FormatDateTime("yyyy-mm-dd hh:nn:ss", time) + "  Remark:" + remark);
}

bool TEventRecords::GetLogRecFromList(uint16_t& operation, TDateTime& time, std::string& remark) {
    if (FLogRecList.empty()) {
        // Only the remark is reset; operation and time keep the caller's values.
        remark.clear();
        return false;
    }
    const TEventRecord rec = FLogRecList.back();
    FLogRecList.pop_back();
    operation = rec.Operation;
    time = rec.CurrentDt;
    remark = rec.RemarkStr;
    return true;
}

std::string TEventRecords::QX_GetCurrentLogList() {
    std::string out;
    for (size_t i = 0; i < FLogRecList.size(); ++i) {
        if (i) out += "@";
        out += QX_FormatLogRec(FLogRecList[i]);
    }
    FLogRecList.clear();
    return out;
}

}  // namespace qx

#pragma once
// The event records that go into the answer records' event log: code, time and remark.
#include "base/datetime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx {

struct TEventRecord {
    uint16_t Operation = 0;
    TDateTime CurrentDt = 0;
    std::string RemarkStr;
};

// "%d,%.6f,%s" for one record, "." as decimal separator whatever the locale.
std::string QX_FormatLogRec(const TEventRecord& rec);

class TEventRecords {
public:
    // Appends to both lists and writes the debug line, unless recording is off (the e-paper
    // path outside the offline exam pack).
    void AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime time);
    // Takes the newest record off the own list; false and an empty remark when it is empty.
    bool GetLogRecFromList(uint16_t& operation, TDateTime& time, std::string& remark);
    // The own list's records joined by "@", which empties it (the shared copy stays).
    std::string QX_GetCurrentLogList();

    bool recording = true;
    std::vector<TEventRecord> FLogRecList;
    std::vector<TEventRecord> qx_FLogRecList;  // the answer records' copy, emptied by its owner
    std::function<void(const std::string& line)> debugLog;
};

}  // namespace qx

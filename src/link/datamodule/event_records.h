#pragma once
// The event records that go into the answer records' event log: code, time and remark.
#include "base/datetime.h"
#include "files/answers/answer_log.h"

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
    // Appends to the own list and to the answer records' list, and writes the debug line, unless
    // recording is off (the e-paper path outside the offline exam pack).
    void AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime time);
    // Takes the newest record off the own list; false and an empty remark when it is empty.
    bool GetLogRecFromList(uint16_t& operation, TDateTime& time, std::string& remark);
    // The own list's records joined by "@", which empties it (the answer records' list stays).
    std::string QX_GetCurrentLogList();

    bool recording = true;
    std::vector<TEventRecord> FLogRecList;
    // The answer records' state: each record's event log is taken from its list, which the record
    // writer empties after a delivery. Not owned; nullptr keeps the events in the own list only.
    TAnswerLogState* answerLog = nullptr;
    std::function<void(const std::string& line)> debugLog;
};

}  // namespace qx

/*
 * Names the records of an examinee folder, orders their running indexes and reads checked headers.
 */
#include "files/answers/answer_records.h"

namespace qx {

std::string LatestRecordName(const std::string& ext) { return "Quest" + ext; }

std::string StateRecordName(const std::string& ext) { return "status" + ext; }

std::vector<std::string> AnswerRecordNames(const std::string& ext) {
    const std::string latest = LatestRecordName(ext), state = StateRecordName(ext);
    return {latest, latest + ".bak", state, state + ".bak", state + ".bak2"};
}

bool FileIndexAhead(uint16_t a, uint16_t b) {
    // Wraps modulo 65,536: a = 2, b = 65,535 gives 3, so a is ahead.
    const auto distance = static_cast<uint16_t>(a - b);
    return distance != 0 && distance < 0x8000u;
}

std::optional<TAnswerInfo> CheckedRecordHeader(std::string_view fileBytes, const std::string& spareValue) {
    // Has its own new log state, whose digest check is on.
    TAnswerResult record(spareValue);
    TAnswerInfo header;
    if (!record.ReadCheckedHeader(fileBytes, header)) return std::nullopt;
    return header;
}

}  // namespace qx

#pragma once
// The answer records of one examinee folder as every reader finds them: their names, and the
// header of a stored record whose digest checks. The running index a record carries is the low
// 16 bits of the save counter, so two indexes are compared across its wrap.
#include "files/answers/answer_result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// "Quest<ext>": the latest answer record; "status<ext>": the examinee's state record.
std::string LatestRecordName(const std::string& ext);
std::string StateRecordName(const std::string& ext);
// The latest and state records and their backups, the latest first: "Quest<ext>",
// "Quest<ext>.bak", "status<ext>", "status<ext>.bak", "status<ext>.bak2".
std::vector<std::string> AnswerRecordNames(const std::string& ext);

// True when running index a is ahead of b: of two values less than 32,768 apart (modulo 65,536)
// the one ahead is newer. Neither is ahead of the other when they are equal or exactly half the
// range apart.
bool FileIndexAhead(uint16_t a, uint16_t b);

// The header of a record's stored bytes when its sizes and its digest check under spareValue (the
// key the record was written with); nothing otherwise.
std::optional<TAnswerInfo> CheckedRecordHeader(std::string_view fileBytes, const std::string& spareValue);

}  // namespace qx

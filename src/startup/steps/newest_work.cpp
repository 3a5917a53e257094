/*
 * Finds the newest valid answer record in each of two folders and decides which folder's work
 * counts. NewestRecordIn reduces a folder to one record with its index and bytes; the other
 * functions only compare two such results and touch no files.
 */
#include "startup/steps/newest_work.h"

#include "base/durable_file.h"
#include "base/paths.h"
#include "files/answers/answer_records.h"

#include <filesystem>

namespace qx {

TNewestRecord NewestRecordIn(const std::string& examineeFolder, const std::string& ext,
                             const std::string& spareValue) {
    TNewestRecord out;
    if (examineeFolder.empty()) return out;
    std::error_code ec;
    // The latest record before the state: of two with the same index the first one named is taken,
    // in both folders alike.
    for (const std::string& name : AnswerRecordNames(ext)) {
        const auto file = FindCaseInsensitive(examineeFolder, name);
        if (!file || !std::filesystem::is_regular_file(*file, ec)) continue;
        // Set before the file is read, so a folder whose records are all damaged differs from one
        // without records.
        out.any = true;
        std::string bytes;
        if (!ReadFileBytes(*file, bytes, nullptr, kAnswerRecordMaxBytes)) continue;
        const std::optional<TAnswerInfo> header = CheckedRecordHeader(bytes, spareValue);
        // The first valid record is taken as it is; a later one replaces it only when its index is
        // ahead.
        if (!header || (out.readable && !FileIndexAhead(header->FileIndex, out.index))) continue;
        out.readable = true;
        out.index = header->FileIndex;
        out.file = *file;
        out.bytes = std::move(bytes);
    }
    return out;
}

// Presence is tested first, then validity, then the index. Configured 12 against own 9 gives
// Configured; 9 against 9 is Same or Undecided, depending on the bytes.
TNewestWork DecideNewestWork(const TNewestRecord& configured, const TNewestRecord& own) {
    if (!configured.any && !own.any) return TNewestWork::None;
    if (!own.any) return TNewestWork::Configured;
    if (!configured.any) return TNewestWork::Own;
    if (!configured.readable && !own.readable) return TNewestWork::Undecided;
    if (!own.readable) return TNewestWork::Configured;
    if (!configured.readable) return TNewestWork::Own;
    if (FileIndexAhead(configured.index, own.index)) return TNewestWork::Configured;
    if (FileIndexAhead(own.index, configured.index)) return TNewestWork::Own;
    return configured.bytes == own.bytes ? TNewestWork::Same : TNewestWork::Undecided;
}

std::string UndecidedWhy(const TNewestRecord& configured, const TNewestRecord& own) {
    if (DecideNewestWork(configured, own) != TNewestWork::Undecided) return {};
    if (!configured.readable && !own.readable) return "两处的作答记录都不能通过校验";
    if (configured.index == own.index)
        return "作答记录编号相同（" + std::to_string(own.index) + "）而内容不同";
    return "作答记录编号（" + std::to_string(configured.index) + "、" + std::to_string(own.index) +
           "）无法比较先后";
}

// An unreadable record counts as other work, since nothing shows that it equals the chosen one.
bool HoldsOtherWork(const TNewestRecord& chosen, const TNewestRecord& other) {
    if (!other.any) return false;
    return !other.readable || other.bytes != chosen.bytes;
}

}  // namespace qx

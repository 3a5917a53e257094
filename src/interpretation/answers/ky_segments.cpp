/*
 * Names recorded segments, keeps the names in a "#"-separated list and builds the folder paths for
 * them. The functions share no state: names made by KYSegmentName and added with KYAppendSegment
 * form a list string, which KYSegmentNames reads back in full and qx_getrecordfilelsit cuts down
 * to the last recording. A folder that cannot be built comes back as nullopt, not as a partial
 * path.
 */
#include "interpretation/answers/ky_segments.h"

#include <cstdio>
#include <filesystem>

#include "model/helpers/examinee_folders.h"
#include "records/answer_record_routes.h"

namespace qx {

namespace fs = std::filesystem;

std::string KYSegmentName(const std::string& questionId, int segmentNo, TDateTime now, bool mp3) {
    // Four digits are a minimum, not a limit: 12 gives "0012" and 12345 stays "12345". Sixteen
    // bytes hold any 32-bit int with its sign.
    char num[16];
    std::snprintf(num, sizeof num, "%.4d", segmentNo);
    return questionId + "_" + num + "_" + FormatDateTime("yyyymmddhhnnsszzz", now) + (mp3 ? ".mp3" : ".wav");
}

std::string KYAppendSegment(const std::string& list, const std::string& name) { return list + "#" + name; }

// Empty pieces are kept, so "#a#b" gives "", "a", "b" and an empty string gives one empty item.
// Both list readers rely on this when they start at item 1.
static std::vector<std::string> SplitAt(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

std::vector<std::string> KYSegmentNames(const std::string& list) {
    std::vector<std::string> out;
    auto items = SplitAt(list, '#');
    for (size_t i = 1; i < items.size(); ++i)
        if (!items[i].empty()) out.push_back(items[i]);
    return out;
}

std::vector<std::string> qx_getrecordfilelsit(int index, const std::string& folder, const std::string& list,
                                              const std::function<void(const std::string&)>& log) {
    auto items = SplitAt(list, '#');
    std::vector<std::string> valid;
    int first = -1;
    for (size_t i = 1; i < items.size(); ++i) {
        const std::string name = fs::path(items[i]).filename().string();
        auto parts = SplitAt(name, '_');
        // A name straight from KYSegmentName has three parts when the question id holds no "_", so
        // an unsigned segment is skipped here.
        if (parts.size() != 4) {
            if (log) log("试题" + std::to_string(index + 1) + "的录音文件无效：" + items[i]);
            continue;
        }
        // An index into valid, not into items, since skipped names shift the two apart. Each later
        // "0001" overwrites it: numbers 0001, 0002, 0001 leave first at 2, and one file is
        // returned.
        if (parts[1] == "0001") first = static_cast<int>(valid.size());
        valid.push_back(items[i]);
    }
    std::vector<std::string> out;
    if (first < 0) {
        if (log) log("找不到试题" + std::to_string(index + 1) + "的第一个录音文件");
        return out;
    }
    for (size_t i = static_cast<size_t>(first); i < valid.size(); ++i)
        out.push_back((fs::path(folder) / valid[i]).string());
    return out;
}

std::optional<std::string> KYSegmentFolder(const std::string& clientDataPath,
                                           const std::string& admissionNumber,
                                           const std::string& questionId) {
    if (!IsSafePathComponent(admissionNumber) || !IsSafePathComponent(questionId)) return std::nullopt;
    const std::string examinee =
        TExamineeFolders{.dataFolder = clientDataPath, .admissionNo = admissionNumber}.Path(
            TExamineeFolder::Examinee);
    if (examinee.empty()) return std::nullopt;
    return examinee + questionId + "/";
}

std::optional<std::string> KYUploadFolder(const std::string& programFolder, const std::string& sessionId,
                                          const std::string& admissionNumber) {
    // Never a folder relative to wherever the program happens to run.
    const std::string queue =
        TExamineeFolders{
            .programFolder = programFolder, .admissionNo = admissionNumber, .sessionId = sessionId}
            .Path(TExamineeFolder::UploadQueue);
    if (queue.empty()) return std::nullopt;
    return queue;
}

}  // namespace qx

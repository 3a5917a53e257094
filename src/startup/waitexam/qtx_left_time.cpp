#include "startup/waitexam/qtx_left_time.h"

#include "files/answers/answer_records.h"
#include "files/answers/answer_result.h"
#include "files/results/stu_rlt_file_verify.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qx {

namespace {

constexpr const char* kSrc = "TWaitExamCtrl";

bool isFile(const std::string& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

}  // namespace

int qx_QtxLeftTime(const std::string& file, const std::string& key, const ILogServicePtr& log) {
    if (!isFile(file)) return -1;
    try {
        TAnswerResult rec(key);
        if (!rec.LoadFromFile(file, false)) {
            if (log) log->Error(kSrc, "从QTX获取剩余时间失败");
            return -1;
        }
        return rec.FWholeTimeLeft;
    } catch (const std::exception& e) {
        if (log) log->Error(kSrc, std::string("从QTX获取剩余时间出错：") + e.what());
        return -1;
    }
}

int QX_QtxLeftTime(const std::string& folder, const std::string& ext, const std::string& key,
                   const ILogServicePtr& log) {
    // A record that is missing or damaged says nothing about the time left: it must not end the
    // exam, so only the records that load count.
    int result = -1;
    for (const std::string& name : {StateRecordName(ext), LatestRecordName(ext), "Answer" + ext}) {
        const std::string file = TStuRltFileVerifyExt::KnownFile(folder, name);
        const int left = qx_QtxLeftTime(file, key, log);
        if (left < 0) continue;
        result = result < 0 ? left : std::min(result, left);
    }
    return result;
}

}  // namespace qx

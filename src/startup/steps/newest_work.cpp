#include "startup/steps/newest_work.h"

#include "base/durable_file.h"
#include "base/paths.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_result.h"

#include <filesystem>

namespace qx {

namespace {

// The header of a stored record whose stated sizes fit its length; false for anything else.
bool readHeader(const std::string& bytes, TAnswerInfo& header) {
    std::string plain = bytes;
    TAnswerResult::EnOrDeStream(plain);
    if (plain.size() < CN_AnswerMinFileSize) return false;
    TRecordReader trailer(std::string_view(plain).substr(plain.size() - CN_AnswerTrailerFixed));
    uint32_t dataSize = 0;
    uint8_t digestLen = 0;
    if (!trailer.U32(dataSize) || !trailer.U8(digestLen) ||
        static_cast<uint64_t>(dataSize) + digestLen + CN_AnswerTrailerFixed != plain.size())
        return false;
    TRecordReader r(std::string_view(plain).substr(0, dataSize));
    return header.Read(r);
}

}  // namespace

std::vector<std::string> AnswerRecordNames(const std::string& ext) {
    return {"Quest" + ext, "Quest" + ext + ".bak", "status" + ext, "status" + ext + ".bak",
            "status" + ext + ".bak2"};
}

TNewestRecord NewestRecordIn(const std::string& examineeFolder, const std::string& ext) {
    TNewestRecord out;
    if (examineeFolder.empty()) return out;
    std::error_code ec;
    // The latest record before the state: of two with the same index the first one named is taken,
    // in both folders alike.
    for (const std::string& name : AnswerRecordNames(ext)) {
        const auto file = FindCaseInsensitive(examineeFolder, name);
        if (!file || !std::filesystem::is_regular_file(*file, ec)) continue;
        out.any = true;
        std::string bytes;
        TAnswerInfo header;
        if (!ReadFileBytes(*file, bytes, nullptr, kAnswerRecordMaxBytes) || !readHeader(bytes, header))
            continue;
        if (out.readable && header.FileIndex <= out.index) continue;
        out.readable = true;
        out.index = header.FileIndex;
        out.file = *file;
        out.bytes = std::move(bytes);
    }
    return out;
}

TNewestWork DecideNewestWork(const TNewestRecord& configured, const TNewestRecord& own) {
    if (!configured.any && !own.any) return TNewestWork::None;
    if (!own.any) return TNewestWork::Configured;
    if (!configured.any) return TNewestWork::Own;
    if (!configured.readable || !own.readable) return TNewestWork::Undecided;
    if (configured.index != own.index)
        return configured.index > own.index ? TNewestWork::Configured : TNewestWork::Own;
    return configured.bytes == own.bytes ? TNewestWork::Same : TNewestWork::Undecided;
}

std::string UndecidedWhy(const TNewestRecord& configured, const TNewestRecord& own) {
    if (DecideNewestWork(configured, own) != TNewestWork::Undecided) return {};
    if (!configured.readable || !own.readable) return "作答记录无法读取";
    return "作答记录编号相同（" + std::to_string(own.index) + "）而内容不同";
}

}  // namespace qx

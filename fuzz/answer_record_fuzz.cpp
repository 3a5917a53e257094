// libFuzzer target of the answer-record reader. The first byte picks the mode: odd values seal the
// rest with a valid digest and trailer, so that the body parser is reached; even values hand the
// bytes over as a file. Bit 1 restores the answer log, the high nibble is the order number.
#include "files/answers/answer_constants.h"
#include "files/answers/answer_result.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string sealed(const std::string& data, qx::TAnswerResult& keyed) {
    qx::TRecordWriter w;
    w.Bytes(data);
    const std::string digest = keyed.GenStreamMd5(data);
    w.Bytes(digest);
    w.U32(static_cast<uint32_t>(data.size()));
    w.U8(static_cast<uint8_t>(digest.size()));
    std::string out = std::move(w.bytes());
    qx::TAnswerResult::EnOrDeStream(out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static qx::TAnswerLogState state;
    state.Reset();
    const uint8_t mode = data[0];
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    qx::TAnswerResult r(state, "fuzz");
    const std::string file = (mode & 1) ? sealed(body, r) : body;
    if (!r.LoadFromBytes(file, (mode & 2) != 0, static_cast<uint8_t>(mode >> 4))) return 0;

    // Everything a loaded record offers must work, and what it writes must load again.
    (void)r.GetAnswertStr();
    (void)r.GetGroupLeftTimeStr();
    (void)r.TotalScore();
    (void)r.AnswerProgress();
    (void)r.GetLogList2string();
    (void)r.GetQuestionMark(static_cast<int>(mode));
    auto clone = r.QX_Clone();
    std::string again;
    if (clone->BuildFileBytes(again)) {
        qx::TAnswerResult back("fuzz");
        if (!back.LoadFromBytes(again)) std::abort();
        if (back.AnswerCount() != r.AnswerCount() || back.GroupLeftTimeCount() != r.GroupLeftTimeCount())
            std::abort();
    }
    return 0;
}

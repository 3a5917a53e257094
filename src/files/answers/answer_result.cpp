/*
 * Holds one answer record and turns it into a digest-checked file and back. A save runs through
 * prepareLocked, which steps the counter and updates the shared log, and BuildFileBytes, which
 * lays out header, body, digest and trailer. SaveToFile then writes at once and rolls back on
 * failure, while PrepareSave hands the bytes out for WritePrepared. A load goes the other way:
 * undo the XOR, check the digest, read into locals, take over. Records of one run share a
 * TAnswerLogState, locked while a save changes it; a second mutex guards the replaceable write and
 * pause functions.
 */
#include "files/answers/answer_result.h"

#include "base/codepage.h"
#include "base/convert.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_constants.h"
#include "files/crypto/cipher_md5.h"
#include "model/exam/paper_answer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

namespace qx {
namespace fs = std::filesystem;

namespace {

// Guards the object that saveIo returns by reference, so hold it while copying from or assigning
// to that object.
std::mutex g_ioMutex;
TAnswerSaveIo& saveIo() {
    static TAnswerSaveIo io = TAnswerResult::DefaultSaveIo();
    return io;
}

// "#"-separated items, empty items kept; "" gives no items.
std::vector<std::string> hashItems(const std::string& text) { return SplitStrict(text, '#'); }

// Flag k is character k of the text with every "#" removed.
std::string packBits(const std::string& flags, size_t count) {
    // Bit 0 of byte 0 is the first flag: "1#0#1" with count 3 becomes "101" and then the byte 5.
    // Missing flags stay 0, extra ones are ignored, and 9 flags take 2 bytes.
    std::string plain = ReplaceAll(flags, "#", "");
    std::string bytes((count + 7) / 8, '\0');
    for (size_t k = 0; k < count && k < plain.size(); ++k)
        if (plain[k] == '1') bytes[k / 8] = static_cast<char>(bytes[k / 8] | (1u << (k % 8)));
    return bytes;
}

// The reverse of packBits: the byte 5 with count 3 gives "1#0#1". The bytes must hold at least
// (count + 7) / 8 characters, which is what LoadFromBytes reads.
std::string unpackBits(const std::string& bytes, size_t count) {
    std::string out;
    for (size_t k = 0; k < count; ++k) {
        if (k) out += '#';
        out += (static_cast<uint8_t>(bytes[k / 8]) >> (k % 8)) & 1u ? '1' : '0';
    }
    return out;
}

// Clamped to the 16-bit field instead of wrapping: 70000 is stored as 65535 and -5 as 0.
uint16_t timeValue(const std::string& item) {
    int64_t v = StrToInt64Def(item, 0);
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// Uses the same low 16 bits as the header's FileIndex, so file name and header agree: counter
// 65,543 gives "00007".
std::string fiveDigits(uint32_t counter) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(counter & 0xFFFFu));
    return buf;
}

// Whole seconds between two times, as the log entries count them.
uint32_t secondsBetween(TDateTime a, TDateTime b) {
    // TDateTime counts days. Rounding to milliseconds before the floor keeps a tiny floating-point
    // error from costing a second: 2.9999999 s counts as 3, while 1.999 s still counts as 1. The
    // order of the two times does not matter.
    double ms = std::fabs(a - b) * 86400000.0;
    if (!std::isfinite(ms)) return 0;
    double s = std::floor((std::round(ms)) / 1000.0);
    // Converting a double that does not fit the target type is undefined in C++, so large values
    // saturate first.
    return s >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

}  // namespace

// --- scores ---

int64_t ScoreToCurrency(std::string_view text) {
    // Fixed point with four decimals: "2.5" becomes 25000. Sums of such values are exact, which
    // sums of doubles are not.
    double v = StrToFloatDef(text, 0.0);
    if (!std::isfinite(v)) return 0;
    double scaled = std::round(v * 10000.0);
    // The bounds lie just inside the int64_t range, so the cast below stays defined.
    if (scaled >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (scaled <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);
}

// 25000 gives "2.5", -5000 gives "-0.5" and 30000 gives "3".
std::string CurrencyToStr(int64_t value) {
    bool neg = value < 0;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart.
    uint64_t u = neg ? (~static_cast<uint64_t>(value) + 1) : static_cast<uint64_t>(value);
    std::string s = std::to_string(u / 10000);
    uint64_t frac = u % 10000;
    if (frac) {
        char buf[8];
        // The leading zeros matter: a fraction of 50 becomes "0050", then "005", so the value
        // reads 0.005 and not 0.5.
        std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
        std::string f = buf;
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return neg ? "-" + s : s;
}

// --- header ---

void TAnswerInfo::Write(TRecordWriter& w) const {
    // Order and widths here are the file format. Read must list the same fields in the same order,
    // or every field after the difference shifts.
    w.U8(GroupIdLen);
    w.U8(QuestionIdLen);
    w.U16(AllGroupIdLen);
    w.U8(StudentIdLen);
    w.U16(RemarkLen);
    w.U16(LogListLen);
    w.U16(QuestionCou);
    w.U8(GroupCou);
    w.U16(FileIndex);
    w.U16(WholeTimeLeft);
    w.U8(ExamTime);
    w.U16(CmdType);
    w.U16(Operation);
    w.U8(CurQuestionAnswer);
    w.U8(CurRandomAnswer);
    w.F64(CurAnswerTime);
    // A padded copy, so the address takes the same number of bytes in every header.
    std::string ip = LocalIp;
    ip.resize(CN_AnswerLocalIpSize, '\0');
    w.Bytes(ip);
    w.U8(Flags);
    w.U8(OrderID);
    // LogList2Len is the number of entries, LogList2Length the size of their block in bytes; the
    // loader needs both to agree.
    w.U16(LogList2Len);
    w.U32(LogList2Length);
    w.U8(QuestionIdLen2);
}

// Stops at the first failed read, leaving the earlier fields already overwritten, so drop the
// header when this returns false.
bool TAnswerInfo::Read(TRecordReader& r) {
    return r.U8(GroupIdLen) && r.U8(QuestionIdLen) && r.U16(AllGroupIdLen) && r.U8(StudentIdLen) &&
           r.U16(RemarkLen) && r.U16(LogListLen) && r.U16(QuestionCou) && r.U8(GroupCou) &&
           r.U16(FileIndex) && r.U16(WholeTimeLeft) && r.U8(ExamTime) && r.U16(CmdType) && r.U16(Operation) &&
           r.U8(CurQuestionAnswer) && r.U8(CurRandomAnswer) && r.F64(CurAnswerTime) &&
           r.Bytes(CN_AnswerLocalIpSize, LocalIp) && r.U8(Flags) && r.U8(OrderID) && r.U16(LogList2Len) &&
           r.U32(LogList2Length) && r.U8(QuestionIdLen2);
}

// --- record ---

TAnswerResult::TAnswerResult(TAnswerLogState& log, const std::string& AEnCodeStr)
    : FEnCodeStr(AnswerDigestKey() + AEnCodeStr), m_log(&log) {
    InitVar();
}

// A record without a run owns its log state. m_log takes its pointer from m_ownLog, and members
// are initialised in declaration order, so the class must keep m_ownLog declared first.
TAnswerResult::TAnswerResult(const std::string& AEnCodeStr)
    : FEnCodeStr(AnswerDigestKey() + AEnCodeStr),
      m_ownLog(std::make_unique<TAnswerLogState>()),
      m_log(m_ownLog.get()) {
    InitVar();
}

// Leaves the digest key and the log state as they are; only the record's own content and the error
// text go.
void TAnswerResult::InitVar() {
    FAnswerLis.clear();
    FGroupTimeLis.clear();
    FGroupSampleTimeLis.clear();
    FCurGroupId.clear();
    FPermitcardId.clear();
    FGroupLock.clear();
    FWholeTimeLeft = 0;
    FAllGroupId.clear();
    FLocalIp.clear();
    FFlags = 0;
    FOrderID = 0;
    FExamTime = 0;
    FFileIndex = 0;
    FCmdType = 0;
    FFinallySaveName.clear();
    FQuestionMark.clear();
    FScoreList.clear();
    FRemark.clear();
    FLogList.clear();
    FLogList2.clear();
    FCurQuestionId.clear();
    FCurQuestionAnswer.clear();
    FCurRandomAnswer.clear();
    FCurAnswerTime = 0;
    FOperation = 0;
    QX_LastErrMsg.clear();
}

void TAnswerResult::SetAnswert(const std::string& text) {
    FAnswerLis = hashItems(text);
    // An empty text splits into no items, but counts here as one unanswered question. "A##C" gives
    // three items with the middle one unanswered.
    if (FAnswerLis.empty()) FAnswerLis.emplace_back();
}

std::string TAnswerResult::GetAnswertStr() const { return JoinStrings(FAnswerLis, "#"); }

std::string TAnswerResult::GetAnswer(int Indx) const {
    if (Indx < 0 || Indx >= AnswerCount()) return {};
    return FAnswerLis[static_cast<size_t>(Indx)];
}

int TAnswerResult::AnsweredCount() const {
    return static_cast<int>(
        std::count_if(FAnswerLis.begin(), FAnswerLis.end(), [](const std::string& a) { return !a.empty(); }));
}

uint8_t TAnswerResult::AnswerProgress() const {
    // Avoids a division by zero. The percentage is rounded down: 2 of 3 answered gives 66.
    if (FAnswerLis.empty()) return 0;
    return static_cast<uint8_t>(AnsweredCount() * 100 / AnswerCount());
}

void TAnswerResult::SetGroupLeftTime(const std::string& text) { FGroupTimeLis = hashItems(text); }
std::string TAnswerResult::GetGroupLeftTimeStr() const { return JoinStrings(FGroupTimeLis, "#"); }

std::string TAnswerResult::GetGroupLeftTime(int Indx) const {
    if (Indx < 0 || Indx >= GroupLeftTimeCount()) return "0";
    return FGroupTimeLis[static_cast<size_t>(Indx)];
}

void TAnswerResult::SetGroupSampleLeftTime(const std::string& text) { FGroupSampleTimeLis = hashItems(text); }
std::string TAnswerResult::GetGroupSampleLeftTimeStr() const { return JoinStrings(FGroupSampleTimeLis, "#"); }

// Splits the text again on each call. An index out of range, or a mark other than "1", counts as
// unmarked.
bool TAnswerResult::GetQuestionMark(int Indx) const {
    std::vector<std::string> marks = hashItems(FQuestionMark);
    if (Indx < 0 || Indx >= static_cast<int>(marks.size())) return false;
    return marks[static_cast<size_t>(Indx)] == "1";
}

double TAnswerResult::TotalScore() const {
    // Scores come from files: a sum past the currency range saturates instead of wrapping.
    int64_t sum = 0;
    for (const std::string& item : hashItems(FScoreList)) {
        const int64_t v = ScoreToCurrency(item);
        // Only two values of the same sign can overflow, so the sign of v tells which end to
        // saturate at.
        if (__builtin_add_overflow(sum, v, &sum))
            sum = v > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return static_cast<double>(sum) / 10000.0;
}

std::string TAnswerResult::LogList2str() const {
    // The ID width comes from the log state, not from the record, so the same entries encode
    // differently under another state.
    return EncodeAnswerLogBlock(FLogList2, m_log->QuestionIdLen());
}

// A record of a run gives a clone on the same shared log; a record with its own state gives a
// clone with a new one. Fields are copied one by one, so a new field must be added here as well.
std::unique_ptr<TAnswerResult> TAnswerResult::QX_Clone() const {
    // The clone belongs to the same run as the record, or to none.
    auto c =
        m_ownLog ? std::make_unique<TAnswerResult>() : std::make_unique<TAnswerResult>(*m_log, std::string());
    c->FAnswerLis = FAnswerLis;
    c->FGroupTimeLis = FGroupTimeLis;
    c->FGroupSampleTimeLis = FGroupSampleTimeLis;
    c->FCurGroupId = FCurGroupId;
    c->FPermitcardId = FPermitcardId;
    c->FGroupLock = FGroupLock;
    c->FWholeTimeLeft = FWholeTimeLeft;
    c->FAllGroupId = FAllGroupId;
    c->FLocalIp = FLocalIp;
    c->FFlags = FFlags;
    c->FOrderID = FOrderID;
    c->FExamTime = FExamTime;
    c->FFileIndex = FFileIndex;
    c->FCmdType = FCmdType;
    c->FFinallySaveName = FFinallySaveName;
    c->FQuestionMark = FQuestionMark;
    c->FScoreList = FScoreList;
    c->FRemark = FRemark;
    c->FLogList = FLogList;
    c->FLogList2 = FLogList2;
    c->FCurQuestionId = FCurQuestionId;
    c->FCurQuestionAnswer = FCurQuestionAnswer;
    c->FCurRandomAnswer = FCurRandomAnswer;
    c->FCurAnswerTime = FCurAnswerTime;
    c->FOperation = FOperation;
    // The constructors above built a key from an empty spare value; this puts the record's own key
    // in place, so that both give the same digest.
    c->FEnCodeStr = FEnCodeStr;
    c->QX_LastErrMsg = QX_LastErrMsg;
    return c;
}

// --- digest and transform ---

std::string TAnswerResult::GenStreamMd5(std::string_view data) const {
    // Two stages: the digest text of the data, then the digest of that text with the key appended.
    // A reader must hold the same key, or the comparison fails on undamaged bytes too.
    std::string d1 = MD5Print(MD5StringA(data));
    return MD5Print(MD5String(d1 + FEnCodeStr));
}

// XOR with one fixed byte is its own inverse, so the same call encodes and decodes. It covers the
// trailer as well, so the sizes can be read only after decoding.
void TAnswerResult::EnOrDeStream(std::string& bytes) {
    for (char& c : bytes) c = static_cast<char>(static_cast<uint8_t>(c) ^ CN_AnswerFileXorByte);
}

namespace {
// Trailer sizes of plain bytes; false when they do not describe the buffer.
bool trailerSizes(std::string_view plain, uint32_t& dataSize, uint8_t& digestLen) {
    // Short input is refused before the subtraction below, which would wrap on unsigned sizes.
    if (plain.size() < CN_AnswerMinFileSize) return false;
    TRecordReader r(plain.substr(plain.size() - CN_AnswerTrailerFixed));
    r.U32(dataSize);
    r.U8(digestLen);
    // Added in 64 bits, so a damaged data size cannot wrap into a match. With 100 data bytes and a
    // 32-byte digest, the buffer must hold 132 bytes plus the fixed trailer.
    return static_cast<uint64_t>(dataSize) + digestLen + CN_AnswerTrailerFixed == plain.size();
}
}  // namespace

bool TAnswerResult::CheckStreamMd5(std::string_view plainBytes) {
    uint32_t dataSize = 0;
    uint8_t digestLen = 0;
    if (!trailerSizes(plainBytes, dataSize, digestLen)) return false;
    // With the digest check switched off, consistent trailer sizes are enough.
    if (!m_log->CheckDigest()) return true;
    if (digestLen == 0) return false;
    return plainBytes.substr(dataSize, digestLen) == GenStreamMd5(plainBytes.substr(0, dataSize));
}

bool TAnswerResult::ReadCheckedHeader(std::string_view fileBytes, TAnswerInfo& header) {
    std::string plain(fileBytes);
    EnOrDeStream(plain);
    if (!CheckStreamMd5(plain)) return false;
    uint32_t dataSize = 0;
    uint8_t digestLen = 0;
    // The result needs no test: CheckStreamMd5 has just accepted the sizes of these same bytes.
    trailerSizes(plain, dataSize, digestLen);
    // Limited to the data part, so a header read cannot run on into digest and trailer.
    TRecordReader r(std::string_view(plain).substr(0, dataSize));
    return header.Read(r);
}

bool TAnswerResult::CheckFileMd5(const std::string& AFile) {
    std::string bytes;
    if (!ReadFileBytes(AFile, bytes, nullptr, kAnswerRecordMaxBytes)) return false;
    EnOrDeStream(bytes);
    return CheckStreamMd5(bytes);
}

// --- save ---

bool TAnswerResult::BuildFileBytes(std::string& out) {
    // Converted first, because the header's lengths count ANSI bytes and not the UTF-8 bytes held
    // in memory.
    const std::string studentId = toAnsi(FPermitcardId), questionId = toAnsi(FCurQuestionId),
                      groupId = toAnsi(FCurGroupId), allGroupId = toAnsi(FAllGroupId);
    std::string remark = toAnsi(FRemark), logList = toAnsi(FLogList), localIp = toAnsi(FLocalIp);
    const size_t N = FAnswerLis.size(), G = FGroupTimeLis.size();
    // Identifiers and counts that do not fit would make a record that reads back as another one.
    auto tooLong = [&](const char* what) {
        QX_LastErrMsg = std::string("保存失败原因：") + what + "超出记录格式的长度";
        return false;
    };
    // The limits follow the width of each length field. A 300-byte ID would be stored with length
    // 44 in its 8-bit field, and everything behind it would be read from the wrong place.
    if (studentId.size() > 0xFF) return tooLong("准考证号");
    if (questionId.size() > 0xFF) return tooLong("试题编号");
    if (groupId.size() > 0xFF) return tooLong("题组编号");
    if (allGroupId.size() > 0xFFFF) return tooLong("题组编号列表");
    if (N > 0xFFFF) return tooLong("答案个数");
    if (G > 0xFF) return tooLong("题组个数");
    // Free texts are cut to what the header can describe.
    if (remark.size() > 0xFFFF) remark.resize(0xFFFF);
    if (logList.size() > 0xFFFF) logList.resize(0xFFFF);
    // One byte less than the field, so the padding leaves at least one zero byte as the end of the
    // text.
    if (localIp.size() > CN_AnswerLocalIpSize - 1) localIp.resize(CN_AnswerLocalIpSize - 1);

    std::vector<TAnswerLog> entries = FLogList2;
    if (entries.size() > 0xFFFF) entries.resize(0xFFFF);
    // A save holds the lock from here on; a record built alone takes it for these two reads.
    std::unique_lock<std::recursive_mutex> hold(m_log->lock);
    const uint8_t qidLen = m_log->qx_QuestionIdLen2;
    const uint32_t fileIndex = m_log->G_CurrentFileIndex;
    // Encoding works on copies and needs no lock. Inside a save this releases only the inner
    // level; the caller's lock stays held.
    hold.unlock();
    const std::string block = EncodeAnswerLogBlock(entries, qidLen);
    // Leaves 0x100000 bytes for the rest so that the data size fits in 32 bits: at most 524,280
    // for scores, 65,535 for answers and 196,605 for the three long texts, plus some small fields.
    if (block.size() > 0xFFFFFFFFull - 0x100000) return tooLong("作答日志");

    TAnswerInfo h;
    h.GroupIdLen = static_cast<uint8_t>(groupId.size());
    h.QuestionIdLen = static_cast<uint8_t>(questionId.size());
    h.AllGroupIdLen = static_cast<uint16_t>(allGroupId.size());
    h.StudentIdLen = static_cast<uint8_t>(studentId.size());
    h.RemarkLen = static_cast<uint16_t>(remark.size());
    h.LogListLen = static_cast<uint16_t>(logList.size());
    h.QuestionCou = static_cast<uint16_t>(N);
    h.GroupCou = static_cast<uint8_t>(G);
    h.FileIndex = static_cast<uint16_t>(fileIndex & 0xFFFFu);
    h.WholeTimeLeft = FWholeTimeLeft;
    h.ExamTime = FExamTime;
    h.CmdType = FCmdType;
    h.Operation = FOperation;
    h.CurQuestionAnswer = AnswerToByte(FCurQuestionAnswer);
    h.CurRandomAnswer = AnswerToByte(FCurRandomAnswer);
    h.CurAnswerTime = FCurAnswerTime;
    h.LocalIp = localIp;
    h.Flags = FFlags;
    h.OrderID = FOrderID;
    h.LogList2Len = static_cast<uint16_t>(entries.size());
    h.LogList2Length = static_cast<uint32_t>(block.size());
    h.QuestionIdLen2 = qidLen;

    TRecordWriter w;
    // From here on the write order is the format: LoadFromBytes reads the parts back in this same
    // sequence.
    h.Write(w);
    for (const std::string& a : FAnswerLis) w.U8(AnswerToByte(a));
    for (size_t g = 0; g < G; ++g) w.U16(timeValue(FGroupTimeLis[g]));
    // One value per group whatever the length of the sample list: missing ones are written as 0,
    // surplus ones left out.
    for (size_t g = 0; g < G; ++g)
        w.U16(g < FGroupSampleTimeLis.size() ? timeValue(FGroupSampleTimeLis[g]) : 0);
    w.Bytes(packBits(FGroupLock, G));
    w.Bytes(packBits(FQuestionMark, N));
    // The loader tests the same bit of Flags. Both must agree, because the scores take 8 bytes per
    // question and would otherwise shift all the texts behind them.
    if (FFlags & 1u) {
        std::vector<std::string> scores = hashItems(FScoreList);
        // When the number of scores differs from the number of answers, all are written as 0, so
        // that no score lands on the wrong question.
        bool use = scores.size() == N;
        for (size_t i = 0; i < N; ++i) w.I64(use ? ScoreToCurrency(scores[i]) : 0);
    }
    w.Bytes(studentId);
    w.Bytes(questionId);
    w.Bytes(groupId);
    w.Bytes(allGroupId);
    w.Bytes(remark);
    w.Bytes(logList);
    // Comes last in the data, because the loader takes all that remains as the log block.
    w.Bytes(block);

    std::string& bytes = w.bytes();
    // Measured before the digest is appended: bytes refers to the writer's own buffer and grows
    // with the writes below.
    const auto dataSize = static_cast<uint32_t>(bytes.size());
    std::string digest = GenStreamMd5(bytes);
    w.Bytes(digest);
    w.U32(dataSize);
    w.U8(static_cast<uint8_t>(digest.size()));
    // Last step, since the digest was taken over the plain bytes and the trailer has to be encoded
    // too.
    EnOrDeStream(bytes);
    out = std::move(bytes);
    return true;
}

// The run's answer-log state and this record's lists as they were before a save, so that
// a save that fails puts them back.
struct TAnswerResult::TSaveRollback {
    // Copies everything, so build it with the state's lock held and before prepareLocked changes
    // anything.
    TSaveRollback(TAnswerLogState& s, TAnswerResult& r)
        : state(s),
          rec(r),
          index(s.G_CurrentFileIndex),
          log(s.qx_AnswerLogList),
          recs(s.qx_FLogRecList),
          carrier(s.qx_AnswerLogFileName),
          sampleTimes(s.qx_GroupSampleTimeLis),
          logList(r.FLogList),
          logList2(r.FLogList2),
          groupSampleTimes(r.FGroupSampleTimeLis) {}
    // Moves the saved lists back, so it can be called only once per object.
    void Undo() {
        state.G_CurrentFileIndex = index;
        state.qx_AnswerLogList = std::move(log);
        state.qx_FLogRecList = std::move(recs);
        state.qx_AnswerLogFileName = carrier;
        state.qx_GroupSampleTimeLis = sampleTimes;
        rec.FLogList = std::move(logList);
        rec.FLogList2 = std::move(logList2);
        rec.FGroupSampleTimeLis = std::move(groupSampleTimes);
    }
    TAnswerLogState& state;
    TAnswerResult& rec;
    uint32_t index;
    std::vector<TAnswerLog> log;
    std::vector<TLogRec> recs;
    std::string carrier, sampleTimes;
    decltype(TAnswerResult::FLogList) logList;
    decltype(TAnswerResult::FLogList2) logList2;
    decltype(TAnswerResult::FGroupSampleTimeLis) groupSampleTimes;
};

// The caller holds state.lock and has made a TSaveRollback: a false return leaves the counter and
// the lists already changed.
bool TAnswerResult::prepareLocked(TAnswerLogState& state, const std::string& AFileName, bool AIncIdx,
                                  std::string& bytes) {
    if (AIncIdx) {
        // The counter goes up before the name is made: a counter of 6 and "dir/Quest.qtx" give
        // "dir/00007Quest.qtx".
        ++state.G_CurrentFileIndex;
        FFinallySaveName =
            ExtractFilePath(AFileName) + fiveDigits(state.G_CurrentFileIndex) + ExtractFileName(AFileName);
    } else {
        FFinallySaveName = AFileName;
    }

    if (FOperation == CN_Oper_AnswerChanged || FOperation == CN_Oper_FirstRecord ||
        FOperation == CN_Oper_AnswerSaved) {
        TAnswerLog e;
        // With AIncIdx set this is the counter after the step, so the entry's ID matches the
        // number in the file name up to 65,535.
        e.LogID = state.G_CurrentFileIndex;
        e.LogTime = secondsBetween(FCurAnswerTime, state.qx_serverstarttime);
        e.LogDateTime = FCurAnswerTime;
        e.LogQuestionID = FCurQuestionId;
        e.LogAnswer = AnswerToByte(FCurQuestionAnswer);
        e.LogOperation = FOperation;
        // The operation log is not emptied here, so later entries repeat it until a confirmed
        // delivery or a Reset clears it.
        e.LogLogList = FormatLogRecList(state.qx_FLogRecList);
        // Measured in ANSI bytes and capped like the text in EncodeAnswerLogBlock, so the printed
        // length matches the one in the file.
        e.LogLogListLen = static_cast<uint16_t>(std::min<size_t>(toAnsi(e.LogLogList).size(), 0xFFFF));
        AppendAnswerLog(state, e, FCurQuestionId, FFinallySaveName);
    }

    // Filled after AppendAnswerLog, so the list reflects this save's entry and any drop of
    // delivered ones. An answer-index record carries neither log.
    FLogList2.clear();
    if (FOperation == CN_Oper_AnswerIndex) FLogList.clear();
    else FLogList2 = state.qx_AnswerLogList;

    // Sample-reading times: a record without them takes the last ones written.
    if (FGroupSampleTimeLis.empty() && !state.qx_GroupSampleTimeLis.empty())
        SetGroupSampleLeftTime(state.qx_GroupSampleTimeLis);
    else if (!FGroupSampleTimeLis.empty()) state.qx_GroupSampleTimeLis = GetGroupSampleLeftTimeStr();

    // Comes last, because it reads the counter, the log lists and the sample times set above.
    return BuildFileBytes(bytes);
}

bool TAnswerResult::SaveToFile(const std::string& AFileName, bool AIncIdx) {
    QX_LastErrMsg.clear();
    TAnswerLogState& state = *m_log;
    std::string bytes;
    // The index, the answer log and the record's lists change only when the file is written: a
    // failed save puts them back. The state stays locked until then, so no other save slips in.
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    // Taken under the lock, so the copies belong to one moment and Undo cannot wipe out another
    // thread's save.
    TSaveRollback saved(state, *this);
    if (!prepareLocked(state, AFileName, AIncIdx, bytes)) {
        saved.Undo();
        return false;
    }

    TAnswerSaveIo io;
    {
        // Copied out so that the writes and pauses below run without this mutex and do not hold up
        // SetSaveIo.
        std::lock_guard<std::mutex> lock(g_ioMutex);
        io = saveIo();
    }
    std::string lastError;
    // One first attempt plus the retries, with a pause before each retry: 2 retries would mean up
    // to 3 writes and 2 pauses. Name and bytes stay the same throughout.
    for (int attempt = 0; attempt <= CN_AnswerSaveRetries; ++attempt) {
        if (attempt > 0 && io.pause) io.pause(CN_AnswerSaveRetryPauseMs);
        std::string error;
        // A failed write is never followed by a check: an older file there may check.
        if (!io.write(FFinallySaveName, bytes, &error)) {
            lastError = error.empty() ? "写入失败" : error;
            continue;
        }
        if (CheckFileMd5(FFinallySaveName)) return true;
        lastError = "写入后自校验失败";
    }
    // Reached only when every attempt has failed. The counter goes back too, so the next save uses
    // the same number again.
    saved.Undo();
    QX_LastErrMsg = "保存失败原因：" + lastError;
    return false;
}

// On success the counter and the log stay advanced although nothing is written yet. WritePrepared
// does not touch them, so a write that fails later is not rolled back.
bool TAnswerResult::PrepareSave(const std::string& AFileName, bool AIncIdx, TPreparedAnswerFile& out) {
    QX_LastErrMsg.clear();
    TAnswerLogState& state = *m_log;
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    TSaveRollback saved(state, *this);
    std::string bytes;
    if (!prepareLocked(state, AFileName, AIncIdx, bytes)) {
        saved.Undo();
        return false;
    }
    out.fileName = FFinallySaveName;
    out.bytes = std::move(bytes);
    // Taken inside the state's lock, the same order as in SaveToFile. Code that took the two the
    // other way round could deadlock with a save.
    std::lock_guard<std::mutex> lock(g_ioMutex);
    out.io = saveIo();
    return true;
}

// Works only from the prepared file, with no use of the record or the log state, so it needs no
// state lock. Comparing the bytes also spares it the digest key.
bool TAnswerResult::WritePrepared(const TPreparedAnswerFile& file, std::string* error) {
    std::string lastError;
    for (int attempt = 0; attempt <= CN_AnswerSaveRetries; ++attempt) {
        if (attempt > 0 && file.io.pause) file.io.pause(CN_AnswerSaveRetryPauseMs);
        std::string writeError;
        if (!file.io.write(file.fileName, file.bytes, &writeError)) {
            lastError = writeError.empty() ? "写入失败" : writeError;
            continue;
        }
        // The file must read back as the bytes built: that is the record whose digest checked.
        std::string back;
        if (ReadFileBytes(file.fileName, back, nullptr, kAnswerRecordMaxBytes) && back == file.bytes)
            return true;
        lastError = "写入后自校验失败";
    }
    if (error) *error = "保存失败原因：" + lastError;
    return false;
}

TAnswerSaveIo TAnswerResult::DefaultSaveIo() {
    TAnswerSaveIo io;
    io.write = [](const std::string& path, std::string_view bytes, std::string* error) {
        return WriteFileDurable(path, bytes, error);
    };
    io.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return io;
}

// Missing functions are filled in, so savers can call write without testing it, and an empty
// TAnswerSaveIo brings the defaults back. Files already prepared keep the functions they were
// given.
void TAnswerResult::SetSaveIo(TAnswerSaveIo io) {
    std::lock_guard<std::mutex> lock(g_ioMutex);
    TAnswerSaveIo def = DefaultSaveIo();
    if (!io.write) io.write = def.write;
    if (!io.pause) io.pause = def.pause;
    saveIo() = std::move(io);
}

// --- load ---

bool TAnswerResult::LoadFromFile(const std::string& AFileName, bool bRestoreAnswerLog, uint8_t OrderID) {
    QX_LastErrMsg.clear();
    std::string bytes, error;
    std::error_code ec;
    // Refuses folders as well as missing paths; with the error code passed in, a failed lookup
    // gives false instead of an exception.
    if (!fs::is_regular_file(AFileName, ec)) {
        QX_LastErrMsg = "加载失败原因：文件不存在：" + AFileName;
        return false;
    }
    if (!ReadFileBytes(AFileName, bytes, &error, kAnswerRecordMaxBytes)) {
        QX_LastErrMsg = "加载失败原因：" + error;
        return false;
    }
    return LoadFromBytes(bytes, bRestoreAnswerLog, OrderID);
}

bool TAnswerResult::LoadFromBytes(std::string_view fileBytes, bool bRestoreAnswerLog, uint8_t OrderID) {
    QX_LastErrMsg.clear();
    // A copy, because decoding changes the bytes in place and the caller's view is read-only. The
    // data view below points into it.
    std::string plain(fileBytes);
    EnOrDeStream(plain);
    if (!CheckStreamMd5(plain)) {
        QX_LastErrMsg = "加载失败原因：自校验失败";
        return false;
    }
    uint32_t dataSize = 0;
    uint8_t digestLen = 0;
    trailerSizes(plain, dataSize, digestLen);
    const std::string_view data = std::string_view(plain).substr(0, dataSize);

    // Everything is read into locals and taken over only when the whole record was read.
    auto truncated = [this] {
        QX_LastErrMsg = "加载失败原因：Stream read error";
        return false;
    };
    TRecordReader r(data);
    TAnswerInfo h;
    if (!h.Read(r)) return truncated();
    const size_t N = h.QuestionCou, G = h.GroupCou;
    std::string answerBytes, lockBytes, markBytes, studentId, questionId, groupId, allGroupId, remark,
        logList;
    // The counts come from 16-bit and 8-bit header fields, so these lists hold at most 65,535
    // scores and 255 times whatever the header says.
    std::vector<uint16_t> times(G), samples(G);
    // Stays at zero when the score bit is off; three questions then give the score list "0#0#0".
    std::vector<int64_t> scores(N, 0);
    if (!r.Bytes(N, answerBytes)) return truncated();
    for (auto& t : times)
        if (!r.U16(t)) return truncated();
    for (auto& t : samples)
        if (!r.U16(t)) return truncated();
    // Rounded up to whole bytes as in packBits: 9 marks take 2 bytes.
    if (!r.Bytes((G + 7) / 8, lockBytes) || !r.Bytes((N + 7) / 8, markBytes)) return truncated();
    if (h.Flags & 1u)
        for (auto& s : scores)
            if (!r.I64(s)) return truncated();
    if (!r.Bytes(h.StudentIdLen, studentId) || !r.Bytes(h.QuestionIdLen, questionId) ||
        !r.Bytes(h.GroupIdLen, groupId) || !r.Bytes(h.AllGroupIdLen, allGroupId) ||
        !r.Bytes(h.RemarkLen, remark) || !r.Bytes(h.LogListLen, logList))
        return truncated();

    std::vector<TAnswerLog> entries;
    // The log block must fill the rest of the data exactly. If it does not, the load still
    // succeeds with the answers, and neither this record's entries nor the shared log change.
    bool logRead = r.remaining() == h.LogList2Length &&
                   DecodeAnswerLogBlock(data.substr(r.pos()), h.LogList2Len, h.QuestionIdLen2, entries);

    // Take over.
    FCmdType = h.CmdType;
    FWholeTimeLeft = h.WholeTimeLeft;
    FCurAnswerTime = h.CurAnswerTime;
    FCurQuestionAnswer = qx::QX_GenAnswerStr(h.CurQuestionAnswer);
    FCurRandomAnswer = qx::QX_GenAnswerStr(h.CurRandomAnswer);
    FExamTime = h.ExamTime;
    // Cuts the zero padding off; without a zero byte, find gives npos and the whole field is kept.
    FLocalIp = fromAnsi(h.LocalIp.substr(0, h.LocalIp.find('\0')));
    FFlags = h.Flags;
    FOrderID = h.OrderID;
    FFileIndex = h.FileIndex;
    FOperation = h.Operation;
    for (char b : answerBytes) FAnswerLis.push_back(qx::QX_GenAnswerStr(static_cast<uint8_t>(b)));
    for (uint16_t t : times) FGroupTimeLis.push_back(std::to_string(t));
    for (uint16_t t : samples) FGroupSampleTimeLis.push_back(std::to_string(t));
    FGroupLock = unpackBits(lockBytes, G);
    FQuestionMark = unpackBits(markBytes, N);
    std::string scoreText;
    for (size_t i = 0; i < N; ++i) {
        if (i) scoreText += '#';
        scoreText += CurrencyToStr(scores[i]);
    }
    FScoreList = scoreText;
    FPermitcardId = fromAnsi(studentId);
    FCurQuestionId = fromAnsi(questionId);
    FCurGroupId = fromAnsi(groupId);
    FAllGroupId = fromAnsi(allGroupId);
    FRemark = fromAnsi(remark);
    FLogList = fromAnsi(logList);
    if (logRead) {
        // Copied here because the next step may move the entries into the shared log. There a
        // different OrderID stores an empty list, so entries of another order do not mix in.
        FLogList2 = entries;
        if (bRestoreAnswerLog)
            m_log->RestoreEntries(OrderID == h.OrderID ? std::move(entries) : std::vector<TAnswerLog>{});
    }
    return true;
}

// --- class-level ---

void TAnswerResult::EnumFileList(const std::string& curDir, const std::string& fileExt,
                                 std::vector<std::string>& fileList, const std::string& filePre,
                                 bool bRecursive) {
    // An error ends the listing quietly with what was found so far; a missing folder adds no
    // files.
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(curDir.empty() ? "." : curDir, ec), end; !ec && it != end;
         it.increment(ec))
        entries.push_back(*it);
    // Directory iteration has no fixed order. Sorting by name makes the result repeatable and puts
    // numbered records in sequence: "00009" comes before "00010".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    const std::string dir = ExcludeTrailingPathDelimiter(curDir);
    // An empty folder name keeps bare file names, and a root "/" does not get a second slash.
    const std::string prefix = dir.empty() ? std::string() : dir.back() == '/' ? dir : dir + "/";
    for (const auto& e : entries) {
        std::string name = e.path().filename().string();
        std::error_code ec2;
        // Tested before is_directory, which looks through links: a link to a parent folder would
        // otherwise make the recursion run in circles.
        if (e.is_symlink(ec2)) {
            // Links are listed as files when they point at one, never followed into folders.
            if (!e.is_regular_file(ec2)) continue;
        } else if (e.is_directory(ec2)) {
            // Folder names are not filtered; prefix and extension apply to the files inside. Those
            // files land at the folder's place in the sorted order.
            if (bRecursive) EnumFileList(prefix + name, fileExt, fileList, filePre, bRecursive);
            continue;
        }
        // The prefix must match in case, while the extension is compared with SameText. An empty
        // filter lets every name through.
        if (!filePre.empty() && name.compare(0, filePre.size(), filePre) != 0) continue;
        if (!fileExt.empty() && !SameText(ExtractFileExt(name), fileExt)) continue;
        fileList.push_back(prefix + name);
    }
}

bool TAnswerResult::QX_StuAnswerIndexFile(const std::string& sBeiKaoFactor,
                                          const std::string& sQuestIndexFile, TQuestionAnswer* questAnswer,
                                          std::string* error) {
    try {
        // A standalone record, loaded without restoring entries, so the run's answer log is not
        // touched.
        TAnswerResult rec(sBeiKaoFactor);
        if (!rec.LoadFromFile(sQuestIndexFile, false, 0)) {
            if (error) *error = "恢复索引文件出错：读取失败";
            return false;
        }
        // An index record keeps the answer file in its remark. With no questAnswer the call only
        // tells whether the record loads.
        if (questAnswer) questAnswer->StuAnswerFile = rec.FRemark;
        return true;
    } catch (const std::exception& e) {
        if (error) *error = std::string("恢复索引文件出错：") + e.what();
        return false;
    }
}

std::string TAnswerResult::QX_LastErrorMessage(const std::string& sErrMsg) {
    // The text before the first "#" is dropped and the rest numbered from 1: "x#a#b" gives "1.a"
    // and "2.b" on two lines. A text without "#" gives an empty result.
    std::vector<std::string> items = SplitStrict(sErrMsg, '#');
    std::string out;
    for (size_t i = 1; i < items.size(); ++i) {
        if (i > 1) out += "\r\n";
        out += std::to_string(i) + "." + items[i];
    }
    return out;
}

}  // namespace qx

/*
 * Keeps the run's log of answer saves in a state guarded by one recursive lock, and turns it into
 * bytes and text. AppendAnswerLog adds an entry for a logged save and picks the record that
 * carries the log. EncodeAnswerLogBlock and DecodeAnswerLogBlock pass entries through
 * TRecordWriter and TRecordReader, which fix the byte order whatever the machine. The state's
 * methods take the lock themselves; since it is recursive, a save that already holds it can still
 * call them.
 */
#include "files/answers/answer_log.h"

#include "base/codepage.h"
#include "base/convert.h"
#include "base/paths.h"
#include "files/answers/answer_constants.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qx {

void TAnswerLogState::Reset() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    G_CurrentFileIndex = 0;
    qx_AnswerLogList.clear();
    qx_FLogRecList.clear();
    qx_AnswerLogFileName.clear();
    qx_serverstarttime = 0;
    qx_QuestionIdLen2 = 0;
    qx_GroupSampleTimeLis.clear();
    G_CheckBBYZ = true;
}

// Zero stands for unset, so a call with 0 leaves the value open for a later one: widths 0, 12, 15
// in turn leave 12. The width must not change between entries, because a whole block is encoded
// with one width.
void TAnswerLogState::SetPaperValuesOnce(TDateTime serverStart, uint8_t questionIdLen) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (qx_serverstarttime == 0) qx_serverstarttime = serverStart;
    if (qx_QuestionIdLen2 == 0) qx_QuestionIdLen2 = questionIdLen;
}

void TAnswerLogState::SetCurrentFileIndex(uint32_t index) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    G_CurrentFileIndex = index;
}

// The save counter and the operation log stay, so the file numbers of the next subject run on from
// the last one.
void TAnswerLogState::StartNextSubject() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    qx_AnswerLogList.clear();
    qx_AnswerLogFileName.clear();
}

// Replaces the list instead of merging; an empty vector clears it. The carrier name is left alone.
void TAnswerLogState::RestoreEntries(std::vector<TAnswerLog> entries) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    qx_AnswerLogList = std::move(entries);
}

std::string TAnswerLogState::CarrierName() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return qx_AnswerLogFileName;
}

void TAnswerLogState::SetCarrierName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    qx_AnswerLogFileName = name;
}

void TAnswerLogState::AddOperation(const TLogRec& rec) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    qx_FLogRecList.push_back(rec);
}

uint8_t TAnswerLogState::QuestionIdLen() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return qx_QuestionIdLen2;
}

uint32_t TAnswerLogState::CurrentFileIndex() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return G_CurrentFileIndex;
}

bool TAnswerLogState::CheckDigest() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return G_CheckBBYZ;
}

std::string FormatLogRecList(const std::vector<TLogRec>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += '@';
        out += std::to_string(list[i].Operation) + "," + FormatFloat(list[i].CurrentDt, 6) + "," +
               list[i].RemarkStr;
    }
    return out;
}

void AppendAnswerLog(TAnswerLogState& state, const TAnswerLog& entry, const std::string& curQuestionId,
                     const std::string& finallySaveName) {
    // A record's save already holds this lock when it calls; the recursive mutex lets it in again.
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    state.qx_AnswerLogList.push_back(entry);
    // With a maximum of M and a confirmation seen when the list holds M + 6 entries, the first M
    // go and 6 stay. The new entry is pushed before this, so it counts in the size.
    if (state.qx_AnswerLogFileName == "-1") {
        // The invigilator machine holds the first entries now: drop what the carrier held.
        size_t n = std::min<size_t>(CST_AnswerLogList_MaxCount, state.qx_AnswerLogList.size());
        state.qx_AnswerLogList.erase(state.qx_AnswerLogList.begin(), state.qx_AnswerLogList.begin() + n);
        state.qx_FLogRecList.clear();
        state.qx_AnswerLogFileName.clear();
    }
    // Runs after the drop, so a new carrier can be chosen in the same call. A name once set stays
    // until a confirmation, so later saves do not take over the role.
    if (state.qx_AnswerLogFileName.empty() &&
        state.qx_AnswerLogList.size() > static_cast<size_t>(CST_AnswerLogList_MaxCount))
        state.qx_AnswerLogFileName = curQuestionId + "\\" + ExtractFileName(finallySaveName);
}

// --- byte forms ---

void TRecordWriter::U16(uint16_t v) {
    // Low byte first: 0x1234 is stored as 34 12. The wider forms are built from this one.
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}

void TRecordWriter::U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
}

void TRecordWriter::I64(int64_t v) {
    auto u = static_cast<uint64_t>(v);
    U32(static_cast<uint32_t>(u));
    U32(static_cast<uint32_t>(u >> 32));
}

void TRecordWriter::F64(double v) { I64(static_cast<int64_t>(std::bit_cast<uint64_t>(v))); }

// Compares with what is left instead of adding to the position, so a huge n cannot overflow. A
// failure is sticky and moves nothing: later reads fail too, even those that would fit.
bool TRecordReader::take(size_t n, const char*& p) {
    if (m_failed || n > remaining()) {
        m_failed = true;
        return false;
    }
    p = m_bytes.data() + m_pos;
    m_pos += n;
    return true;
}

bool TRecordReader::U8(uint8_t& v) {
    const char* p;
    if (!take(1, p)) return false;
    v = static_cast<uint8_t>(p[0]);
    return true;
}

bool TRecordReader::U16(uint16_t& v) {
    const char* p;
    if (!take(2, p)) return false;
    // Each char goes through uint8_t first; where char is signed, 0x80 would otherwise extend its
    // sign into the high bits.
    v = static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
    return true;
}

bool TRecordReader::U32(uint32_t& v) {
    const char* p;
    if (!take(4, p)) return false;
    v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return true;
}

bool TRecordReader::I64(int64_t& v) {
    const char* p;
    if (!take(8, p)) return false;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<uint8_t>(p[i]);
    v = static_cast<int64_t>(u);
    return true;
}

bool TRecordReader::F64(double& v) {
    int64_t i;
    if (!I64(i)) return false;
    v = std::bit_cast<double>(static_cast<uint64_t>(i));
    return true;
}

bool TRecordReader::Bytes(size_t n, std::string& out) {
    const char* p;
    if (!take(n, p)) return false;
    out.assign(p, n);
    return true;
}

bool TRecordReader::Skip(size_t n) {
    const char* p;
    return take(n, p);
}

// --- log block ---

std::string EncodeAnswerLogBlock(const std::vector<TAnswerLog>& entries, uint8_t questionIdLen) {
    // An entry takes 21 fixed bytes (4 + 4 + 8 + 1 + 2 + 2) plus the ID width and the text length.
    TRecordWriter w;
    for (const TAnswerLog& e : entries) {
        w.U32(e.LogID);
        w.U32(e.LogTime);
        w.F64(e.LogDateTime);
        // Converted before it is resized, because the width counts ANSI bytes and not UTF-8 bytes.
        std::string qid = toAnsi(e.LogQuestionID);
        qid.resize(questionIdLen, '\0');
        w.Bytes(qid);
        w.U8(e.LogAnswer);
        w.U16(e.LogOperation);
        // The length written is measured here; the entry's own LogLogListLen is not used. The cut
        // keeps it within its 16-bit field.
        std::string list = toAnsi(e.LogLogList);
        if (list.size() > 0xFFFF) list.resize(0xFFFF);
        w.U16(static_cast<uint16_t>(list.size()));
        w.Bytes(list);
    }
    return std::move(w.bytes());
}

bool DecodeAnswerLogBlock(std::string_view block, uint16_t count, uint8_t questionIdLen,
                          std::vector<TAnswerLog>& out) {
    TRecordReader r(block);
    std::vector<TAnswerLog> entries;
    // The count comes from the file, so the block's size limits the reservation: a count of 65,535
    // with a 42-byte block reserves 3 entries.
    entries.reserve(std::min<size_t>(count, block.size() / 21 + 1));
    for (uint16_t i = 0; i < count; ++i) {
        TAnswerLog e;
        std::string qid, list;
        if (!r.U32(e.LogID) || !r.U32(e.LogTime) || !r.F64(e.LogDateTime) || !r.Bytes(questionIdLen, qid) ||
            !r.U8(e.LogAnswer) || !r.U16(e.LogOperation) || !r.U16(e.LogLogListLen) ||
            !r.Bytes(e.LogLogListLen, list))
            return false;
        // A writer pads short question IDs with zero bytes.
        qid.erase(std::find(qid.begin(), qid.end(), '\0'), qid.end());
        e.LogQuestionID = fromAnsi(qid);
        e.LogLogList = fromAnsi(list);
        entries.push_back(std::move(e));
    }
    // Left-over bytes mean that count and block disagree. A count of 0 with an empty block
    // succeeds and empties the output.
    if (r.remaining() != 0) return false;
    out = std::move(entries);
    return true;
}

// --- letters ---

uint8_t AnswerToByte(std::string_view answer) {
    // "ca" sets bits 2 and 0, giving 5, which QX_GenAnswerStr turns into "AC": order, case and
    // repeats are lost. Other characters are skipped, and an empty text gives 0.
    uint8_t b = 0;
    for (char c : answer) {
        char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (u >= 'A' && u <= 'H') b |= static_cast<uint8_t>(1u << (u - 'A'));
    }
    return b;
}

std::string QX_GenAnswerStr(uint8_t AAns) {
    std::string s;
    for (int i = 0; i < 8; ++i)
        if (AAns & (1u << i)) s += static_cast<char>('A' + i);
    return s;
}

// Prints the stored LogLogListLen, not the length of the text beside it.
std::string FormatAnswerLogList(const std::vector<TAnswerLog>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        const TAnswerLog& e = list[i];
        if (i) out += '#';
        out += std::to_string(e.LogID) + ":" + std::to_string(e.LogTime) + ":" +
               FormatFloat(e.LogDateTime, 10) + ":" + e.LogQuestionID + ":" + QX_GenAnswerStr(e.LogAnswer) +
               ":" + std::to_string(e.LogOperation) + ":" + std::to_string(e.LogLogListLen) + ":" +
               e.LogLogList;
    }
    return out;
}

}  // namespace qx

#pragma once
// The examinee's answer log: one entry per answer save, kept by the run and carried by every
// answer record until the invigilator machine has confirmed a delivery. Also the data module's
// operation log whose text goes into each entry.
#include "base/datetime.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// One entry of the answer log. Texts are UTF-8 in memory, ANSI code page in files.
struct TAnswerLog {
    uint32_t LogID = 0;         // running save index when the entry was made
    uint32_t LogTime = 0;       // seconds between the exam's server start and the save
    TDateTime LogDateTime = 0;  // time of the save
    std::string LogQuestionID;
    uint8_t LogAnswer = 0;       // answer letter bits
    uint16_t LogOperation = 0;   // operation code of the save
    uint16_t LogLogListLen = 0;  // byte length of LogLogList in the file
    std::string LogLogList;      // the writer's operation log at that moment

    bool operator==(const TAnswerLog&) const = default;
};

// One entry of the data module's operation log.
struct TLogRec {
    uint16_t Operation = 0;
    TDateTime CurrentDt = 0;
    std::string RemarkStr;
};

// The answer log of one run, shared by every answer record the run writes. The run makes it and
// hands it by reference to the record writers, the views, the resume and the waiting step. The
// record writer's worker and the main thread both touch it: the calls below hold `lock`, and so
// does a record's save across its steps; the fields are open to the record code and to the set-up
// of tests, never to another thread without the lock.
struct TAnswerLogState {
    mutable std::recursive_mutex lock;
    uint32_t G_CurrentFileIndex = 0;  // running save counter
    std::vector<TAnswerLog> qx_AnswerLogList;
    std::vector<TLogRec> qx_FLogRecList;
    // Record chosen to carry the log: empty, "<question id>\<file name>", or "-1" once the
    // session reported the delivery.
    std::string qx_AnswerLogFileName;
    TDateTime qx_serverstarttime = 0;
    uint8_t qx_QuestionIdLen2 = 0;      // byte length of every log entry's question ID
    std::string qx_GroupSampleTimeLis;  // last non-empty sample-reading times
    bool G_CheckBBYZ = true;            // off: the loader checks the trailer sizes only

    // Back to the start-up state.
    void Reset();

    // The view, when it shows the paper: the exam's server start and the question-ID width of
    // the log entries, each taken only while it is unset (0).
    void SetPaperValuesOnce(TDateTime serverStart, uint8_t questionIdLen);
    // The resume: the running save counter of the record it resumes from.
    void SetCurrentFileIndex(uint32_t index);
    // The waiting step, before the next subject of a pack: the last subject's entries and carrier go.
    void StartNextSubject();
    // The resume: the entries carried by the latest record.
    void RestoreEntries(std::vector<TAnswerLog> entries);
    // The session: the carrier's name; "-1" once the invigilator machine confirmed the delivery.
    std::string CarrierName() const;
    void SetCarrierName(const std::string& name);
    // The data module: one entry of its operation log, taken into the next log entry.
    void AddOperation(const TLogRec& rec);
    uint8_t QuestionIdLen() const;
    uint32_t CurrentFileIndex() const;
    bool CheckDigest() const;
};

// "%d,%.6f,%s" per operation-log entry, joined by "@".
std::string FormatLogRecList(const std::vector<TLogRec>& list);

// The answer-log step of a record save (operations 60, 66 and 69): appends the entry, drops the
// delivered entries after a confirmation ("-1") and chooses the carrier when the log grew past
// the threshold. finallySaveName is the record's file name.
void AppendAnswerLog(TAnswerLogState& state, const TAnswerLog& entry, const std::string& curQuestionId,
                     const std::string& finallySaveName);

// Little-endian byte building and bounds-checked reading of the record forms: a reader never
// goes past the end of its bytes; a read beyond it fails and leaves the reader failed.
class TRecordWriter {
public:
    void U8(uint8_t v) { m_bytes.push_back(static_cast<char>(v)); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I64(int64_t v);
    void F64(double v);
    void Bytes(std::string_view b) { m_bytes.append(b); }
    std::string& bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

class TRecordReader {
public:
    explicit TRecordReader(std::string_view bytes) : m_bytes(bytes) {}
    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool I64(int64_t& v);
    bool F64(double& v);
    bool Bytes(size_t n, std::string& out);
    bool Skip(size_t n);
    size_t pos() const { return m_pos; }
    size_t remaining() const { return m_bytes.size() - m_pos; }
    bool failed() const { return m_failed; }

private:
    bool take(size_t n, const char*& p);
    std::string_view m_bytes;
    size_t m_pos = 0;
    bool m_failed = false;
};

// Binary log block: entries of fixed question-ID width. Question IDs are cut or zero-padded to
// that width so that the block always reads back.
std::string EncodeAnswerLogBlock(const std::vector<TAnswerLog>& entries, uint8_t questionIdLen);
// Reads exactly `count` entries that fill the block; false (out untouched) when they do not.
bool DecodeAnswerLogBlock(std::string_view block, uint16_t count, uint8_t questionIdLen,
                          std::vector<TAnswerLog>& out);

// Letter bits of an answer text: "A" to "H" in either case set bits 0 to 7.
uint8_t AnswerToByte(std::string_view answer);
// The letters of an answer byte, "A" to "H" in order.
std::string QX_GenAnswerStr(uint8_t AAns);

// "%d:%d:%.10f:%s:%s:%d:%d:%s" per entry, joined by "#".
std::string FormatAnswerLogList(const std::vector<TAnswerLog>& list);

}  // namespace qx

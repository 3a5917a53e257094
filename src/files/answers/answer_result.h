#pragma once
// TAnswerResult: one answer record, the examinee's answers to a whole paper at one moment with
// the part times, locks, marks, optional scores, the question just answered and the answer log.
// It is the one binary format behind per-question answer records, the state file, the hand-in
// answer file and the answer index files of recorded answers (see answer_constants.h for the
// operation codes and command types).
//
// File layout (little-endian, no padding), before the whole-file exclusive-or with
// CN_AnswerFileXorByte: a 60-byte header (TAnswerInfo), the body (answer bytes, part times,
// sample times, lock bits, mark bits, optional scores, the texts, the log block), then the
// trailer: 32 hex digits of the keyed digest, the 32-bit data size and the one-byte digest length.
// Texts are UTF-8 in memory and the ANSI code page on disk.
#include "base/datetime.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_save_io.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

class TQuestionAnswer;

// The 60-byte header.
struct TAnswerInfo {
    uint8_t GroupIdLen = 0;
    uint8_t QuestionIdLen = 0;
    uint16_t AllGroupIdLen = 0;
    uint8_t StudentIdLen = 0;
    uint16_t RemarkLen = 0;
    uint16_t LogListLen = 0;
    uint16_t QuestionCou = 0;
    uint8_t GroupCou = 0;
    uint16_t FileIndex = 0;
    uint16_t WholeTimeLeft = 0;
    uint8_t ExamTime = 0;
    uint16_t CmdType = 0;
    uint16_t Operation = 0;
    uint8_t CurQuestionAnswer = 0;
    uint8_t CurRandomAnswer = 0;
    TDateTime CurAnswerTime = 0;
    std::string LocalIp;  // the 20 raw bytes
    uint8_t Flags = 0;
    uint8_t OrderID = 0;
    uint16_t LogList2Len = 0;
    uint32_t LogList2Length = 0;
    uint8_t QuestionIdLen2 = 0;

    void Write(TRecordWriter& w) const;
    bool Read(TRecordReader& r);
};

// Largest answer-record file read: the counted fields are 16-bit, and only the carried answer log
// is longer; a real record stays far below this. A larger file is refused before it is read.
inline constexpr uint64_t kAnswerRecordMaxBytes = 64ull << 20;

class TAnswerResult {
public:
    // AEnCodeStr: the session's integrity factor, appended to the fixed digest key. A record of
    // the run saves into and restores the run's answer log; a record of no run (a check, a dump,
    // a maintenance tool) keeps an empty log of its own.
    TAnswerResult(TAnswerLogState& log, const std::string& AEnCodeStr);
    explicit TAnswerResult(const std::string& AEnCodeStr = {});
    virtual ~TAnswerResult() = default;
    TAnswerResult(const TAnswerResult&) = delete;
    TAnswerResult& operator=(const TAnswerResult&) = delete;

    // --- fields set and read by the writers and readers ---
    std::string FCurGroupId;
    std::string FPermitcardId;
    std::string FGroupLock;       // "1"/"0" per part joined by "#", "1" = locked
    uint16_t FWholeTimeLeft = 0;  // seconds
    std::string FAllGroupId;
    std::string FLocalIp;
    uint8_t FFlags = 0;  // bit 0: the record carries a score per question
    uint8_t FOrderID = 0;
    uint8_t FExamTime = 0;
    uint16_t FFileIndex = 0;  // running save index read from a file
    uint16_t FCmdType = 0;
    std::string FQuestionMark;  // "1"/"0" per question joined by "#"
    std::string FScoreList;     // decimal scores joined by "#"
    std::string FRemark;
    std::string FLogList;
    std::string FCurQuestionId;
    std::string FCurQuestionAnswer;  // in the paper's own option letters
    std::string FCurRandomAnswer;    // in the letters shown to the examinee
    TDateTime FCurAnswerTime = 0;
    uint16_t FOperation = 0;
    std::string QX_LastErrMsg;  // reason of the last failed load or save

    // Clears every field and list (the digest key stays).
    void InitVar();

    // Writes the record; with AIncIdx the running counter is advanced and put before the file
    // name. True once the written file checks; the file is rewritten after a pause at most
    // three more times while it does not. False with QX_LastErrMsg otherwise.
    [[nodiscard]] bool SaveToFile(const std::string& AFileName, bool AIncIdx);
    // The first half of SaveToFile on the thread that decides: the counter, the answer log and
    // the record's lists are advanced and the bytes built, nothing is written. Changes stay
    // when the later write fails (later records have been built on them); the failure is the
    // writer's to report. False with QX_LastErrMsg (and nothing changed) when a value does not fit.
    [[nodiscard]] bool PrepareSave(const std::string& AFileName, bool AIncIdx, TPreparedAnswerFile& out);
    // The second half, on any thread: touches no shared state. Writes, reads back and compares,
    // with the retries of SaveToFile; false with the reason in error.
    [[nodiscard]] static bool WritePrepared(const TPreparedAnswerFile& file, std::string* error);
    // Reads a record (lists are appended to). False with QX_LastErrMsg; the record is then
    // unchanged.
    [[nodiscard]] bool LoadFromFile(const std::string& AFileName, bool bRestoreAnswerLog = false,
                                    uint8_t OrderID = 0);
    // The same on the file's bytes as stored.
    [[nodiscard]] bool LoadFromBytes(std::string_view fileBytes, bool bRestoreAnswerLog = false,
                                     uint8_t OrderID = 0);

    // The file's bytes as SaveToFile writes them, from the record as it stands (no log step,
    // no counter change). False with QX_LastErrMsg when a value does not fit the layout.
    [[nodiscard]] bool BuildFileBytes(std::string& out);

    // True when the file exists and its trailer sizes and digest check under this record's key.
    [[nodiscard]] bool CheckFileMd5(const std::string& AFile);
    // The same on bytes with the exclusive-or already undone.
    [[nodiscard]] bool CheckStreamMd5(std::string_view plainBytes);
    // The header of a record's stored bytes (exclusive-or not undone) when its sizes and digest
    // check under this record's key, as LoadFromBytes checks them; false otherwise.
    [[nodiscard]] bool ReadCheckedHeader(std::string_view fileBytes, TAnswerInfo& header);
    // The keyed digest of data bytes (32 upper-case hex digits).
    std::string GenStreamMd5(std::string_view data) const;
    // The whole-file exclusive-or, in place; an empty buffer stays empty.
    static void EnOrDeStream(std::string& bytes);

    // Answer, part-time and sample-time lists.
    void SetAnswert(const std::string& text);  // "#"-separated, empty items kept; "" gives one answer
    std::string GetAnswertStr() const;
    void AddAnswer(const std::string& answer) { FAnswerLis.push_back(answer); }
    std::string GetAnswer(int Indx) const;  // empty when out of range
    std::string Answers(int Indx) const { return GetAnswer(Indx); }
    int AnswerCount() const { return static_cast<int>(FAnswerLis.size()); }
    int AnsweredCount() const;
    uint8_t AnswerProgress() const;  // answered * 100 div count, 0 without answers
    uint8_t GetAnswerProgress() const { return AnswerProgress(); }

    void SetGroupLeftTime(const std::string& text);  // "" gives an empty list
    std::string GetGroupLeftTimeStr() const;
    void AddGroupTimeLeft(const std::string& t) { FGroupTimeLis.push_back(t); }
    std::string GetGroupLeftTime(int Indx) const;  // "0" when out of range
    std::string GroupLeftTime(int Indx) const { return GetGroupLeftTime(Indx); }
    int GroupLeftTimeCount() const { return static_cast<int>(FGroupTimeLis.size()); }

    void SetGroupSampleLeftTime(const std::string& text);
    std::string GetGroupSampleLeftTimeStr() const;
    void AddGroupSampleTimeLeft(const std::string& t) { FGroupSampleTimeLis.push_back(t); }

    bool GetQuestionMark(int Indx) const;
    bool QuestionMark(int Indx) const { return GetQuestionMark(Indx); }

    // Sum of the score list (an item that is no number counts 0), in currency precision.
    double TotalScore() const;
    double CalcTotalScore() const { return TotalScore(); }

    const std::string& FinallySaveName() const { return FFinallySaveName; }
    const std::vector<TAnswerLog>& LogList2() const { return FLogList2; }
    std::string LogList2str() const;  // the binary log block
    std::string GetLogList2string() const { return FormatAnswerLogList(FLogList2); }
    const std::string& EnCodeStr() const { return FEnCodeStr; }

    static std::string QX_GenAnswerStr(uint8_t AAns) { return qx::QX_GenAnswerStr(AAns); }
    std::unique_ptr<TAnswerResult> QX_Clone() const;

    // --- class-level operations ---
    // Appends the full names of the files of curDir whose name begins with filePre (when not
    // empty) and whose extension equals fileExt ignoring case (any when empty); descends into
    // sub-folders with bRecursive. Names are listed in name order.
    static void EnumFileList(const std::string& curDir, const std::string& fileExt,
                             std::vector<std::string>& fileList, const std::string& filePre = {},
                             bool bRecursive = false);
    // Loads an answer index file and copies its remark into the answer's recording list; the
    // reason of a failure in error, when given.
    [[nodiscard]] static bool QX_StuAnswerIndexFile(const std::string& sBeiKaoFactor,
                                                    const std::string& sQuestIndexFile,
                                                    TQuestionAnswer* questAnswer,
                                                    std::string* error = nullptr);
    // A "#"-joined error text as numbered lines "n.text" joined by CR LF; the empty text before
    // the first "#" is skipped.
    static std::string QX_LastErrorMessage(const std::string& sErrMsg);

    // Signing and checking recorded answer files (sign_file.cpp); the reason of a failure in
    // error, when given.
    [[nodiscard]] static bool QX_SignFile(const std::string& sExamTask, const std::string& sPermitcardID,
                                          const std::string& srcFile, const std::string& dstPath,
                                          std::string& dstFile, std::string* error = nullptr);
    [[nodiscard]] static bool QX_CheckSignFile(const std::string& sBeikaoCode,
                                               const std::string& sPermitcardID, const std::string& sFile,
                                               std::string* error = nullptr);
    // Checks every recording listed by the answer index files (extension sIndexExt) under
    // sAnswerPath; fileList, when given, receives the index files found, and findings the
    // "#"-joined faults ("" when none).
    [[nodiscard]] static bool qx_VerifyFileQtxi(const std::string& sBeiKaoFactor,
                                                const std::string& sAnswerPath,
                                                const std::string& sPermitcardID,
                                                const std::string& sIndexExt,
                                                std::vector<std::string>* fileList = nullptr,
                                                std::string* findings = nullptr);

    // Save hooks (process-wide): the durable writer and a 200 ms sleep unless replaced.
    static void SetSaveIo(TAnswerSaveIo io);
    static TAnswerSaveIo DefaultSaveIo();

private:
    struct TSaveRollback;
    // With the state's lock held: the counter, the answer log and the bytes of one save.
    bool prepareLocked(TAnswerLogState& state, const std::string& AFileName, bool AIncIdx,
                       std::string& bytes);

    std::vector<std::string> FAnswerLis;
    std::vector<std::string> FGroupTimeLis;
    std::vector<std::string> FGroupSampleTimeLis;
    std::string FFinallySaveName;
    std::vector<TAnswerLog> FLogList2;
    std::string FEnCodeStr;
    std::unique_ptr<TAnswerLogState> m_ownLog;  // a record of no run
    TAnswerLogState* m_log;                     // the run's or m_ownLog
};

// Score text <-> stored value (score x 10 000, rounded; 0 for no number).
int64_t ScoreToCurrency(std::string_view text);
std::string CurrencyToStr(int64_t value);

}  // namespace qx

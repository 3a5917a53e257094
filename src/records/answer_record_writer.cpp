/*
 * Saves an examinee's answers as record files and answer texts, then spreads copies of each to
 * further folders. The work can be done in one call or split in two: a Prepare method checks the
 * session and builds names and content, and the matching Commit method creates the question
 * folder, writes the main file and copies it. Snapshots take the same path after a check that a
 * paper file exists. A status other than Written ends the work early and travels through to the
 * result, whereas a failed copy leaves the status at Written and is listed in failedCopies.
 */
#include "records/answer_record_writer.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "base/codepage.h"
#include "base/disk_cause.h"
#include "base/durable_file.h"
#include "base/required.h"
#include "files/answers/answer_result.h"
#include "records/answer_record_routes.h"
#include "records/save_decisions.h"

namespace qx {

namespace fs = std::filesystem;

std::string RecordStatusMessage(TRecordStatus status) {
    switch (status) {
    case TRecordStatus::Written: return "答案已保存";
    case TRecordStatus::NotInThisPath: return "本考试方式不保存答案文件";
    case TRecordStatus::AnswerFolderMissing: return "答案保存目录不存在，请检查";
    case TRecordStatus::BackupFolderMissing: return "答案备份保存目录不存在，请检查";
    case TRecordStatus::UnsafeName: return "答案保存失败：准考证号或题号不能用作文件名";
    case TRecordStatus::WriteFailed: return "答案保存失败";
    case TRecordStatus::NoPaper: return "试卷结构文件尚未生成，暂不保存";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new status lacks its text.
    return "答案保存失败";
}

// Gives one text for a whole batch of results, empty when none failed. A written record still
// counts as failed when a copy is missing, while NotInThisPath and NoPaper are normal outcomes.
// Each later failure replaces the text of an earlier one, unless a disk cause found in an error
// text ends the loop.
std::string SaveFaultText(const std::vector<TRecordResult>& results) {
    std::string fault;
    for (const TRecordResult& r : results) {
        const bool failed = r.status == TRecordStatus::Written ? !r.failedCopies.empty()
                                                               : r.status != TRecordStatus::NotInThisPath &&
                                                                     r.status != TRecordStatus::NoPaper;
        if (!failed) continue;
        std::string cause = DiskCauseOfText(r.error);
        // A copy reports no reason: the folder it went to is asked.
        if (cause.empty() && !r.failedCopies.empty())
            cause = DiskCauseOfFolder(fs::path(r.failedCopies.front()).parent_path().string());
        // Only when no disk cause was found does the status supply the reason. WriteFailed has
        // none of its own, so the general text then stands alone.
        if (cause.empty()) {
            switch (r.status) {
            case TRecordStatus::AnswerFolderMissing: cause = "答案保存目录不存在"; break;
            case TRecordStatus::BackupFolderMissing: cause = "答案备份保存目录不存在"; break;
            case TRecordStatus::UnsafeName: cause = "准考证号或题号不能用作文件名"; break;
            default: break;
            }
        }
        fault = std::string(kSaveFaultText) + (cause.empty() ? "" : "：" + cause);
        if (!DiskCauseOfText(r.error).empty()) break;  // the disk's reason says most
    }
    return fault;
}

TRecordCopyIo DefaultRecordCopyIo() {
    TRecordCopyIo io;
    // Reads the whole source into memory before the target is written, so an unreadable source
    // leaves the target untouched.
    io.copy = [](const std::string& from, const std::string& to) {
        std::string bytes;
        return ReadFileBytes(from, bytes) && WriteFileDurable(to, bytes);
    };
    io.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    io.log = [](const std::string&) {};
    return io;
}

TAnswerRecordWriter::TAnswerRecordWriter(TRecordSession session, TRecordCopyIo io)
    : m_session(std::move(session)), m_io(std::move(io)) {}

// The error_code overload keeps a failing lookup from throwing; such a path simply counts as no
// folder. An empty path, as given for an unsafe id, is refused as well.
static bool IsDir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// Written here means only that the checks passed and the caller may go on. The rules are asked
// first, so a session that keeps no records is not reported for missing folders.
TRecordStatus TAnswerRecordWriter::CheckFolders() const {
    if (!m_session.rules.WritesRecords()) return TRecordStatus::NotInThisPath;
    if (!IsDir(m_session.answerFolder)) return TRecordStatus::AnswerFolderMissing;
    if (!IsDir(m_session.backupFolder)) return TRecordStatus::BackupFolderMissing;
    return TRecordStatus::Written;
}

// Tries at most twice with a 500 ms pause between, which holds up the calling thread. A first
// failure followed by success leaves one log line and no entry in failedCopies; two failures leave
// three log lines and one entry. The pause and log functions may be empty, but copy is called
// unchecked and must be set.
bool TAnswerRecordWriter::CopyTwice(const std::string& from, const std::string& to, const char* fromTag,
                                    const char* toTag, TRecordResult& result) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && m_io.pause) m_io.pause(500);
        if (m_io.copy(from, to)) return true;
        if (m_io.log) m_io.log(std::string("复制文件失败: ") + fromTag + from + "  " + toTag + to);
    }
    // Given up: say so, so a missing copy is noticed.
    if (m_io.log) m_io.log("复制文件放弃: " + to);
    result.failedCopies.push_back(to);
    return false;
}

// Keeps the previous latest answer as ".bak" before CopyRecord overwrites it. With no such file
// yet, as at the first save, there is nothing to keep and that counts as success.
bool TAnswerRecordWriter::BackupLatestAnswer(const std::string& latestAnswer, TRecordResult& result) {
    std::error_code ec;
    if (!fs::is_regular_file(latestAnswer, ec)) return true;
    const std::string bak = latestAnswer + ".bak";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && m_io.pause) m_io.pause(500);
        if (m_io.copy(latestAnswer, bak)) return true;
        if (m_io.log) m_io.log(" QUEST文件备份复制失败 from:" + latestAnswer + " to:" + bak);
    }
    result.failedCopies.push_back(bak);
    return false;
}

// Creates the question folder, replacing a plain file that stands in its place.
static bool MakeQuestionFolder(const std::string& dir, std::string& error) {
    std::error_code ec;
    // Errors of the removal are not looked at here: if the plain file stays, the folder test below
    // fails and reports it.
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) fs::remove(dir, ec);
    fs::create_directories(dir, ec);
    // Saved now because the next call overwrites ec, and the message needs the reason why creation
    // failed.
    const std::error_code made = ec;
    // Success is judged by the folder being there, not by the result of creating it, so a folder
    // that already existed is fine.
    if (!fs::is_directory(dir, ec)) {
        // The system's reason stays in the text: it tells a full disk from a folder not writable.
        error = "无法创建目录: " + dir + (made ? ": " + made.message() : std::string());
        return false;
    }
    return true;
}

// Fills the record from the content and the group state as WriteRecord does.
static void FillRecord(TAnswerResult& rec, const TRecordSession& session, const TRecordContent& content,
                       const TRecordGroupState& group) {
    rec.FPermitcardId = session.admissionNumber;
    // Parsed as a decimal number and kept to eight bits, so only 0 to 255 come through unchanged.
    // Text that does not begin with a number gives 0.
    rec.FExamTime = static_cast<uint8_t>(std::strtol(session.sessionId.c_str(), nullptr, 10));
    rec.FCurQuestionId = content.questionId;
    rec.FCurQuestionAnswer = content.bankLetters;
    rec.FCurRandomAnswer = content.shownLetters;
    rec.FAllGroupId = group.groupIds;
    rec.SetGroupLeftTime(group.groupLeftTimes);
    rec.SetGroupSampleLeftTime(group.groupSampleLeftTimes);
    rec.FGroupLock = group.groupLocks;
    // The same parsing with sixteen bits: "3600" gives 3600, an empty text gives 0, and the
    // largest value kept whole is 65535.
    rec.FWholeTimeLeft = static_cast<uint16_t>(std::strtol(group.wholeTimeLeft.c_str(), nullptr, 10));
    rec.FCurAnswerTime = content.now;
    rec.FLocalIp = group.localIp;
    // "-1" marks that no group is current, so the field is not left empty.
    rec.FCurGroupId = group.currentGroupId.empty() ? "-1" : group.currentGroupId;
    rec.SetAnswert(group.answers);
    rec.FQuestionMark = group.marks;
    rec.FOperation = static_cast<uint16_t>(content.operation);
    rec.FRemark = content.remark;
    rec.FLogList = content.logList;
    rec.FOrderID = session.orderId;
}

// Does everything in one call: checks, question folder, record, copies. Nothing is created on disk
// until the folders and names have passed, and no copy is tried unless the record itself was
// saved.
TRecordResult TAnswerRecordWriter::WriteRecord(const TRecordContent& content,
                                               const TRecordGroupState& group) {
    TRecordResult result;
    result.status = CheckFolders();
    if (result.status != TRecordStatus::Written) return result;
    auto routes = MakeAnswerRecordRoutes(m_session.clientDataPath, m_session.admissionNumber,
                                         content.questionId, m_session.ext);
    // The session id is checked here because it begins the record's file name and the routes are
    // made without it.
    if (!routes || !IsSafePathComponent(m_session.sessionId)) {
        result.status = TRecordStatus::UnsafeName;
        return result;
    }
    if (!MakeQuestionFolder(routes->questionFolder, result.error)) {
        result.status = TRecordStatus::WriteFailed;
        return result;
    }

    TAnswerResult rec(Required(m_session.answerLog, "TRecordSession.answerLog"), m_session.integrityFactor);
    FillRecord(rec, m_session, content, group);
    const std::string target =
        (fs::path(routes->questionFolder) /
         AnswerRecordName(m_session.sessionId, content.questionId, content.now, m_session.ext))
            .string();
    if (!rec.SaveToFile(target, true)) {
        result.status = TRecordStatus::WriteFailed;
        result.error = rec.QX_LastErrMsg;
        return result;
    }
    result.status = TRecordStatus::Written;
    // The name is asked back from the record instead of reusing target, and the copies take their
    // file name from it.
    result.recordFile = rec.FinallySaveName();
    result.progress = rec.GetAnswerProgress();
    CopyRecord(routes->latestAnswer, result);
    return result;
}

// Makes up to four copies, and the order matters: the old latest answer must be saved before the
// new one replaces it. The return values are not needed, since each failure is noted in result and
// the remaining copies are still tried. If all of them fail twice, the pauses add up to 4 × 500 ms
// = 2 s with the default pause.
void TAnswerRecordWriter::CopyRecord(const std::string& latestAnswer, TRecordResult& result) {
    const std::string finalName = fs::path(result.recordFile).filename().string();
    BackupLatestAnswer(latestAnswer, result);
    CopyTwice(result.recordFile, latestAnswer, "from ", "to ", result);
    CopyTwice(result.recordFile, (fs::path(m_session.answerFolder) / finalName).string(), "from ", "to ",
              result);
    CopyTwice(result.recordFile, (fs::path(m_session.backupFolder) / finalName).string(), "[from]", "[to]",
              result);
}

// Applies the same checks, fields and file name as WriteRecord, but leaves the prepared file in w
// for CommitRecord. The question folder is not created here, so its failure can only show up at
// the commit. A change to the checks or the naming in WriteRecord has to be made here too.
TRecordWrite TAnswerRecordWriter::PrepareRecord(const TRecordContent& content,
                                                const TRecordGroupState& group) {
    TRecordWrite w;
    w.status = CheckFolders();
    if (w.status != TRecordStatus::Written) return w;
    auto routes = MakeAnswerRecordRoutes(m_session.clientDataPath, m_session.admissionNumber,
                                         content.questionId, m_session.ext);
    if (!routes || !IsSafePathComponent(m_session.sessionId)) {
        w.status = TRecordStatus::UnsafeName;
        return w;
    }
    TAnswerResult rec(Required(m_session.answerLog, "TRecordSession.answerLog"), m_session.integrityFactor);
    FillRecord(rec, m_session, content, group);
    const std::string target =
        (fs::path(routes->questionFolder) /
         AnswerRecordName(m_session.sessionId, content.questionId, content.now, m_session.ext))
            .string();
    if (!rec.PrepareSave(target, true, w.file)) {
        w.status = TRecordStatus::WriteFailed;
        w.error = rec.QX_LastErrMsg;
        return w;
    }
    w.status = TRecordStatus::Written;
    w.remark = content.remark;
    w.questionFolder = routes->questionFolder;
    w.latestAnswer = routes->latestAnswer;
    w.progress = rec.GetAnswerProgress();
    return w;
}

// A write that was not prepared successfully is handed back with its status and error, and the
// disk is not touched. The answer and backup folders come from this writer's own session, not from
// the prepared write, so both steps should use a writer for the same session.
TRecordResult TAnswerRecordWriter::CommitRecord(const TRecordWrite& write) {
    TRecordResult result;
    result.status = write.status;
    result.error = write.error;
    if (write.status != TRecordStatus::Written) return result;
    // The folder must exist before the file can be written into it; if creating it fails, the
    // write is not attempted and result.error keeps the folder's reason.
    if (!MakeQuestionFolder(write.questionFolder, result.error) ||
        !TAnswerResult::WritePrepared(write.file, &result.error)) {
        result.status = TRecordStatus::WriteFailed;
        return result;
    }
    result.recordFile = write.file.fileName;
    result.progress = write.progress;
    CopyRecord(write.latestAnswer, result);
    return result;
}

static std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so each byte goes through unsigned
    // char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Searches all levels below the folder and ignores the case of ASCII letters: with ".dat",
// "Paper.DAT" matches. A missing folder, or an error while moving on, ends the search with false,
// which the caller treats as no paper yet.
bool HasPaperFile(const std::string& folder, const std::string& ext) {
    const std::string wanted = Lower("paper" + ext);
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && Lower(it->path().filename().string()) == wanted) return true;
    }
    return false;
}

// The snapshot's checks and content; nullopt with status set when nothing is written.
static std::optional<TRecordContent> SnapshotContent(TRecordStatus& status, const TRecordSession& session,
                                                     bool bSave, const std::string& logList,
                                                     const std::string& fetchedLogList,
                                                     const std::string& currentQuestionId,
                                                     const std::string& remark, TDateTime now) {
    auto examinee = MakeExamineeFolder(session.clientDataPath, session.admissionNumber);
    if (!examinee) {
        status = TRecordStatus::UnsafeName;
        return std::nullopt;
    }
    // A snapshot needs a current question, as its record is filed under that question's folder.
    // The cheap test stands first and spares the folder search when there is none.
    if (currentQuestionId.empty() || !HasPaperFile(*examinee, session.ext)) {
        status = TRecordStatus::NoPaper;
        return std::nullopt;
    }
    TRecordContent c;
    c.questionId = currentQuestionId;
    // bSave picks the operation code and the log list together, so the two must stay in step. The
    // answer letters are not set here and keep their defaults.
    c.operation = bSave ? kOpUnchangedOrLog : kOpStateFetched;
    c.logList = bSave ? logList : fetchedLogList;
    c.remark = remark;
    c.now = now;
    return c;
}

TRecordResult TAnswerRecordWriter::WriteSnapshot(bool bSave, const std::string& logList,
                                                 const std::string& fetchedLogList,
                                                 const std::string& currentQuestionId,
                                                 const std::string& remark, TDateTime now,
                                                 const TRecordGroupState& group) {
    TRecordResult result;
    result.status = CheckFolders();
    if (result.status != TRecordStatus::Written) return result;
    const auto c = SnapshotContent(result.status, m_session, bSave, logList, fetchedLogList,
                                   currentQuestionId, remark, now);
    if (!c) return result;
    // CheckFolders has left the status at Written, so the handler must replace it, or a thrown
    // error would look like a saved snapshot.
    try {
        return WriteRecord(*c, group);
    } catch (const std::exception& e) {  // a snapshot never breaks the caller's flow
        result.status = TRecordStatus::WriteFailed;
        result.error = e.what();
        return result;
    }
}

// The counterpart of WriteSnapshot for the split path: its result goes to CommitRecord. The
// handler covers only the preparation, not the later commit.
TRecordWrite TAnswerRecordWriter::PrepareSnapshot(bool bSave, const std::string& logList,
                                                  const std::string& fetchedLogList,
                                                  const std::string& currentQuestionId,
                                                  const std::string& remark, TDateTime now,
                                                  const TRecordGroupState& group) {
    TRecordWrite w;
    w.status = CheckFolders();
    if (w.status != TRecordStatus::Written) return w;
    const auto c =
        SnapshotContent(w.status, m_session, bSave, logList, fetchedLogList, currentQuestionId, remark, now);
    if (!c) return w;
    try {
        return PrepareRecord(*c, group);
    } catch (const std::exception& e) {  // a snapshot never breaks the caller's flow
        w.status = TRecordStatus::WriteFailed;
        w.error = e.what();
        return w;
    }
}

// Gives every line a CR LF end, the last one included: "a\nb" becomes "a\r\nb\r\n", while "a\r\n"
// stays as it is. An empty answer stays empty and so yields an empty file, not a blank line.
static std::string AsCrLfLines(const std::string& value) {
    if (value.empty()) return {};
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // Looking at the character before keeps an existing CR LF pair from getting a second CR.
        if (value[i] == '\n' && (i == 0 || value[i - 1] != '\r')) out += '\r';
        out += value[i];
    }
    // back() is valid because value was not empty and each character of it was added to out.
    if (out.back() != '\n') out += "\r\n";
    return out;
}

TRecordResult TAnswerRecordWriter::WriteAnswerText(const std::string& questionId, const std::string& value,
                                                   TDateTime now, bool timedCopies) {
    return CommitAnswerText(PrepareAnswerText(questionId, value, now, timedCopies));
}

// Settles the bytes and names in advance and changes no member. The session id is not checked, as
// it is no part of these names. timedName stays empty unless timed copies are wanted, and
// CommitAnswerText takes that as its sign to skip them.
TTextWrite TAnswerRecordWriter::PrepareAnswerText(const std::string& questionId, const std::string& value,
                                                  TDateTime now, bool timedCopies) const {
    TTextWrite w;
    w.status = CheckFolders();
    if (w.status != TRecordStatus::Written) return w;
    auto routes = MakeAnswerRecordRoutes(m_session.clientDataPath, m_session.admissionNumber, questionId,
                                         m_session.ext);
    if (!routes) {
        w.status = TRecordStatus::UnsafeName;
        return w;
    }
    w.questionFolder = routes->questionFolder;
    w.answerText = routes->answerText;
    w.bytes = toAnsi(AsCrLfLines(value));
    w.textName = AnswerTextName(questionId, m_session.ext);
    if (timedCopies) w.timedName = TimedAnswerTextName(questionId, now, m_session.ext);
    return w;
}

// Writes the text in the question folder first, then copies from that file, so a failed main write
// leaves the other folders untouched. As with records, a failed copy does not change the status.
TRecordResult TAnswerRecordWriter::CommitAnswerText(const TTextWrite& write) {
    TRecordResult result;
    result.status = write.status;
    if (write.status != TRecordStatus::Written) return result;
    if (!MakeQuestionFolder(write.questionFolder, result.error) ||
        !WriteFileDurable(write.answerText, write.bytes, &result.error)) {
        result.status = TRecordStatus::WriteFailed;
        return result;
    }
    result.recordFile = write.answerText;
    CopyTwice(write.answerText, (fs::path(m_session.answerFolder) / write.textName).string(), "from ", "to ",
              result);
    CopyTwice(write.answerText, (fs::path(m_session.backupFolder) / write.textName).string(), "from ", "to ",
              result);
    if (!write.timedName.empty()) {
        // The timed name is also placed beside the main file, because the next save overwrites the
        // untimed one. With these three there are five copies in all, each tried up to twice.
        for (const auto& dir : {write.questionFolder, m_session.answerFolder, m_session.backupFolder})
            CopyTwice(write.answerText, (fs::path(dir) / write.timedName).string(), "from ", "to ", result);
    }
    return result;
}

}  // namespace qx

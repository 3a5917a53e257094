/*
 * Stores the recorded segments and the progress of a question as signed files and answer records.
 * A finished recording enters through AutoSaveFileDone, which signs it into its folder, copies it
 * to the upload folder, lists it in the answer and has SaveAnsFileExt write a new index record.
 * DoSaveAns and DoSaveAns2 record progress letters through WriteProgressRecord. dicAns remembers
 * the letter last handled for each question, Progress the latest progress text, and copyFailures
 * the copies to be reported. A failed copy never turns a written record into a failed one.
 */
#include "interpretation/answers/ky_answer_store.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/clock.h"
#include "base/required.h"
#include "files/answers/answer_result.h"
#include "files/signatures/sign_file.h"
#include "interpretation/answers/ky_segments.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "records/answer_record_routes.h"
#include "records/save_decisions.h"

namespace qx {

namespace fs = std::filesystem;

// The copy routine is the one callback that must be present, since CopyTwice calls it untested;
// pause, warn and currentLogList are tested before each use.
TKYAnswerStore::TKYAnswerStore(TKYAnswerSession session, TPaperAnswer* answers, IPaperEvent* paperEvent,
                               IClock& clock, TKYAnswerIo io)
    : m_s(std::move(session)), m_answers(answers), m_event(paperEvent), m_clock(clock), m_io(std::move(io)) {
    if (!m_io.copy.copy) throw std::invalid_argument("TKYAnswerStore: no copy routine given");
}

bool TKYAnswerStore::RecordsWritten() const { return m_s.record.rules.WritesRecords(); }

static bool MakeDir(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // create_directories also returns false for a folder that already exists, so success is judged
    // by whether the folder is there afterwards.
    return fs::is_directory(dir, ec);
}

// Chooses the folder by the same rule as SegmentTargets but creates nothing; a name that cannot
// form a folder gives an empty string.
std::string TKYAnswerStore::SegmentFolder(const TQuestion& q) const {
    const auto& r = m_s.record;
    std::optional<std::string> seg;
    if (!r.rules.WritesRecords() && r.clientDataPath.empty())
        seg = KYUploadFolder(m_s.programFolder, r.sessionId, r.admissionNumber);
    else seg = KYSegmentFolder(r.clientDataPath, r.admissionNumber, q.QuestionID);
    return seg.value_or(std::string());
}

// dir receives the folder for the signed segment and dir2 the one for its upload copy. dir2 stays
// empty when no records are written, which tells AutoSaveFileDone to make no second copy.
bool TKYAnswerStore::SegmentTargets(const TQuestion& q, std::string& dir, std::string& dir2,
                                    std::string& error) {
    const auto& r = m_s.record;
    auto upload = KYUploadFolder(m_s.programFolder, r.sessionId, r.admissionNumber);
    std::optional<std::string> seg;
    if (!r.rules.WritesRecords() && r.clientDataPath.empty()) seg = upload;
    else seg = KYSegmentFolder(r.clientDataPath, r.admissionNumber, q.QuestionID);
    // The upload folder name must be valid even when dir2 will stay empty, so a bad session or
    // admission number stops the call before a folder is made.
    if (!upload || !seg) {
        error = "创建目录失败：录音目录名无效";
        Log(error, true);
        return false;
    }
    dir = *seg;
    dir2 = RecordsWritten() ? *upload : std::string();
    for (const std::string& d : {dir, dir2}) {
        if (!d.empty() && !MakeDir(d)) {
            error = "创建目录失败：" + d;
            Log(error, true);
            return false;
        }
    }
    return true;
}

// Makes at most two attempts with a pause between them, and logs each failure. Only after the
// second is the target added to failedCopies; the result's status is left alone, so the caller
// decides how much a lost copy matters.
bool TKYAnswerStore::CopyTwice(const std::string& from, const std::string& to, TRecordResult& result) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && m_io.copy.pause) m_io.copy.pause(500);
        if (m_io.copy.copy(from, to)) return true;
        Log("复制文件失败: from " + from + "  to " + to, true);
    }
    result.failedCopies.push_back(to);
    return false;
}

bool TKYAnswerStore::AutoSaveFileDone(TQuestion* q, const std::string& file, const std::string& dir,
                                      const std::string& dir2, std::string& signedName) {
    Log("in QXDEBUG2: " + file);
    try {
        std::string target;
        // Signing moves the file into dir, so from here on the recording is reached through target
        // and no longer through file.
        if (!QX_SignFile(m_s.signFactor, m_s.record.admissionNumber, file, dir, target, m_io.signLog)) {
            Log("ERROR QXDEBUG2: " + QX_SignFileLastError(), true);
            return false;
        }
        // Set before the question is checked, so the caller learns the new name even when the call
        // then fails for want of a question.
        signedName = fs::path(target).filename().string();
        if (!q) {
            Log("ERROR QXDEBUG2: 无效试题", true);
            return false;
        }
        // When both paths name the same folder the upload copy would be the signed file itself, so
        // the copy is skipped.
        if (!dir2.empty() && fs::path(dir2).lexically_normal() != fs::path(dir).lexically_normal()) {
            TRecordResult r;
            if (!CopyTwice(target, (fs::path(dir2) / signedName).string(), r)) {
                // The segment stays listed from its own folder; the missing upload copy is reported.
                Log("ERROR QXDEBUG2: 拷贝文件失败2", true);
                copyFailures.push_back(signedName);
            }
        }
        // The first segment of a question may arrive before it has an answer entry; one is then
        // created. The raw pointer stays usable because moving the unique_ptr into AddAnswer does
        // not move the object.
        TQuestionAnswer* a = m_answers ? m_answers->FindAnswer(q->QuestionKey()) : nullptr;
        if (!a && m_answers) {
            auto fresh = std::make_unique<TQuestionAnswer>(q->QuestionKey());
            fresh->Question = q;
            a = fresh.get();
            m_answers->AddAnswer(std::move(fresh));
        }
        if (!a) {
            Log("ERROR QXDEBUG2: 找不到试题答案", true);
            return false;
        }
        // The list must be extended before SaveAnsFileExt runs, because the index record takes its
        // remark from StuAnswerFile.
        a->StuAnswerFile = KYAppendSegment(a->StuAnswerFile, signedName);
        SaveAnsFileExt(q);
        Log("out QXDEBUG2: " + file);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("ERROR QXDEBUG2: ") + e.what(), true);
        return false;
    }
}

// Without a paper event the state keeps its default values, and records are still written.
TRecordGroupState TKYAnswerStore::Group() {
    TRecordGroupState g;
    if (m_event)
        m_event->fnGetGroupID(g.groupIds, g.groupLeftTimes, g.groupSampleLeftTimes, g.marks, g.answers,
                              g.currentGroupId, g.localIp, g.wholeTimeLeft, g.groupLocks);
    return g;
}

// The index name is the record extension with "i" added: question "12" and extension ".abc" give
// "12.abci". The result is empty when no routes can be made from the names.
std::string TKYAnswerStore::IndexFile(const TQuestion& q) const {
    auto routes = MakeAnswerRecordRoutes(m_s.record.clientDataPath, m_s.record.admissionNumber, q.QuestionID,
                                         m_s.record.ext);
    if (!routes) return {};
    return (fs::path(routes->questionFolder) / (q.QuestionID + m_s.record.ext + "i")).string();
}

// Writes a fresh record holding the question's segment list, then spreads copies of it. The status
// describes the record itself: once it is Written, copies that fail are only listed in
// failedCopies.
TRecordResult TKYAnswerStore::SaveAnsFileExt(TQuestion* q) {
    TRecordResult result;
    result.status = TRecordStatus::NotInThisPath;
    if (!RecordsWritten() || !q) return result;
    TAnswerRecordWriter writer(m_s.record, m_io.copy);
    result.status = writer.CheckFolders();
    if (result.status != TRecordStatus::Written) {
        if (m_io.warn) m_io.warn(RecordStatusMessage(result.status));
        return result;
    }
    const auto& r = m_s.record;
    auto routes = MakeAnswerRecordRoutes(r.clientDataPath, r.admissionNumber, q->QuestionID, r.ext);
    // The session id becomes part of the record's file name below, so it must pass as a single
    // path component too.
    if (!routes || !IsSafePathComponent(r.sessionId)) {
        result.status = TRecordStatus::UnsafeName;
        return result;
    }
    AfterQueuedWrites();
    std::error_code ec;
    // A plain file standing where the question folder belongs would make MakeDir fail, so it is
    // removed first.
    if (fs::exists(routes->questionFolder, ec) && !fs::is_directory(routes->questionFolder, ec))
        fs::remove(routes->questionFolder, ec);
    if (!MakeDir(routes->questionFolder)) {
        result.status = TRecordStatus::WriteFailed;
        return result;
    }
    const TQuestionAnswer* a = m_answers ? m_answers->FindAnswer(q->QuestionKey()) : nullptr;
    const TRecordGroupState g = Group();
    const TDateTime now = m_clock.Now();
    TAnswerResult rec(Required(r.answerLog, "TRecordSession.answerLog"), r.integrityFactor);
    rec.FPermitcardId = r.admissionNumber;
    // strtol gives 0 for text without leading digits, so an empty value does not throw.
    rec.FExamTime = static_cast<uint8_t>(std::strtol(r.sessionId.c_str(), nullptr, 10));
    rec.FCurQuestionId = q->QuestionID;
    rec.FAllGroupId = g.groupIds;
    rec.SetGroupLeftTime(g.groupLeftTimes);
    rec.SetGroupSampleLeftTime(g.groupSampleLeftTimes);
    rec.FGroupLock = g.groupLocks;
    rec.FWholeTimeLeft = static_cast<uint16_t>(std::strtol(g.wholeTimeLeft.c_str(), nullptr, 10));
    rec.FLocalIp = g.localIp;
    rec.FCurGroupId = g.currentGroupId.empty() ? "-1" : g.currentGroupId;
    rec.SetAnswert(g.answers);
    rec.FQuestionMark = g.marks;
    rec.FCurAnswerTime = now;
    rec.FOperation = kOpKYIndexFile;
    rec.FCmdType = kOpKYIndexFile;
    rec.FRemark = a ? a->StuAnswerFile : std::string();
    rec.FOrderID = r.orderId;
    // Uses the same now as FCurAnswerTime, so the time in the file name and the one in the record
    // agree.
    const std::string target =
        (fs::path(routes->questionFolder) / AnswerRecordName(r.sessionId, q->QuestionID, now, r.ext))
            .string();
    if (!rec.SaveToFile(target, true)) {
        result.status = TRecordStatus::WriteFailed;
        result.error = rec.QX_LastErrMsg;
        Log("写入答案索引文件失败：" + rec.QX_LastErrMsg, true);
        return result;
    }
    result.status = TRecordStatus::Written;
    // The name is asked back from the record after saving, and the copies below start from that
    // file rather than from target.
    result.recordFile = rec.FinallySaveName();
    Progress = result.progress = rec.GetAnswerProgress();
    const std::string finalName = fs::path(result.recordFile).filename().string();
    const std::string index = IndexFile(*q);
    const std::string indexName = fs::path(index).filename().string();
    // The order matters: the latest answer and the index are each backed up before the next copy
    // overwrites them, otherwise the backup would hold the new record.
    writer.BackupLatestAnswer(routes->latestAnswer, result);
    CopyTwice(result.recordFile, routes->latestAnswer, result);
    if (fs::exists(index, ec)) CopyTwice(index, index + ".bak", result);
    CopyTwice(result.recordFile, index, result);
    CopyTwice(result.recordFile, (fs::path(r.answerFolder) / finalName).string(), result);
    CopyTwice(result.recordFile, (fs::path(r.backupFolder) / finalName).string(), result);
    CopyTwice(result.recordFile, (fs::path(r.backupFolder) / indexName).string(), result);
    return result;
}

// The code must stand at the start of the text or right after "@", and be followed by a comma. So
// "62,x" and "a@62,x" match "62", while "@162,x" does not.
static bool HasEvent(const std::string& logs, const char* code) {
    const std::string c(code);
    return logs.find("@" + c + ",") != std::string::npos || logs.rfind(c + ",", 0) == 0;
}

// Writes the record, and for events 62 and 64 also a snapshot: before the record for 62, after it
// for 64. If the log holds both, 62 decides. The log text and group state are read once, so both
// files describe the same moment.
TRecordResult TKYAnswerStore::WriteProgressRecord(TQuestion* q, const std::string& letter, int operation) {
    TRecordResult result;
    AfterQueuedWrites();
    const auto& r = m_s.record;
    TAnswerRecordWriter writer(r, m_io.copy);
    // The writer keeps the previous latest-answer file as ".bak" with each record.
    const std::string logs = m_io.currentLogList ? m_io.currentLogList() : std::string();
    const TRecordGroupState g = Group();
    TRecordContent c;
    c.questionId = RecordQuestionId(q->QuestionID, q->subquestionid);
    c.bankLetters = c.shownLetters = letter;
    c.operation = operation;
    c.remark = FAnswerLog;
    c.now = m_clock.Now();
    TRecordResult snapshot;
    // Preset to Written so that the branch without a snapshot does not fail the save below.
    snapshot.status = TRecordStatus::Written;
    if (HasEvent(logs, "62")) {
        snapshot = writer.WriteSnapshot(true, logs, {}, c.questionId, {}, c.now, g);
        result = writer.WriteRecord(c, g);
    } else if (HasEvent(logs, "64")) {
        result = writer.WriteRecord(c, g);
        snapshot = writer.WriteSnapshot(true, logs, {}, c.questionId, {}, c.now, g);
    } else {
        // Only here does the record carry the log text; in the other two branches the snapshot
        // takes it.
        c.logList = logs;
        result = writer.WriteRecord(c, g);
    }
    FAnswerLog.clear();
    if (result.status == TRecordStatus::Written) Progress = result.progress;
    // A lost part-entry or part-exit record fails the save as a lost answer does.
    if (result.status == TRecordStatus::Written && snapshot.status != TRecordStatus::Written) {
        result.status = snapshot.status;
        result.error = snapshot.error;
    }
    result.failedCopies.insert(result.failedCopies.end(), snapshot.failedCopies.begin(),
                               snapshot.failedCopies.end());
    if (result.status == TRecordStatus::WriteFailed || result.status == TRecordStatus::UnsafeName)
        Log("写入答案文件失败：" + (result.error.empty() ? c.questionId : result.error), true);
    for (const auto& f : result.failedCopies) {
        copyFailures.push_back(f);
        Log("答案副本保存失败: " + f, true);
    }
    return result;
}

// Changes an existing answer entry only; a question without one is left without.
static void SetLetter(TPaperAnswer* answers, TQuestion* q, const std::string& letter) {
    if (!answers) return;
    if (TQuestionAnswer* a = answers->FindAnswer(q->QuestionKey())) a->StuAnswer = letter;
}

// Writes a record on every call, even if "B" is already stored; bAutoSaveAnswer changes only the
// operation code. Storing "B" in dicAns makes a later DoSaveAns see "A" as a change.
TRecordResult TKYAnswerStore::DoSaveAns2(TQuestion* q, bool bAutoSaveAnswer) {
    TRecordResult result;
    result.status = TRecordStatus::NotInThisPath;
    if (!q || !RecordsWritten()) return result;
    result.status = TAnswerRecordWriter(m_s.record, m_io.copy).CheckFolders();
    if (result.status != TRecordStatus::Written) {
        if (m_io.warn) m_io.warn(RecordStatusMessage(result.status));
        return result;
    }
    SetLetter(m_answers, q, "B");
    result = WriteProgressRecord(q, "B", bAutoSaveAnswer ? kOpUnchangedOrLog : kOpAnswerSaved);
    dicAns[q->QuestionID] = "B";
    return result;
}

TRecordResult TKYAnswerStore::DoSaveAns(TQuestion* q, bool autoSaveUnderWay) {
    TRecordResult result;
    result.status = TRecordStatus::NotInThisPath;
    if (!q) return result;
    // With no records to write, the question is just marked finished and the status stays
    // NotInThisPath.
    if (!RecordsWritten()) {
        q->QFinish = true;
        q->QFinish2 = true;
        return result;
    }
    result.status = TAnswerRecordWriter(m_s.record, m_io.copy).CheckFolders();
    if (result.status != TRecordStatus::Written) {
        if (m_io.warn) m_io.warn(RecordStatusMessage(result.status));
        return result;
    }
    const std::string letter = "A";
    q->QFinish2 = true;
    SetLetter(m_answers, q, letter);
    auto it = dicAns.find(q->QuestionID);
    int operation = kOpAnswerSaved;
    if (!autoSaveUnderWay) {
        // Outside an autosave, a letter already stored needs no second record, and the call
        // reports Written without creating a file.
        if (it != dicAns.end() && it->second == letter) {
            result.status = TRecordStatus::Written;
            return result;
        }
    } else {
        // An autosave always writes; the comparison only picks the operation code. The store's own
        // letter comes first, then the shared one, and with neither the old letter counts as
        // empty. So a shared "A" gives kOpUnchangedOrLog, and no stored letter gives
        // kOpAnswerSaved.
        bool equal;
        if (it != dicAns.end()) {
            equal = it->second == letter;
        } else if (sharedDicAns && sharedDicAns->count(q->QuestionID)) {
            equal = (*sharedDicAns)[q->QuestionID] == letter;
        } else {
            equal = letter.empty();
        }
        operation = equal ? kOpUnchangedOrLog : kOpAnswerSaved;
    }
    result = WriteProgressRecord(q, letter, operation);
    dicAns[q->QuestionID] = letter;
    return result;
}

}  // namespace qx

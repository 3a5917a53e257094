#include "records/answer_record_writer.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/codepage.h"
#include "base/durable_file.h"
#include "files/answers/answer_result.h"
#include "records/answer_record_routes.h"
#include "records/save_decisions.h"

namespace qx {

namespace fs = std::filesystem;

std::string RecordStatusMessage(TRecordStatus status) {
    switch (status) {
        case TRecordStatus::AnswerFolderMissing: return "答案保存目录不存在，请检查";
        case TRecordStatus::BackupFolderMissing: return "答案备份保存目录不存在，请检查";
        default: return {};
    }
}

TRecordCopyIo DefaultRecordCopyIo() {
    TRecordCopyIo io;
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

static bool IsDir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

TRecordStatus TAnswerRecordWriter::CheckFolders() const {
    if (!AnswerRecordsWritten(m_session.epaperMode, m_session.epaperMode3)) return TRecordStatus::NotInThisPath;
    if (!IsDir(m_session.answerFolder)) return TRecordStatus::AnswerFolderMissing;
    if (!IsDir(m_session.backupFolder)) return TRecordStatus::BackupFolderMissing;
    return TRecordStatus::Written;
}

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
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) fs::remove(dir, ec);
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        error = "无法创建目录: " + dir;
        return false;
    }
    return true;
}

TRecordResult TAnswerRecordWriter::WriteRecord(const TRecordContent& content, const TRecordGroupState& group) {
    TRecordResult result;
    result.status = CheckFolders();
    if (result.status != TRecordStatus::Written) return result;
    auto routes = MakeAnswerRecordRoutes(m_session.clientDataPath, m_session.admissionNumber, content.questionId,
                                         m_session.ext);
    if (!routes || !IsSafePathComponent(m_session.sessionId)) {
        result.status = TRecordStatus::UnsafeName;
        return result;
    }
    if (!MakeQuestionFolder(routes->questionFolder, result.error)) {
        result.status = TRecordStatus::WriteFailed;
        return result;
    }

    TAnswerResult rec(m_session.integrityFactor);
    rec.FPermitcardId = m_session.admissionNumber;
    rec.FExamTime = static_cast<uint8_t>(std::strtol(m_session.sessionId.c_str(), nullptr, 10));
    rec.FCurQuestionId = content.questionId;
    rec.FCurQuestionAnswer = content.bankLetters;
    rec.FCurRandomAnswer = content.shownLetters;
    rec.FAllGroupId = group.groupIds;
    rec.SetGroupLeftTime(group.groupLeftTimes);
    rec.SetGroupSampleLeftTime(group.groupSampleLeftTimes);
    rec.FGroupLock = group.groupLocks;
    rec.FWholeTimeLeft = static_cast<uint16_t>(std::strtol(group.wholeTimeLeft.c_str(), nullptr, 10));
    rec.FCurAnswerTime = content.now;
    rec.FLocalIp = group.localIp;
    rec.FCurGroupId = group.currentGroupId.empty() ? "-1" : group.currentGroupId;
    rec.SetAnswert(group.answers);
    rec.FQuestionMark = group.marks;
    rec.FOperation = static_cast<uint16_t>(content.operation);
    rec.FRemark = content.remark;
    rec.FLogList = content.logList;
    rec.FOrderID = m_session.orderId;

    const std::string target =
        (fs::path(routes->questionFolder) / AnswerRecordName(m_session.sessionId, content.questionId, content.now,
                                                             m_session.ext)).string();
    if (!rec.SaveToFile(target, true)) {
        result.status = TRecordStatus::WriteFailed;
        result.error = rec.QX_LastErrMsg;
        return result;
    }
    result.status = TRecordStatus::Written;
    result.recordFile = rec.FinallySaveName();
    result.progress = rec.GetAnswerProgress();
    const std::string finalName = fs::path(result.recordFile).filename().string();
    BackupLatestAnswer(routes->latestAnswer, result);
    CopyTwice(result.recordFile, routes->latestAnswer, "from ", "to ", result);
    CopyTwice(result.recordFile, (fs::path(m_session.answerFolder) / finalName).string(), "from ", "to ", result);
    CopyTwice(result.recordFile, (fs::path(m_session.backupFolder) / finalName).string(), "[from]", "[to]", result);
    return result;
}

static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool HasPaperFile(const std::string& folder, const std::string& ext) {
    const std::string wanted = Lower("paper" + ext);
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && Lower(it->path().filename().string()) == wanted) return true;
    }
    return false;
}

TRecordResult TAnswerRecordWriter::WriteSnapshot(bool bSave, const std::string& logList,
                                                 const std::string& fetchedLogList,
                                                 const std::string& currentQuestionId, const std::string& remark,
                                                 TDateTime now, const TRecordGroupState& group) {
    TRecordResult result;
    result.status = CheckFolders();
    if (result.status != TRecordStatus::Written) return result;
    auto examinee = MakeExamineeFolder(m_session.clientDataPath, m_session.admissionNumber);
    if (!examinee) {
        result.status = TRecordStatus::UnsafeName;
        return result;
    }
    if (currentQuestionId.empty() || !HasPaperFile(*examinee, m_session.ext)) {
        result.status = TRecordStatus::NoPaper;
        return result;
    }
    TRecordContent c;
    c.questionId = currentQuestionId;
    c.operation = bSave ? kOpUnchangedOrLog : kOpStateFetched;
    c.logList = bSave ? logList : fetchedLogList;
    c.remark = remark;
    c.now = now;
    try {
        return WriteRecord(c, group);
    } catch (const std::exception& e) {  // a snapshot never breaks the caller's flow
        result.status = TRecordStatus::WriteFailed;
        result.error = e.what();
        return result;
    }
}

static std::string AsCrLfLines(const std::string& value) {
    if (value.empty()) return {};
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\n' && (i == 0 || value[i - 1] != '\r')) out += '\r';
        out += value[i];
    }
    if (out.back() != '\n') out += "\r\n";
    return out;
}

TRecordResult TAnswerRecordWriter::WriteAnswerText(const std::string& questionId, const std::string& value,
                                                   TDateTime now, bool timedCopies) {
    TRecordResult result;
    result.status = CheckFolders();
    if (result.status != TRecordStatus::Written) return result;
    auto routes = MakeAnswerRecordRoutes(m_session.clientDataPath, m_session.admissionNumber, questionId,
                                         m_session.ext);
    if (!routes) {
        result.status = TRecordStatus::UnsafeName;
        return result;
    }
    if (!MakeQuestionFolder(routes->questionFolder, result.error) ||
        !WriteFileDurable(routes->answerText, toAnsi(AsCrLfLines(value)), &result.error)) {
        result.status = TRecordStatus::WriteFailed;
        return result;
    }
    result.recordFile = routes->answerText;
    const std::string textName = AnswerTextName(questionId, m_session.ext);
    CopyTwice(routes->answerText, (fs::path(m_session.answerFolder) / textName).string(), "from ", "to ", result);
    CopyTwice(routes->answerText, (fs::path(m_session.backupFolder) / textName).string(), "from ", "to ", result);
    if (timedCopies) {
        const std::string timed = TimedAnswerTextName(questionId, now, m_session.ext);
        for (const auto& dir : {routes->questionFolder, m_session.answerFolder, m_session.backupFolder})
            CopyTwice(routes->answerText, (fs::path(dir) / timed).string(), "from ", "to ", result);
    }
    return result;
}

}  // namespace qx

/*
 * Works out where answer records live and what they are called. MakeExamineeFolder turns the
 * admission number into a folder, and MakeAnswerRecordRoutes builds on it to give the question
 * folder and the two fixed file paths. Ids and extension are checked before they are joined into a
 * path, and a refused one gives nullopt instead of a partly filled result. The name builders only
 * join text, so their callers must have checked the ids.
 */
#include "records/answer_record_routes.h"

#include "base/paths.h"
#include "model/helpers/examinee_folders.h"

#include <filesystem>

namespace qx {

namespace fs = std::filesystem;

bool IsSafePathComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // The cast matters where char is signed: a byte of 0x80 or more, as in UTF-8 text, would
        // otherwise be negative, fall below 0x20 and be refused.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string RecordQuestionId(const std::string& questionId, const std::string& subQuestionId) {
    // The length decides: "12" falls back to the question ID, "123" is taken.
    return subQuestionId.size() > 2 ? subQuestionId : questionId;
}

std::string AnswerRecordName(const std::string& sessionId, const std::string& questionId, TDateTime now,
                             const std::string& ext) {
    return sessionId + "_" + questionId + "_" + FormatDateTime("yyyymmddhhnnsszzz", now) + ext;
}

std::string AnswerTextName(const std::string& questionId, const std::string& ext) {
    // With "Q7" and ".ans" this gives "Q7.ansd". It carries no time, so each save of a question
    // reuses the name.
    return questionId + ext + "d";
}

std::string TimedAnswerTextName(const std::string& questionId, TDateTime now, const std::string& ext) {
    return questionId + "_" + FormatDateTime("yyyymmddhhnnss", now) + ext + "d2";
}

std::optional<std::string> MakeExamineeFolder(const std::string& clientDataPath,
                                              const std::string& admissionNumber) {
    if (!IsSafePathComponent(admissionNumber)) return std::nullopt;
    const std::string folder =
        TExamineeFolders{.dataFolder = clientDataPath, .admissionNo = admissionNumber}.Path(
            TExamineeFolder::Examinee);
    if (folder.empty()) return std::nullopt;
    return ExcludeTrailingPathDelimiter(folder);
}

std::optional<TAnswerRecordRoutes> MakeAnswerRecordRoutes(const std::string& clientDataPath,
                                                          const std::string& admissionNumber,
                                                          const std::string& questionId,
                                                          const std::string& ext) {
    auto examinee = MakeExamineeFolder(clientDataPath, admissionNumber);
    // The question ID becomes a folder as well as part of a file name, so it must pass the same
    // check as the admission number.
    if (!examinee || !IsSafePathComponent(questionId)) return std::nullopt;
    // The extension ends up inside file names; it must not add a folder of its own.
    if (ext.find('/') != std::string::npos || ext.find('\\') != std::string::npos) return std::nullopt;
    TAnswerRecordRoutes r;
    r.examineeFolder = *examinee;
    r.questionFolder = (fs::path(*examinee) / questionId).string();
    r.latestAnswer = (fs::path(*examinee) / ("Quest" + ext)).string();
    r.answerText = (fs::path(r.questionFolder) / AnswerTextName(questionId, ext)).string();
    return r;
}

TAnswerCopyFolders MakeAnswerCopyFolders(const std::string& programFolder, const std::string& sessionId,
                                         const std::string& admissionNumber,
                                         const std::string& studentNumber) {
    const TExamineeFolders f{.programFolder = programFolder,
                             .admissionNo = admissionNumber,
                             .studentNo = studentNumber,
                             .sessionId = sessionId};
    // Filled by position: the upload queue must come first, as answerFolder is declared before
    // backupFolder.
    return {f.Path(TExamineeFolder::UploadQueue), f.Path(TExamineeFolder::AnswerBackup)};
}

}  // namespace qx

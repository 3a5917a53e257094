#pragma once
// Names and folders of the per-question answer records. Every folder name that comes from
// outside (admission number, session, student number, question and sub-question ids) must be a
// single plain path component, so no record is ever written outside its examinee folder.
#include <optional>
#include <string>
#include <string_view>

#include "base/datetime.h"

namespace qx {

// True for a non-empty name that is one path component: no "/", "\\", NUL or other control
// character, and neither "." nor "..".
bool IsSafePathComponent(std::string_view name);

// The record's question ID: a sub-question ID longer than 2 characters, else the QuestionID.
std::string RecordQuestionId(const std::string& questionId, const std::string& subQuestionId);

// <session>_<qid>_<yyyymmddhhnnsszzz><ext>
std::string AnswerRecordName(const std::string& sessionId, const std::string& questionId, TDateTime now,
                             const std::string& ext);
// <qid><ext>d
std::string AnswerTextName(const std::string& questionId, const std::string& ext);
// <qid>_<yyyymmddhhnnss><ext>d2
std::string TimedAnswerTextName(const std::string& questionId, TDateTime now, const std::string& ext);

struct TAnswerRecordRoutes {
    std::string examineeFolder;  // <data>/UpPath/<admission number>
    std::string questionFolder;  // <examinee folder>/<question ID>
    std::string latestAnswer;    // <examinee folder>/Quest<ext>
    std::string answerText;      // <question folder>/<question ID><ext>d
};

// nullopt when the admission number or the question ID is not a safe path component.
std::optional<TAnswerRecordRoutes> MakeAnswerRecordRoutes(const std::string& clientDataPath,
                                                          const std::string& admissionNumber,
                                                          const std::string& questionId,
                                                          const std::string& ext);

// The examinee folder alone (state snapshots); nullopt for an unsafe admission number.
std::optional<std::string> MakeExamineeFolder(const std::string& clientDataPath,
                                              const std::string& admissionNumber);

// Where each record is copied (model/helpers/examinee_folders.h says which id keys which):
// the upload queue <program folder>/UpPath/<session>/<admission number>/ and the backup folder
// <program folder>/AnsPath/<session>/<student number>/; "" for a folder an unsafe id would name.
struct TAnswerCopyFolders {
    std::string answerFolder;
    std::string backupFolder;
};
TAnswerCopyFolders MakeAnswerCopyFolders(const std::string& programFolder, const std::string& sessionId,
                                         const std::string& admissionNumber,
                                         const std::string& studentNumber);

}  // namespace qx

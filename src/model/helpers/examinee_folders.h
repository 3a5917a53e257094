#pragma once
// The examinee's folders: the one place that builds them. Every writer and reader of an
// examinee folder asks here, so two of them can never disagree on the id or the spelling.
//
// Which id keys which folder (<data> the client data folder, <exe> the program folder, <chc> the
// session id, <adm> the admission number PermitCardID, <stu> the student number StundentNo):
//
//   Examinee        <data>/UpPath/<adm>/                   paper, state and answer records, Quest,
//                                                           answer.qtx, note, recordings, pack log
//   ExamineeBackup  <data>/UpPath/_BACKUP/<adm>_<stamp>/   its copy before a new paper
//   UploadQueue     <exe>/UpPath/<chc>/<adm>/              copies the upload helper sends; the
//                                                           hand-in waits until it is empty
//   AnswerBackup    <exe>/AnsPath/<chc>/<stu>/             second copy of each answer record
//   HandedIn        <exe>/UPPATH_Ok/<chc>/<adm>/           handed-in answers of the session
//   HandedInBackup  <exe>/UPPATH_Ok/<chc>/_BACKUP/<adm>_<stamp>/
//   Data            <data>/<stu>/                          the examinee's work folder
//   DataBackup      <data>/_BAKCUP/<stu>_<stamp>/          its copy at the mode decision
//   DataCopy        <data>/bak/<stu>/                      its copy before the answer disk is made
//   Result          <data>/<stu>jg/                        the packed answers' work copy
//   DiskFile        <data>/<stu>.qx, PackageFile <data>/<stu>.stu (files)
//
// The two ids are equal wherever the program starts an examinee today, and the examinee folder and
// the upload queue have been named by either of them in different places. They are keyed by the
// admission number throughout, because most of their writers (answer records, state
// reports, the paper file, the queue wait) name it; the answer records' queue copies and the
// answer file follow, so the queue the hand-in waits for is the queue they are copied into, and
// the resume reads the folder the session wrote. Only what the student number alone names keeps it.
//
// Known names are written in their canonical spelling and found ignoring case when a folder of
// another spelling is already there (one folder, never two). An id that is no plain single name
// (empty, ".", "..", a separator) gives "" for every path built from it, so nothing is written
// outside the examinee's own folders.
#include <string>

namespace qx {

enum class TExamineeFolder {
    Examinee,
    ExamineeBackup,
    UploadQueue,
    AnswerBackup,
    HandedIn,
    HandedInBackup,
    Data,
    DataBackup,
    DataCopy,
    Result,
    DiskFile,
    PackageFile,
};

struct TExamineeFolders {
    std::string dataFolder{};     // <data>: ClientDataPath
    std::string programFolder{};  // <exe>
    std::string admissionNo{};    // <adm>: PermitCardID
    std::string studentNo{};      // <stu>: StundentNo
    std::string sessionId{};      // <chc>

    // The folder (with a final "/") or file of that kind; stamp names the backups. "" when a root
    // or an id it needs is missing or unsafe.
    std::string Path(TExamineeFolder kind, const std::string& stamp = {}) const;
};

// The folder the examinee works in, where operation material lands and which the operation hint
// and the outside programs name: Data of the client data folder, or of the program folder when
// there is none (the e-paper path). With a final "/"; "" when an id is missing or unsafe.
std::string ExamineeWorkFolder(const std::string& clientDataPath, const std::string& programFolder,
                               const std::string& studentNo);

// <data>/UpPath/: where the examinee folders live (the server package unpacks here).
std::string ExamineeFoldersRoot(const std::string& dataFolder);

}  // namespace qx

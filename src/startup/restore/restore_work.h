#pragma once
// The waiting controller's seams for the exam-room and offline-pack modes that need the
// examinee's earlier answers: the paper check, the answer-disk preparation of a new paper, and
// the work of modes 1, 2 (prepare, fetch the examinee package, restore), 6 (prepare only; the
// controller then draws) and 8 (restore from the local files). Bind them into TWaitExamEnv:
//
//   env.paperCheck = MakePaperCheck(links, [this] { return WaitExamRun(); });
//   env.prepareAnswerDisk = MakePrepareAnswerDisk(links, [this] { return WaitExamRun(); });
//   env.restoreWork = MakeRestoreWork(links);
//
// Each run builds its folders and restore from the environment it is given (configuration,
// session, builder, log, spare value, presenter, quit) and the links below.
#include "startup/ansfolders/answer_folders.h"
#include "startup/restore/paper_restore.h"
#include "startup/waitexam/wait_exam_env.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class IFileCompressFactory;
class TQXConfig;
class TSessionState;
class TWaitExamCtrl;
struct TWaitExamEnv;
namespace platform {
class ITempFiles;
}  // namespace platform

// What the waiting environment does not carry: the data module's and the locator's parts.
struct TRestoreLinks {
    IFileTransferClientPtr transfer;                 // the examinee package's download
    std::shared_ptr<IFileCompressFactory> compress;  // and its unpacking
    std::function<bool()> mockExam;                  // the data module's bMockExam
    std::function<int()> examMode;                   // the data module's iExamMode
    std::function<void(const std::string& key, const std::string& value)> addForDD;  // m_dicfordd
    std::string packagePassword = kExamineePackagePassword;
    std::string favoritesPath;  // the browser favourites folder ("": default)
    // Required: the restore's private copies and the favourites' last fallback folder.
    platform::ITempFiles* tempFiles = nullptr;
    // Offline exam pack: its folder and subjects.
    std::string examPackPath;
    std::vector<std::string> examPackOrderIds;
    bool useWorker = true;  // the paper is rebuilt on the paper worker thread
};

TAnswerFolderSettings AnswerFolderSettingsFrom(const TWaitExamEnv& env, const TRestoreLinks& links);
TAnswerFolderExaminee AnswerFolderExamineeFrom(TSessionState& session);
TAnswerFolderDeps AnswerFolderDepsFrom(const TWaitExamEnv& env, const TRestoreLinks& links);
TRestoreEnv RestoreEnvFrom(const TWaitExamEnv& env, const TRestoreLinks& links);

// env.restoreWork: modes 1, 2, 6 and 8. False with ctrl.m_errMessage set.
std::function<bool(TWaitExamCtrl& ctrl, int mode)> MakeRestoreWork(TRestoreLinks links);
// The waiting controller's restore hooks over the routines above: the paper check, the upload
// folder's backup at decision time (which also backs up the handed-in and data folders), the
// preparation of modes 1, 2, 6 with the server package, the restore of modes 1, 2 from it and
// of mode 8 from the local files.
TWaitRestoreHooks MakeWaitRestoreHooks(TRestoreLinks links);
// env.paperCheck: QX_CheckPaper; its message when it fails.
std::function<bool(std::string& message)> MakePaperCheck(TRestoreLinks links,
                                                         std::function<TWaitExamEnv()> envSource);
// env.prepareAnswerDisk: ClearDataAndCreateDisk of the session's examinee.
std::function<bool()> MakePrepareAnswerDisk(TRestoreLinks links, std::function<TWaitExamEnv()> envSource);

}  // namespace qx

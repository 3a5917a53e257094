#pragma once
// The examinee's folders on the local disk before a paper is drawn or restored: time-stamped
// backups of earlier answers, emptying stale folders, preparing the answer disk (the data folder,
// the real answer folder with its validation file) and, for a resumed examinee, fetching the
// package the invigilator side keeps and unpacking it into the upload folder.
//
// The folders (which id keys which: model/helpers/examinee_folders.h): <data>UpPath/<adm> upload
// folder (paper, state and answer records), <data><stu> data folder, <stu>jg result folder,
// <stu>.qx disk file, <stu>.stu the downloaded package; <exe>/UPPATH_Ok/<chc>/<adm> handed-in
// answers. Admission, student and
// session numbers come from outside: every one must be a plain single name (IsPlainName) before
// any folder is built from it, so nothing outside the examinee's own folders is ever touched.
// Nothing is deleted unless its backup copy succeeded.
#include "base/clock.h"
#include "model/contracts/file_transfer_intf.h"
#include "model/contracts/progress.h"
#include "model/helpers/examinee_folders.h"
#include "model/services/log_service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class IFileCompressFactory;
class TStuRltFileVerifyExt;
namespace platform {
class IFileSystem;
}  // namespace platform

// Default password of the examinee package archive (a setting; this is its shipped value).
inline constexpr const char* kExamineePackagePassword = "Kq7vRt2mZx9";
inline constexpr const char* kClearDiskFailed = "清除文件,创建虚拟盘失败！";
inline constexpr const char* kDownloadPackageFailed = "下载考生数据包失败";
inline constexpr const char* kUnpackPackageFailed = "解压考生数据包失败";
inline constexpr int kUnpackTries = 3;

struct TAnswerFolderSettings {
    std::string clientDataPath;    // <data>
    std::string appPath;           // <exe>: UPPATH_Ok and validate.bin
    std::string stuDirectoryDisk;  // "real" or "virtual"
    std::string stuRealDir;        // real answer folders ("" none)
    std::string virtualDisk;       // drive letter of the substituted disk ("" none)
    std::string fileServerHost;    // DataServiceClient
    int fileServerPort = 0;
    std::string compressType;  // StuDB_CompressType
    std::string packagePassword = kExamineePackagePassword;
    // Offline exam pack: the package is copied from examPackPath and unpacked as a zip archive
    // into the examinee's upload folder.
    bool examPack = false;
    std::string examPackPath;
    int examPackKsMode = 0;                     // examinee's exam mode in the pack
    std::vector<std::string> examPackOrderIds;  // the pack's subjects (lstOrderID)
};

struct TAnswerFolderExaminee {
    std::string admissionNo;  // <adm>
    std::string studentNo;    // <stu>
    std::string sessionId;    // <chc>
    std::string siteId;       // exam site, joined with the room id in the server path
    std::string roomId;
};

struct TAnswerFolderDeps {
    IFileTransferClientPtr transfer;
    std::shared_ptr<IFileCompressFactory> compress;
    ILogServicePtr log;
    IClock* clock = nullptr;                      // required: the time stamps of backups
    platform::IFileSystem* fileSystem = nullptr;  // required: copies and deletes the folders
    // Required: the run's result checker (the offline pack's subject check reads the paper file).
    const TStuRltFileVerifyExt* resultChecker = nullptr;
    std::function<bool(char drive)> substRemove;  // nullptr: the platform's SubstRemove
    std::function<void(int ms)> pause;            // nullptr: sleep
    TProgressFunc progress;                       // unpacking progress
    // Fatal refusals of the offline pack's subject check: the message for seconds, then quit.
    std::function<void(const std::string& text, int seconds)> showDelayMsg;
    std::function<void()> quit;
};

class TAnswerFolders {
public:
    TAnswerFolders(TAnswerFolderSettings settings, TAnswerFolderExaminee examinee,
                   TAnswerFolderDeps deps = {});

    // --- paths (empty when a name is not a plain single name) ---
    std::string UploadFolder() const;       // <data>UpPath/<adm>/
    std::string DataFolder() const;         // <data><stu>/
    std::string HandedInFolder() const;     // <exe>UPPATH_Ok/<chc>/<adm>/
    std::string PackageFile() const;        // <data><stu>.stu
    std::string RemotePackagePath() const;  // UpFileTemp/<site><room>/<chc>/<stu>.stu
    // False (with m_errMessage) when the admission or student number cannot name a folder.
    bool NamesOk();

    // --- housekeeping at decision time ---
    // Copies the upload folder to UpPath/_BACKUP/<adm>_stamp, creates it when missing, backs up
    // and empties the handed-in folder, and moves the data folder to _BAKCUP/<stu>_stamp.
    // False when any step failed (each failure is logged; later steps still run).
    bool BackupAtDecision();
    // Empties the upload folder (it stays); refused when its backup of this run failed or no
    // matching copy of it can be made.
    bool EmptyUploadFolder();
    // The last BackupAtDecision could not copy the upload folder (or refused the names).
    bool UploadBackupFailed() const { return m_uploadBackupFailed; }

    // --- answer disk ---
    // When <data><stu> exists: the real answer folder copied into it, the whole copied to
    // <data>bak/<stu>, then <data><stu> and <data><stu>jg removed (only after a good copy).
    bool BackupDirectory(const std::string& studentNo);
    bool ClearDataAndCreateDisk();
    bool ClearDataAns();
    bool InitRealDisk();
    // Empties <data><stu>/<stu> and the upload folder (both stay). False only when a folder could
    // not be backed up (BackupRefusal() says why; nothing of it was deleted): a failed deletion is
    // logged, as the package unpacked next overwrites what is left.
    bool EmptyExamineeFolders();
    // Every folder above is emptied or removed only through a verified copy (guarded_empty.h).
    // Whether one was refused for want of a copy since the last EmptyExamineeFolders, and why.
    bool BackupRefused() const { return m_backupRefused; }
    const std::string& BackupRefusal() const { return m_backupRefusal; }

    // --- the examinee package ---
    bool downBackAnsData();
    bool RarDownBackAnsData();

    std::string m_errMessage;
    std::string sLastErrorMessage;
    // Offline pack: the subject of the unpacked paper (its position in examPackOrderIds).
    std::string examPackOrderId;
    int examPackOrderIndex = -1;
    int unpackTries = 0;      // tries of the last unpack
    std::string unpackCause;  // "磁盘已满" or "目录不可写" when the last unpack failed for the disk

    const TAnswerFolderSettings& Settings() const { return m_settings; }
    const TAnswerFolderExaminee& Examinee() const { return m_examinee; }

private:
    void wait(int ms) const;
    std::string stamp(const char* mask) const;
    std::string data() const;
    TExamineeFolders folders() const;
    bool examPackSubjectCheck();
    bool emptyUploadFolder();
    bool emptyBackedUp(const std::string& folder, const std::string& backup, const std::string& earlier,
                       bool removeFolder, const std::string& what);

    TAnswerFolderSettings m_settings;
    TAnswerFolderExaminee m_examinee;
    TAnswerFolderDeps m_deps;
    bool m_uploadBackupFailed = false;
    bool m_backupRefused = false;
    std::string m_backupRefusal;
};

}  // namespace qx

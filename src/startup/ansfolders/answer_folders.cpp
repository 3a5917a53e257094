/*
 * Builds the examinee's folder paths from settings and id numbers, backs up and empties those
 * folders, prepares the answer disk, and fetches and unpacks the stored package. Folders that hold
 * answers are emptied through one private helper, emptyBackedUp, which records a refusal in
 * m_backupRefused and m_backupRefusal. Two flags link the public calls: m_uploadBackupFailed, set
 * by BackupAtDecision, blocks EmptyUploadFolder, and m_backupRefused decides the result of
 * EmptyExamineeFolders. The package travels from downBackAnsData, which puts it at PackageFile(),
 * to RarDownBackAnsData, which unpacks that same file, so the two must run in that order.
 */
#include "startup/ansfolders/answer_folders.h"

#include "base/datetime.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/archive/unpack_cause.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/contracts/compress_intf.h"
#include "model/helpers/examinee_folders.h"
#include "model/helpers/file_helpers.h"
#include "model/helpers/system_helpers.h"
#include "model/material/common_math.h"
#include "session/folders/folder_utils.h"
#include "session/folders/guarded_empty.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace qx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSrc = "TWaitExamCtrl";

// Follows links, so a link to a directory counts as one. An empty path or a lookup error gives
// false, not an exception.
bool isDir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// Looks at the entry itself and not at a link's target, so a dangling link still counts as
// present. ClearDataAns and InitRealDisk rely on this when they check that a deleted name is gone.
// A status that cannot be read counts as absent.
bool exists(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(fs::symlink_status(p, ec));
}

std::string noSlash(const std::string& p) { return ExcludeTrailingPathDelimiter(p); }

}  // namespace

// The three raw pointers are tested here because later code dereferences them without a check.
// They are not owned, so they must outlive this object. The default deps argument has no clock and
// therefore throws, while transfer, compress and the callbacks may be empty and are tested where
// they are used.
TAnswerFolders::TAnswerFolders(TAnswerFolderSettings settings, TAnswerFolderExaminee examinee,
                               TAnswerFolderDeps deps)
    : m_settings(std::move(settings)), m_examinee(std::move(examinee)), m_deps(std::move(deps)) {
    if (!m_deps.clock) throw std::invalid_argument("answer folders: the clock is required");
    if (!m_deps.fileSystem) throw std::invalid_argument("answer folders: the file system is required");
    if (!m_deps.resultChecker) throw std::invalid_argument("answer folders: the result checker is required");
}

// The pause callback replaces the real sleep, so a caller can run the disk steps without blocking
// the thread.
void TAnswerFolders::wait(int ms) const {
    if (m_deps.pause) {
        m_deps.pause(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string TAnswerFolders::stamp(const char* mask) const {
    return FormatDateTime(mask, m_deps.clock->Now());
}

std::string TAnswerFolders::data() const { return AddDirSuffix(m_settings.clientDataPath); }

// Must succeed before a path is used for deleting or writing. The data path is tested first, since
// an empty one would turn the folder names into relative paths. The session, site and room ids are
// not looked at here; RemotePackagePath tests those it needs.
bool TAnswerFolders::NamesOk() {
    const auto refuse = [this](const std::string& what, const std::string& value) {
        m_errMessage = what + "不能用作目录名：" + value;
        WriteLog(m_deps.log, lt_Error, kSrc, m_errMessage);
        return false;
    };
    if (m_settings.clientDataPath.empty()) {
        m_errMessage = "考生数据目录未设置";
        WriteLog(m_deps.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    if (!IsPlainName(m_examinee.admissionNo)) return refuse("准考证号", m_examinee.admissionNo);
    if (!IsPlainName(m_examinee.studentNo)) return refuse("考生号", m_examinee.studentNo);
    return true;
}

// Built afresh on each call, so BackupDirectory can put another student number into its copy
// without changing m_examinee.
TExamineeFolders TAnswerFolders::folders() const {
    return {.dataFolder = m_settings.clientDataPath,
            .programFolder = m_settings.appPath,
            .admissionNo = m_examinee.admissionNo,
            .studentNo = m_examinee.studentNo,
            .sessionId = m_examinee.sessionId};
}

std::string TAnswerFolders::UploadFolder() const { return folders().Path(TExamineeFolder::Examinee); }

std::string TAnswerFolders::DataFolder() const { return folders().Path(TExamineeFolder::Data); }

std::string TAnswerFolders::HandedInFolder() const { return folders().Path(TExamineeFolder::HandedIn); }

std::string TAnswerFolders::PackageFile() const { return folders().Path(TExamineeFolder::PackageFile); }

std::string TAnswerFolders::RemotePackagePath() const {
    // Site and room are joined before the test because together they form one path component. Site
    // "01", room "203", session "5" and student "1001" give UpFileTemp/01203/5/1001.stu. An empty
    // result means refusal, and downBackAnsData stops on it.
    const std::string room = m_examinee.siteId + m_examinee.roomId;
    if (!IsPlainName(room) || !IsPlainName(m_examinee.sessionId) || !IsPlainName(m_examinee.studentNo))
        return {};
    return "UpFileTemp/" + room + "/" + m_examinee.sessionId + "/" + m_examinee.studentNo + ".stu";
}

// ---------------- housekeeping at decision time ----------------

bool TAnswerFolders::BackupAtDecision() {
    // Set before the name check so that refused names also leave the flag on and EmptyUploadFolder
    // keeps its hands off. It is cleared once the names pass and set again if the copy fails.
    m_uploadBackupFailed = true;
    if (!NamesOk()) return false;
    bool ok = true;
    m_uploadBackupFailed = false;
    // Taken once so that the backups made in this call carry the same stamp and can be matched
    // later.
    const std::string when = stamp("yyyymmdd_hhnnss");
    try {
        const std::string upload = UploadFolder();
        // A missing upload folder has nothing to copy and is no failure; it is simply created
        // below.
        if (isDir(upload)) {
            const std::string backup = folders().Path(TExamineeFolder::ExamineeBackup, when);
            if (!CopyDirectoryFiles(upload, backup)) {
                m_uploadBackupFailed = true;
                ok = false;
                WriteLog(m_deps.log, lt_Error, kSrc, "备份考生作答目录失败：" + upload + " -> " + backup);
            }
        }
        std::error_code ec;
        // The error code is not read; the isDir test that follows decides, so a folder that
        // already exists passes as well.
        fs::create_directories(upload, ec);
        if (!isDir(upload)) {
            ok = false;
            WriteLog(m_deps.log, lt_Error, kSrc, "创建考生作答目录失败：" + upload);
        }
        const std::string handed = HandedInFolder();
        // The handed-in folder is emptied but stays (removeFolder is false), while the data folder
        // below is removed as a whole. A failure in either lowers the result without stopping the
        // other steps.
        if (isDir(handed) && !emptyBackedUp(handed, folders().Path(TExamineeFolder::HandedInBackup, when), {},
                                            false, "考生交卷目录"))
            ok = false;
        const std::string dataFolder = DataFolder();
        if (isDir(dataFolder) && !emptyBackedUp(dataFolder, folders().Path(TExamineeFolder::DataBackup, when),
                                                {}, true, "考生数据目录"))
            ok = false;
    } catch (const std::exception& e) {
        ok = false;
        WriteLog(m_deps.log, lt_Error, kSrc, std::string("考生目录备份出错：") + e.what());
    }
    return ok;
}

bool TAnswerFolders::EmptyUploadFolder() {
    if (!NamesOk()) return false;
    // Without a copy from decision time the files may be the last ones left, so nothing is
    // deleted.
    if (m_uploadBackupFailed) {
        WriteLog(m_deps.log, lt_Error, kSrc, "考生作答目录未能备份，不清除：" + UploadFolder());
        return false;
    }
    try {
        return emptyUploadFolder();
    } catch (const std::exception& e) {
        WriteLog(m_deps.log, lt_Error, kSrc, std::string("清除考生作答目录出错：") + e.what());
        return false;
    }
}

// Does not consult m_uploadBackupFailed, which is the job of the public EmptyUploadFolder.
// EmptyExamineeFolders calls this one directly and relies on the backup check made inside
// emptyBackedUp.
bool TAnswerFolders::emptyUploadFolder() {
    // The copy made at decision time stands when it still holds every file.
    const TGuardedEmpty g =
        ExamineeFolderGuard(m_settings.clientDataPath, m_examinee.admissionNo, stamp("yyyymmdd_hhnnss"));
    return emptyBackedUp(g.folder, g.backup, g.earlierCopies, false, "考生作答目录");
}

// Separates two kinds of failure for the callers. Without a backup the refusal is stored, and
// callers must not go on to overwrite the folder; when the copy succeeded but the deletion did
// not, the failure is just logged and the flags stay as they were. The text in what goes into the
// messages.
bool TAnswerFolders::emptyBackedUp(const std::string& folder, const std::string& backup,
                                   const std::string& earlier, bool removeFolder, const std::string& what) {
    std::string error;
    const TEmptyResult r = EmptyAfterBackup(
        *m_deps.fileSystem,
        {.folder = folder, .backup = backup, .earlierCopies = earlier, .removeFolder = removeFolder}, &error);
    if (r == TEmptyResult::Emptied) return true;
    if (r == TEmptyResult::NotBackedUp) {
        // Stays set until the next EmptyExamineeFolders clears it; success in a later call does
        // not reset it.
        m_backupRefused = true;
        m_backupRefusal = "备份" + what + "失败，未清除：" + error;
        WriteLog(m_deps.log, lt_Error, kSrc, m_backupRefusal);
    } else {
        WriteLog(m_deps.log, lt_Error, kSrc, "清除" + what + "失败：" + error);
    }
    return false;
}

// ---------------- answer disk ----------------

bool TAnswerFolders::BackupDirectory(const std::string& studentNo) {
    // Takes its own student number, which need not be that of m_examinee, so it is checked here
    // and NamesOk is not used.
    if (m_settings.clientDataPath.empty() || !IsPlainName(studentNo)) {
        m_errMessage = "考生号不能用作目录名：" + studentNo;
        WriteLog(m_deps.log, lt_Error, kSrc, m_errMessage);
        return false;
    }
    TExamineeFolders named = folders();
    named.studentNo = studentNo;
    const std::string dataFolder = noSlash(named.Path(TExamineeFolder::Data));
    // Nothing to save when the data folder is missing, so this is a success and the result folder
    // is left alone too.
    if (!isDir(dataFolder)) return true;
    try {
        bool ok = true;
        // The real answer folder has to be copied in before the backup below, or its files would
        // be absent from that backup. With student 1001 and real folder D:/real, D:/real/1001 goes
        // to <data>1001/1001. A failed copy lowers the result but does not stop the backup.
        if (!SameText(m_settings.stuDirectoryDisk, "virtual") && !m_settings.stuRealDir.empty()) {
            const std::string real = AddDirSuffix(m_settings.stuRealDir) + studentNo;
            if (isDir(real) && !DoCopyDir(*m_deps.fileSystem, real, dataFolder + "/" + studentNo)) {
                ok = false;
                WriteLog(m_deps.log, lt_Error, kSrc, "复制实盘考生目录失败：" + real);
            }
        }
        const std::string backup = noSlash(named.Path(TExamineeFolder::DataCopy));
        if (!emptyBackedUp(dataFolder, backup, {}, true, "考生数据目录")) {
            // With no backup the result folder must stay too, so the method leaves before deleting
            // it.
            if (m_backupRefused) return false;
            ok = false;
        }
        // The result folder is a work copy of the packed answers, made again at each hand-in.
        const std::string result = noSlash(named.Path(TExamineeFolder::Result));
        if (!Deltree(*m_deps.fileSystem, result, true, false)) {
            ok = false;
            WriteLog(m_deps.log, lt_Error, kSrc, "删除考生结果目录失败：" + result);
        }
        return ok;
    } catch (const std::exception& e) {
        WriteLog(m_deps.log, lt_Error, kSrc, std::string("TWaitExamCtrl.BackupDirectory 出错：") + e.what());
        return false;
    }
}

bool TAnswerFolders::ClearDataAndCreateDisk() {
    try {
        if (!NamesOk()) return false;
        // The substituted drive is released before the data is cleared. A failed removal is only
        // logged, because there may have been no such drive; the clearing below shows whether it
        // mattered.
        if (!m_settings.virtualDisk.empty()) {
            const char drive = m_settings.virtualDisk.front();
            const bool removed = m_deps.substRemove ? m_deps.substRemove(drive) : SubstRemove(drive);
            if (!removed)
                WriteLog(m_deps.log, lt_Debug, kSrc,
                         "TWaitExamCtrl.ClearDataAndCreateDisk 虚拟盘未删除：" + m_settings.virtualDisk);
        }
        if (!ClearDataAns()) {
            WriteLog(m_deps.log, lt_Error, kSrc, "TWaitExamCtrl.ClearDataAndCreateDisk 清除数据失败！ ");
            return false;
        }
        if (!InitRealDisk()) return false;
        // Set only after both steps succeeded. From then on BackupDirectory also copies the real
        // answer folder, provided stuRealDir is set.
        m_settings.stuDirectoryDisk = "real";
        return true;
    } catch (const std::exception& e) {
        WriteLog(m_deps.log, lt_Error, kSrc, std::string("TWaitExamCtrl.ClearDataAndCreateDisk ") + e.what());
        return false;
    }
}

// Leaves a fresh, empty <data><stu>/<stu>. Each deletion is judged by looking whether the name is
// still there, not by the error code, so an entry that was missing from the start is no failure.
bool TAnswerFolders::ClearDataAns() {
    if (!NamesOk()) return false;
    const auto fail = [this] {
        m_errMessage = kClearDiskFailed;
        WriteLog(m_deps.log, lt_Error, kSrc, m_errMessage);
        return false;
    };
    const std::string dataFolder = noSlash(DataFolder());
    std::error_code ec;
    const std::string disk = folders().Path(TExamineeFolder::DiskFile);
    if (exists(disk)) {
        fs::remove(disk, ec);
        if (exists(disk)) return fail();
    }
    // Normally already moved to its copy by BackupDirectory; what is still there is kept unless copied.
    if (!emptyBackedUp(dataFolder, noSlash(folders().Path(TExamineeFolder::DataCopy)), {}, true,
                       "考生数据目录") &&
        m_backupRefused) {
        m_errMessage = std::string(kClearDiskFailed) + m_backupRefusal;
        return false;
    }
    // Gives the file system a moment to finish the deletion before the name is checked and created
    // again.
    wait(10);
    if (exists(dataFolder)) return fail();
    const std::string result = noSlash(folders().Path(TExamineeFolder::Result));
    if (exists(result)) {
        RemoveSysDir(result, true);
        wait(10);
        if (exists(result)) return fail();
    }
    // The inner folder carries the student number a second time, such as <data>1001/1001.
    // EmptyExamineeFolders later empties this same folder.
    fs::create_directories(dataFolder + "/" + m_examinee.studentNo, ec);
    if (!isDir(dataFolder + "/" + m_examinee.studentNo)) return fail();
    return true;
}

bool TAnswerFolders::InitRealDisk() {
    // No real answer folder configured means there is nothing to prepare, which counts as success.
    if (m_settings.stuRealDir.empty()) return true;
    if (!IsPlainName(m_examinee.studentNo)) return false;
    std::error_code ec;
    fs::create_directories(m_settings.stuRealDir, ec);
    if (!isDir(m_settings.stuRealDir)) {
        WriteLog(m_deps.log, lt_Error, kSrc, "TWaitExamCtrl.InitRealDisk 实盘目录不存在 ");
        return false;
    }
    const std::string folder = AddDirSuffix(m_settings.stuRealDir) + m_examinee.studentNo;
    // The second exists call runs after a successful emptying and makes sure the folder itself has
    // gone. Its copy goes under the student's data copy, below a second folder named by the
    // student number, where BackupDirectory's copy also holds the inner folder.
    if (exists(folder) &&
        (!emptyBackedUp(folder, folders().Path(TExamineeFolder::DataCopy) + m_examinee.studentNo, {}, true,
                        "实盘考生目录") ||
         exists(folder))) {
        WriteLog(m_deps.log, lt_Error, kSrc, "TWaitExamCtrl.InitRealDisk 清除旧数据失败 ");
        return false;
    }
    fs::create_directories(folder, ec);
    const std::string target = folder + "/" + m_examinee.studentNo + ".dll";
    // Written, not copied: a copy would take the shipped file's mode instead of the answer disk's.
    std::string bytes;
    // The bytes of validate.bin are stored under the student number, for example 1001/1001.dll. A
    // failed read or write ends the preparation, and ClearDataAndCreateDisk then leaves the disk
    // setting unchanged.
    if (!ReadFileBytes(AddDirSuffix(m_settings.appPath) + "validate.bin", bytes) ||
        !WriteFileDurable(target, bytes)) {
        WriteLog(m_deps.log, lt_Error, kSrc, "TWaitExamCtrl.InitRealDisk 复制验证文件失败 ");
        return false;
    }
    return exists(target);
}

bool TAnswerFolders::EmptyExamineeFolders() {
    if (!NamesOk()) return false;
    bool ok = true;
    // Cleared so that the return value speaks for this call alone and not for an earlier refusal.
    m_backupRefused = false;
    try {
        // A failed deletion is not fatal: the package unpacked next overwrites what is left. A
        // folder that could not be backed up is: the unpack would overwrite its files.
        // The answer disk's folder inside the data folder, <data><stu>/<stu> (ClearDataAns makes it).
        const std::string inner = DataFolder() + m_examinee.studentNo;
        if (!emptyBackedUp(inner, folders().Path(TExamineeFolder::DataCopy) + m_examinee.studentNo, {}, false,
                           "考生数据目录"))
            ok = false;
        if (!emptyUploadFolder()) ok = false;
    } catch (const std::exception& e) {
        ok = false;
        // After an exception it is unknown whether a copy exists, so it counts as a refusal and
        // the caller must not unpack over the folders.
        m_backupRefused = true;
        m_backupRefusal = std::string("清除考生目录出错：") + e.what();
        WriteLog(m_deps.log, lt_Error, kSrc, m_backupRefusal);
    }
    if (!ok) WriteLog(m_deps.log, lt_Error, kSrc, "清除考生目录未完成：" + m_examinee.studentNo);
    // The value of ok matters for the log only. A folder that was copied but not fully deleted
    // still gives true.
    return !m_backupRefused;
}

// ---------------- the examinee package ----------------

bool TAnswerFolders::downBackAnsData() {
    if (!NamesOk()) return false;
    const std::string local = PackageFile();
    try {
        // The offline pack needs no server: the file is copied from the pack folder to the same
        // local path the download would use.
        if (m_settings.examPack) {
            const std::string source = AddDirSuffix(m_settings.examPackPath) + m_examinee.studentNo + ".stu";
            std::error_code ec;
            fs::copy_file(source, local, fs::copy_options::overwrite_existing, ec);
            if (ec) WriteLog(m_deps.log, lt_Error, kSrc, "复制考生数据包失败：" + source);
            return !ec;
        }
        const std::string remote = RemotePackagePath();
        if (remote.empty()) {
            WriteLog(m_deps.log, lt_Error, kSrc,
                     "考场或场次号不能用作路径：" + m_examinee.siteId + m_examinee.roomId + "/" +
                         m_examinee.sessionId);
            return false;
        }
        if (!m_deps.transfer) {
            WriteLog(m_deps.log, lt_Error, kSrc, "没有文件传输服务，无法下载考生数据包");
            return false;
        }
        std::error_code ec;
        // Removes an earlier package first, so that a failed download cannot leave an old file to
        // be unpacked as the new one.
        fs::remove(local, ec);
        const int rc = m_deps.transfer->DownloadFile(m_settings.fileServerHost, m_settings.fileServerPort,
                                                     remote, local, {});
        if (rc != CN_Ftp_OK)
            WriteLog(m_deps.log, lt_Error, kSrc,
                     "下载考生数据包失败：" + remote + " 错误码 " + std::to_string(rc));
        return rc == CN_Ftp_OK;
    } catch (const std::exception& e) {
        WriteLog(m_deps.log, lt_Error, kSrc, std::string("下载考生数据包出错：") + e.what());
        return false;
    }
}

bool TAnswerFolders::RarDownBackAnsData() {
    if (!NamesOk()) return false;
    unpackTries = 0;
    unpackCause.clear();
    try {
        const std::string source = PackageFile();
        // An offline package goes straight into the examinee's upload folder; a downloaded one
        // goes into the root that holds the examinee folders.
        const std::string target =
            m_settings.examPack ? UploadFolder() : ExamineeFoldersRoot(m_settings.clientDataPath);
        const std::string type = m_settings.examPack ? "ZIP" : m_settings.compressType;
        std::shared_ptr<IFileCompress> compress =
            m_deps.compress ? m_deps.compress->CreateIFileCompress(type) : nullptr;
        if (!compress) {
            WriteLog(m_deps.log, lt_Error, kSrc, "不能识别的考生数据包压缩格式：" + type);
            return false;
        }
        std::error_code ec;
        fs::create_directories(target, ec);
        // Starts as non-zero so the loop runs at least once. Return codes 5, 5, 0 end with
        // unpackTries at 3 and success; a third failure ends the loop with rc still non-zero.
        int32_t rc = -1;
        while (rc != 0 && unpackTries < kUnpackTries) {
            ++unpackTries;
            rc = compress->qx_decompress_all(source, m_settings.packagePassword, target, m_deps.progress);
            if (rc != 0)
                WriteLog(
                    m_deps.log, lt_Error, kSrc,
                    "解压考生数据包失败（第" + std::to_string(unpackTries) + "次）：" + std::to_string(rc));
        }
        if (rc != 0) {
            // The cause is looked for once, after the last try, and stays empty when the disk is
            // not to blame. The target folder is appended so the message says where.
            unpackCause = UnpackDiskCause(type, rc, target);
            if (!unpackCause.empty()) unpackCause += "（" + target + "）";
            return false;
        }
        // Runs after unpacking because the paper file it reads comes out of the package.
        if (m_settings.examPack && m_settings.examPackKsMode == 1 && !examPackSubjectCheck()) return false;
        const std::string dataFolder = DataFolder();
        const std::string logFile = dataFolder + "log/stu.log";
        // Keeps a stamped copy of the existing log. A failed copy is logged at debug level and
        // does not spoil the unpack.
        if (exists(logFile)) {
            fs::create_directories(dataFolder + "logbak", ec);
            fs::copy_file(logFile, dataFolder + "logbak/stu" + stamp("yyyymmdd hhnnss") + ".log",
                          fs::copy_options::overwrite_existing, ec);
            if (ec) WriteLog(m_deps.log, lt_Debug, kSrc, "考生日志备份失败：" + logFile);
        }
        return true;
    } catch (const std::exception& e) {
        WriteLog(m_deps.log, lt_Error, kSrc, std::string("解压考生数据包出错：") + e.what());
        return false;
    }
}

bool TAnswerFolders::examPackSubjectCheck() {
    const std::string stu = m_examinee.studentNo;
    // Each refusal here is final: the message is stored in sLastErrorMessage, shown with a
    // duration of 60, and then quit is called. Both callbacks may be empty, and the false result
    // stops the unpack in that case.
    const auto refuse = [&](const std::string& pattern) {
        sLastErrorMessage = ReplaceAll(pattern, "%s", stu);
        WriteLog(m_deps.log, lt_Error, kSrc, sLastErrorMessage);
        if (m_deps.showDelayMsg) m_deps.showDelayMsg(sLastErrorMessage, 60);
        if (m_deps.quit) m_deps.quit();
        return false;
    };
    const std::string paper = UploadFolder() + "Paper.qtx";
    if (!exists(paper)) return refuse("考生%s本地试卷文件不存在");
    TPaperInfo info;
    QX_TPaperInfo_Init(info);
    if (!m_deps.resultChecker->ReadPaperInfo(paper, info, true)) return refuse("考生%s本地试卷文件读取失败");
    const std::string order = std::to_string(info.OrderID);
    const auto& ids = m_settings.examPackOrderIds;
    // Compares text, not numbers. With ids "12" and "15" and a paper whose OrderID is 15,
    // examPackOrderId becomes "15" and examPackOrderIndex 1; an entry "015" would not match.
    const auto it = std::find(ids.begin(), ids.end(), order);
    if (it == ids.end()) return refuse("考生%s本地试卷文件的科目不在单机作答科目中");
    examPackOrderId = order;
    examPackOrderIndex = static_cast<int>(it - ids.begin());
    return true;
}

}  // namespace qx

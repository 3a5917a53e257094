#pragma once
// Names for backups of the program log.
#include "base/datetime.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qx {

// The name itself when no file of that name exists; otherwise "(1)" is appended before the
// extension, or an existing "(n)" becomes "(n+1)", until the name is free.
std::string GenNewFileNameIfNeed(const std::string& name,
                                 const std::function<bool(const std::string&)>& exists = {});

// The stamp a log backup is named after: the internal clock once it has been set, else the wall
// clock, so that backups made before the first time check do not all carry day zero.
TDateTime LogBackupStamp(TDateTime internalNow0, TDateTime internalNow, TDateTime wallClock);

// backupFolder/log<yyyymmddhhnnss>.log, made unique.
std::string QX_LogBackupName(const std::string& backupFolder, TDateTime stamp,
                             const std::function<bool(const std::string&)>& exists = {});

// Moves logFile (when it exists) to its backup name in backupFolder, making the folder first.
// The backup's path, empty when there was nothing to move; false in *ok when the move failed.
// Backups beyond the newest kKeepLogBackups, or beyond kLogBackupsTotalBytes together, are
// removed, oldest first, so restarts cannot fill the disk.
std::string QX_BackupLog(const std::string& logFile, const std::string& backupFolder, TDateTime stamp,
                         bool* ok);

inline constexpr int kKeepLogBackups = 20;
inline constexpr uint64_t kLogBackupsTotalBytes = 100ull * 1024ull * 1024ull;
void QX_PruneLogBackups(const std::string& backupFolder, int keep, uint64_t totalBytes);

}  // namespace qx

/*
 * Moves a log into a backup folder under a time-stamped name that is not yet in use, then thins
 * out that folder. QX_BackupLog drives the rest: it creates the folder, asks QX_LogBackupName for
 * a free name, renames the log and prunes. The prune comes last, so the backup just made counts
 * towards the limits on number and total size.
 */
#include "link/datamodule/log_backup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace qx {

namespace fs = std::filesystem;

namespace {
bool fileExists(const std::string& f) {
    std::error_code ec;
    return fs::exists(f, ec);
}
}  // namespace

// Counts up a number in brackets before the extension until the name is free: log.log, log(1).log,
// log(2).log. Brackets holding something other than a number restart at 1, so a(b).log becomes
// a(1).log.
std::string GenNewFileNameIfNeed(const std::string& name,
                                 const std::function<bool(const std::string&)>& exists) {
    const auto there = exists ? exists : fileExists;
    std::string cur = name;
    while (there(cur)) {
        // The extension starts at the last "." after the last folder separator.
        const size_t slash = cur.find_last_of("/\\");
        size_t dot = cur.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = cur.size();
        std::string stem = cur.substr(0, dot);
        const std::string ext = cur.substr(dot);
        if (stem.empty() || stem.back() != ')') {
            stem += "(1)";
        } else {
            bool replaced = false;
            for (size_t i = stem.size() - 1; i-- > 0;) {
                const char c = stem[i];
                if (c == '\\' || c == '/') break;
                if (c == '(') {
                    const std::string inner = stem.substr(i + 1, stem.size() - i - 2);
                    long n = 0;
                    // Fewer than ten digits keeps the value within a 32-bit long, so stol cannot
                    // throw.
                    bool digits = !inner.empty() && inner.size() < 10;
                    for (char d : inner) digits = digits && std::isdigit(static_cast<unsigned char>(d));
                    if (digits) n = std::stol(inner);
                    stem = stem.substr(0, i + 1) + std::to_string(n + 1) + ")";
                    replaced = true;
                    break;
                }
            }
            if (!replaced) stem += "(1)";
        }
        cur = stem + ext;
    }
    return cur;
}

// A zero base time means the internal clock has not been set yet.
TDateTime LogBackupStamp(TDateTime internalNow0, TDateTime internalNow, TDateTime wallClock) {
    return internalNow0 == 0 ? wallClock : internalNow;
}

std::string QX_LogBackupName(const std::string& backupFolder, TDateTime stamp,
                             const std::function<bool(const std::string&)>& exists) {
    std::string folder = backupFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return GenNewFileNameIfNeed(folder + "log" + FormatDateTime("yyyymmddhhnnss", stamp) + ".log", exists);
}

std::string QX_BackupLog(const std::string& logFile, const std::string& backupFolder, TDateTime stamp,
                         bool* ok) {
    if (ok) *ok = true;
    std::error_code ec;
    fs::create_directories(backupFolder, ec);
    // Having no log to back up is not a failure: ok stays true and the name is empty, whereas a
    // failed rename sets ok to false.
    if (!fileExists(logFile)) return {};
    const std::string target = QX_LogBackupName(backupFolder, stamp);
    fs::rename(logFile, target, ec);
    if (ec && ok) *ok = false;
    QX_PruneLogBackups(backupFolder, kKeepLogBackups, kLogBackupsTotalBytes);
    return ec ? std::string() : target;
}

void QX_PruneLogBackups(const std::string& backupFolder, int keep, uint64_t totalBytes) {
    struct TBackup {
        fs::path path;
        fs::file_time_type time;
        uint64_t size;
    };
    std::vector<TBackup> backups;
    std::error_code ec;
    for (fs::directory_iterator it(backupFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The loop's condition tests ec, so the calls on a single file get their own error code; a
        // failure there must not end the listing.
        std::error_code fec;
        if (name.size() < 8 || name.compare(0, 3, "log") != 0 ||
            name.compare(name.size() - 4, 4, ".log") != 0 || !it->is_regular_file(fec))
            continue;
        const auto time = it->last_write_time(fec);
        const uint64_t size = it->file_size(fec);
        backups.push_back({it->path(), time, size});
    }
    // Newest first (by write time: the names may carry the internal clock's time).
    std::sort(backups.begin(), backups.end(), [](const TBackup& a, const TBackup& b) {
        return a.time != b.time ? a.time > b.time : a.path.filename() > b.path.filename();
    });
    uint64_t total = 0;
    for (size_t i = 0; i < backups.size(); ++i) {
        // The sizes of removed files stay in the sum, so once it passes the limit the older
        // backups go too. With a limit of 10 and sizes 6, 5 and 1, only the first is kept.
        total += backups[i].size;
        if (static_cast<int>(i) >= keep || total > totalBytes) fs::remove(backups[i].path, ec);
    }
}

}  // namespace qx

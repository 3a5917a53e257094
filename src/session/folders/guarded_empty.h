#pragma once
// The one way an examinee's folder is emptied or removed: its files are first copied to a backup
// folder, the copy is flushed and compared with the originals byte for byte, and only then is
// anything deleted. When the copy cannot be made (disk full, folder not writable, a file in the
// way) nothing is deleted and the reason is given.
#include <string>
#include <vector>

namespace qx {

namespace platform {
class IFileSystem;
}  // namespace platform

struct TGuardedEmpty {
    std::string folder;  // the folder to empty
    std::string backup;  // where a new copy goes (made when missing)
    // "" or a path prefix: the newest existing folder whose path starts with it (a copy an earlier
    // step of this start made, "<adm>_<stamp>") stands in for a new copy when it already holds
    // every file with the same bytes.
    std::string earlierCopies;
    bool removeFolder = false;  // remove the folder itself too
};

enum class TEmptyResult {
    Emptied,
    NotBackedUp,   // no matching copy exists or could be made: nothing was deleted
    DeleteFailed,  // the copy is there, but some deletion failed
};

// A missing folder and a folder without files need no copy. The reason of a failure in *error.
[[nodiscard]] TEmptyResult EmptyAfterBackup(platform::IFileSystem& fileSystem, const TGuardedEmpty& what,
                                            std::string* error);

// The examinee folder <data>/UpPath/<adm>/ with a new copy stamped stamp; the newest earlier copy of
// that examinee stands in for it when it still matches. Empty folder names when an id is unsafe.
TGuardedEmpty ExamineeFolderGuard(const std::string& dataFolder, const std::string& admissionNo,
                                  const std::string& stamp);

// True when every regular file below folder is in copy (same relative path) with the same bytes.
bool FolderCopyMatches(const std::string& folder, const std::string& copy);

// A carry of one folder into another, whole or not at all.
struct TFolderCarry {
    std::string from;    // the folder carried; nothing below it is changed
    std::string to;      // the folder it goes into
    std::string backup;  // where `to` as it was is kept when the carry changes it (made; must not exist)
    // Files (relative to from, found ignoring case on both sides) taken from `from` whenever their
    // bytes differ from to's, whatever their times say: the newest work's answer records.
    std::vector<std::string> newest;
};

struct TFolderCarried {
    int files = 0;       // files carried
    std::string keptAt;  // where `to` as it was is kept ("" when it was not there)
};

// Carries the files below from into to: each one to lacks, holds with an older time, or (for the
// newest) holds with other bytes. The new folder is built beside to (what to holds, with the
// carried files over it), flushed and compared byte for byte, then renamed into place, to as it
// was renamed to backup first: a kill leaves the old folder or the new one, and
// FinishUnfinishedCarry completes a carry caught between the two renames. A missing from carries
// nothing, and nothing changes when nothing is to be carried. False with the reason in *error
// (to unchanged).
[[nodiscard]] bool CarryFolderOver(const TFolderCarry& carry, TFolderCarried& done, std::string* error);

// Moves folder, whole, to backup (made; must not exist) by one rename: what a carry has taken is
// kept, not deleted. False with the reason in *error (folder unchanged).
[[nodiscard]] bool RetireFolder(const std::string& folder, const std::string& backup, std::string* error);

// Completes or clears a carry into folder that was cut short: a finished new folder whose old one
// had been set aside is renamed into place (*finished set); a new folder not finished, or one
// whose old folder is still there, is removed (its source is unchanged, so the carry runs again).
// False with the reason in *error.
[[nodiscard]] bool FinishUnfinishedCarry(const std::string& folder, bool* finished, std::string* error);

}  // namespace qx

#pragma once
// The one way an examinee's folder is emptied or removed: its files are first copied to a backup
// folder, the copy is flushed and compared with the originals byte for byte, and only then is
// anything deleted. When the copy cannot be made (disk full, folder not writable, a file in the
// way) nothing is deleted and the reason is given.
#include <string>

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

// Carries the files below folder into copy: each one copy lacks, or holds with an older time, is
// copied, flushed and compared byte for byte; one copy holds as new or newer stays (work done
// there since an earlier carry). Nothing below folder is changed. A missing folder carries
// nothing. False with the reason in *error when a file cannot be listed, copied or matched;
// *carried counts the files copied.
[[nodiscard]] bool CarryFolderOver(const std::string& folder, const std::string& copy, std::string* error,
                                   int* carried = nullptr);

}  // namespace qx

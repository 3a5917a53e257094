#pragma once
// File and folder routines of the answer folders: listing, MD5 code lists, deleting and copying
// trees, preparing work folders, check-code names, the Favorites folder and the local address.
// Names that come from outside (admission numbers, student numbers, session and question ids)
// become single path components only after IsPlainName accepted them.
#include <string>
#include <vector>

#include "base/paths.h"
#include "model/services/log_service.h"

namespace qx {

class TRunRules;
class TSessionState;
namespace platform {
class ITempFiles;
}

// Adds the full paths of the files below path (recursively) to list; the list's count, 0 when the
// folder cannot be listed.
int ListDir(const std::string& path, std::vector<std::string>& list);
// One line per file below path: its path relative to path, "=", its MD5 as 32 upper-case hex
// digits; lines sorted, each followed by CR LF. Empty when there are no files.
std::string GetCodeList(const std::string& path);
// Deletes the entries of folder (only sub-folders when onlyEmptyFolders), the folder itself with
// deleteRoot. True when every deletion succeeded, also when the folder is missing.
bool RemoveTree(const std::string& folder, bool deleteRoot, bool onlyEmptyFolders = false);
// Like RemoveTree; the result is that of the last deletion.
bool RemoveSysDir(const std::string& folder, bool deleteRoot, bool onlyEmptyFolders = false);
// The folder base + name (+ n when n > 0), emptied: a missing folder is returned as it is, an
// existing one is deleted; when that fails the next number is tried. At most kMaxNumberedTries
// names are tried; "" when none could be freed.
inline constexpr int kMaxNumberedTries = 16;
std::string CheckAndCreateDir(const std::string& base, const std::string& name, int n = 0);
// Copies every entry of source whose name does not begin with "." into target (made when
// missing), folders recursively, overwriting. False on the first error.
bool CopyDirectoryFiles(const std::string& source, const std::string& target);
// "crc16" 0, "crc32" 1, anything else 2 (case ignored).
int ValidateNameToTypeID(const std::string& name);
// The configured Favorites folder with a trailing "/"; without one, "Favorites/" in the home
// folder, else in the temporary folder.
std::string GetFavoritesPath(platform::ITempFiles& temp, const std::string& configured);
// Sets G_LocalIP to the local address ("127.0.0.1" when there is none). At program start
// (logSteps) steps 1003 and 1004 of the step log stand around it, written for the run's way.
void QX_GetLocalIP(TSessionState& session, const TRunRules& way, const ILogServicePtr& log,
                   bool logSteps = false);

}  // namespace qx

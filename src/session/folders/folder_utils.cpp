/*
 * Supplies the folder work behind packing answers, along with a few lookups with fallbacks.
 * GetCodeList turns the files found by ListDir into a text that can be compared between two
 * folders. RemoveTree and RemoveSysDir share DeleteTree and differ only in which result they
 * report. CheckAndCreateDir uses RemoveTree to free a name but leaves creating the folder to its
 * caller. The file system calls mostly report through error codes, which become plain return
 * values here.
 */
#include "session/folders/folder_utils.h"
#include "base/exception_text.h"
#include "model/locator/qx_publib.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/paths.h"
#include "base/strings.h"
#include "files/crypto/cipher_md5.h"
#include "model/services/session_state.h"
#include "model/services/step_log.h"
#include "platform/network/adapters.h"
#include "platform/storage/temp_files.h"
#include "platform/system/environment.h"

namespace fs = std::filesystem;

namespace qx {

int ListDir(const std::string& path, std::vector<std::string>& list) {
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec)) return 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) return 0;
    for (; it != end; it.increment(ec)) {
        if (ec) return 0;
        std::error_code e2;
        if (it->is_regular_file(e2)) list.push_back(it->path().string());
    }
    // Counts the whole list, including entries the caller had put in before; GetCodeList therefore
    // passes an empty one.
    return static_cast<int>(list.size());
}

std::string GetCodeList(const std::string& path) {
    std::vector<std::string> files;
    if (ListDir(path, files) == 0) return {};
    const fs::path base(path);
    std::vector<std::string> lines;
    for (const auto& f : files) {
        std::error_code ec;
        const std::string rel = fs::relative(f, base, ec).generic_string();
        // A file in a sub-folder gives a line such as "log/paper.log=" and its MD5, with forward
        // slashes. If no relative path can be formed, the full path stands in.
        lines.push_back((ec ? f : rel) + "=" + MD5Print(MD5File(f)));
    }
    // Directory iteration has no fixed order, so without sorting two equal folders could give
    // different texts.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

namespace {

bool DeleteTree(const fs::path& folder, bool deleteRoot, bool onlyEmptyFolders, bool lastOnly) {
    std::error_code ec;
    // Looks at the link itself rather than its target, so a link that points nowhere still counts
    // as present.
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
    bool ok = true, last = true;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        std::error_code e2;
        // A link to a folder is not entered; it is removed like a file, and the contents of its
        // target stay.
        if (it->is_directory(e2) && !it->is_symlink(e2)) {
            // Sub-folders are always deleted themselves; the caller's deleteRoot concerns the top
            // folder only.
            last = DeleteTree(it->path(), true, onlyEmptyFolders, lastOnly);
        } else if (!onlyEmptyFolders) {
            last = fs::remove(it->path(), e2) && !e2;
        } else {
            // A file left in place is no failure in itself, but its folder is then not empty, so
            // fs::remove fails on it and the result turns false.
            continue;
        }
        ok = ok && last;
    }
    if (deleteRoot) {
        std::error_code e3;
        last = fs::remove(folder, e3) && !e3;
        ok = ok && last;
    }
    // With deleteRoot false, if the first file cannot be deleted and the second can, RemoveTree
    // reports false and RemoveSysDir true.
    return lastOnly ? last : ok;
}

}  // namespace

bool RemoveTree(const std::string& folder, bool deleteRoot, bool onlyEmptyFolders) {
    // An empty name is refused, although a missing folder counts as success.
    if (folder.empty()) return false;
    return DeleteTree(fs::path(folder), deleteRoot, onlyEmptyFolders, false);
}

bool RemoveSysDir(const std::string& folder, bool deleteRoot, bool onlyEmptyFolders) {
    if (folder.empty()) return false;
    return DeleteTree(fs::path(folder), deleteRoot, onlyEmptyFolders, true);
}

std::string CheckAndCreateDir(const std::string& base, const std::string& name, int n) {
    // Starting from 0, the name "tmp" is followed by "tmp1", "tmp2" and so on up to "tmp15".
    for (int tries = 0; tries < kMaxNumberedTries; ++tries, ++n) {
        const std::string dir = JoinPath(base, name + (n > 0 ? std::to_string(n) : std::string()));
        std::error_code ec;
        if (!fs::exists(dir, ec)) return dir;
        if (RemoveTree(dir, true)) return dir;
    }
    return {};
}

bool CopyDirectoryFiles(const std::string& source, const std::string& target) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return false;
    fs::create_directories(target, ec);
    if (ec) return false;
    for (fs::directory_iterator it(source, ec), end; it != end; it.increment(ec)) {
        if (ec) return false;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') continue;
        const fs::path to = fs::path(target) / name;
        std::error_code e2;
        if (it->is_directory(e2) && !it->is_symlink(e2)) {
            // The recursion applies the same rule for names beginning with "." at every depth.
            if (!CopyDirectoryFiles(it->path().string(), to.string())) return false;
        } else if (it->is_regular_file(e2)) {
            fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, e2);
            if (e2) return false;
        }
    }
    return true;
}

int ValidateNameToTypeID(const std::string& name) {
    const std::string n = LowerCase(name);
    if (n == "crc16") return 0;
    if (n == "crc32") return 1;
    return 2;
}

std::string GetFavoritesPath(platform::ITempFiles& temp, const std::string& configured) {
    if (!Trim(configured).empty()) return AddDirSuffix(Trim(configured));
    if (const std::string home = platform::EnvironmentText("HOME"); !home.empty())
        return AddDirSuffix(JoinPath(home, "Favorites"));
    return AddDirSuffix(JoinPath(temp.TempRoot(), "Favorites"));
}

void QX_GetLocalIP(TSessionState& session, const TRunRules& way, const ILogServicePtr& log, bool logSteps) {
    if (logSteps) QX_LogStep(session, way, 1003, session.qx_bStepDebug);
    std::string mac, ip;
    try {
        platform::get_local_mac_ip(mac, ip);
    } catch (...) {
        // The call may have filled in part of the address before it threw; clearing it makes the
        // fallback below apply.
        ip.clear();
        WriteLog(log, lt_Warn, "QX_GetLocalIP",
                 "no local address, 127.0.0.1 used: " + CurrentExceptionText());
    }
    session.G_LocalIP = ip.empty() ? "127.0.0.1" : ip;
    // Also reached after a failed lookup, because the handler above swallows the exception; step
    // 1003 is thus followed by 1004 in both cases.
    if (logSteps) QX_LogStep(session, way, 1004, session.qx_bStepDebug);
}

}  // namespace qx

#include "base/paths.h"

#include "base/strings.h"

#include <array>
#include <filesystem>

namespace fs = std::filesystem;

namespace qx {

std::string FromWinPath(std::string_view p) {
    std::string r(p);
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}

std::string AddDirSuffix(std::string_view dir) {
    if (dir.empty()) return {};
    std::string r = FromWinPath(dir);
    while (r.size() > 1 && r.back() == '/' && r[r.size() - 2] == '/') r.pop_back();
    if (r.back() != '/') r += '/';
    return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view dir) {
    std::string r = FromWinPath(dir);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

std::string JoinPath(std::string_view dir, std::string_view tail) {
    std::string t = FromWinPath(tail);
    if (dir.empty()) return t;
    while (!t.empty() && t.front() == '/') t.erase(t.begin());
    return AddDirSuffix(dir) + t;
}

std::string ExtractFilePath(std::string_view p) {
    std::string s = FromWinPath(p);
    size_t k = s.rfind('/');
    return k == std::string::npos ? std::string() : s.substr(0, k + 1);
}

std::string ExtractFileName(std::string_view p) {
    std::string s = FromWinPath(p);
    size_t k = s.rfind('/');
    return k == std::string::npos ? s : s.substr(k + 1);
}

std::string ExtractFileExt(std::string_view p) {
    std::string n = ExtractFileName(p);
    size_t k = n.rfind('.');
    return k == std::string::npos ? std::string() : n.substr(k);
}

std::string ChangeFileExt(std::string_view p, std::string_view ext) {
    std::string s(p);
    std::string n = ExtractFileName(p);
    size_t k = n.rfind('.');
    if (k != std::string::npos) s.erase(s.size() - (n.size() - k));
    return s + std::string(ext);
}

std::string CanonicalName(std::string_view name) {
    // First spelling the system gives for each name it writes in several spellings.
    static const std::array<const char*, 22> known = {"UpPath",
                                                      "AnsPath",
                                                      "UPPATH_Ok",
                                                      "_BACKUP",
                                                      "_BAKCUP",
                                                      "Paper.qtx",
                                                      "Answer.qtx",
                                                      "status.qtx",
                                                      "config",
                                                      "log",
                                                      "Describe.ini",
                                                      "TKConfig.ini",
                                                      "tablename.ini",
                                                      "Config_epaper.ini",
                                                      "ConfigSrv_epaper.ini",
                                                      "Config.ini",
                                                      "ConfigSrv.ini",
                                                      "FileExtConfig.ini",
                                                      "local.ini",
                                                      "AutoTestConfig.ini",
                                                      "ksdstep.ini",
                                                      "operation"};
    for (const char* k : known)
        if (SameText(name, k)) return k;
    return std::string(name);
}

std::optional<std::string> FindCaseInsensitive(std::string_view dir, std::string_view name) {
    std::error_code ec;
    fs::path d = dir.empty() ? fs::path(".") : fs::path(std::string(dir));
    fs::path exact = d / std::string(name);
    if (fs::exists(fs::symlink_status(exact, ec))) return exact.string();
    for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (SameText(n, name)) return it->path().string();
    }
    return std::nullopt;
}

std::string ResolveCaseInsensitive(std::string_view base, std::string_view relative) {
    std::string cur = ExcludeTrailingPathDelimiter(base);
    bool exists = true;
    for (const std::string& part : SplitStrict(FromWinPath(relative), '/')) {
        if (part.empty() || part == ".") continue;
        if (exists) {
            if (auto found = FindCaseInsensitive(cur, part)) {
                cur = *found;
                continue;
            }
            exists = false;
        }
        cur = JoinPath(cur, CanonicalName(part));
    }
    return cur;
}

bool IsSafeRelativePath(std::string_view name) {
    std::string s = FromWinPath(name);
    if (s.empty()) return false;
    if (s.front() == '/') return false;
    if (s.size() >= 2 && s[1] == ':') return false;
    for (const std::string& part : SplitStrict(s, '/'))
        if (part == "..") return false;
    return true;
}

bool IsPlainName(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

}  // namespace qx

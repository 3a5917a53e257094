#pragma once
// Paths: relative paths written with "\" (as settings and packages hold them) become "/"
// paths; names the system spells several ways are written in one canonical spelling and found
// ignoring case.
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// "config\Config_epaper.ini" -> "config/Config_epaper.ini".
std::string FromWinPath(std::string_view p);
// Ensures exactly one trailing "/" (an empty path stays empty).
std::string AddDirSuffix(std::string_view dir);
inline std::string IncludeTrailingPathDelimiter(std::string_view dir) { return AddDirSuffix(dir); }
std::string ExcludeTrailingPathDelimiter(std::string_view dir);
// Joins with one "/"; a tail written with "\" is converted.
std::string JoinPath(std::string_view dir, std::string_view tail);
// Folder part with its trailing "/" ("" when the path has no folder).
std::string ExtractFilePath(std::string_view p);
std::string ExtractFileName(std::string_view p);
// Extension with its dot, or empty.
std::string ExtractFileExt(std::string_view p);
std::string ChangeFileExt(std::string_view p, std::string_view ext);

// The spelling used when the system writes a known name ("UpPath" for uppath/UPPATH ...);
// names not in the table come back unchanged.
std::string CanonicalName(std::string_view name);

// Finds an existing entry of dir whose name equals name ignoring ASCII case (an exact
// match wins). Returns the full path or nullopt.
std::optional<std::string> FindCaseInsensitive(std::string_view dir, std::string_view name);
// Resolves each component of a relative path under base ignoring case; components that do not
// exist keep their canonical spelling. Always returns a path under base.
std::string ResolveCaseInsensitive(std::string_view base, std::string_view relative);

// True when the relative name has no absolute start, no ".." component and no drive letter:
// it stays inside whatever folder it is joined to.
bool IsSafeRelativePath(std::string_view name);

// True when id is one plain name: not empty, not "." or "..", no "/" or "\" and no NUL, so that
// it names one folder inside whatever folder it is joined to.
bool IsPlainName(const std::string& id);

}  // namespace qx

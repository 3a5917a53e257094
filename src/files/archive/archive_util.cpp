/*
 * Gives the archivers their file-system and naming helpers: listing a tree, converting times,
 * checking entry names, matching masks and bounding what is unpacked. The functions keep no state
 * between calls and report failure through their return value. Names from archives and masks have
 * "\" turned into "/" before they are examined, so the later steps deal with one separator.
 */
#include "files/archive/archive_util.h"

#include "base/paths.h"
#include "base/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>

namespace qx {

namespace {

bool walk(const std::string& dir, const std::string& relDir, std::vector<TreeItem>& items, std::string* error,
          int depth) {
    // The root is depth 0. The limit bounds the recursion, which uses stack for each level.
    if (depth > 256) {
        if (error) *error = "folder tree too deep: " + dir;
        return false;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) {
        if (error) *error = "cannot read folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    // Closed before descending, so a deep tree holds one folder open at a time and does not run
    // out of descriptors.
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string full = dir + "/" + n;
        std::string rel = relDir.empty() ? n : relDir + "/" + n;
        struct stat lst {};
        // lstat looks at the link itself; with stat a link to a folder would look like a folder
        // and could lead the walk round in a loop.
        if (lstat(full.c_str(), &lst) != 0) {
            if (error) *error = "cannot read " + full + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(lst.st_mode)) {
            // The folder goes in ahead of its contents, so a reader of the list meets a parent
            // before its children, and empty folders are kept too.
            items.push_back({rel, full, true});
            if (!walk(full, rel, items, error, depth + 1)) return false;
        } else if (S_ISREG(lst.st_mode)) {
            items.push_back({rel, full, false});
        } else if (S_ISLNK(lst.st_mode)) {
            struct stat st {};
            // A link whose target is missing fails stat and is left out without failing the walk.
            if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) items.push_back({rel, full, false});
        }
    }
    return true;
}

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochDelta = 116444736000000000LL;

// Both texts must already be normalised, since characters are compared exactly. The whole of s has
// to match, not just a part.
bool matchWild(std::string_view m, std::string_view s) {
    // Iterative wildcard match with single-star backtracking.
    size_t mi = 0, si = 0, starM = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        if (mi < m.size() && (m[mi] == '?' || m[mi] == s[si])) {
            ++mi;
            ++si;
        } else if (mi < m.size() && m[mi] == '*') {
            starM = mi++;
            starS = si;
        } else if (starM != std::string_view::npos) {
            // Lets the last star take one more character and tries again after it. With "*.TXT"
            // and "A.B.TXT" the first "." matches but "B" is not "T", so the star grows until it
            // covers "A.B". Retrying the latest star is enough; earlier ones need no second try.
            mi = starM + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == '*') ++mi;
    return mi == m.size();
}

std::string normaliseMaskText(std::string_view t) {
    std::string s = UpperCase(t);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

// Appends to items without clearing it; after a failure the entries found so far remain. Trailing
// slashes are cut so that joined paths do not get a double one, while a lone "/" is kept.
bool WalkTreeSorted(const std::string& root, std::vector<TreeItem>& items, std::string* error) {
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return walk(r, "", items, error, 0);
}

bool ReadFileTimes(const std::string& path, FileTimes& out) {
    struct statx sx {};
    // Flag 0 follows symbolic links, so a linked file gives the times of its target, matching the
    // content the walk lists. On failure out is untouched.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    auto ts = [](const struct statx_timestamp& t) {
        timespec r{};
        r.tv_sec = t.tv_sec;
        r.tv_nsec = t.tv_nsec;
        return r;
    };
    out.accessed = ts(sx.stx_atime);
    out.modified = ts(sx.stx_mtime);
    // statx can succeed without a birth time; the returned mask tells whether the field was
    // filled.
    out.created = (sx.stx_mask & STATX_BTIME) ? ts(sx.stx_btime) : out.modified;
    return true;
}

int64_t UnixToFileTime(const timespec& ts) {
    // One second and 500 ns after 1970 gives 10000000 + 5 + the epoch difference,
    // 116444736010000005. Anything finer than 100 ns is lost.
    return static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + kFileTimeEpochDelta;
}

bool FileTimeToUnix(int64_t ft, timespec& out) {
    // Up to the year 9999: beyond that the value is not a time any writer produces.
    constexpr int64_t kMax = 2650467743999999999LL;
    // The lower bound also keeps u from going negative, which would give a negative tv_nsec below.
    if (ft < kFileTimeEpochDelta || ft > kMax) return false;
    int64_t u = ft - kFileTimeEpochDelta;
    out.tv_sec = static_cast<time_t>(u / 10000000LL);
    out.tv_nsec = static_cast<long>((u % 10000000LL) * 100);
    return true;
}

std::optional<std::string> SafeEntryPath(std::string_view name) {
    // Checked first because system calls end a path at the NUL, so the name checked and the name
    // opened would differ.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string s(name);
    // Has to come before the path check, so that "..\x" is judged as "../x". A name made of
    // separators alone becomes empty and is refused.
    std::replace(s.begin(), s.end(), '\\', '/');
    while (!s.empty() && s.back() == '/') s.pop_back();
    if (s.empty() || !IsSafeRelativePath(s)) return std::nullopt;
    return s;
}

bool MatchArchiveMask(std::string_view mask, std::string_view path) {
    std::string m = normaliseMaskText(mask);
    std::string p = normaliseMaskText(path);
    while (!p.empty() && p.back() == '/') p.pop_back();
    // "*.*" stands for every name, dotted or not.
    if (m.size() >= 3 && m.compare(m.size() - 3, 3, "*.*") == 0) m.resize(m.size() - 2);
    // Tested before leading slashes are removed: "/A.TXT" counts as having a folder part and
    // matches only at the top level, while "A.TXT" matches in any folder.
    if (m.find('/') == std::string::npos) {
        size_t slash = p.rfind('/');
        if (slash != std::string::npos) p = p.substr(slash + 1);
    } else {
        while (!m.empty() && m.front() == '/') m.erase(0, 1);
    }
    return matchWild(m, p);
}

uint64_t ArchiveExpansionCap(uint64_t archiveSize) {
    // Comparing with the quotient avoids overflow in the multiplication. An archive of 100,000
    // bytes comes to 20,000,000 and is raised to the 64 MiB floor; one of 1 MiB may expand to 200
    // MiB; above 85,899,345 bytes the 16 GiB cap applies.
    const uint64_t byRatio = archiveSize > kArchiveMaxTotalSize / kArchiveMaxRatio
                                 ? kArchiveMaxTotalSize
                                 : archiveSize * kArchiveMaxRatio;
    return std::min(kArchiveMaxTotalSize, std::max(kArchiveRatioFloor, byRatio));
}

uint64_t FreeBytes(const std::string& folder) {
    struct statvfs vs {};
    // The largest value on failure means that a comparison with the space needed does not refuse
    // the work.
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &vs) != 0) return UINT64_MAX;
    return static_cast<uint64_t>(vs.f_bavail) * static_cast<uint64_t>(vs.f_frsize);
}

// Checks each prefix in turn: for "a/b" first root/a, then root/a/b. The root itself may be a link
// and is not examined.
bool LinkInsideTarget(const std::string& root, const std::string& rel) {
    std::string path = root;
    size_t start = 0;
    while (start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        path += "/" + rel.substr(start, slash - start);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return false;  // nothing further exists yet
        if (S_ISLNK(st.st_mode)) return true;
        start = slash + 1;
    }
    return false;
}

bool SetPathTimes(const std::string& path, const timespec* accessed, const timespec* modified) {
    timespec t[2];
    // UTIME_OMIT tells utimensat to leave that time as it is; a zero time would set it to 1970.
    t[0] = accessed ? *accessed : timespec{0, UTIME_OMIT};
    t[1] = modified ? *modified : timespec{0, UTIME_OMIT};
    return ::utimensat(AT_FDCWD, path.c_str(), t, 0) == 0;
}

std::string NormaliseTargetFolder(std::string_view out_path) {
    std::string s = Trim(out_path);
    // The length test keeps "/" from becoming an empty path.
    if (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

}  // namespace qx

#include "session/folders/guarded_empty.h"

#include "base/disk_cause.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "model/helpers/examinee_folders.h"
#include "model/helpers/file_helpers.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

namespace qx {

namespace fs = std::filesystem;

namespace {

// Regular files below folder, as paths relative to it (hidden files too: they are deleted as well).
bool listFiles(const fs::path& folder, std::vector<fs::path>& files, std::error_code& ec) {
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code e2;
        if (it->is_symlink(e2)) {
            it.disable_recursion_pending();
            continue;  // removing a link loses nothing
        }
        if (it->is_regular_file(e2)) files.push_back(fs::relative(it->path(), folder, e2));
    }
    return !ec;
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    return fa.eof() && fb.eof();
}

std::string reasonOf(const std::error_code& ec) {
    const std::string cause = DiskCauseText(ec.value());
    return cause.empty() ? ec.message() : cause;
}

// Copies every file to backup and flushes it; the reason of the first failure in *error.
bool copyFiles(const fs::path& folder, const std::vector<fs::path>& files, const fs::path& backup,
               std::string* error) {
    std::error_code ec;
    std::vector<fs::path> folders{backup};
    fs::create_directories(backup, ec);
    if (ec) {
        *error = "不能建立备份目录 " + backup.string() + "：" + reasonOf(ec);
        return false;
    }
    for (const fs::path& rel : files) {
        const fs::path to = backup / rel;
        fs::create_directories(to.parent_path(), ec);
        if (!ec) fs::copy_file(folder / rel, to, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            *error = "不能复制 " + (folder / rel).string() + "：" + reasonOf(ec);
            return false;
        }
        errno = 0;
        if (!FsyncFile(to.string())) {
            *error =
                "不能写入 " + to.string() + "：" + reasonOf(std::error_code(errno, std::generic_category()));
            return false;
        }
        if (std::find(folders.begin(), folders.end(), to.parent_path()) == folders.end())
            folders.push_back(to.parent_path());
    }
    for (const fs::path& f : folders) (void)FsyncDirectory(f.string());
    (void)FsyncDirectory(backup.parent_path().string());
    return true;
}

bool matches(const fs::path& folder, const std::vector<fs::path>& files, const fs::path& copy) {
    for (const fs::path& rel : files)
        if (!sameBytes(folder / rel, copy / rel)) return false;
    return true;
}

// The newest folder whose path starts with prefix ("" when none).
fs::path newestEarlierCopy(const std::string& prefix) {
    if (prefix.empty()) return {};
    const fs::path p(prefix);
    const std::string start = p.filename().string();
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e2;
        if (name.compare(0, start.size(), start) == 0 && it->is_directory(e2)) names.push_back(name);
    }
    if (names.empty()) return {};
    // Time stamps sort as text.
    return p.parent_path() / *std::max_element(names.begin(), names.end());
}

}  // namespace

TGuardedEmpty ExamineeFolderGuard(const std::string& dataFolder, const std::string& admissionNo,
                                  const std::string& stamp) {
    const TExamineeFolders f{.dataFolder = dataFolder, .admissionNo = admissionNo};
    TGuardedEmpty g;
    g.folder = f.Path(TExamineeFolder::Examinee);
    g.backup = f.Path(TExamineeFolder::ExamineeBackup, stamp);
    // <adm>_0/ without its "0/": the prefix of every stamped copy of this examinee.
    g.earlierCopies = f.Path(TExamineeFolder::ExamineeBackup, "0");
    if (g.earlierCopies.size() > 2) g.earlierCopies.resize(g.earlierCopies.size() - 2);
    return g;
}

bool FolderCopyMatches(const std::string& folder, const std::string& copy) {
    std::vector<fs::path> files;
    std::error_code ec;
    return listFiles(folder, files, ec) && matches(folder, files, copy);
}

bool CarryFolderOver(const std::string& folder, const std::string& copy, std::string* error, int* carried) {
    std::string reason;
    if (!error) error = &reason;
    if (carried) *carried = 0;
    const fs::path from = fs::path(ExcludeTrailingPathDelimiter(folder));
    const fs::path to = fs::path(ExcludeTrailingPathDelimiter(copy));
    std::error_code ec;
    if (folder.empty() || copy.empty()) {
        *error = "没有目录名";
        return false;
    }
    if (!fs::is_directory(fs::symlink_status(from, ec))) return true;
    std::vector<fs::path> files, stale;
    if (!listFiles(from, files, ec)) {
        *error = "不能列出 " + from.string() + "：" + reasonOf(ec);
        return false;
    }
    for (const fs::path& rel : files) {
        std::error_code e1, e2;
        const auto there = fs::last_write_time(to / rel, e1);
        const auto here = fs::last_write_time(from / rel, e2);
        if (e1 || e2 || there < here) stale.push_back(rel);
    }
    if (stale.empty()) return true;
    if (!copyFiles(from, stale, to, error)) return false;
    for (const fs::path& rel : stale)
        if (!sameBytes(from / rel, to / rel)) {
            *error = (to / rel).string() + " 与 " + (from / rel).string() + " 不一致";
            return false;
        }
    if (carried) *carried = static_cast<int>(stale.size());
    return true;
}

TEmptyResult EmptyAfterBackup(platform::IFileSystem& fileSystem, const TGuardedEmpty& what,
                              std::string* error) {
    std::string reason;
    const auto refuse = [&](const std::string& text) {
        if (error) *error = text;
        return TEmptyResult::NotBackedUp;
    };
    const fs::path folder = fs::path(ExcludeTrailingPathDelimiter(what.folder));
    std::error_code ec;
    if (what.folder.empty()) return refuse("没有目录名");
    if (!fs::exists(fs::symlink_status(folder, ec))) return TEmptyResult::Emptied;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (fs::is_regular_file(status) && what.removeFolder)
        return refuse(folder.string() + " 不是目录，未删除");
    if (fs::is_directory(status)) {
        std::vector<fs::path> files;
        if (!listFiles(folder, files, ec)) return refuse("不能列出 " + folder.string() + "：" + reasonOf(ec));
        if (!files.empty()) {
            const fs::path earlier = newestEarlierCopy(what.earlierCopies);
            const bool kept = !earlier.empty() && matches(folder, files, earlier);
            if (!kept) {
                if (what.backup.empty()) return refuse("没有备份目录");
                const fs::path backup(ExcludeTrailingPathDelimiter(what.backup));
                if (!copyFiles(folder, files, backup, &reason)) return refuse(reason);
                if (!matches(folder, files, backup)) return refuse("备份与原文件不一致：" + backup.string());
            }
        }
    }
    if (!Deltree(fileSystem, folder.string(), what.removeFolder, false)) {
        if (error) *error = "不能删除 " + folder.string();
        return TEmptyResult::DeleteFailed;
    }
    return TEmptyResult::Emptied;
}

}  // namespace qx

/*
 * Replaces and empties whole folders, deleting or setting aside the old one only after a copy has
 * been compared. EmptyAfterBackup lists a folder, accepts an earlier copy or makes a new one,
 * checks it against the originals and deletes last. CarryFolderOver merges one folder into another
 * by building the result under a dotted name beside the target, then swapping it in by renames.
 * The two dotted names on disk are the only state kept between runs, and FinishUnfinishedCarry
 * reads them after an interruption. It has to run before the next CarryFolderOver on the same
 * target, which clears both names.
 */
#include "session/folders/guarded_empty.h"

#include "base/disk_cause.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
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

// Compares sizes first, so files of different length are told apart without being read, then
// contents in blocks of 64 KiB: 70000 bytes take one block of 65536 and one of 4464.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // When one file is missing its size reads as the largest uintmax_t, which no real size equals;
    // when both are missing the sizes agree and ec settles it. Either way the answer is false.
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
    // Both streams must have stopped at their end: a read error also ends the loop, but without
    // eof, and counts as a difference.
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
        // The message below takes its cause from errno; clearing it first keeps a value left by an
        // earlier call out of it.
        errno = 0;
        if (!FsyncFile(to.string())) {
            *error =
                "不能写入 " + to.string() + "：" + reasonOf(std::error_code(errno, std::generic_category()));
            return false;
        }
        if (std::find(folders.begin(), folders.end(), to.parent_path()) == folders.end())
            folders.push_back(to.parent_path());
    }
    // Flushing a file saves its contents but not necessarily its entry in the folder, so the
    // folders follow. Failures here are ignored: the files themselves were flushed, and the caller
    // compares the copy afterwards.
    for (const fs::path& f : folders) (void)FsyncDirectory(f.string());
    (void)FsyncDirectory(backup.parent_path().string());
    return true;
}

// One-way check: extra files in copy do not matter, a file missing there makes sameBytes false,
// and an empty list matches anything.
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
    // An empty path must stay empty: its size is unsigned, and taking two from zero would ask
    // resize for a huge length. newestEarlierCopy reads the empty prefix as having no earlier
    // copy.
    if (g.earlierCopies.size() > 2) g.earlierCopies.resize(g.earlierCopies.size() - 2);
    return g;
}

bool FolderCopyMatches(const std::string& folder, const std::string& copy) {
    std::vector<fs::path> files;
    std::error_code ec;
    return listFiles(folder, files, ec) && matches(folder, files, copy);
}

namespace {

// Beside folder: the new folder of a carry while it is built, and once it is whole.
fs::path carryingOf(const fs::path& folder) {
    // out/p becomes out/.p.carrying: a sibling, so that the later renames need not cross into
    // another folder's file system. The callers strip a trailing separator first, as filename()
    // would be empty with it.
    return folder.parent_path() / ("." + folder.filename().string() + ".carrying");
}
// This name is the mark that the contents were flushed and compared; a folder gets it by rename
// only after both.
fs::path carriedOf(const fs::path& folder) {
    return folder.parent_path() / ("." + folder.filename().string() + ".carried");
}

// Copies one file with its time (the carry compares times), flushed.
bool copyKeepingTime(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (!ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        // A fresh copy would carry the time of copying, and a later carry would judge it newer
        // than its contents are.
        const auto time = fs::last_write_time(from, ec);
        if (!ec) fs::last_write_time(to, time, ec);
    }
    if (ec) {
        *error = "不能复制 " + from.string() + "：" + reasonOf(ec);
        return false;
    }
    errno = 0;
    if (!FsyncFile(to.string())) {
        *error = "不能写入 " + to.string() + "：" + reasonOf(std::error_code(errno, std::generic_category()));
        return false;
    }
    return true;
}

// Flushes the folders only; copyKeepingTime has flushed the files. Unlike in copyFiles a failure
// counts, and FsyncDirectory stands before && ok so that the remaining folders are still flushed
// after one has failed.
bool syncTree(const fs::path& folder) {
    std::error_code ec;
    bool ok = FsyncDirectory(folder.string());
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2)) ok = FsyncDirectory(it->path().string()) && ok;
    }
    return ok && !ec;
}

bool renameSynced(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        *error = "不能把 " + from.string() + " 改名为 " + to.string() + "：" + reasonOf(ec);
        return false;
    }
    (void)FsyncDirectory(to.parent_path().string());
    if (from.parent_path() != to.parent_path()) (void)FsyncDirectory(from.parent_path().string());
    return true;
}

bool sameName(const fs::path& a, const std::string& b) { return SameText(a.generic_string(), b); }

}  // namespace

bool RetireFolder(const std::string& folder, const std::string& backup, std::string* error) {
    std::string reason;
    if (!error) error = &reason;
    // The trailing separator has to go: the parent of a/b/ is a/b itself, while the parent of a/b
    // is a, which is the folder to create and flush.
    const fs::path from(ExcludeTrailingPathDelimiter(folder)), to(ExcludeTrailingPathDelimiter(backup));
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the backup path also counts as
    // taken. The check matters because rename may replace an existing empty folder without an
    // error.
    if (folder.empty() || backup.empty() || fs::exists(fs::symlink_status(to, ec))) {
        *error = "没有可用的备份目录：" + to.string();
        return false;
    }
    fs::create_directories(to.parent_path(), ec);
    if (ec) {
        *error = "不能建立备份目录 " + to.parent_path().string() + "：" + reasonOf(ec);
        return false;
    }
    return renameSynced(from, to, error);
}

bool FinishUnfinishedCarry(const std::string& folder, bool* finished, std::string* error) {
    std::string reason;
    if (!error) error = &reason;
    if (finished) *finished = false;
    if (folder.empty()) return true;
    const fs::path to(ExcludeTrailingPathDelimiter(folder));
    std::error_code ec;
    const fs::path carrying = carryingOf(to), carried = carriedOf(to);
    // A folder still under this name was not confirmed as whole, so it is dropped whatever it
    // holds; the source of the carry is untouched.
    if (fs::exists(fs::symlink_status(carrying, ec))) {
        fs::remove_all(carrying, ec);
        if (ec) {
            *error = "不能清除未完成的转移 " + carrying.string() + "：" + reasonOf(ec);
            return false;
        }
    }
    if (!fs::is_directory(fs::symlink_status(carried, ec))) return true;
    // The old folder is set aside just before the new one takes its place: an empty folder made
    // there since stands for nothing.
    if (fs::is_directory(fs::symlink_status(to, ec)) && fs::is_empty(to, ec)) fs::remove(to, ec);
    if (!fs::exists(fs::symlink_status(to, ec))) {
        if (!renameSynced(carried, to, error)) return false;
        if (finished) *finished = true;
        return true;
    }
    fs::remove_all(carried, ec);
    if (ec) {
        *error = "不能清除未完成的转移 " + carried.string() + "：" + reasonOf(ec);
        return false;
    }
    return true;
}

bool CarryFolderOver(const TFolderCarry& carry, TFolderCarried& done, std::string* error) {
    std::string reason;
    if (!error) error = &reason;
    done = {};
    if (carry.from.empty() || carry.to.empty()) {
        *error = "没有目录名";
        return false;
    }
    const fs::path from(ExcludeTrailingPathDelimiter(carry.from));
    const fs::path to(ExcludeTrailingPathDelimiter(carry.to));
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(from, ec))) return true;
    std::vector<fs::path> files, kept, taken;
    if (!listFiles(from, files, ec)) {
        *error = "不能列出 " + from.string() + "：" + reasonOf(ec);
        return false;
    }
    const bool toThere = fs::is_directory(fs::symlink_status(to, ec));
    if (toThere && !listFiles(to, kept, ec)) {
        *error = "不能列出 " + to.string() + "：" + reasonOf(ec);
        return false;
    }
    // The file of to a file of from lands on: the same path, or a newest file's other spelling.
    const auto landing = [&](const fs::path& rel) -> fs::path {
        // Example: newest lists a/X.dat, from holds a/x.dat and to holds A/X.DAT. The result is
        // A/X.DAT, so the carried file replaces that one instead of standing beside it under a
        // second spelling.
        for (const std::string& name : carry.newest)
            if (sameName(rel, name))
                for (const fs::path& there : kept)
                    if (sameName(there, name)) return there;
        return rel;
    };
    for (const fs::path& rel : files) {
        const bool newest = std::any_of(carry.newest.begin(), carry.newest.end(),
                                        [&rel](const std::string& name) { return sameName(rel, name); });
        const fs::path there = to / landing(rel);
        std::error_code e1, e2;
        const auto thereTime = fs::last_write_time(there, e1);
        const auto hereTime = fs::last_write_time(from / rel, e2);
        // For newest files only bytes count, and a missing target differs. Other files go by time:
        // missing in to or older there means taken, an equal time means left, even if the bytes
        // differ.
        if (newest ? !sameBytes(from / rel, there) : (e1 || e2 || thereTime < hereTime)) taken.push_back(rel);
    }
    if (taken.empty()) return true;

    const fs::path carrying = carryingOf(to), carried = carriedOf(to);
    // Remains of either name are cleared first: old files in carrying would end up in the new
    // folder, and a filled carried would make the rename onto it fail.
    fs::remove_all(carrying, ec);
    fs::remove_all(carried, ec);
    const auto fail = [&](const std::string& text) {
        *error = text;
        std::error_code e;
        fs::remove_all(carrying, e);  // a part copy: the source and to are unchanged
        return false;
    };
    fs::create_directories(carrying, ec);
    if (ec) return fail("不能建立目录 " + carrying.string() + "：" + reasonOf(ec));
    // Runs parallel to taken: replaced[i] is where taken[i] lands. A kept file at such a path is
    // skipped below, since the carried file stands there instead.
    std::vector<fs::path> replaced;
    for (const fs::path& rel : taken) replaced.push_back(landing(rel));
    for (const fs::path& rel : kept)
        if (std::find(replaced.begin(), replaced.end(), rel) == replaced.end() &&
            !copyKeepingTime(to / rel, carrying / rel, error))
            return fail(*error);
    for (size_t i = 0; i < taken.size(); ++i)
        if (!copyKeepingTime(from / taken[i], carrying / replaced[i], error)) return fail(*error);
    if (!syncTree(carrying)) return fail("不能写入 " + carrying.string());
    for (const fs::path& rel : kept)
        if (std::find(replaced.begin(), replaced.end(), rel) == replaced.end() &&
            !sameBytes(to / rel, carrying / rel))
            return fail((carrying / rel).string() + " 与 " + (to / rel).string() + " 不一致");
    for (size_t i = 0; i < taken.size(); ++i)
        if (!sameBytes(from / taken[i], carrying / replaced[i]))
            return fail((carrying / replaced[i]).string() + " 与 " + (from / taken[i]).string() + " 不一致");
    // From this rename on, FinishUnfinishedCarry may put the folder in place instead of dropping
    // it; later failures no longer go through fail, which clears only carrying.
    if (!renameSynced(carrying, carried, error)) return fail(*error);
    if (toThere) {
        const fs::path backup(ExcludeTrailingPathDelimiter(carry.backup));
        if (carry.backup.empty() || fs::exists(fs::symlink_status(backup, ec))) {
            fs::remove_all(carried, ec);
            *error = "没有可用的备份目录：" + backup.string();
            return false;
        }
        fs::create_directories(backup.parent_path(), ec);
        // When ec is set the rename is not tried and the message is made here; otherwise
        // renameSynced has already filled *error. In both cases to is still in place, so carried
        // is dropped.
        if (ec || !renameSynced(to, backup, error)) {
            if (ec) *error = "不能建立备份目录 " + backup.parent_path().string() + "：" + reasonOf(ec);
            fs::remove_all(carried, ec);
            return false;
        }
        done.keptAt = backup.string() + "/";
    }
    if (!renameSynced(carried, to, error)) return false;  // the next start completes it
    done.files = static_cast<int>(taken.size());
    return true;
}

TEmptyResult EmptyAfterBackup(platform::IFileSystem& fileSystem, const TGuardedEmpty& what,
                              std::string* error) {
    std::string reason;
    // Used for each failure before Deltree, so NotBackedUp means that nothing was deleted. error
    // may be null here; reason still receives the text from copyFiles.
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
    // For a folder, this is reached only when it listed no files or a copy matched all of them, so
    // a deletion that stops halfway leaves the listed files in that copy.
    if (!Deltree(fileSystem, folder.string(), what.removeFolder, false)) {
        if (error) *error = "不能删除 " + folder.string();
        return TEmptyResult::DeleteFailed;
    }
    return TEmptyResult::Emptied;
}

}  // namespace qx

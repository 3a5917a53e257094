#include "model/helpers/file_helpers.h"

#include "base/paths.h"
#include "base/strings.h"
#include "model/services/message_presenter.h"
#include "platform/platform_log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

#include <chrono>
#include <thread>

namespace qx {
namespace {

using platform::EntryType;

bool isDelimiter(char c) { return c == '/' || c == '\\'; }

std::string child(const std::string& dir, const std::string& name) { return JoinPath(dir, name); }

void warn(const std::string& source, const std::string& what, const std::error_code& ec) {
    platform::log(lt_Warn, source, what + ": " + ec.message());
}

bool isDir(platform::IFileSystem& fs, const std::string& p) { return fs.TypeOf(p) == EntryType::Directory; }

// keptFails: a folder kept because it still holds files (empty folders only) makes the result
// False, as it is not deleted; a move passes False, where leaving such folders is the intent.
bool deltreeDir(platform::IFileSystem& fs, const std::string& dir, bool delRoot, bool emptyOnly,
                bool keptFails) {
    bool ok = true;
    fs.MakeOwnerWritable(dir);
    std::vector<platform::DirEntry> entries;
    if (auto ec = fs.ListDirectory(dir, entries)) {
        warn("Deltree", "cannot list " + dir, ec);
        ok = false;
    }
    for (const platform::DirEntry& e : entries) {
        std::string p = child(dir, e.name);
        if (e.type == EntryType::Directory) {
            if (!deltreeDir(fs, p, true, emptyOnly, keptFails)) ok = false;
        } else if (!emptyOnly) {
            if (auto ec = fs.RemoveFile(p)) {
                warn("Deltree", "cannot delete " + p, ec);
                ok = false;
            }
        }
    }
    if (!delRoot) return ok;
    // A folder still in use may need a moment before it can go.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    std::error_code ec = fs.RemoveDirectory(dir);
    while (ec == std::errc::device_or_resource_busy && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ec = fs.RemoveDirectory(dir);
    }
    if (ec && emptyOnly && ec == std::errc::directory_not_empty) {
        if (keptFails) ok = false;  // kept on purpose: no warning, but not deleted either
    } else if (ec) {
        warn("Deltree", "cannot delete " + dir, ec);
        ok = false;
    }
    return ok;
}

struct CopyOptions {
    bool skipDotEntries = true;
    bool retry = true;  // processCopyFile's retries
    std::vector<std::string>* copied = nullptr;
};

bool copyOneFile(platform::IFileSystem& fs, const std::string& src, const std::string& dst, bool retry) {
    constexpr int kTries = 5;
    std::error_code ec;
    for (int i = 0; i < (retry ? kTries : 1); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ec = fs.CopyFile(src, dst);
        if (!ec) return true;
    }
    warn("CopyFile", "cannot copy " + src + " to " + dst, ec);
    return false;
}

bool copyTree(platform::IFileSystem& fs, const std::string& src, const std::string& dst,
              const CopyOptions& o) {
    if (!isDir(fs, dst)) {
        if (auto ec = fs.CreateDirectories(dst)) {
            warn("CopyTree", "cannot create " + dst, ec);
            return false;
        }
    }
    std::vector<platform::DirEntry> entries;
    if (auto ec = fs.ListDirectory(src, entries)) {
        warn("CopyTree", "cannot list " + src, ec);
        return false;
    }
    bool ok = true;
    for (const platform::DirEntry& e : entries) {
        if (o.skipDotEntries && !e.name.empty() && e.name[0] == '.') continue;
        std::string s = child(src, e.name), d = child(dst, e.name);
        if (e.type == EntryType::Directory) {
            if (!copyTree(fs, s, d, o)) ok = false;
        } else if (copyOneFile(fs, s, d, o.retry)) {
            if (o.copied) o.copied->push_back(s);
        } else {
            ok = false;
        }
    }
    return ok;
}

// Deletes the copied source files, then the source folders left empty.
bool removeCopied(platform::IFileSystem& fs, const std::string& root,
                  const std::vector<std::string>& copied) {
    bool ok = true;
    for (const std::string& f : copied)
        if (auto ec = fs.RemoveFile(f)) {
            warn("DoMoveDir", "cannot delete " + f, ec);
            ok = false;
        }
    // Folders still holding what was not copied (hidden entries) stay, and that is no failure.
    if (fs.TypeOf(root) == EntryType::Directory && !deltreeDir(fs, root, true, true, false)) ok = false;
    return ok;
}

}  // namespace

std::string FormatPath(const std::string& strPath) {
    std::string s = Trim(strPath);
    if (s.empty()) return {};
    std::string r;
    for (char c : s) {
        char d = c == '\\' ? '/' : c;
        if (d == '/' && !r.empty() && r.back() == '/') continue;
        r += d;
    }
    if (r.back() != '/') r += '/';
    return r;
}

std::string FormatDir(const std::string& Sourcepath) {
    if (Sourcepath.size() > 1 && isDelimiter(Sourcepath.back()))
        return Sourcepath.substr(0, Sourcepath.size() - 1);
    return Sourcepath;
}

std::string FormatPathStr(const std::string& Sourcepath) {
    if (!Sourcepath.empty() && !isDelimiter(Sourcepath.back())) return Sourcepath + "/";
    return Sourcepath;
}

void StrResetLength(std::string& S) {
    size_t k = S.find('\0');
    if (k != std::string::npos) S.resize(k);
}

std::string GetWindowsTempPath(platform::ITempFiles& temps) { return temps.TempRoot(); }

std::string GetTmpFileName(platform::ITempFiles& temps) {
    return temps.MakeTempFile("qx", ".tmp").value_or(std::string());
}

bool Deltree(platform::IFileSystem& fs, const std::string& Dir, bool DelRoot, bool DelEmptyDirOnly) {
    auto type = fs.TypeOf(Dir);
    if (!type) return true;
    if (*type != EntryType::Directory) {
        // A link or file under the folder's name: removing the name is all a tree delete may do.
        if (!DelRoot || DelEmptyDirOnly) return true;
        if (auto ec = fs.RemoveFile(Dir)) {
            warn("Deltree", "cannot delete " + Dir, ec);
            return false;
        }
        return true;
    }
    return deltreeDir(fs, Dir, DelRoot, DelEmptyDirOnly, true);
}

bool DoRemoveDir(platform::IFileSystem& fs, const std::string& sDirName) {
    if (sDirName.size() < 4 || !fs.TypeOf(sDirName)) return true;
    return Deltree(fs, sDirName, true, false);
}

bool MoveFile(platform::IFileSystem& fs, const std::string& sName, const std::string& dName) {
    try {
        auto type = fs.TypeOf(sName);
        if (!type || dName.empty()) return false;
        std::string target =
            isDir(fs, dName) ? child(dName, ExtractFileName(ExcludeTrailingPathDelimiter(sName))) : dName;
        target = ExcludeTrailingPathDelimiter(target);
        if (fs.TypeOf(target)) {
            platform::log(lt_Warn, "MoveFile", target + " exists; not replaced");
            return false;
        }
        std::error_code ec = fs.Rename(ExcludeTrailingPathDelimiter(sName), target, false);
        if (!ec) return true;
        if (ec != std::errc::cross_device_link) {
            warn("MoveFile", "cannot move " + sName + " to " + target, ec);
            return false;
        }
        // Another file system: copy everything, then delete only what arrived.
        if (*type != EntryType::Directory) {
            if (!copyOneFile(fs, sName, target, false)) return false;
            if (auto rec = fs.RemoveFile(sName)) {
                warn("MoveFile", "copied but cannot delete " + sName, rec);
                return false;
            }
            return true;
        }
        std::vector<std::string> copied;
        CopyOptions o;
        o.skipDotEntries = false;
        o.retry = false;
        o.copied = &copied;
        bool ok = copyTree(fs, sName, target, o);
        return removeCopied(fs, sName, copied) && ok;
    } catch (const std::exception& e) {
        platform::log(lt_Error, "MoveFile", e.what());
        return false;
    }
}

bool CopyDirectory(platform::IFileSystem& fs, const std::string& source, const std::string& dest) {
    try {
        auto type = fs.TypeOf(source);
        if (!type || dest.empty()) return false;
        std::string target =
            isDir(fs, dest) ? child(dest, ExtractFileName(ExcludeTrailingPathDelimiter(source))) : dest;
        if (*type != EntryType::Directory) return copyOneFile(fs, source, target, false);
        CopyOptions o;
        o.skipDotEntries = false;
        o.retry = false;
        return copyTree(fs, source, target, o);
    } catch (const std::exception& e) {
        platform::log(lt_Error, "CopyDirectory", e.what());
        return false;
    }
}

bool processCopyFile(platform::IFileSystem& fs, const std::string& Src, const std::string& Dest) {
    auto type = fs.TypeOf(Src);
    if (!type || *type == EntryType::Directory) return false;
    std::string folder = ExtractFilePath(Dest);
    if (!folder.empty() && !isDir(fs, folder)) {
        if (auto ec = fs.CreateDirectories(folder)) {
            warn("processCopyFile", "cannot create " + folder, ec);
            return false;
        }
    }
    return copyOneFile(fs, Src, Dest, true);
}

bool ScanTree(platform::IFileSystem& fs, const std::string& FSrcPath, const std::string& FDestPath,
              std::vector<std::string>* copied) {
    std::string dst = ExcludeTrailingPathDelimiter(FDestPath);
    if (!fs.TypeOf(FSrcPath)) {
        // Nothing to copy; the destination is still made, as callers expect it to exist.
        if (!isDir(fs, dst)) return !fs.CreateDirectories(dst);
        return true;
    }
    CopyOptions o;
    o.copied = copied;
    return copyTree(fs, ExcludeTrailingPathDelimiter(FSrcPath), dst, o);
}

bool DoCopyDir(platform::IFileSystem& fs, const std::string& sDirName, const std::string& sDestName) {
    try {
        return ScanTree(fs, sDirName, sDestName);
    } catch (const std::exception& e) {
        platform::log(lt_Error, "DoCopyDir", e.what());
        return false;
    }
}

bool DoMoveDir(platform::IFileSystem& fs, const std::string& sDirName, const std::string& sToDirName) {
    try {
        if (!fs.TypeOf(sDirName)) return DoCopyDir(fs, sDirName, sToDirName);
        std::vector<std::string> copied;
        bool ok = ScanTree(fs, sDirName, sToDirName, &copied);
        if (copied.empty() && !ok) return false;  // nothing arrived: the source stays as it was
        bool removed = removeCopied(fs, ExcludeTrailingPathDelimiter(sDirName), copied);
        return ok && removed;
    } catch (const std::exception& e) {
        platform::log(lt_Error, "DoMoveDir", e.what());
        return false;
    }
}

bool CopySysDir(platform::IFileSystem& fs, const std::string& strSourceDir, const std::string& strDestDir,
                IMessagePresenter& messages) {
    std::string src = Trim(strSourceDir), dst = Trim(strDestDir);
    if (src.empty()) return false;
    src = FormatDir(src);
    dst = FormatDir(dst);
    const std::string srcPrefix = FormatPath(src), dstPrefix = FormatPath(dst);
    const std::string caption = "信息提示";
    if (!isDir(fs, dst)) {
        if (fs.CreateDirectories(dst)) {
            messages.ShowMessageBox("创建文件夹" + dst + "失败", caption, TMsgIcon::Information);
            return false;
        }
    }
    std::vector<platform::DirEntry> entries;
    if (fs.ListDirectory(src, entries)) return true;
    bool ok = true;
    for (const platform::DirEntry& e : entries) {
        if (!e.name.empty() && e.name[0] == '.') continue;
        std::string s = srcPrefix + e.name, d = dstPrefix + e.name;
        if (e.type == EntryType::Directory) {
            if (!CopySysDir(fs, s, d, messages)) {
                messages.ShowMessageBox("复制文件夹" + s + "失败", caption, TMsgIcon::Information);
                ok = false;
            }
        } else if (auto ec = fs.CopyFile(s, d)) {
            warn("CopySysDir", "cannot copy " + s, ec);
            messages.ShowMessageBox("复制文件" + s + "失败", caption, TMsgIcon::Information);
            ok = false;
        }
    }
    return ok;
}

}  // namespace qx

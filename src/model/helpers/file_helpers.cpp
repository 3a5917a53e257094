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

platform::IFileSystem& Fs() { return platform::FileSystem(); }

bool isDelimiter(char c) { return c == '/' || c == '\\'; }

std::string child(const std::string& dir, const std::string& name) { return JoinPath(dir, name); }

void warn(const std::string& source, const std::string& what, const std::error_code& ec) {
    platform::log(lt_Warn, source, what + ": " + ec.message());
}

bool isDir(const std::string& p) { return Fs().TypeOf(p) == EntryType::Directory; }

// keptFails: a folder kept because it still holds files (empty folders only) makes the result
// False, as it is not deleted; a move passes False, where leaving such folders is the intent.
bool deltreeDir(const std::string& dir, bool delRoot, bool emptyOnly, bool keptFails) {
    bool ok = true;
    Fs().MakeOwnerWritable(dir);
    std::vector<platform::DirEntry> entries;
    if (auto ec = Fs().ListDirectory(dir, entries)) {
        warn("Deltree", "cannot list " + dir, ec);
        ok = false;
    }
    for (const platform::DirEntry& e : entries) {
        std::string p = child(dir, e.name);
        if (e.type == EntryType::Directory) {
            if (!deltreeDir(p, true, emptyOnly, keptFails)) ok = false;
        } else if (!emptyOnly) {
            if (auto ec = Fs().RemoveFile(p)) {
                warn("Deltree", "cannot delete " + p, ec);
                ok = false;
            }
        }
    }
    if (!delRoot) return ok;
    // A folder still in use may need a moment before it can go.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    std::error_code ec = Fs().RemoveDirectory(dir);
    while (ec == std::errc::device_or_resource_busy && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ec = Fs().RemoveDirectory(dir);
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

bool copyOneFile(const std::string& src, const std::string& dst, bool retry) {
    constexpr int kTries = 5;
    std::error_code ec;
    for (int i = 0; i < (retry ? kTries : 1); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ec = Fs().CopyFile(src, dst);
        if (!ec) return true;
    }
    warn("CopyFile", "cannot copy " + src + " to " + dst, ec);
    return false;
}

bool copyTree(const std::string& src, const std::string& dst, const CopyOptions& o) {
    if (!isDir(dst)) {
        if (auto ec = Fs().CreateDirectories(dst)) {
            warn("CopyTree", "cannot create " + dst, ec);
            return false;
        }
    }
    std::vector<platform::DirEntry> entries;
    if (auto ec = Fs().ListDirectory(src, entries)) {
        warn("CopyTree", "cannot list " + src, ec);
        return false;
    }
    bool ok = true;
    for (const platform::DirEntry& e : entries) {
        if (o.skipDotEntries && !e.name.empty() && e.name[0] == '.') continue;
        std::string s = child(src, e.name), d = child(dst, e.name);
        if (e.type == EntryType::Directory) {
            if (!copyTree(s, d, o)) ok = false;
        } else if (copyOneFile(s, d, o.retry)) {
            if (o.copied) o.copied->push_back(s);
        } else {
            ok = false;
        }
    }
    return ok;
}

// Deletes the copied source files, then the source folders left empty.
bool removeCopied(const std::string& root, const std::vector<std::string>& copied) {
    bool ok = true;
    for (const std::string& f : copied)
        if (auto ec = Fs().RemoveFile(f)) {
            warn("DoMoveDir", "cannot delete " + f, ec);
            ok = false;
        }
    // Folders still holding what was not copied (hidden entries) stay, and that is no failure.
    if (Fs().TypeOf(root) == EntryType::Directory && !deltreeDir(root, true, true, false)) ok = false;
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

std::string GetWindowsTempPath() { return platform::TempFiles().TempRoot(); }

std::string GetTmpFileName() {
    return platform::TempFiles().MakeTempFile("qx", ".tmp").value_or(std::string());
}

bool Deltree(const std::string& Dir, bool DelRoot, bool DelEmptyDirOnly) {
    auto type = Fs().TypeOf(Dir);
    if (!type) return true;
    if (*type != EntryType::Directory) {
        // A link or file under the folder's name: removing the name is all a tree delete may do.
        if (!DelRoot || DelEmptyDirOnly) return true;
        if (auto ec = Fs().RemoveFile(Dir)) {
            warn("Deltree", "cannot delete " + Dir, ec);
            return false;
        }
        return true;
    }
    return deltreeDir(Dir, DelRoot, DelEmptyDirOnly, true);
}

bool DoRemoveDir(const std::string& sDirName) {
    if (sDirName.size() < 4 || !Fs().TypeOf(sDirName)) return true;
    return Deltree(sDirName, true, false);
}

bool MoveFile(const std::string& sName, const std::string& dName) {
    try {
        auto type = Fs().TypeOf(sName);
        if (!type || dName.empty()) return false;
        std::string target =
            isDir(dName) ? child(dName, ExtractFileName(ExcludeTrailingPathDelimiter(sName))) : dName;
        target = ExcludeTrailingPathDelimiter(target);
        if (Fs().TypeOf(target)) {
            platform::log(lt_Warn, "MoveFile", target + " exists; not replaced");
            return false;
        }
        std::error_code ec = Fs().Rename(ExcludeTrailingPathDelimiter(sName), target, false);
        if (!ec) return true;
        if (ec != std::errc::cross_device_link) {
            warn("MoveFile", "cannot move " + sName + " to " + target, ec);
            return false;
        }
        // Another file system: copy everything, then delete only what arrived.
        if (*type != EntryType::Directory) {
            if (!copyOneFile(sName, target, false)) return false;
            if (auto rec = Fs().RemoveFile(sName)) {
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
        bool ok = copyTree(sName, target, o);
        return removeCopied(sName, copied) && ok;
    } catch (const std::exception& e) {
        platform::log(lt_Error, "MoveFile", e.what());
        return false;
    }
}

bool CopyDirectory(const std::string& source, const std::string& dest) {
    try {
        auto type = Fs().TypeOf(source);
        if (!type || dest.empty()) return false;
        std::string target =
            isDir(dest) ? child(dest, ExtractFileName(ExcludeTrailingPathDelimiter(source))) : dest;
        if (*type != EntryType::Directory) return copyOneFile(source, target, false);
        CopyOptions o;
        o.skipDotEntries = false;
        o.retry = false;
        return copyTree(source, target, o);
    } catch (const std::exception& e) {
        platform::log(lt_Error, "CopyDirectory", e.what());
        return false;
    }
}

bool processCopyFile(const std::string& Src, const std::string& Dest) {
    auto type = Fs().TypeOf(Src);
    if (!type || *type == EntryType::Directory) return false;
    std::string folder = ExtractFilePath(Dest);
    if (!folder.empty() && !isDir(folder)) {
        if (auto ec = Fs().CreateDirectories(folder)) {
            warn("processCopyFile", "cannot create " + folder, ec);
            return false;
        }
    }
    return copyOneFile(Src, Dest, true);
}

bool ScanTree(const std::string& FSrcPath, const std::string& FDestPath, std::vector<std::string>* copied) {
    std::string dst = ExcludeTrailingPathDelimiter(FDestPath);
    if (!Fs().TypeOf(FSrcPath)) {
        // Nothing to copy; the destination is still made, as callers expect it to exist.
        if (!isDir(dst)) return !Fs().CreateDirectories(dst);
        return true;
    }
    CopyOptions o;
    o.copied = copied;
    return copyTree(ExcludeTrailingPathDelimiter(FSrcPath), dst, o);
}

bool DoCopyDir(const std::string& sDirName, const std::string& sDestName) {
    try {
        return ScanTree(sDirName, sDestName);
    } catch (const std::exception& e) {
        platform::log(lt_Error, "DoCopyDir", e.what());
        return false;
    }
}

bool DoMoveDir(const std::string& sDirName, const std::string& sToDirName) {
    try {
        if (!Fs().TypeOf(sDirName)) return DoCopyDir(sDirName, sToDirName);
        std::vector<std::string> copied;
        bool ok = ScanTree(sDirName, sToDirName, &copied);
        if (copied.empty() && !ok) return false;  // nothing arrived: the source stays as it was
        bool removed = removeCopied(ExcludeTrailingPathDelimiter(sDirName), copied);
        return ok && removed;
    } catch (const std::exception& e) {
        platform::log(lt_Error, "DoMoveDir", e.what());
        return false;
    }
}

bool CopySysDir(const std::string& strSourceDir, const std::string& strDestDir, IMessagePresenter& messages) {
    std::string src = Trim(strSourceDir), dst = Trim(strDestDir);
    if (src.empty()) return false;
    src = FormatDir(src);
    dst = FormatDir(dst);
    const std::string srcPrefix = FormatPath(src), dstPrefix = FormatPath(dst);
    const std::string caption = "信息提示";
    if (!isDir(dst)) {
        if (Fs().CreateDirectories(dst)) {
            messages.ShowMessageBox("创建文件夹" + dst + "失败", caption, TMsgIcon::Information);
            return false;
        }
    }
    std::vector<platform::DirEntry> entries;
    if (Fs().ListDirectory(src, entries)) return true;
    bool ok = true;
    for (const platform::DirEntry& e : entries) {
        if (!e.name.empty() && e.name[0] == '.') continue;
        std::string s = srcPrefix + e.name, d = dstPrefix + e.name;
        if (e.type == EntryType::Directory) {
            if (!CopySysDir(s, d, messages)) {
                messages.ShowMessageBox("复制文件夹" + s + "失败", caption, TMsgIcon::Information);
                ok = false;
            }
        } else if (auto ec = Fs().CopyFile(s, d)) {
            warn("CopySysDir", "cannot copy " + s, ec);
            messages.ShowMessageBox("复制文件" + s + "失败", caption, TMsgIcon::Information);
            ok = false;
        }
    }
    return ok;
}

}  // namespace qx

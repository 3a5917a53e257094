#pragma once
// Path texts, temporary names and folder trees: build, copy, move and delete. Every routine
// reports failure by its result; nothing is lost on the way (a move deletes only what it copied).
#include <string>
#include <vector>

namespace qx {

class IMessagePresenter;
namespace platform {
class IFileSystem;
class ITempFiles;
}  // namespace platform

// Trimmed; "\" becomes "/", runs of separators become one, one final "/" added; blank gives "".
std::string FormatPath(const std::string& strPath);
// Removes one final separator (a lone "/" stays).
std::string FormatDir(const std::string& Sourcepath);
// Adds a final "/" to a non-empty path that has no final separator.
std::string FormatPathStr(const std::string& Sourcepath);
// Cuts S at its first zero character.
void StrResetLength(std::string& S);

// The temporary folder with a final "/".
std::string GetWindowsTempPath(platform::ITempFiles& temps);
// A new, empty, private file with a unique name in the temporary folder; "" when none can be made.
std::string GetTmpFileName(platform::ITempFiles& temps);

// Deletes the entries of a folder tree (files kept when DelEmptyDirOnly; folders still holding
// them are then kept too), and with DelRoot the folder itself. Links are removed, never followed.
// False when any deletion that was tried failed, also when DelEmptyDirOnly kept a folder that
// still holds files (that folder is not deleted). A missing folder is success.
bool Deltree(platform::IFileSystem& fs, const std::string& Dir, bool DelRoot, bool DelEmptyDirOnly);
// Deletes a folder with everything in it; a missing folder or a name shorter than 4 characters
// is left alone and counts as success.
bool DoRemoveDir(platform::IFileSystem& fs, const std::string& sDirName);
// Moves a file or folder; into dName when that is an existing folder; never replaces an entry.
[[nodiscard]] bool MoveFile(platform::IFileSystem& fs, const std::string& sName, const std::string& dName);
// Copies a file or a folder tree (into dest when that is an existing folder), replacing files.
[[nodiscard]] bool CopyDirectory(platform::IFileSystem& fs, const std::string& source,
                                 const std::string& dest);
// Copies one file over Dest, creating Dest's folder; a failed copy is tried a few more times
// after a short pause.
[[nodiscard]] bool processCopyFile(platform::IFileSystem& fs, const std::string& Src,
                                   const std::string& Dest);
// Copies every entry not beginning with "." into FDestPath (created when missing). False when any
// entry could not be copied; the source files that were copied are added to copied.
[[nodiscard]] bool ScanTree(platform::IFileSystem& fs, const std::string& FSrcPath,
                            const std::string& FDestPath, std::vector<std::string>* copied = nullptr);
[[nodiscard]] bool DoCopyDir(platform::IFileSystem& fs, const std::string& sDirName,
                             const std::string& sDestName);
// Copies the tree, then deletes from the source only the files that were copied and the folders
// left empty. False when anything could not be copied or deleted.
[[nodiscard]] bool DoMoveDir(platform::IFileSystem& fs, const std::string& sDirName,
                             const std::string& sToDirName);
// Copies a tree and tells the user of each failure ("创建文件夹…失败", "复制文件夹…失败",
// "复制文件…失败", caption "信息提示") through messages; goes on after a failure and then gives False.
[[nodiscard]] bool CopySysDir(platform::IFileSystem& fs, const std::string& strSourceDir,
                              const std::string& strDestDir, IMessagePresenter& messages);

}  // namespace qx

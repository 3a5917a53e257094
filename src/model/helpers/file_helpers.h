#pragma once
// Path texts, temporary names and folder trees: build, copy, move and delete. Every routine
// reports failure by its result; nothing is lost on the way (a move deletes only what it copied).
#include <string>
#include <vector>

namespace qx {

class IMessagePresenter;

// Trimmed; "\" becomes "/", runs of separators become one, one final "/" added; blank gives "".
std::string FormatPath(const std::string& strPath);
// Removes one final separator (a lone "/" stays).
std::string FormatDir(const std::string& Sourcepath);
// Adds a final "/" to a non-empty path that has no final separator.
std::string FormatPathStr(const std::string& Sourcepath);
// Cuts S at its first zero character.
void StrResetLength(std::string& S);

// The temporary folder with a final "/".
std::string GetWindowsTempPath();
// A new, empty, private file with a unique name in the temporary folder; "" when none can be made.
std::string GetTmpFileName();

// Deletes the entries of a folder tree (files kept when DelEmptyDirOnly; folders still holding
// them are then kept too), and with DelRoot the folder itself. Links are removed, never followed.
// False when any deletion that was tried failed, also when DelEmptyDirOnly kept a folder that
// still holds files (that folder is not deleted). A missing folder is success.
bool Deltree(const std::string& Dir, bool DelRoot, bool DelEmptyDirOnly);
// Deletes a folder with everything in it; a missing folder or a name shorter than 4 characters
// is left alone and counts as success.
bool DoRemoveDir(const std::string& sDirName);
// Moves a file or folder; into dName when that is an existing folder; never replaces an entry.
[[nodiscard]] bool MoveFile(const std::string& sName, const std::string& dName);
// Copies a file or a folder tree (into dest when that is an existing folder), replacing files.
[[nodiscard]] bool CopyDirectory(const std::string& source, const std::string& dest);
// Copies one file over Dest, creating Dest's folder; a failed copy is tried a few more times
// after a short pause.
[[nodiscard]] bool processCopyFile(const std::string& Src, const std::string& Dest);
// Copies every entry not beginning with "." into FDestPath (created when missing). False when any
// entry could not be copied; the source files that were copied are added to copied.
[[nodiscard]] bool ScanTree(const std::string& FSrcPath, const std::string& FDestPath,
                            std::vector<std::string>* copied = nullptr);
[[nodiscard]] bool DoCopyDir(const std::string& sDirName, const std::string& sDestName);
// Copies the tree, then deletes from the source only the files that were copied and the folders
// left empty. False when anything could not be copied or deleted.
[[nodiscard]] bool DoMoveDir(const std::string& sDirName, const std::string& sToDirName);
// Copies a tree and tells the user of each failure ("创建文件夹…失败", "复制文件夹…失败",
// "复制文件…失败", caption "信息提示") through messages; goes on after a failure and then gives False.
[[nodiscard]] bool CopySysDir(const std::string& strSourceDir, const std::string& strDestDir,
                              IMessagePresenter& messages);

}  // namespace qx

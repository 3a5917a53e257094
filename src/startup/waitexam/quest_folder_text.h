#pragma once

#include <string>

namespace qx {

// The text that FitQuestDesript puts after the blank: the examinee's folder, RTF-escaped.
std::string QX_FitQuestFolderText(const std::string& stuDirectoryDisk, const std::string& virtualDisk,
                                  const std::string& stuRealDir, const std::string& studentNo);
// rtf with both spellings of the escaped word 考生文件夹 replaced (ignoring case) by " " + folderText.
std::string QX_FitQuestDescription(const std::string& rtf, const std::string& folderText);

}  // namespace qx

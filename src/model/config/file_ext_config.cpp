/*
 * Looks up file extensions in the [comm] section of one INI file: each getter hands its key and
 * its built-in default to ReadKeyValue, which opens and parses the file for that single lookup.
 */
#include "model/config/file_ext_config.h"

#include "base/paths.h"
#include "model/config/ini_reader_writer.h"

#include <stdexcept>

namespace qx {

std::string TFileExtConfig::ReadKeyValue(const std::string& key, const std::string& def,
                                         const std::string& appPath) {
    if (appPath.empty()) throw std::invalid_argument("file extensions: no program folder given");
    const std::string folder = AddDirSuffix(appPath);
    try {
        // TMemIniFile is used directly, with no cipher layer, so the text comes back as stored; a
        // missing file reads as empty and ends in def.
        TMemIniFile ini(ResolveCaseInsensitive(folder, "Config/FileExtConfig.ini"));
        // A key that is present but blank, such as "SignFileExt=", returns an empty extension, not
        // def.
        return ini.ReadString("comm", key, def);
    } catch (const EIniError&) {
        return def;  // an unreadable file counts as a missing one
    }
}

std::string TFileExtConfig::GetQuestFileExt(const std::string& appPath) {
    return ReadKeyValue("QuestFileExt", CN_QuestFileExtDefault, appPath);
}
std::string TFileExtConfig::GetQuestDataFileExt(const std::string& appPath) {
    return ReadKeyValue(CN_QuestDataFileExtKey, ".qtxd", appPath);
}
std::string TFileExtConfig::GetQuestIndexFileExt(const std::string& appPath) {
    return ReadKeyValue(CN_QuestIndexFileExtKey, ".qtxi", appPath);
}
std::string TFileExtConfig::GetQuestRecordFileExt(const std::string& appPath) {
    return ReadKeyValue(CN_QuestRecordFileExtKey, ".mp3", appPath);
}
std::string TFileExtConfig::GetSignFileExt(const std::string& appPath) {
    return ReadKeyValue("SignFileExt", ".sig", appPath);
}
std::string TFileExtConfig::GetSignFileFingerExt(const std::string& appPath) {
    return ReadKeyValue("SignFileFingerExt", ".fin", appPath);
}
std::string TFileExtConfig::GetSignFilePhotoExt(const std::string& appPath) {
    return ReadKeyValue("SignFilePhotoExt", ".pic", appPath);
}

}  // namespace qx

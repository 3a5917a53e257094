#pragma once
// File extensions of the answer, index and recording files, from [comm] of
// "Config/FileExtConfig.ini" in the program's folder, read anew on every call.
#include <string>

namespace qx {

// Keys of the three extensions that have no key of their own elsewhere.
inline constexpr char CN_QuestDataFileExtKey[] = "QuestDataFileExt";
inline constexpr char CN_QuestIndexFileExtKey[] = "QuestIndexFileExt";
inline constexpr char CN_QuestRecordFileExtKey[] = "QuestRecordFileExt";
// The question-file extension when the file does not name one.
inline constexpr char CN_QuestFileExtDefault[] = ".qtx";

class TFileExtConfig {
public:
    TFileExtConfig() = delete;

    // appPath: the program's folder (required: "" throws std::invalid_argument). A missing or
    // unreadable file gives the defaults.
    static std::string GetQuestFileExt(const std::string& appPath);        // ".qtx"
    static std::string GetQuestDataFileExt(const std::string& appPath);    // ".qtxd"
    static std::string GetQuestIndexFileExt(const std::string& appPath);   // ".qtxi"
    static std::string GetQuestRecordFileExt(const std::string& appPath);  // ".mp3"
    static std::string GetSignFileExt(const std::string& appPath);         // ".sig"
    static std::string GetSignFileFingerExt(const std::string& appPath);   // ".fin"
    static std::string GetSignFilePhotoExt(const std::string& appPath);    // ".pic"

    // The value of key in [comm]; def only when the key is absent.
    static std::string ReadKeyValue(const std::string& key, const std::string& def,
                                    const std::string& appPath);
};

}  // namespace qx

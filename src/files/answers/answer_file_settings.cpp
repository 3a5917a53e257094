#include "files/answers/answer_file_settings.h"

#include "model/config/file_ext_config.h"

#include <utility>

namespace qx {

TAnswerFileSettings QX_AnswerFileSettings(const std::string& appPath, ILogServicePtr log) {
    TAnswerFileSettings s;
    s.QuestFileExt = TFileExtConfig::GetQuestFileExt(appPath);
    s.QuestIndexFileExt = TFileExtConfig::GetQuestIndexFileExt(appPath);
    // An empty key reads as no setting: the records keep their default names.
    if (s.QuestFileExt.empty()) s.QuestFileExt = ".qtx";
    if (s.QuestIndexFileExt.empty()) s.QuestIndexFileExt = ".qtxi";
    s.Log = std::move(log);
    return s;
}

}  // namespace qx

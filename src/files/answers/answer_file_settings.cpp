#include "files/answers/answer_file_settings.h"

#include <mutex>
#include <utility>

namespace qx {

namespace {
std::mutex g_settingsMutex;
TAnswerFileSettings& settings() {
    static TAnswerFileSettings s;
    return s;
}
}  // namespace

TAnswerFileSettings AnswerFileSettings() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return settings();
}

void SetAnswerFileSettings(TAnswerFileSettings s) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (s.QuestFileExt.empty()) s.QuestFileExt = ".qtx";
    if (s.QuestIndexFileExt.empty()) s.QuestIndexFileExt = ".qtxi";
    settings() = std::move(s);
}

}  // namespace qx

/*
 * Holds the two configurable keys in process-wide strings guarded by one mutex. Getters return
 * copies, so a caller's text stays unaffected by a later change.
 */
#include "files/answers/answer_constants.h"

#include <mutex>

namespace qx {
namespace {
std::mutex g_keyMutex;
// Created at first use, so start-up order does not matter. Callers must hold g_keyMutex while
// using the reference.
std::string& digestKey() {
    static std::string key = CN_AnswerDigestKeyDefault;
    return key;
}
std::string& questFileKey() {
    static std::string key = CN_QuestFileKeyDefault;
    return key;
}
}  // namespace

std::string AnswerDigestKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return digestKey();
}

void SetAnswerDigestKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    digestKey() = key.empty() ? std::string(CN_AnswerDigestKeyDefault) : key;
}

std::string QuestFileKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return questFileKey();
}

void SetQuestFileKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    questFileKey() = key.empty() ? std::string(CN_QuestFileKeyDefault) : key;
}

}  // namespace qx

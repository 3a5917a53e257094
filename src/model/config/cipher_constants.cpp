/*
 * Keeps one process-wide key behind a mutex and hands out copies of it.
 */
#include "model/config/cipher_constants.h"

#include <mutex>

namespace qx {
namespace {
std::mutex g_keyMutex;
// Returns a bare reference, so callers must already hold g_keyMutex.
std::string& entryKey() {
    static std::string key = CN_IniEntryKeyDefault;
    return key;
}
}  // namespace

std::string IniEntryKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return entryKey();
}

void SetIniEntryKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    entryKey() = key.empty() ? std::string(CN_IniEntryKeyDefault) : key;
}

}  // namespace qx

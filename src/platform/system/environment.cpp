/*
 * Wraps getenv and setenv with copied strings: EnvironmentValue tells unset from empty, while
 * SetEnvironmentDefault treats both as missing and so has to overwrite.
 */
#include "platform/system/environment.h"

#include <cstdlib>

namespace qx::platform {

std::optional<std::string> EnvironmentValue(const char* name) {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
}

std::string EnvironmentText(const char* name) { return EnvironmentValue(name).value_or(std::string()); }

void SetEnvironmentDefault(const char* name, const std::string& value) {
    if (!EnvironmentText(name).empty()) return;
    ::setenv(name, value.c_str(), 1);
}

}  // namespace qx::platform

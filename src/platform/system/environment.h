#pragma once
// The process's environment variables: the one place outside the platform layer's own
// implementations where the client reads or sets one.
#include <optional>
#include <string>

namespace qx::platform {

// The variable's value, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);
// The variable's value, or empty when it is not set.
std::string EnvironmentText(const char* name);
// Sets the variable unless it already has a non-empty value.
void SetEnvironmentDefault(const char* name, const std::string& value);

}  // namespace qx::platform

#pragma once
// Whether the kernel hands out large pages at all (transparent huge pages not "never"); mode gets
// the kernel's setting, for the skip message.
#include <fstream>
#include <string>

namespace qx::test {

inline bool LargePagesSwitchedOff(std::string& mode) {
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::getline(file, mode);
    return mode.empty() || mode.find("[never]") != std::string::npos;
}

}  // namespace qx::test

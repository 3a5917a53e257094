#pragma once
// The start-up step controller. For now it reports the settings the command line gave and
// returns; the start-up steps (splash, login, confirmation, waiting) take its place.
#include <functional>
#include <string>

namespace qx {

class TEPAPER;

class TGStepCtrl {
public:
    static TGStepCtrl& Instance();
    // Runs the start path; true when it ended normally.
    bool DoWork(const TEPAPER& epaper);
    // Where the report goes (default: standard output).
    std::function<void(const std::string& line)> report;
};

// One line per setting, "name=value".
std::string QX_DescribeSettings(const TEPAPER& epaper);

}  // namespace qx

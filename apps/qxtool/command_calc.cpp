// qxtool calc: evaluates one expression as the examinee's calculator does.
#include "command.h"

#ifdef QX_HAVE_TOOLS
#include "tools/calc/cad_cal.h"
#include "tools/calc/calc_format.h"

#include <cmath>
#include <iostream>
#include <map>

namespace {
// Evaluates one expression with the calculator's engine and prints the formatted value, or the
// reason for failure on stderr with exit code 1.
qxtool::Registrar reg("calc", [](CLI::App& root, const qxtool::Services&) {
    auto* cmd = root.add_subcommand("calc", "Evaluate an expression as the calculator does");
    static std::string expr;
    static std::string angle = "deg";
    cmd->add_option("expression", expr, "e.g. \"2^3^2\", \"sin(30)\", \"7 mod 3\"")->required();
    cmd->add_option("--angle", angle, "angle unit of the trigonometric functions")
        ->check(CLI::IsMember({"deg", "rad", "grad"}));
    cmd->callback([] {
        static const std::map<std::string, int> modes = {
            {"deg", qx::calc::amDegrees}, {"rad", qx::calc::amRadians}, {"grad", qx::calc::amGradians}};
        qx::calc::TCadCal engine;
        // The lookup cannot miss: the option check admits just these three keys, and the default
        // "deg" is one of them.
        engine.angle_mode = modes.at(angle);
        qx::calc::extended v = 0;
        if (!engine.processstln(expr, v, 0)) {
            // Malformed numbers and the nesting limit fail without a text of their own.
            std::cerr << (engine.lastError.empty() ? qx::calc::kErrCalcFailed : engine.lastError) << "\n";
            qxtool::setExitCode(1);
            return;
        }
        std::string text = qx::calc::format_result(v, false);
        // Drops leading blanks from the formatted text. If it were all blanks, the search would
        // give npos and erase would empty it.
        text.erase(0, text.find_first_not_of(' '));
        std::cout << text << "\n";
        // An infinite or NaN result is still printed, but the exit code tells a script that it is
        // not a usable number.
        if (!std::isfinite(v)) qxtool::setExitCode(1);
    });
});
}  // namespace
#endif

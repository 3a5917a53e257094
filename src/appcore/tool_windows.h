#pragma once
// The examinee tools as the session and the start-up windows open them: the on-screen keyboard
// for an edit box and the calculator. The tools layer installs the real ones at start-up.
#include "model/contracts/neighbour_intf.h"

#include <functional>
#include <memory>

class QLineEdit;

namespace qx {

struct TToolWindows {
    // Shows the on-screen keyboard for the edit until it is closed; true only for OK.
    std::function<bool(QLineEdit* edit)> ShowModalKeyBoard;
    TCalculatorFactory CreateCalculator;
};

// The program's tools (empty members until installed).
TToolWindows& ToolWindows();

}  // namespace qx

#pragma once
// The rules of the confirmation window that do not need the window: which test screen an exam
// type asks for, and the start hint over the test buttons.
#include "base/datetime.h"

#include <string>

namespace qx {

enum class TTestScreen { None, ImeThenListening, Recording, ImeOnly };
TTestScreen QX_TestScreenFor(int examType, const std::string& specialtySubjectCode);

struct TStartHint {
    bool show = false;
    std::string text;
    std::string gif;    // picture file beside the program
    int progress = -1;  // state report to send (0: no start time known), -1 none
};
// startTime: the exam start pushed by the room server (0 when unknown, a negative value counts as
// 0); spanMinutes: how long before the start the hint shows; imePanel: the input-method test is
// on screen (else a sound test).
TStartHint QX_StartHint(TDateTime startTime, TDateTime now, int spanMinutes, bool imePanel);

}  // namespace qx

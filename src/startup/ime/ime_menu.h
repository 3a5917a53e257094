#pragma once
// The input-method menu of the question views: the input methods of Chinese and of the examinee's
// module language, as the confirmation window lists them. Picking an item switches to that input
// method; opening the menu ticks the one now active. GUI thread only.
#include "startup/ime/qx_ime.h"

#include <string>

class QMenu;

namespace qx {

class TSessionState;

// Clears and fills pmIme for the examinee of session (module id, language number; the language
// number is updated as the menu found it). The table comes from "config/AutoTestConfig.ini" under
// appPath when that file exists, else the built-in one.
void QX_Ime_Init(QMenu& pmIme, TQXIme& ime, TSessionState& session, const std::string& appPath);

}  // namespace qx

#pragma once
// The on-screen keyboard as a window opens it for one of its edits. The composition root hands
// the tools' keyboard to each window that offers one (the login window, the invigilator password
// dialog and the message boxes' password check).
#include <functional>

class QLineEdit;

namespace qx {

// Shows the on-screen keyboard for the edit until it is closed; true only for OK. Empty: the
// window's keyboard button does nothing.
using TKeyboardOpener = std::function<bool(QLineEdit* edit)>;

}  // namespace qx

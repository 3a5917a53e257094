#pragma once
// A button's drop-down menu, opened the way a keyboard user expects: under its button (above it
// where the screen ends below), never at the pointer, with its first item highlighted so that the
// arrows, Return and Escape work in it at once.
class QMenu;
class QWidget;

namespace qx {

// False, and nothing opens, when the menu has no item that can be chosen: an empty menu would
// hold every key until Escape and show nothing.
bool QX_PopupAtButton(QMenu& menu, QWidget& button);

// What "切换输入法" says when it has no input method to offer.
inline constexpr const char* kNoImeToSwitchText = "未找到可切换的输入法。";

}  // namespace qx

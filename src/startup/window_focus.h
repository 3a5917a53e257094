#pragma once
// Windows take the keyboard as they show. Under a window manager the manager gives a new window
// the focus; in a kiosk X session (no manager) nothing does, and the keys would still go to the
// window below: every window that accepts the focus asks for it itself once it is shown, and a
// window that closes with the keyboard hands it back to the window beneath (a modal one first),
// whose last focused control takes it again.
// The same filter marks the focused control with an amber frame wherever its own style does not,
// and lets Return work a focused button as Space does.
class QObject;

namespace qx {

// Installs the filter on the application object (once); it lives as long as that object.
void QX_InstallWindowFocus();

// Whether a shown top-level window of these flags asks for the focus: not pop-ups, tool tips,
// splash screens or windows that refuse the focus (the on-screen keyboard types into another
// window, and is shown without activation too).
bool QX_WindowTakesFocus(unsigned int windowFlags);

}  // namespace qx

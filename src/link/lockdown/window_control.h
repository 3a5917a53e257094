#pragma once
// Focus and pointer confinement for the client's windows.
class QWidget;

namespace qx::platform {
class ILockDown;
}

namespace qx::link {

// Brings the widget's window to the front and gives it the keyboard focus; False when there is
// no widget.
bool QX_SetSysFocus(QWidget* widget);
// Confines the pointer to the form's client area; nullptr releases it. While it is confined, a
// second form changes nothing.
void MouseMoveConect(platform::ILockDown& lockDown, QWidget* form);

}  // namespace qx::link

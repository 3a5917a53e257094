#pragma once
// Qt's standard message boxes (caption "提示" and the like) draw no edge of their own: a window
// manager frames them, but in a kiosk X session (no manager) a grey box would stand on the grey or
// white window below with nothing to tell where it ends. Each such box gets a thin outline along
// its edge, drawn over its contents and taking no clicks.

namespace qx {

// Installs the filter on the application object (once); it lives as long as that object.
void QX_InstallWindowOutline();

// The outline's colour and width.
inline constexpr unsigned int kWindowOutlineRgb = 0x5B6B7Bu;
inline constexpr int kWindowOutlineWidth = 1;

}  // namespace qx

#pragma once
// Accessibility of plain scroll areas that holds while their scroll bars come and go.

namespace qx {

// Plain scroll areas (QScrollArea, QAbstractScrollArea itself) are told to accessibility as a
// client area whose children are its child widgets, each asked for within their count. Qt's own
// interface for them reads its child list without a bound, so a screen reader asking for a
// child counted before a scroll bar went away reads past the list and the program crashes.
// Idempotent; call once after the application object exists.
void InstallScrollAreaAccessibility();

}  // namespace qx

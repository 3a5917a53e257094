#pragma once
// WM_KY2 to the main window, kept apart from the audio engine's own message constants.
class QObject;

namespace qx {

// Queues WM_KY2 (wParam, lParam) for target; false without a target.
bool KYPostMainMessage(QObject* target, int wParam, int lParam);

}  // namespace qx

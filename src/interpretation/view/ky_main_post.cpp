/*
 * Hands WM_KY2 with both parameters to QX_PostMessage and returns its result.
 */
#include "interpretation/view/ky_main_post.h"

#include "appcore/window_messages.h"

namespace qx {

bool KYPostMainMessage(QObject* target, int wParam, int lParam) {
    return QX_PostMessage(target, WM_KY2, wParam, lParam);
}

}  // namespace qx

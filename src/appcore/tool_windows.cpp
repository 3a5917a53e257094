/*
 * Holds the program's single tool set, created empty on first call.
 */
#include "appcore/tool_windows.h"

namespace qx {

TToolWindows& ToolWindows() {
    static TToolWindows tools;
    return tools;
}

}  // namespace qx

/*
 * Decides from the editor's rule and the settings which keys are swallowed. KeyDownSwallowed holds
 * the whole table; paste and copy permission are read back from it, so they cannot drift apart
 * from Ctrl+V and Ctrl+C.
 */
#include "views/editors/key_rules.h"

namespace qx {

bool KeyDownSwallowed(TEditorRule rule, int virtualKey, bool ctrl, const TKeySettings& s) {
    if (virtualKey == VK_INSERT) return s.blockInsert;
    if (ctrl && (virtualKey == VK_C || virtualKey == VK_V)) {
        if (rule == TEditorRule::WrittenAnswer) return !s.allowCopyPaste;
        return rule == TEditorRule::Blank;
    }
    if (virtualKey == VK_RETURN) return rule == TEditorRule::Blank || rule == TEditorRule::BlankShowType2;
    return false;
}

bool KeyPressSwallowed(char32_t ch) { return ch == 3 || ch == 22; }

bool PasteAllowed(TEditorRule rule, const TKeySettings& s) { return !KeyDownSwallowed(rule, VK_V, true, s); }

bool CopyAllowed(TEditorRule rule, const TKeySettings& s) { return !KeyDownSwallowed(rule, VK_C, true, s); }

}  // namespace qx

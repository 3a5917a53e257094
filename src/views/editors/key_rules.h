#pragma once
// Which keys and pastes the answer editors take. Each editor kind has one rule: the written-answer
// editor, a fill-in blank, a blank of a question shown as pairs, and a correction pair of a group
// with a worked example.
#include <cstdint>

namespace qx {

enum class TEditorRule {
    WrittenAnswer,   // key-down rule of the written-answer editor
    Blank,           // fill-in blank: Enter, Ctrl+C and Ctrl+V blocked
    BlankShowType2,  // fill-in blank of a question whose ShowType is 2: Enter blocked
    GroupPair,       // correction pair of a kind-10 group: Enter passes
};

struct TKeySettings {
    bool blockInsert = true;     // qx_bVK_INSERT
    bool allowCopyPaste = true;  // qx_bHasAllowCopyPaste
};

inline constexpr int VK_RETURN = 13;
inline constexpr int VK_INSERT = 45;
inline constexpr int VK_C = 67;
inline constexpr int VK_V = 86;

// True when the key-down is swallowed (the editor never sees it).
bool KeyDownSwallowed(TEditorRule rule, int virtualKey, bool ctrl, const TKeySettings& s = {});
// Key-press of a character: the control characters 3 (Ctrl+C) and 22 (Ctrl+V) are swallowed.
bool KeyPressSwallowed(char32_t ch);
// Whether the editor takes pasted text at all. Where Ctrl+V is blocked every other way of
// pasting (Shift+Insert, the selection's middle click, drag and drop, a context menu) is too.
bool PasteAllowed(TEditorRule rule, const TKeySettings& s = {});
// Whether copying out of the editor is allowed (Ctrl+C blocked means Ctrl+Insert is too).
bool CopyAllowed(TEditorRule rule, const TKeySettings& s = {});

}  // namespace qx

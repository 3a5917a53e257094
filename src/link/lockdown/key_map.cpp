/*
 * Translates keys between Qt codes, Windows virtual keys and X11 keysyms by pure lookup, with no
 * state. Letters, digits, function keys and keypad digits form unbroken runs and are worked out by
 * offset; other keys are searched in two tables, the keypad's before the general one. The first
 * matching row wins, so the order of rows decides the result where a code occurs more than once. A
 * result of 0 means that no counterpart was found.
 */
#include "link/lockdown/key_map.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <Qt>

namespace qx::link {
namespace {

// One key under its three numbers. Neither vk nor qt is unique across rows: 13 stands in both
// tables, and Key_Shift belongs to 16, 160 and 161.
struct KeyRow {
    int vk;
    int qt;
    uint32_t keysym;
};

// Keys with one name on all three sides; letters, digits and function keys are counted out below.
const KeyRow kRows[] = {
    {8, Qt::Key_Backspace, XK_BackSpace},
    {9, Qt::Key_Tab, XK_Tab},
    {12, Qt::Key_Clear, XK_Clear},
    {13, Qt::Key_Return, XK_Return},
    {16, Qt::Key_Shift, XK_Shift_L},
    {17, Qt::Key_Control, XK_Control_L},
    {18, Qt::Key_Alt, XK_Alt_L},
    {19, Qt::Key_Pause, XK_Pause},
    {20, Qt::Key_CapsLock, XK_Caps_Lock},
    {27, Qt::Key_Escape, XK_Escape},
    {32, Qt::Key_Space, XK_space},
    {33, Qt::Key_PageUp, XK_Prior},
    {34, Qt::Key_PageDown, XK_Next},
    {35, Qt::Key_End, XK_End},
    {36, Qt::Key_Home, XK_Home},
    {37, Qt::Key_Left, XK_Left},
    {38, Qt::Key_Up, XK_Up},
    {39, Qt::Key_Right, XK_Right},
    {40, Qt::Key_Down, XK_Down},
    {41, Qt::Key_Select, XK_Select},
    {42, Qt::Key_Print, XK_Print},
    {43, Qt::Key_Execute, XK_Execute},
    {44, Qt::Key_SysReq, XK_Sys_Req},
    {45, Qt::Key_Insert, XK_Insert},
    {46, Qt::Key_Delete, XK_Delete},
    {47, Qt::Key_Help, XK_Help},
    {91, Qt::Key_Super_L, XK_Super_L},
    {92, Qt::Key_Super_R, XK_Super_R},
    {93, Qt::Key_Menu, XK_Menu},
    {95, Qt::Key_Sleep, XF86XK_Sleep},
    {144, Qt::Key_NumLock, XK_Num_Lock},
    {145, Qt::Key_ScrollLock, XK_Scroll_Lock},
    {166, Qt::Key_Back, XF86XK_Back},
    {167, Qt::Key_Forward, XF86XK_Forward},
    {168, Qt::Key_Refresh, XF86XK_Refresh},
    {169, Qt::Key_Stop, XF86XK_Stop},
    {170, Qt::Key_Search, XF86XK_Search},
    {171, Qt::Key_Favorites, XF86XK_Favorites},
    {172, Qt::Key_HomePage, XF86XK_HomePage},
    {173, Qt::Key_VolumeMute, XF86XK_AudioMute},
    {174, Qt::Key_VolumeDown, XF86XK_AudioLowerVolume},
    {175, Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume},
    {176, Qt::Key_MediaNext, XF86XK_AudioNext},
    {177, Qt::Key_MediaPrevious, XF86XK_AudioPrev},
    {178, Qt::Key_MediaStop, XF86XK_AudioStop},
    {179, Qt::Key_MediaTogglePlayPause, XF86XK_AudioPlay},
    {180, Qt::Key_LaunchMail, XF86XK_Mail},
    {181, Qt::Key_LaunchMedia, XF86XK_AudioMedia},
    {182, Qt::Key_Launch0, XF86XK_MyComputer},
    {183, Qt::Key_Launch1, XF86XK_Calculator},
    {186, Qt::Key_Semicolon, XK_semicolon},
    {187, Qt::Key_Equal, XK_equal},
    {188, Qt::Key_Comma, XK_comma},
    {189, Qt::Key_Minus, XK_minus},
    {190, Qt::Key_Period, XK_period},
    {191, Qt::Key_Slash, XK_slash},
    {192, Qt::Key_QuoteLeft, XK_grave},
    {219, Qt::Key_BracketLeft, XK_bracketleft},
    {220, Qt::Key_Backslash, XK_backslash},
    {221, Qt::Key_BracketRight, XK_bracketright},
    {222, Qt::Key_Apostrophe, XK_apostrophe},
    // Left and right forms: Qt does not tell them apart.
    {160, Qt::Key_Shift, XK_Shift_L},
    {161, Qt::Key_Shift, XK_Shift_R},
    {162, Qt::Key_Control, XK_Control_L},
    {163, Qt::Key_Control, XK_Control_R},
    {164, Qt::Key_Alt, XK_Alt_L},
    {165, Qt::Key_AltGr, XK_Alt_R},
};

// Keypad keys: virtual keys 96-111.
const KeyRow kKeypad[] = {
    {106, Qt::Key_Asterisk, XK_KP_Multiply}, {107, Qt::Key_Plus, XK_KP_Add},
    {108, Qt::Key_Comma, XK_KP_Separator},   {109, Qt::Key_Minus, XK_KP_Subtract},
    {110, Qt::Key_Period, XK_KP_Decimal},    {111, Qt::Key_Slash, XK_KP_Divide},
    {13, Qt::Key_Enter, XK_KP_Enter},
};

}  // namespace

int VirtualKeyFromQtKey(int qt, bool keypad) {
    // Qt gives keypad digits the same codes as the top row, so only the flag separates them: Key_5
    // becomes 101 with it and 53 without. A keypad key not matched here, such as Home, goes on to
    // the ordinary rules and gives 36.
    if (keypad) {
        if (qt >= Qt::Key_0 && qt <= Qt::Key_9) return 96 + (qt - Qt::Key_0);
        for (const KeyRow& r : kKeypad)
            if (r.qt == qt) return r.vk;
    }
    if (qt >= Qt::Key_A && qt <= Qt::Key_Z) return 'A' + (qt - Qt::Key_A);
    if (qt >= Qt::Key_0 && qt <= Qt::Key_9) return '0' + (qt - Qt::Key_0);
    // F1 to F24 map to 112 to 135, so F5 gives 116.
    if (qt >= Qt::Key_F1 && qt <= Qt::Key_F24) return 112 + (qt - Qt::Key_F1);
    // Backtab is what Qt reports for Shift+Tab. It has no row in kRows, and neither have Enter and
    // Meta, so without these cases they would give 0.
    switch (qt) {
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Enter: return 13;
    case Qt::Key_Meta: return 91;  // the Windows key where the keyboard map calls it Meta
    case Qt::Key_Super_L: return 91;
    case Qt::Key_AltGr: return 165;
    default: break;
    }
    // The general modifier rows stand before the sided ones, so Key_Shift gives 16 and never 160
    // or 161.
    for (const KeyRow& r : kRows)
        if (r.qt == qt) return r.vk;
    return 0;
}

// Not an exact inverse of VirtualKeyFromQtKey, as the keypad flag is lost: 53 and 101 both give
// Key_5.
int QtKeyFromVirtualKey(int vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= 112 && vk <= 135) return Qt::Key_F1 + (vk - 112);
    if (vk >= 96 && vk <= 105) return Qt::Key_0 + (vk - 96);
    // 13 is skipped here because the keypad's Enter shares it with Return; without the test, 13
    // would give Key_Enter instead of Key_Return.
    for (const KeyRow& r : kKeypad)
        if (r.vk == vk && vk != 13) return r.qt;
    for (const KeyRow& r : kRows)
        if (r.vk == vk) return r.qt;
    return 0;
}

uint32_t KeysymFromVirtualKey(int vk) {
    // Letters give the lower-case keysym, so 65 becomes XK_a, not XK_A.
    if (vk >= 'A' && vk <= 'Z') return XK_a + static_cast<uint32_t>(vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + static_cast<uint32_t>(vk - '0');
    if (vk >= 112 && vk <= 135) return XK_F1 + static_cast<uint32_t>(vk - 112);
    // Unlike the Qt code, the keysym keeps the keypad apart: 101 gives XK_KP_5, while 53 gives
    // XK_5.
    if (vk >= 96 && vk <= 105) return XK_KP_0 + static_cast<uint32_t>(vk - 96);
    for (const KeyRow& r : kKeypad)
        if (r.vk == vk && vk != 13) return r.keysym;
    // Sides survive here too: 161 gives XK_Shift_R, while 16 and 160 give XK_Shift_L.
    for (const KeyRow& r : kRows)
        if (r.vk == vk) return r.keysym;
    return 0;
}

}  // namespace qx::link

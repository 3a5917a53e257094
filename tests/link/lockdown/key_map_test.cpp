/*
 * Pins down the translation between Qt key codes, virtual key codes and X11 keysyms. A fixed table
 * checks the direction from Qt, then a sweep over the codes 1 to 255 sends each mapped one to Qt
 * and back, so the two directions cannot drift apart.
 */
#include "link/lockdown/key_map.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <Qt>

namespace qx::link {
namespace {

TEST(KeyMapTest, QtKeysAndVirtualKeys) {
    struct Case {
        int qt;
        // Tells apart keys that share a Qt code: Key_Minus gives 189 on the main block but 109 on
        // the keypad.
        bool keypad;
        int vk;
    } cases[] = {
        {Qt::Key_A, false, 'A'},      {Qt::Key_Z, false, 'Z'},         {Qt::Key_0, false, '0'},
        {Qt::Key_7, true, 103},       {Qt::Key_F1, false, 112},        {Qt::Key_F12, false, 123},
        {Qt::Key_F24, false, 135},    {Qt::Key_Tab, false, 9},         {Qt::Key_Backtab, false, 9},
        {Qt::Key_Return, false, 13},  {Qt::Key_Enter, true, 13},       {Qt::Key_Alt, false, 18},
        {Qt::Key_AltGr, false, 165},  {Qt::Key_Control, false, 17},    {Qt::Key_Shift, false, 16},
        {Qt::Key_Super_L, false, 91}, {Qt::Key_Super_R, false, 92},    {Qt::Key_Meta, false, 91},
        {Qt::Key_Menu, false, 93},    {Qt::Key_Escape, false, 27},     {Qt::Key_Delete, false, 46},
        {Qt::Key_Print, false, 42},   {Qt::Key_Semicolon, false, 186}, {Qt::Key_Asterisk, true, 106},
        {Qt::Key_Minus, false, 189},  {Qt::Key_Minus, true, 109},      {Qt::Key_VolumeUp, false, 175},
        {Qt::Key_unknown, false, 0},  {Qt::Key_yen, false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromQtKey(c.qt, c.keypad), c.vk) << std::hex << c.qt;
}

TEST(KeyMapTest, EveryMappedVirtualKeyComesBack) {
    // Starts at 1 because 0 is the answer for a key without a mapping.
    for (int vk = 1; vk < 256; ++vk) {
        int qt = QtKeyFromVirtualKey(vk);
        if (!qt) continue;
        // Without this flag the keypad codes could not round-trip: 103 becomes Key_7, which alone
        // would come back as '7', 55.
        bool keypad = vk >= 96 && vk <= 111;
        int back = VirtualKeyFromQtKey(qt, keypad);
        // Left and right forms come back as the one key Qt knows.
        int expected = vk == 160 || vk == 161 ? 16 : vk == 162 || vk == 163 ? 17 : vk == 164 ? 18 : vk;
        EXPECT_EQ(back, expected) << vk;
        EXPECT_NE(KeysymFromVirtualKey(vk), 0u) << vk;
    }
    EXPECT_EQ(KeysymFromVirtualKey('K'), static_cast<uint32_t>(XK_k));
    EXPECT_EQ(KeysymFromVirtualKey(123), static_cast<uint32_t>(XK_F12));
    EXPECT_EQ(KeysymFromVirtualKey(164), static_cast<uint32_t>(XK_Alt_L));
    EXPECT_EQ(KeysymFromVirtualKey(7), 0u);
}

}  // namespace
}  // namespace qx::link

#pragma once
// Qt key codes and Windows virtual-key numbers, both ways. Stored hot-key codes and the key
// decision speak virtual keys; Qt delivers its own codes.
#include <cstdint>

namespace qx::link {

// The virtual key of a Qt key (keypad: the key came from the numeric keypad); 0 when it has none.
int VirtualKeyFromQtKey(int qtKey, bool keypad = false);
// The Qt key of a virtual key (left and right forms give the one Qt key); 0 when it has none.
int QtKeyFromVirtualKey(int vk);
// The X11 key symbol of a virtual key; 0 when it has none.
uint32_t KeysymFromVirtualKey(int vk);

}  // namespace qx::link

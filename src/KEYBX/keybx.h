// keybx: the named key codes, a look at the next waiting keystroke, and the
// Ctrl-Break flag.
#pragma once

#include <cstdint>

namespace keybx {

extern uint8_t Touche_Residuelle;
extern uint16_t Last_key;

// Returns the code of the waiting keystroke without taking it, or 0.
uint16_t Extended_Browsekey();
void Clear_Ctrl_Break();
// Module start-up.
void Init();

// The 293 named key codes, shift-state flags and special values.
// (defined in keycodes.h)
}  // namespace keybx

#include "KEYBX/keycodes.h"

// keybx: the named key codes, a look at the next waiting keystroke, and the
// Ctrl-Break flag.
#pragma once

#include <cstdint>
#include <string>

namespace keybx {

extern uint8_t Touche_Residuelle;
extern uint16_t Last_key;

// Returns the code of the waiting keystroke without taking it, or 0.
uint16_t Extended_Browsekey();
void Clear_Ctrl_Break();
// Module start-up.
void Init();

// Decodes the keystroke at the head of `pending` (bytes read from the
// terminal) into its key code and leaves it there; 0 when none waits. Bytes
// that stand for no key (an unknown escape sequence, a character outside
// the PC character set) are dropped from the head.
uint16_t DecodeKeystroke(std::string& pending);

// The 293 named key codes, shift-state flags and special values.
// (defined in keycodes.h)
}  // namespace keybx

#include "KEYBX/keycodes.h"

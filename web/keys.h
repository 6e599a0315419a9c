// Keyboard events of the page to PC keyboard scan codes.
#pragma once

#include <cstdint>

namespace web {

// The set-1 make code for a KeyboardEvent.code ("Escape", "KeyA", ...), or 0
// for a key the PC keyboard has not got (the browser keeps those).
uint8_t ScanCodeForKey(const char* code);

}  // namespace web

// The picture scene: the built-in picture enlarged and faded in, the music
// started, a wavy text scroller over it, the fade-out and the clean-up.
#pragma once

#include <cstdint>

namespace intro {

void PictureScroller();

// The scroller's character slots: 29 cells 9 pixels apart across the screen.
constexpr int kScrollerSlots = 29;

// The fixed vertical offset of slot c (0..28): a sine of the slot number,
// twice as tall in the left half. Characters travel through it.
int8_t SlotWave(int c);

// One scroll frame's text at position s, straight into VideoMemory: slot c
// shows character s div 8 + c of the text (a length byte, then the codes;
// counted from 0 after the length), shifted s mod 8 pixels left; the
// first slot loses its first s mod 8 columns and the last shows only its
// first s mod 8 + 1. Each glyph row r takes colour 197 + r.
void DrawScrollerText(const uint8_t* text, uint16_t s);

}  // namespace intro

// Glowing greetings: for each record of the greetings table its heading at
// the top and its members one token at a time near the centre, each token
// with the word sample. Nothing moves: a blur pass over the whole frame every
// frame turns each redrawn letter into a glow that drifts left and down and
// fades once the letter is no longer drawn.
#pragma once

#include <cstdint>

namespace intro {

// Clears and presents the frame, sets the glow's ink colour, then runs
// GlowGreetings for every record of the table.
void GreetingsScene();

// One record. Both are texts (a length byte, then the codes), taken by value:
// the heading cut to 12 characters, the members to 90. Per token: a lead-in
// (50 frames before the first token, 10 before the others), the word sample,
// then 4*L + 30 frames of which the first 2*L + 44 draw the token; then 50
// frames of fade that do not look at the key.
void GlowGreetings(const uint8_t* heading, const uint8_t* members);

// One frame step of GlowGreetings: the blur, the Esc poll (going to the end
// screen on Esc), and the heading in Font13 centred on x = 128, lines 10..22,
// underlined on line 24 unless it is the one-space heading of a continued
// list.
void DrawWordFrame(const uint8_t* heading);

}  // namespace intro

// Glowing greetings: a heading and its members per row of the greetings table,
// each word with its sample.
#pragma once

namespace intro {

void GreetingsScene();

}  // namespace intro

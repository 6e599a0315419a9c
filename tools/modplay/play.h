// modtool play: the song live, through the intro's player, the emulated
// machine and the show's mixer, paced by the audio device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modplay {

struct PlayOptions {
  std::string song;        // a song source, or a packed module (.bin)
  int from = 0;            // the order to start at
  bool loop = false;       // go round at the song's end instead of stopping
  bool watch = false;      // recompile when the file changes
  double seconds = 0;      // end after this much playing time; 0: no limit
};

// Plays until the song ends, q/Esc, --seconds or a signal; returns the exit
// code (128 + the signal's number after SIGINT, SIGTERM or SIGHUP).
int Play(const PlayOptions& options);

// The module a song file stands for: a `.bin` file is a packed module
// (checked: `FILE: offset N: what is wrong`), anything else a song source
// (compiled: `FILE:line: what is wrong`).
std::vector<uint8_t> LoadSong(const std::string& path);

}  // namespace modplay

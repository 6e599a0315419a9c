// What the command line asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/key_script.h"

namespace host {

struct Options {
  bool headless = false;               // any file output implies it
  std::string frames_dir;              // --frames DIR[:FIRST-LAST]
  uint64_t frames_first = 0, frames_last = UINT64_MAX;
  std::string hashes_file;             // --hashes FILE
  std::string timeline_file;           // --timeline FILE
  std::string wav_file;                // --wav FILE
  std::string vgm_file;                // --vgm FILE
  std::string record_file;             // --record FILE (.y4m, .mp4, .mkv, .webm)
  int record_scale = 4;                // --record-scale N
  std::optional<uint32_t> seed;        // --seed N replaces the time-of-day seed
  std::vector<KeyEvent> keys;          // --keys SCRIPT
  uint32_t memory = 0;                 // --memory BYTES (0: all there is)
  bool no_blaster = false, no_fm = false;
  int scale = 3;                       // --scale N (live)
  bool fullscreen = false;             // --fullscreen (live)
  int start_at = 0;                    // --start-at N: outputs from the first refresh of scene N
};

// Parses the command line. Returns an exit code to end with at once (0 after
// --help or --version, 2 after a bad option, with one line on standard
// error), or nullopt to run the show.
std::optional<int> ParseCommandLine(int argc, char** argv, Options* options);

}  // namespace host

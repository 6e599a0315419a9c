// What `modtool play` shows: the keys it reads from a terminal, the tracker
// view drawn with ANSI escape codes, and the plain line per order it prints
// when standard output is not a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/modplay/song_player.h"

namespace modplay {

enum class Key { kPause, kPreviousOrder, kNextOrder, kQuit };

// Decodes the bytes a terminal in raw mode sends. Returns how many bytes it
// used; a trailing Esc or an unfinished escape sequence is left unused unless
// `complete` (nothing more arrived after a short wait): then a lone Esc means
// quit. Unknown keys and sequences are skipped.
size_t DecodeKeys(std::string_view bytes, bool complete, std::vector<Key>& keys);

// "C-4", "---" for no note.
std::string NoteText(const intro::module::Event& e);
// How much of a cell the view has room for.
enum class CellStyle {
  kNamed,   // as the song source writes it: "C-4 01 vol    30", 16 columns
  kDigit,   // the command as its digit: "C-4 01 4 30", 11 columns
  kShort,   // note and instrument: "C-4 01", 6 columns
};
int CellWidth(CellStyle style);
// A cell in that style, padded to its width; an empty row is dots.
std::string CellText(const songtool::Cell& cell, CellStyle style);
// m:ss.ss
std::string TimeText(platform::Time t);
// The line per order without a terminal: "order 3  pattern 2  0:07.68".
std::string OrderLine(const RowPlayed& row);

struct ViewState {
  std::string song;            // the file's name
  std::string title, author;
  int song_length = 0;
  RowPlayed row;               // the row being heard
  SongPlayer::PatternCells cells{};
  bool paused = false, loop = false, watch = false, silent = false;
  std::string status;          // the latest message (recompiled, an error)
  int columns = 80, lines = 24;
};

// The whole screen: cursor home, every line cleared to its end.
std::string Screen(const ViewState& view);

}  // namespace modplay

/*
 * Turns terminal bytes into keys and the player's state into text, without doing any input or
 * output itself. Screen picks the widest cell style that fits, then builds the header, the channel
 * meters and a window of pattern rows, with CellText and Bar filling columns of equal width.
 * Nothing is remembered between calls: each screen is a full redraw from ViewState, and DecodeKeys
 * relies on its caller to keep the bytes it did not use.
 */
#include "tools/modplay/play_view.h"

#include <algorithm>
#include <cstdio>

namespace modplay {
namespace mf = intro::module;

size_t DecodeKeys(std::string_view in, bool complete, std::vector<Key>& keys) {
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c != '\x1b') {
      if (c == ' ') keys.push_back(Key::kPause);
      if (c == 'q' || c == 'Q') keys.push_back(Key::kQuit);
      ++i;
      continue;
    }
    // Esc alone, or the start of a sequence: ESC [ ... final, ESC O x.
    if (i + 1 >= in.size()) {
      // The caller has to offer the bytes from i again, with whatever arrives next in front of the
      // decision between a lone Esc and a sequence.
      if (!complete) return i;
      keys.push_back(Key::kQuit);
      return i + 1;
    }
    const char intro = in[i + 1];
    if (intro != '[' && intro != 'O') {
      keys.push_back(Key::kQuit);   // Esc, then an ordinary key
      // Just the Esc is consumed, so the byte after it is decoded on its own in the next round; a
      // second Esc can still start a sequence.
      ++i;
      continue;
    }
    // For "ESC [ 1 ; 5 C" the scan passes over "1;5" and stops at C, the first byte in 0x40..0x7E,
    // so an arrow key with modifiers counts like a plain one.
    size_t j = i + 2;
    while (j < in.size() && (in[j] < 0x40 || in[j] > 0x7E)) ++j;   // parameters
    if (j >= in.size()) {
      if (!complete) return i;
      return in.size();   // a broken sequence: dropped
    }
    if (in[j] == 'C' || in[j] == 'B') keys.push_back(Key::kNextOrder);
    if (in[j] == 'D' || in[j] == 'A') keys.push_back(Key::kPreviousOrder);
    i = j + 1;
  }
  return i;
}

std::string NoteText(const mf::Event& e) {
  static const char* const kNames[13] = {"---", "C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#",  "G-", "G#", "A-", "A#", "B-"};
  // Notes run from 1 (C) to 12 (B); the check also keeps the index inside kNames. Note 10 in
  // octave 4 gives "A-4".
  if (e.note == 0 || e.note > 12) return "---";
  return std::string(kNames[e.note]) + char('0' + e.octave);
}

int CellWidth(CellStyle style) {
  // Note and instrument take 3 + 1 + 2 = 6 columns. The digit form adds " 4 30", 5 more; the named
  // form adds a space, a name padded to 6, a space and two digits, 10 more.
  return style == CellStyle::kNamed ? 16 : style == CellStyle::kDigit ? 11 : 6;
}

std::string CellText(const songtool::Cell& cell, CellStyle style) {
  std::string text;
  if (!cell.event) {
    text = "... ..";
  } else {
    const mf::Event& e = cell.e;
    char instrument[4] = "..";
    if (e.instrument != 0) std::snprintf(instrument, sizeof instrument, "%02d", e.instrument);
    text = NoteText(e) + " " + instrument;
    if (style != CellStyle::kShort) {
      static const char* const kCommands[10] = {"arp", "up", "down", "levels", "vol",
                                                "jump", "break", "speed", "porta", "ext"};
      // arp, levels and ext take two decimal digits, the others a hex number.
      const bool digits = e.command == songtool::kCmdArpeggio || e.command == songtool::kCmdLevels ||
                          e.command == songtool::kCmdExtended;
      char command[24];
      // Command 0 with parameter 0 does nothing, so it shows as a dot rather than as an arpeggio.
      // Commands from 10 up have no entry in kCommands and fall through to the digit form even in
      // the named style.
      if (e.command == 0 && e.parameter == 0)
        std::snprintf(command, sizeof command, " .");
      else if (style == CellStyle::kNamed && e.command < 10)
        std::snprintf(command, sizeof command, digits ? " %-6s %02d" : " %-6s %02X", kCommands[e.command],
                      e.parameter);
      else
        std::snprintf(command, sizeof command, digits ? " %X %02d" : " %X %02X", e.command, e.parameter);
      text += command;
    }
  }
  // Pads short cells and cuts long ones, so the columns stay aligned whatever the values are.
  text.resize(size_t(CellWidth(style)), ' ');
  return text;
}

std::string TimeText(platform::Time t) {
  const double seconds = double(std::max<platform::Time>(t, 0)) / double(platform::kSecond);
  const int minutes = int(seconds / 60);
  char out[32];
  std::snprintf(out, sizeof out, "%d:%05.2f", minutes, seconds - 60.0 * minutes);
  return out;
}

std::string OrderLine(const RowPlayed& row) {
  return "order " + std::to_string(row.order) + "  pattern " + std::to_string(row.pattern) + "  " +
         TimeText(row.time);
}

namespace {

// A bar of `width` cells for a level 0..63, in eighths of a cell.
std::string Bar(int level, int width) {
  static const char* const kEighths[9] = {" ", "▏", "▎", "▍", "▌", "▋", "▊", "▉", "█"};
  // Adding 31, about half of 63, rounds to the nearest eighth. With a width of 6, level 63 gives
  // 3055 / 63 = 48, a full bar, and level 1 gives 79 / 63 = 1, the thinnest sliver.
  const int eighths = (level * width * 8 + 31) / 63;
  std::string bar;
  // Each cell takes up to 8 of what the cells before it left: 20 eighths make two full cells, one
  // half cell and blanks. The result is `width` columns but more bytes than that, so its size() is
  // no measure for padding.
  for (int k = 0; k < width; ++k) bar += kEighths[std::clamp(eighths - 8 * k, 0, 8)];
  return bar;
}

}  // namespace

std::string Screen(const ViewState& v) {
  // The widest cells the terminal has room for: row label, nine cells and
  // the bars between them.
  CellStyle style = CellStyle::kShort;
  // Tried from wide to narrow. With nine channels the named style needs 4 + 9 * 17 - 1 = 156
  // columns and the digit style 4 + 9 * 12 - 1 = 111; below that the short style stays.
  for (CellStyle s : {CellStyle::kNamed, CellStyle::kDigit})
    if (v.columns >= 4 + kChannels * (CellWidth(s) + 1) - 1) {
      style = s;
      break;
    }
  const bool wide = style != CellStyle::kShort;
  const int cell_width = CellWidth(style);
  std::vector<std::string> lines;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "\x1b[1m%s\x1b[0m  \"%s\" by \"%s\"%s%s%s", v.song.c_str(),
                v.title.c_str(), v.author.c_str(), v.paused ? "  [paused]" : "", v.loop ? "  [loop]" : "",
                v.watch ? "  [watch]" : "");
  lines.push_back(buffer);
  const RowPlayed& r = v.row;
  std::snprintf(buffer, sizeof buffer, "order %3d/%d  pattern %3d  row %2d  speed %2d  %5.1f ticks/s  %s%s",
                r.order, v.song_length - 1, r.pattern, r.row, r.speed, r.ticks_per_second,
                TimeText(r.time).c_str(), v.silent ? "  (no audio device)" : "");
  lines.push_back(buffer);

  // The channels: instrument, volume and the chip's level.
  std::string heads = "    ", levels = "    ";
  for (int c = 0; c < kChannels; ++c) {
    const ChannelAtRow& ch = r.channels[size_t(c)];
    if (wide)
      std::snprintf(buffer, sizeof buffer, "%d: i%02d v%02d", c, ch.instrument, ch.volume);
    else
      std::snprintf(buffer, sizeof buffer, "%02d v%02d", ch.instrument, ch.volume);
    std::string head = buffer;
    head.resize(size_t(cell_width), ' ');
    heads += head + " ";
    levels += (ch.key_on ? "\x1b[32m" : "\x1b[2m") + Bar(ch.loudness, cell_width) + "\x1b[0m ";
  }
  lines.push_back(heads);
  lines.push_back(levels);
  lines.push_back("");

  // The pattern around the row being heard, that row highlighted.
  const int around = std::max(2, (v.lines - 9) / 2);
  // The 9 stands for the eight lines outside the pattern and the middle row. 24 lines give around
  // = 7, so 15 rows and 23 lines in all.
  for (int row = r.row - around; row <= r.row + around; ++row) {
    if (row < 0 || row >= mf::kRowsPerTrack) {
      // Blank lines stand in for rows before the pattern's start or past its end, which keeps the
      // current row at the same height on the screen.
      lines.push_back("");
      continue;
    }
    std::snprintf(buffer, sizeof buffer, "%s%02d  ", row == r.row ? "\x1b[7m" : "", row);
    std::string line = buffer;
    for (int c = 0; c < kChannels; ++c) {
      line += CellText(v.cells[size_t(c)][size_t(row)], style);
      if (c + 1 < kChannels) line += wide ? "|" : " ";
    }
    if (row == r.row) line += "\x1b[0m";
    lines.push_back(line);
  }
  lines.push_back("");
  lines.push_back(v.status);
  lines.push_back("\x1b[2mSpace pause   Left/Right previous/next order   q or Esc quit\x1b[0m");

  // No line break after the last line: on the terminal's bottom line it
  // would scroll the view.
  std::string out = "\x1b[H";
  // Text is overwritten in place, so what an earlier, longer line left behind has to be erased
  // after each line, and leftover lines below by the final code.
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\x1b[K\r\n" : "\x1b[K");
  out += "\x1b[J";
  return out;
}

}  // namespace modplay

#include "tools/common/song_compiler.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "sound/module_format.h"
#include "tools/common/diagnostic.h"
#include "tools/modtool/module_check.h"

namespace songtool {
namespace {

namespace mf = intro::module;
using tools::Fail;

constexpr uint8_t kVersion = 0x11;
constexpr char kIdentification[9] = {'s', 'o', 'n', 'g', 'c', ' ', 'f', 'm', 0x1A};
constexpr size_t kTextField = 24;
constexpr size_t kNameField = 23;
constexpr int kPatternLimit = 255;    // pattern numbers 0..254
constexpr int kBreakRowLimit = 63;

// --- instrument fields -------------------------------------------------------

// One field of an operator or channel register, by name: which of the
// eleven register bytes it goes to and where in it.
struct Field {
  const char* name;
  int byte;   // 0..4 for the operator's bytes (the carrier adds 5), 10 = C0h
  int shift;
  int max;
};

constexpr std::array<Field, 12> kOperatorFields = {{
    {"tremolo", 0, 7, 1},
    {"vibrato", 0, 6, 1},
    {"sustain", 0, 5, 1},
    {"ksr", 0, 4, 1},
    {"mult", 0, 0, 15},
    {"ksl", 1, 6, 3},
    {"level", 1, 0, 63},
    {"attack", 2, 4, 15},
    {"decay", 2, 0, 15},
    {"sustainlevel", 3, 4, 15},
    {"release", 3, 0, 15},
    {"wave", 4, 0, 3},
}};
constexpr std::array<Field, 2> kChannelFields = {{
    {"feedback", 10, 1, 7},
    {"connection", 10, 0, 1},
}};
constexpr int kCarrierBytes = 5;

struct Instrument {
  bool defined = false;
  std::string name;
  std::array<uint8_t, 11> regs{};
};

// --- the song ----------------------------------------------------------------

struct SourceCell {
  bool event = false;
  mf::Event e{};
};

struct Pattern {
  int line = 0;  // of its `pattern` line
  int rows = 0;
  std::array<std::array<SourceCell, mf::kRowsPerTrack>, mf::kChannels> cells{};
  std::array<std::array<int, mf::kRowsPerTrack>, mf::kChannels> cell_lines{};
};

struct OrderEntry {
  int pattern;
  int line;
};

struct Song {
  std::string title, author;
  std::array<Instrument, mf::kInstrumentCount + 1> instruments;  // [0] unused
  std::vector<OrderEntry> orders;
  std::map<int, Pattern> patterns;
};

// --- reading the text --------------------------------------------------------

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(ch);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

class Parser {
 public:
  Parser(std::string path, Song& song) : path_(std::move(path)), song_(song) {}

  void Line(int number, std::string text) {
    line_ = number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    for (char ch : text)
      if (uint8_t(ch) >= 0x80 || (uint8_t(ch) < 32 && ch != '\t'))
        Error("only printable ASCII is allowed");
    const std::string code = StripComment(text);
    std::vector<std::string> words = Words(code);
    if (words.empty()) return;
    const std::string& key = words[0];
    if (pattern_ != nullptr && pattern_->rows < mf::kRowsPerTrack && key != "pattern" &&
        IsRowLabel(key)) {
      Row(code);
      return;
    }
    if (IsRowLabel(key))
      Error("a row line outside a pattern, or beyond its 64 rows");
    FinishPattern();
    if (key == "title" || key == "author") {
      std::string value = Quoted(code, key, kTextField);
      (key == "title" ? song_.title : song_.author) = value;
    } else if (key == "instrument") {
      StartInstrument(words, code);
    } else if (key == "modulator" || key == "carrier" || key == "channel") {
      InstrumentLine(words);
    } else if (key == "order") {
      if (words.size() < 2) Error("`order` names no pattern");
      for (size_t i = 1; i < words.size(); ++i) {
        const int p = Number(words[i], 10, 0, kPatternLimit - 1, "pattern number");
        if (song_.orders.size() >= size_t(mf::kOrderCount))
          Error("the order list has more than 128 entries");
        song_.orders.push_back({p, line_});
      }
    } else if (key == "pattern") {
      if (words.size() != 2) Error("`pattern` takes one pattern number");
      const int p = Number(words[1], 10, 0, 1000, "pattern number");
      if (p >= kPatternLimit) Error("pattern number " + std::to_string(p) + " is above 254");
      if (song_.patterns.count(p)) Error("pattern " + std::to_string(p) + " is defined twice");
      pattern_ = &song_.patterns[p];
      pattern_->line = line_;
      pattern_number_ = p;
    } else {
      Error("unknown keyword '" + key + "'");
    }
  }

  void Finish(int last_line) {
    line_ = last_line;
    FinishPattern();
  }

 private:
  [[noreturn]] void Error(const std::string& message) const { Fail(path_, line_, message); }

  static std::string StripComment(const std::string& text) {
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"') quoted = !quoted;
      // '#' starts a comment only where a word starts, so C#4 stays a note.
      const bool word_start = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t';
      if (text[i] == '#' && !quoted && word_start) return text.substr(0, i);
    }
    return text;
  }

  static bool IsRowLabel(const std::string& w) {
    return w.size() >= 3 && w[0] >= '0' && w[0] <= '9' && w[1] >= '0' && w[1] <= '9' && w[2] == ':';
  }

  std::string Quoted(const std::string& code, const std::string& what, size_t limit) const {
    const size_t open = code.find('"');
    const size_t close = open == std::string::npos ? open : code.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos)
      Error(what + " needs its text in double quotes");
    if (code.find_first_not_of(" \t", close + 1) != std::string::npos)
      Error("unexpected text after the closing quote");
    std::string value = code.substr(open + 1, close - open - 1);
    if (value.size() > limit)
      Error(what + " text has " + std::to_string(value.size()) + " characters, at most " +
            std::to_string(limit) + " fit");
    return value;
  }

  int Number(const std::string& w, int base, int min, int max, const std::string& what,
             const std::string& where = "") const {
    if (w.empty() || w.size() > 4) Error(where + "'" + w + "' is not a " + what);
    int value = 0;
    for (char ch : w) {
      int d;
      if (ch >= '0' && ch <= '9') d = ch - '0';
      else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      else Error(where + "'" + w + "' is not a " + what);
      value = value * base + d;
    }
    if (value < min || value > max)
      Error(where + what + " " + w + " is outside " + std::to_string(min) + ".." + std::to_string(max));
    return value;
  }

  void StartInstrument(const std::vector<std::string>& words, const std::string& code) {
    if (words.size() < 2) Error("`instrument` needs a number 1..26");
    const int n = Number(words[1], 10, 1, mf::kInstrumentCount, "instrument number");
    Instrument& inst = song_.instruments[size_t(n)];
    if (inst.defined) Error("instrument " + std::to_string(n) + " is defined twice");
    inst.defined = true;
    if (words.size() > 2) inst.name = Quoted(code, "the instrument name", kNameField);
    instrument_ = n;
  }

  void InstrumentLine(const std::vector<std::string>& words) {
    if (instrument_ == 0) Error("`" + words[0] + "` before any `instrument` line");
    Instrument& inst = song_.instruments[size_t(instrument_)];
    const bool channel = words[0] == "channel";
    const int add = words[0] == "carrier" ? kCarrierBytes : 0;
    for (size_t i = 1; i < words.size(); ++i) {
      const size_t eq = words[i].find('=');
      if (eq == std::string::npos) Error("'" + words[i] + "' is not field=value");
      const std::string name = words[i].substr(0, eq);
      const Field* field = nullptr;
      if (channel) {
        for (const Field& f : kChannelFields)
          if (name == f.name) field = &f;
      } else {
        for (const Field& f : kOperatorFields)
          if (name == f.name) field = &f;
      }
      if (field == nullptr) Error("`" + words[0] + "` has no field '" + name + "'");
      const int value = Number(words[i].substr(eq + 1), 10, 0, field->max, name);
      uint8_t& reg = inst.regs[size_t(field->byte + add)];
      const uint8_t mask = uint8_t(field->max << field->shift);
      reg = uint8_t((reg & ~mask) | (value << field->shift));
    }
  }

  // --- rows ------------------------------------------------------------------

  void Row(const std::string& code) {
    const size_t colon = code.find(':');
    const int label = Number(Words(code.substr(0, colon))[0], 10, 0, 99, "row number");
    if (label != pattern_->rows)
      Error("row " + std::to_string(label) + " where row " + std::to_string(pattern_->rows) +
            " comes next");
    std::vector<std::string> cells;
    std::string cell;
    for (char ch : code.substr(colon + 1)) {
      if (ch == '|') {
        cells.push_back(cell);
        cell.clear();
      } else {
        cell.push_back(ch);
      }
    }
    cells.push_back(cell);
    if (cells.size() != size_t(mf::kChannels))
      Error("the row has " + std::to_string(cells.size()) + " cells, expected 9 separated by '|'");
    for (int c = 0; c < mf::kChannels; ++c) {
      pattern_->cells[size_t(c)][size_t(pattern_->rows)] = Cell(cells[size_t(c)], c);
      pattern_->cell_lines[size_t(c)][size_t(pattern_->rows)] = line_;
    }
    ++pattern_->rows;
  }

  static bool Placeholder(const std::string& w) { return w == "---" || w == ".." || w == "." || w == "..."; }

  SourceCell Cell(const std::string& text, int channel) const {
    const std::vector<std::string> w = Words(text);
    const std::string where = "channel " + std::to_string(channel) + ": ";
    SourceCell out;
    if (w.size() > 4) Error(where + "a cell holds at most note, instrument, command and parameter");
    bool all_placeholders = true;
    for (const auto& word : w) all_placeholders = all_placeholders && Placeholder(word);
    if (all_placeholders) return out;
    out.event = true;
    mf::Event& e = out.e;
    NoteWord(w[0], e, where);
    if (w.size() > 1 && w[1] != "..") {
      e.instrument = uint8_t(Number(w[1], 10, 0, mf::kInstrumentCount, "instrument", where));
      if (w[1].size() != 2) Error(where + "the instrument is written with two digits");
    }
    bool digits = false;
    if (w.size() > 2 && w[2] != ".") {
      e.command = uint8_t(CommandWord(w[2], where));
      digits = e.command == songtool::kCmdArpeggio || e.command == songtool::kCmdLevels ||
               e.command == songtool::kCmdExtended;
    }
    if (w.size() > 3 && w[3] != "..") {
      if (w[3].size() != 2) Error(where + "the parameter is written with two characters");
      if (w[2] == ".") Error(where + "a parameter without a command");
      e.parameter = digits ? uint8_t(Number(w[3], 10, 0, 99, "two-digit parameter", where))
                           : uint8_t(Number(w[3], 16, 0, 0x7F, "parameter", where));
    } else if (w.size() == 3 && w[2] != ".") {
      Error(where + "command " + w[2] + " needs its parameter (.. for 0)");
    }
    if (e.command == songtool::kCmdVolume && e.parameter > songtool::kVolumeLimit)
      Error(where + "volume " + w[3] + " is above 3F (63)");
    if (e.command == songtool::kCmdBreak && e.parameter > kBreakRowLimit)
      Error(where + "a pattern break goes to a row 00..3F, not " + w[3]);
    return out;
  }

  void NoteWord(const std::string& w, mf::Event& e, const std::string& where) const {
    if (w == "---") return;
    static constexpr const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                               "F#", "G-", "G#", "A-", "A#", "B-"};
    if (w.size() == 3) {
      for (int n = 0; n < 12; ++n) {
        if (w.compare(0, 2, kNames[n]) != 0) continue;
        if (w[2] < '0' || w[2] > '9') break;
        const int octave = w[2] - '0';
        if (octave > 7) Error(where + "octave " + std::to_string(octave) + " is above 7 in '" + w + "'");
        e.note = uint8_t(n + 1);
        e.octave = uint8_t(octave);
        return;
      }
    }
    Error(where + "'" + w + "' is not a note (C-4, C#4 ... B-7, or --- for none)");
  }

  int CommandWord(const std::string& w, const std::string& where) const {
    static const std::map<std::string, int> kNames = {
        {"arp", 0},   {"up", 1},    {"down", 2},  {"levels", 3}, {"vol", 4},
        {"jump", 5},  {"break", 6}, {"speed", 7}, {"porta", 8},  {"ext", 9}};
    if (auto it = kNames.find(w); it != kNames.end()) return it->second;
    if (w.size() == 1) {
      const char ch = w[0];
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    }
    Error(where + "'" + w + "' is not a command (one hex digit, or arp up down levels vol jump "
                            "break speed porta ext)");
  }

  void FinishPattern() {
    if (pattern_ == nullptr) return;
    if (pattern_->rows != mf::kRowsPerTrack)
      Fail(path_, pattern_->line,
           "pattern " + std::to_string(pattern_number_) + " has " + std::to_string(pattern_->rows) +
               " rows, expected 64");
    pattern_ = nullptr;
  }

  std::string path_;
  Song& song_;
  int line_ = 0;
  int instrument_ = 0;
  Pattern* pattern_ = nullptr;
  int pattern_number_ = 0;
};

// --- packing -------------------------------------------------------------------

std::vector<uint8_t> PackColumn(const std::array<SourceCell, mf::kRowsPerTrack>& column) {
  std::vector<uint8_t> out;
  int empty = 0;
  auto flush = [&] {
    // One run byte covers up to 127 rows, more than a track holds.
    if (empty > 0) out.push_back(uint8_t(mf::kRunFlag | empty));
    empty = 0;
  };
  for (const SourceCell& cell : column) {
    if (!cell.event) {
      ++empty;
      continue;
    }
    flush();
    uint8_t b[3];
    mf::EncodeEvent(cell.e, b);
    out.insert(out.end(), b, b + 3);
  }
  flush();
  return out;
}

void PutText(std::vector<uint8_t>& m, size_t at, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) m[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

std::vector<uint8_t> Pack(const std::string& path, const Song& song, int last_line) {
  if (song.orders.empty()) Fail(path, last_line, "the song has no `order` line");
  if (song.patterns.empty()) Fail(path, last_line, "the song has no pattern");
  const int highest = song.patterns.rbegin()->first;
  for (int p = 0; p <= highest; ++p)
    if (!song.patterns.count(p))
      Fail(path, song.patterns.upper_bound(p)->second.line,
           "pattern " + std::to_string(p) + " is missing; patterns are numbered 0.." +
               std::to_string(highest) + " without gaps");
  for (const auto& [p, pattern] : song.patterns)
    for (int c = 0; c < mf::kChannels; ++c)
      for (int r = 0; r < mf::kRowsPerTrack; ++r) {
        const SourceCell& cell = pattern.cells[size_t(c)][size_t(r)];
        if (cell.event && cell.e.instrument != 0 && !song.instruments[cell.e.instrument].defined)
          Fail(path, pattern.cell_lines[size_t(c)][size_t(r)],
               "channel " + std::to_string(c) + ": instrument " + std::to_string(cell.e.instrument) +
                   " is not defined");
      }
  for (const OrderEntry& o : song.orders)
    if (!song.patterns.count(o.pattern))
      Fail(path, o.line, "the order list names pattern " + std::to_string(o.pattern) +
                             ", which is not defined");

  std::vector<uint8_t> m(size_t(mf::kHeaderSize), 0);
  PutText(m, mf::kTitle, song.title, kTextField);
  PutText(m, mf::kAuthor, song.author, kTextField);
  for (int n = 1; n <= mf::kInstrumentCount; ++n) {
    const Instrument& inst = song.instruments[size_t(n)];
    const size_t at = size_t(mf::kInstruments + mf::kInstrumentSize * (n - 1));
    PutText(m, at + mf::kInstrumentName, inst.name, kNameField);
    for (size_t r = 0; r < inst.regs.size(); ++r) m[size_t(mf::InstrumentRegister(n, int(r)))] = inst.regs[r];
  }
  m[mf::kSongLength] = uint8_t(song.orders.size());
  m[mf::kHighestPattern] = uint8_t(highest);
  for (size_t i = 0; i < song.orders.size(); ++i) m[mf::kOrders + i] = uint8_t(song.orders[i].pattern);
  for (size_t i = 0; i < sizeof kIdentification; ++i) m[mf::kIdentification + i] = uint8_t(kIdentification[i]);
  m[mf::kVersion] = kVersion;

  // Tracks numbered in order of first appearance; identical columns share one.
  std::map<std::string, int> numbers;
  std::vector<std::vector<uint8_t>> tracks;
  std::vector<uint8_t> table;
  size_t size = m.size() + size_t(highest + 1) * 18 + 2;
  for (const auto& [p, pattern] : song.patterns) {
    for (int c = 0; c < mf::kChannels; ++c) {
      std::vector<uint8_t> packed = PackColumn(pattern.cells[size_t(c)]);
      auto [it, added] = numbers.try_emplace(std::string(packed.begin(), packed.end()), int(tracks.size()));
      if (added) {
        if (tracks.size() >= size_t(mf::kMaxTracks))
          Fail(path, pattern.line, "pattern " + std::to_string(p) + " needs track 577; at most 576 fit");
        size += 2 + packed.size();
        if (size > songtool::kModuleWindow)
          Fail(path, pattern.line, "the module grows beyond 64 KiB in pattern " + std::to_string(p));
        tracks.push_back(packed);
      }
      table.push_back(uint8_t(it->second & 0xFF));
      table.push_back(uint8_t(it->second >> 8));
    }
  }
  m.insert(m.end(), table.begin(), table.end());
  m.push_back(uint8_t(tracks.size() & 0xFF));
  m.push_back(uint8_t(tracks.size() >> 8));
  for (size_t t = 0; t < tracks.size(); ++t) {
    m.push_back(uint8_t(t & 0xFF));
    m.push_back(uint8_t(t >> 8));
    m.insert(m.end(), tracks[t].begin(), tracks[t].end());
  }
  // The packer's own output must pass the player's checks.
  try {
    songtool::CheckModule(m.data(), m.size());
  } catch (const songtool::ModuleFault& f) {
    Fail(path, last_line, std::string("internal error, the packed module is broken: ") + f.what());
  }
  return m;
}

}  // namespace

std::vector<uint8_t> CompileSong(const std::string& path, const std::vector<uint8_t>& data) {
  Song song;
  Parser parser(path, song);
  int number = 0;
  std::string line;
  for (size_t i = 0; i <= data.size(); ++i) {
    if (i == data.size() || data[i] == '\n') {
      if (i < data.size() || !line.empty()) parser.Line(++number, line);
      line.clear();
    } else {
      line.push_back(char(data[i]));
    }
  }
  const int last = number > 0 ? number : 1;
  parser.Finish(last);
  return Pack(path, song, last);
}

std::vector<uint8_t> CompileSongFile(const std::string& path) {
  return CompileSong(path, platform::ReadInputFile(path, kMaxSourceBytes, "a song source"));
}

}  // namespace songtool

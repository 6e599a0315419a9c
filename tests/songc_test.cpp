// The song toolchain: songc's packing and its diagnostics, the module checks
// modtool makes before it plays anything, and the built-in module itself.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "assets/music/music.h"
#include "sound/module_format.h"
#include "tools/modtool/module_check.h"

namespace {

namespace mf = intro::module;

const std::string kGood = "tests/fixtures/songs/good.txt";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string s = ReadText(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct ToolRun {
  int status;
  std::string output;  // standard output and standard error
};

// Files of the running test in the build tree; each test has its own, so
// tests may run in parallel.
std::string Out(const std::string& name) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(BUILD_DIR) + "/songc_test_" + test->test_suite_name() + "_" + test->name() + "_" + name;
}

// Runs a command in the repository root, so file names in messages are
// repository-relative.
ToolRun Shell(const std::string& command) {
  const std::string log = Out("log.txt");
  const int status = std::system(("cd " + std::string(SOURCE_DIR) + " && " + command + " > " + log + " 2>&1").c_str());
  return {status, ReadText(log)};
}

std::string Songc() { return std::string(BUILD_DIR) + "/songc"; }
std::string Modtool() { return std::string(BUILD_DIR) + "/modtool"; }

std::vector<uint8_t> CompileGood() {
  const ToolRun r = Shell(Songc() + " " + kGood + " " + Out("good.cpp") + " --module " + Out("good.bin"));
  EXPECT_EQ(r.status, 0) << r.output;
  return ReadBytes(Out("good.bin"));
}

TEST(Songc, GoodFixtureCompilesToTheExpectedBytes) {
  const std::vector<uint8_t> m = CompileGood();
  ASSERT_EQ(m.size(), 1151u);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[mf::kTitle])), "Fixture");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[mf::kAuthor])), "Tests");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[mf::kInstruments + 34 * 2])), "bell");
  // Register bytes written by field: multiplier, flags, key-scale level,
  // total level, rates, waveform, feedback and connection.
  const std::vector<uint8_t> bass = {0x01, 0x14, 0xF4, 0x56, 0x00, 0x21, 0x80, 0xF2, 0x37, 0x00, 0x0A};
  const std::vector<uint8_t> bell = {0xD3, 0x3F, 0x00, 0x00, 0x03, 0x0F, 0x00, 0x1F, 0xFF, 0x02, 0x0F};
  for (int r = 0; r < 11; ++r) {
    EXPECT_EQ(m[size_t(mf::InstrumentRegister(1, r))], bass[size_t(r)]) << "R" << r;
    EXPECT_EQ(m[size_t(mf::InstrumentRegister(2, r))], 0) << "R" << r;
    EXPECT_EQ(m[size_t(mf::InstrumentRegister(3, r))], bell[size_t(r)]) << "R" << r;
  }
  EXPECT_EQ(m[mf::kSongLength], 3);
  EXPECT_EQ(m[mf::kHighestPattern], 1);
  EXPECT_EQ(m[mf::kOrders + 0], 0);
  EXPECT_EQ(m[mf::kOrders + 1], 1);
  EXPECT_EQ(m[mf::kOrders + 2], 0);
  EXPECT_EQ(m[mf::kOrders + 3], 0);
  EXPECT_EQ(m[mf::kVersion], 0x11);

  // Pattern table, track count and the packed tracks. Empty columns share
  // track 2 across both patterns; every empty stretch is one run byte.
  const std::vector<uint8_t> body = {
      0, 0, 1, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 3, 0,  // pattern 0
      4, 0, 5, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0,  // pattern 1
      6, 0,                                                  // track count
      0, 0, 0x02, 0x17, 0x14, 0x83, 0x20, 0x04, 0x44, 0xBB,  // C-2 01 speed 2; D#2 vol 20h
      1, 0, 0x00, 0x07, 0x00, 0xBE, 0x00, 0x06, 0x00,        // timer; break in row 63
      2, 0, 0xC0,                                            // 64 empty rows
      3, 0, 0x85, 0x25, 0x30, 0xBE, 0xBA,                    // A#7 03 arpeggio 37
      4, 0, 0x02, 0x17, 0x14, 0xBF,
      5, 0, 0x00, 0x07, 0x00, 0xBF};
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + mf::kHeaderSize, m.end()), body);

  const std::string cpp = ReadText(Out("good.cpp"));
  EXPECT_EQ(cpp.rfind("// generated from tests/fixtures/songs/good.txt", 0), 0u);
  EXPECT_NE(cpp.find("const uint8_t BuiltInModule[1151] = {"), std::string::npos);
  EXPECT_NE(cpp.find("const uint32_t BuiltInModuleSize = 1151;"), std::string::npos);
}

// One line of the good fixture replaced (or removed, with an empty
// replacement and `remove`), and the line the error must name.
struct BadCase {
  const char* what;
  int line;          // line of the fixture to replace
  const char* text;  // its replacement
  bool remove;
  int error_line;
  const char* message;  // part of the message
};

const BadCase kBadCases[] = {
    {"octave above 7", 21, "04: D#8 .. vol 20 | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "octave 8 is above 7"},
    {"not a note", 21, "04: H-2 .. vol 20 | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "is not a note"},
    {"instrument above 26", 21, "04: D#2 27 vol 20 | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "instrument 27 is outside 0..26"},
    {"undefined instrument", 21, "04: D#2 02 . .. | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "instrument 2 is not defined"},
    {"volume above 63", 21, "04: D#2 .. vol 40 | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "volume 40 is above 3F"},
    {"parameter above 7F", 21, "04: D#2 .. up 80 | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "parameter 80 is outside 0..127"},
    {"two-digit parameter in hex", 22, "05: ... | ... | ... | ... | ... | ... | ... | ... | A#7 03 arp 3A", false,
     22, "channel 8: '3A' is not a two-digit parameter"},
    {"break beyond row 63", 80, "63: ... | --- .. break 40 | ... | ... | ... | ... | ... | ... | ...", false, 80,
     "a pattern break goes to a row 00..3F"},
    {"command without parameter", 21, "04: D#2 .. vol | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "needs its parameter"},
    {"unknown command", 21, "04: D#2 .. fly 20 | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "is not a command"},
    {"eight cells", 21, "04: D#2 .. vol 20 | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "the row has 8 cells"},
    {"rows out of order", 21, "05: ... | ... | ... | ... | ... | ... | ... | ... | ...", false, 21,
     "row 5 where row 4 comes next"},
    {"a row missing", 80, "", true, 16, "pattern 0 has 63 rows, expected 64"},
    {"a 65th row", 81, "64: ... | ... | ... | ... | ... | ... | ... | ... | ...", false, 81,
     "outside a pattern, or beyond its 64 rows"},
    {"pattern numbers with a gap", 82, "pattern 2", false, 82, "pattern 1 is missing"},
    {"pattern defined twice", 82, "pattern 0", false, 82, "pattern 0 is defined twice"},
    {"order names an undefined pattern", 14, "order 0 1 7", false, 14, "names pattern 7, which is not defined"},
    {"instrument field out of range", 6, "  modulator mult=16", false, 6, "mult 16 is outside 0..15"},
    {"unknown instrument field", 8, "  channel feedback=5 colour=2", false, 8, "has no field 'colour'"},
    {"instrument number 0", 5, "instrument 0 \"bass\"", false, 5, "instrument number 0 is outside 1..26"},
    {"instrument defined twice", 9, "instrument 1 \"again\"", false, 9, "instrument 1 is defined twice"},
    {"title too long", 2, "title \"a title that is far too long\"", false, 2, "at most 24 fit"},
    {"unknown keyword", 3, "composer \"Tests\"", false, 3, "unknown keyword 'composer'"},
    {"no order list", 14, "", true, 145, "the song has no `order` line"},
};

TEST(Songc, EachMistakeNamesItsLine) {
  std::vector<std::string> lines;
  {
    std::istringstream in(ReadText(std::string(SOURCE_DIR) + "/" + kGood));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 146u);
  const std::string bad = Out("bad.txt");
  for (const BadCase& c : kBadCases) {
    std::vector<std::string> edited = lines;
    if (c.remove) {
      edited.erase(edited.begin() + (c.line - 1));
    } else {
      edited[size_t(c.line - 1)] = c.text;
    }
    std::string text;
    for (const auto& l : edited) text += l + "\n";
    WriteText(bad, text);
    const ToolRun r = Shell(Songc() + " " + bad + " " + Out("bad.cpp"));
    EXPECT_NE(r.status, 0) << c.what;
    const std::string prefix = bad + ":" + std::to_string(c.error_line) + ": ";
    EXPECT_EQ(r.output.rfind(prefix, 0), 0u) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
  }
}

// A source that cannot be read has no line: the message names the file alone.
TEST(Songc, AMissingSourceIsNamedWithoutALine) {
  const std::string missing = Out("missing.txt");
  const ToolRun r = Shell(Songc() + " " + missing + " " + Out("bad.cpp"));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.output, "songc: " + missing + ": cannot open (No such file or directory)\n");
}

TEST(Songc, TooManyOrdersNameTheLineThatOverflows) {
  std::string text = ReadText(std::string(SOURCE_DIR) + "/" + kGood);
  std::string orders = "order";
  for (int i = 0; i < 126; ++i) orders += " 1";
  text += orders + "\n";  // 3 + 126 = 129 entries
  WriteText(Out("bad.txt"), text);
  const ToolRun r = Shell(Songc() + " " + Out("bad.txt") + " " + Out("bad.cpp"));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.output.rfind(Out("bad.txt") + ":147: the order list has more than 128 entries", 0), 0u) << r.output;
}

// The song's source is edited by hand; the script that wrote its first draft
// writes a draft and refuses to replace an existing song.txt unless forced.
TEST(SongDraft, TheGeneratorNeverOverwritesTheSong) {
  if (Shell("command -v python3").status != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string dir = Out("dir");
  const std::string song = dir + "/song.txt";
  ASSERT_EQ(Shell("mkdir -p " + dir).status, 0);
  WriteText(song, "# a hand-edited song\n");
  const ToolRun refused = Shell("python3 assets/music/make_song.py " + song);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("writes a draft"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadText(song), "# a hand-edited song\n");

  const ToolRun draft = Shell("python3 assets/music/make_song.py " + dir + "/song.draft.txt");
  ASSERT_EQ(draft.status, 0) << draft.output;
  const ToolRun compiled = Shell(Songc() + " " + dir + "/song.draft.txt " + Out("draft.cpp"));
  EXPECT_EQ(compiled.status, 0) << compiled.output;
}

// --- the checks made before playing -----------------------------------------------

struct Damage {
  const char* what;
  size_t offset;
  int value;      // byte written there; -1: cut the module off at `offset`
  const char* message;
  size_t offset2 = 0;  // a second byte written, when not 0
  int value2 = 0;
};

TEST(ModuleCheck, BrokenModulesAreRefusedWithTheirOffset) {
  const std::vector<uint8_t> good = CompileGood();
  ASSERT_NO_THROW(songtool::CheckModule(good.data(), good.size()));
  // Offsets into the good fixture: the track count at 1108, track 0's block
  // at 1110 (number word, then its first event at 1112), track 1's at 1120.
  const Damage cases[] = {
      {"inside the header", 1000, -1, "ends inside its 1072-byte header"},
      {"song length 0", mf::kSongLength, 0, "song length 0"},
      {"song length 129", mf::kSongLength, 129, "song length 129"},
      {"highest pattern 255", mf::kHighestPattern, 255, "above 254"},
      {"order beyond the patterns", mf::kOrders + 2, 2, "names pattern 2"},
      {"no track blocks", 1108, 0, "the track count is 0"},
      {"track number above 575", 1111, 0x03, "track number 768"},
      {"a track number twice", 1120, 0, "track number 0 occurs twice"},
      {"a run of 0 rows", 1115, 0x80, "a run of 0 rows"},
      {"note 13", 1114, 0xD4, "note 13"},
      {"instrument 27", 1113, 0xB7, "instrument 27", 1114, 0x15},
      {"volume 64", 1116, 0x40, "volume 64"},
      {"a track cut short", 1116, -1, "ends after"},
      {"an event cut short", 1113, -1, "ends inside an event"},
      {"pattern names a missing track", mf::kPatternTable + 2, 9, "names track 9, which has no block"},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> m = good;
    if (d.value < 0) m.resize(d.offset);
    else m[d.offset] = uint8_t(d.value);
    if (d.offset2 != 0) m[d.offset2] = uint8_t(d.value2);
    try {
      songtool::CheckModule(m.data(), m.size());
      ADD_FAILURE() << d.what << ": accepted";
    } catch (const songtool::ModuleFault& f) {
      EXPECT_NE(std::string(f.what()).find(d.message), std::string::npos) << d.what << ": " << f.what();
    }
  }
}

TEST(ModuleCheck, OnePassFollowsSpeedBreaksAndTheEndOfTheSong) {
  const std::vector<uint8_t> m = CompileGood();
  const songtool::ModuleInfo info = songtool::CheckModule(m.data(), m.size());
  const songtool::SongLength once = songtool::PlayOnce(m.data(), info);
  // Three orders of 64 rows at speed 2 (the break sits in the last row).
  EXPECT_TRUE(once.ends);
  EXPECT_EQ(once.rows, 192);
  EXPECT_EQ(once.ticks, 384);
  EXPECT_NEAR(once.seconds, 384 * 65535 / 1193182.0, 1e-6);

  // A jump back to order 0 in the last order: the song never reaches its end,
  // and the pass still stops.
  std::vector<uint8_t> loop = m;
  loop[1112] = 0x00;  // track 0's first event becomes a position jump to order 0
  loop[1113] = 0x15;
  const songtool::SongLength forever = songtool::PlayOnce(loop.data(), songtool::CheckModule(loop.data(), loop.size()));
  EXPECT_FALSE(forever.ends);
}

TEST(Modtool, InfoAndRenderRefuseABrokenModule) {
  CompileGood();
  std::vector<uint8_t> m = ReadBytes(Out("good.bin"));
  m[mf::kSongLength] = 0;
  WriteText(Out("broken.bin"), std::string(m.begin(), m.end()));
  for (const std::string& command : {Modtool() + " info " + Out("broken.bin"),
                                     Modtool() + " render " + Out("broken.bin") + " " + Out("broken.wav")}) {
    const ToolRun r = Shell(command);
    EXPECT_NE(r.status, 0) << command;
    EXPECT_NE(r.output.find(Out("broken.bin") + ": offset 932: song length 0"), std::string::npos) << r.output;
  }
}

TEST(Modtool, RenderPlaysTheModuleThroughThePlayer) {
  CompileGood();
  const ToolRun r = Shell(Modtool() + " render " + Out("good.bin") + " " + Out("good.wav") + " --seconds 2 --vgm " +
                      Out("good.vgm"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> wav = ReadBytes(Out("good.wav"));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  const size_t samples = (wav.size() - 44) / 2;
  EXPECT_NEAR(double(samples), 2.01 * 49716, 100);  // two seconds and the stop
  int peak = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2)
    peak = std::max(peak, std::abs(int(int16_t(wav[i] | (wav[i + 1] << 8)))));
  EXPECT_GT(peak, 500) << "the bass note is heard";
  const std::vector<uint8_t> vgm = ReadBytes(Out("good.vgm"));
  ASSERT_GT(vgm.size(), 0x80u);
  EXPECT_EQ(std::string(vgm.begin(), vgm.begin() + 4), "Vgm ");
  EXPECT_EQ(vgm.back(), 0x66);
}

// --- the built-in module ----------------------------------------------------------

TEST(BuiltInModule, KeepsThePlayersInvariantsAndLastsAboutSixMinutes) {
  const uint8_t* m = intro::BuiltInModule;
  songtool::ModuleInfo info;
  ASSERT_NO_THROW(info = songtool::CheckModule(m, intro::BuiltInModuleSize));
  EXPECT_EQ(info.size, intro::BuiltInModuleSize);
  EXPECT_EQ(m[mf::kVersion], 0x11);

  // Row 0 of the first order: speed 2 on one channel, the standard timer
  // rate on another.
  const int p0 = m[mf::kOrders];
  bool speed2 = false, timer = false;
  for (int c = 0; c < mf::kChannels; ++c) {
    const auto rows = songtool::TrackRows(m, info.tracks[size_t(info.block_of[songtool::PatternTrack(m, p0, c)] - 1)]);
    if (!rows[0].event || rows[0].e.command != songtool::kCmdSpeed) continue;
    speed2 = speed2 || rows[0].e.parameter == 2;
    timer = timer || rows[0].e.parameter == 0;
  }
  EXPECT_TRUE(speed2);
  EXPECT_TRUE(timer);

  for (int c : {songtool::kCmdSlideUp, songtool::kCmdSlideDown, songtool::kCmdLevels, songtool::kCmdVolume,
                songtool::kCmdBreak, songtool::kCmdSpeed})
    EXPECT_GT(info.commands[size_t(c)].count, 0) << "command " << c;

  const songtool::SongLength once = songtool::PlayOnce(m, info);
  EXPECT_TRUE(once.ends);
  EXPECT_NEAR(once.ticks, 6800, 60);
  EXPECT_NEAR(once.seconds, 374, 4);
}

// --- the built-in song as a listener hears it -------------------------------------

// Walks one pass of a module row by row (orders, breaks, speed and the timer
// rate, as PlayOnce does) and hands each row's nine cells and its start time
// in seconds to `row`.
template <typename RowFn>
void EachRow(const uint8_t* m, const songtool::ModuleInfo& info, RowFn row) {
  int speed = songtool::kStartSpeed;
  double divisor = songtool::kStartDivisor;
  double seconds = 0;
  int order = 0, r = 0;
  while (order < info.song_length) {
    const int p = m[mf::kOrders + order];
    std::array<songtool::Cell, mf::kChannels> cells;
    for (int c = 0; c < mf::kChannels; ++c)
      cells[size_t(c)] =
          songtool::TrackRows(m, info.tracks[size_t(info.block_of[songtool::PatternTrack(m, p, c)] - 1)])[size_t(r)];
    bool brk = false;
    for (const auto& cell : cells) {
      if (!cell.event) continue;
      if (cell.e.command == songtool::kCmdSpeed) {
        if (cell.e.parameter == 0) divisor = songtool::kStandardDivisor;
        else if (cell.e.parameter < 32) speed = cell.e.parameter;
      }
      brk = brk || cell.e.command == songtool::kCmdBreak;
    }
    row(order, r, seconds, cells);
    seconds += speed * divisor / songtool::kTimerClock;
    if (brk || ++r == mf::kRowsPerTrack) {
      r = 0;
      ++order;
    }
  }
}

bool PlaysNote(const songtool::Cell& cell) {
  return cell.event && cell.e.note != 0 && cell.e.command != songtool::kCmdPortamento;
}

// A note of an instrument whose carrier holds its sustain level sounds until
// the channel's next note or a volume of 0; the song ends each one where its
// part ends (the longest, a riser, climbs for 5.3 s), never letting one hang
// on into the next section.
TEST(BuiltInSong, EveryHeldNoteEnds) {
  const uint8_t* m = intro::BuiltInModule;
  const songtool::ModuleInfo info = songtool::CheckModule(m, intro::BuiltInModuleSize);
  std::array<int, mf::kChannels> instrument{};
  std::array<double, mf::kChannels> held_since{};
  std::array<bool, mf::kChannels> held{};
  std::array<std::string, mf::kChannels> where;
  double longest = 0;
  std::string longest_at;
  auto close = [&](int c, double now) {
    if (held[size_t(c)] && now - held_since[size_t(c)] > longest) {
      longest = now - held_since[size_t(c)];
      longest_at = where[size_t(c)];
    }
    held[size_t(c)] = false;
  };
  EachRow(m, info, [&](int order, int row, double now, const std::array<songtool::Cell, mf::kChannels>& cells) {
    for (int c = 0; c < mf::kChannels; ++c) {
      const songtool::Cell& cell = cells[size_t(c)];
      if (!cell.event) continue;
      if (cell.e.instrument != 0) instrument[size_t(c)] = cell.e.instrument;
      const bool silenced = cell.e.command == songtool::kCmdVolume && cell.e.parameter == 0;
      if (PlaysNote(cell) || silenced) close(c, now);
      if (PlaysNote(cell) && !silenced && instrument[size_t(c)] != 0 &&
          (m[mf::InstrumentRegister(instrument[size_t(c)], 5)] & 0x20)) {
        held[size_t(c)] = true;
        held_since[size_t(c)] = now;
        where[size_t(c)] = "channel " + std::to_string(c) + ", order " + std::to_string(order) + ", row " +
                           std::to_string(row);
      }
    }
  });
  EXPECT_LT(longest, 6.0) << "the note at " << longest_at << " is held for " << longest << " s";
}

// The player writes a note's instrument levels before the volume-scaled ones
// and restarts a sounding note: a pad note played at a lower volume than its
// instrument's would start with a burst. The pads' notes carry their
// loudness in the instrument and play at full volume.
TEST(BuiltInSong, PadNotesPlayAtTheirInstrumentsOwnLevel) {
  const uint8_t* m = intro::BuiltInModule;
  const songtool::ModuleInfo info = songtool::CheckModule(m, intro::BuiltInModuleSize);
  int pad_notes = 0;
  EachRow(m, info, [&](int order, int row, double, const std::array<songtool::Cell, mf::kChannels>& cells) {
    for (int c : {6, 7}) {
      const songtool::Cell& cell = cells[size_t(c)];
      if (!PlaysNote(cell)) continue;
      ++pad_notes;
      EXPECT_NE(cell.e.instrument, 0) << "order " << order << " row " << row << " channel " << c;
      EXPECT_FALSE(cell.e.command == songtool::kCmdVolume && cell.e.parameter < songtool::kVolumeLimit)
          << "order " << order << " row " << row << " channel " << c << ": volume " << int(cell.e.parameter);
    }
  });
  EXPECT_GT(pad_notes, 100);
}

// Nothing plays below C-2 (65 Hz): a drone an octave or two lower is not heard
// on small speakers, only uses up level.
TEST(BuiltInSong, NoNoteBelowTheAudibleBass) {
  const uint8_t* m = intro::BuiltInModule;
  const songtool::ModuleInfo info = songtool::CheckModule(m, intro::BuiltInModuleSize);
  EachRow(m, info, [&](int order, int row, double, const std::array<songtool::Cell, mf::kChannels>& cells) {
    for (int c = 0; c < mf::kChannels; ++c) {
      if (PlaysNote(cells[size_t(c)])) {
        EXPECT_GE(cells[size_t(c)].e.octave, 2) << "order " << order << " row " << row << " channel " << c;
      }
    }
  });
}

}  // namespace

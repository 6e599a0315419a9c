// modtool play: the seek that starts a song at an order, the keys it reads
// from a terminal, and the tool itself under SDL's dummy audio driver
// (order lines, --from, --watch picking up edits and reporting mistakes).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "assets/music/music.h"
#include "platform/fm_device.h"
#include "platform/machine.h"
#include "sound/music_player.h"
#include "tools/common/diagnostic.h"
#include "tools/common/song_compiler.h"
#include "tools/modplay/file_watch.h"
#include "tools/modplay/play_view.h"
#include "tools/modplay/song_player.h"

namespace {

namespace mf = intro::module;
using modplay::Key;
using modplay::SongPlayer;

// A copy of the linked-in array in a vector, the type CompileSong returns too, so built-in and
// compiled songs go through the same seek helpers.
std::vector<uint8_t> BuiltIn() {
  return std::vector<uint8_t>(intro::BuiltInModule, intro::BuiltInModule + intro::BuiltInModuleSize);
}

// What playing from the start up to an order leaves behind.
struct PlayedState {
  // The last value written to each register; one that was never written stays 0.
  std::array<uint8_t, 256> registers{};
  std::vector<uint8_t> work;   // the player's work area, byte for byte
  uint32_t divisor = 0;        // the timer's, which the speed command sets
};

// The reference: the player started as modtool render starts it, the clock
// stepped a millisecond at a time until the player's next row is row 0 of
// `order`.
PlayedState PlayFromTheStart(const std::vector<uint8_t>& module, int order) {
  platform::Machine machine(modplay::PlayerMachineConfig());
  PlayedState s;
  // Attached before LoadAndStart, so the writes made while the player starts count too. Later
  // writes to a register replace earlier ones, which leaves the chip's final contents and not the
  // history.
  machine.fm()->set_write_observer([&](platform::Time, uint8_t reg, uint8_t value) { s.registers[reg] = value; });
  intro::Session session(machine);
  const platform::Linear work = modplay::LoadAndStart(machine, session.globals(), module);
  // A reference into the machine's memory, not a copy: the loop below sees the position move as
  // AdvanceTo runs the player.
  const intro::MusicWorkArea& w = intro::WorkAreaAt(work);
  // OrderIndex and Row name the row to be read next, so the loop stops once the last row before
  // `order` has been read. For a song that never gets there, 600 s of machine time ends the wait.
  while (!(w.OrderIndex == order && w.Row == 0) && machine.now() < 600 * platform::kSecond)
    machine.AdvanceTo(machine.now() + platform::kMillisecond);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // its state.
  EXPECT_EQ(w.OrderIndex, order) << "the song reaches order " << order;
  const uint8_t* bytes = machine.Memory() + work;
  s.work.assign(bytes, bytes + intro::kMusicWorkAreaSize);
  s.divisor = machine.pit().divisor();
  return s;
}

// The constructor does the whole seek and the clock isn't advanced afterwards, so this is the
// state before anything of `order` itself has been played. It is gathered in the same form as
// PlayFromTheStart's, ready to compare field by field.
PlayedState SeekTo(const std::vector<uint8_t>& module, int order, bool* reached = nullptr) {
  SongPlayer player(module, order);
  if (reached) *reached = player.reached();
  PlayedState s;
  s.registers = player.registers();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&player.work());
  s.work.assign(bytes, bytes + intro::kMusicWorkAreaSize);
  s.divisor = player.machine().pit().divisor();
  return s;
}

// The first row the player plays after the seek.
modplay::RowPlayed FirstRowAfterSeek(const std::vector<uint8_t>& module, int order) {
  SongPlayer player(module, order);
  // Counted from start_time(), since after a seek the machine's clock needn't stand at zero.
  // Twenty seconds is ample for one row; the rows after the first are ignored.
  player.AdvanceTo(player.start_time() + platform::kSecond * 20);
  EXPECT_FALSE(player.rows().empty());
  // An empty list has already failed the test above; the default row only avoids calling front()
  // on it.
  return player.rows().empty() ? modplay::RowPlayed{} : player.rows().front();
}

// Compares three ways to the same point: a full replay, a seek, and SkipTo from the order before.
// Registers, work area and timer divisor must agree exactly, because a note or speed set long
// before can still be in force.
TEST(ModplaySeek, StartingAtAnOrderLeavesTheStateOfAFullReplay) {
  const std::vector<uint8_t> module = BuiltIn();
  // Serves as a contrast: without it, a seek that left the opening state would go unnoticed if the
  // reference happened to look the same.
  const PlayedState at_start = SeekTo(module, 0);
  // Each order must be at least 1, as the SkipTo part below starts at order - 1.
  for (int order : {1, 5, 12}) {
    SCOPED_TRACE("order " + std::to_string(order));
    const PlayedState reference = PlayFromTheStart(module, order);
    bool reached = false;
    const PlayedState seek = SeekTo(module, order, &reached);
    EXPECT_TRUE(reached);
    EXPECT_EQ(seek.registers, reference.registers) << "the FM chip's registers";
    EXPECT_EQ(seek.work, reference.work) << "the player's work area";
    EXPECT_EQ(seek.divisor, reference.divisor) << "the timer rate";
    // Not the state the song starts in: the seek did replay.
    EXPECT_NE(seek.registers, at_start.registers);
    const modplay::RowPlayed first = FirstRowAfterSeek(module, order);
    EXPECT_EQ(first.order, order);
    EXPECT_EQ(first.row, 0);
    // The order list holds one pattern number per byte from kOrders on, so the expected pattern is
    // read straight from the module.
    EXPECT_EQ(first.pattern, module[size_t(mf::kOrders + order)]);
    // The next order's key plays on from the order before instead: the
    // same state.
    SongPlayer player(module, order - 1);
    // A second into the order before, so SkipTo has to continue from a song under way and not from
    // a fresh seek.
    player.AdvanceTo(player.start_time() + platform::kSecond);
    // ASSERT, since the comparisons below mean nothing if the order wasn't reached.
    ASSERT_TRUE(player.SkipTo(order, 120 * platform::kSecond));
    EXPECT_EQ(player.registers(), reference.registers) << "the FM chip's registers after SkipTo";
    const auto* work = reinterpret_cast<const uint8_t*>(&player.work());
    EXPECT_EQ(std::vector<uint8_t>(work, work + intro::kMusicWorkAreaSize), reference.work);
    EXPECT_EQ(player.machine().pit().divisor(), reference.divisor);
  }
}

// A song of three orders whose first pattern jumps over order 1 to order 2.
std::vector<uint8_t> JumpingSong() {
  // Order 1 is the only one that uses pattern 1, so hearing pattern 1 proves that order 1 was
  // played.
  std::string text =
      "instrument 1 \"tone\"\n"
      "  carrier mult=1 attack=15 sustain=1\n"
      "order 0 1 0\n";
  for (int p = 0; p < 2; ++p) {
    text += "pattern " + std::to_string(p) + "\n";
    for (int r = 0; r < 64; ++r) {
      char label[8];
      std::snprintf(label, sizeof label, "%02d:", r);
      // Row 0 of both patterns has a note, and row 63 of pattern 0 has the jump to order 2; all
      // other rows are empty. Pattern 1 has no jump. Because the jump is in the last row, order 0
      // still plays in full.
      std::string first = r == 0 ? "C-4 01" : r == 63 && p == 0 ? "--- .. jump 02" : "...";
      // The first cell and eight empty ones make the row's nine channels.
      text += std::string(label) + " " + first + " | ... | ... | ... | ... | ... | ... | ... | ...\n";
    }
  }
  return songtool::CompileSong("jump.txt", std::vector<uint8_t>(text.begin(), text.end()));
}

// The seek can't replay its way to an order that the song never visits. It must then report
// reached as false and still start there, at row 0 with the right pattern.
TEST(ModplaySeek, AnOrderTheSongJumpsOverIsStartedDirectly) {
  const std::vector<uint8_t> module = JumpingSong();
  // Preset to the opposite of what is expected, so the check fails if SeekTo leaves it alone. The
  // false it gets here does the same for the seek to order 2 below.
  bool reached = true;
  SeekTo(module, 1, &reached);
  EXPECT_FALSE(reached);
  const modplay::RowPlayed first = FirstRowAfterSeek(module, 1);
  EXPECT_EQ(first.order, 1);
  EXPECT_EQ(first.row, 0);
  EXPECT_EQ(first.pattern, 1);
  SeekTo(module, 2, &reached);
  EXPECT_TRUE(reached);
  // Playing on from order 0 never gets to order 1 either.
  SongPlayer player(module, 0);
  // From order 0 the song goes to order 2, whose pattern 0 jumps to order 2 again, so even 600 s
  // never brings order 1.
  EXPECT_FALSE(player.SkipTo(1, 600 * platform::kSecond));
}

TEST(ModplaySeek, ARowPlayedAgainIsMarkedAsTheSongComingRound) {
  const std::vector<uint8_t> module = JumpingSong();
  SongPlayer player(module, 0);
  // Orders 0 and 2 play once (the jump skips 1); order 2 is pattern 0
  // again, whose jump comes back to order 2.
  player.AdvanceTo(platform::kSecond * 120);
  std::vector<int> orders;
  for (const modplay::RowPlayed& r : player.rows()) {
    if (r.row != 0) continue;
    orders.push_back(r.order);
    // The size already counts this start: the first and second (orders 0 and 2) must not be
    // marked, the third (order 2 again) must be.
    EXPECT_EQ(r.repeats, orders.size() > 2) << "order " << r.order << " at its " << orders.size() << ". start";
    // Order 2 comes round without end, so the list is cut at three starts to have a fixed length
    // to compare.
    if (orders.size() == 3) break;
  }
  // Also fails if fewer than three starts were played, which the loop alone would let pass.
  EXPECT_EQ(orders, (std::vector<int>{0, 2, 2}));
}

// DecodeKeys appends the keys it finds and returns how many bytes it used up. Bytes it doesn't use
// are an unfinished sequence, to be offered again with more input behind them.
TEST(ModplayKeys, TerminalBytesDecodeToKeys) {
  struct Case {
    const char* bytes;
    // True when no more bytes are to be expected. It decides what a lone Esc byte means: the Esc
    // key if true, a sequence still arriving if false.
    bool complete;
    std::vector<Key> keys;
    // For example, a space, a three-byte arrow and another space make 5; an unfinished sequence
    // makes 0, and an unknown but finished one is used up without giving a key.
    size_t used;
  };
  // A \x escape in a C++ literal takes in every hex digit that follows. It ends properly here
  // because [, O and q aren't hex digits; a case with 0-9 or A-F right after the Esc byte would
  // need its literal split in two.
  const Case cases[] = {
      {" ", true, {Key::kPause}, 1},
      {"q", true, {Key::kQuit}, 1},
      {"Q", true, {Key::kQuit}, 1},
      {"x", true, {}, 1},
      {"\x1b", false, {}, 0},                 // may be the start of an arrow key
      {"\x1b", true, {Key::kQuit}, 1},        // nothing followed: Esc
      {"\x1b[C", false, {Key::kNextOrder}, 3},
      {"\x1b[D", false, {Key::kPreviousOrder}, 3},
      {"\x1b[A", false, {Key::kPreviousOrder}, 3},
      {"\x1b[B", false, {Key::kNextOrder}, 3},
      {"\x1bOC", false, {Key::kNextOrder}, 3},  // application cursor mode
      {"\x1b[1;5C", false, {Key::kNextOrder}, 6},
      {"\x1b[", false, {}, 0},
      {"\x1b[15~", false, {}, 5},             // F5: skipped, not Esc
      {" \x1b[C ", true, {Key::kPause, Key::kNextOrder, Key::kPause}, 5},
      {"\x1bq", true, {Key::kQuit, Key::kQuit}, 2},
  };
  for (const Case& c : cases) {
    std::vector<Key> keys;
    const std::string bytes = c.bytes;
    EXPECT_EQ(modplay::DecodeKeys(bytes, c.complete, keys), c.used) << "bytes of case " << &c - cases;
    EXPECT_EQ(keys, c.keys) << "case " << &c - cases;
  }
}

TEST(ModplayView, CellsReadAsTheSongSourceWritesThem) {
  using modplay::CellStyle;
  struct Case {
    // A flag for whether the cell holds anything, then note, octave, instrument, command and
    // parameter. Note 1 is C and 12 is B; a note or instrument of 0 prints as dashes or dots.
    songtool::Cell cell;
    const char* named;
    const char* digit;
    const char* short_form;
  };
  // The parameter's base depends on the command: vol 0x30 prints as 30 and speed 0x7F as 7F, in
  // hex, while arp 37 and levels 95 are decimal. Command 0 is an arpeggio only with a nonzero
  // parameter, otherwise a single dot. Command 12 has no name here, so the named style falls back
  // to its digit C.
  const Case cases[] = {
      {{false, {}}, "... ..", "... ..", "... .."},
      {{true, {1, 4, 1, 0, 0}}, "C-4 01 .", "C-4 01 .", "C-4 01"},
      {{true, {2, 3, 0, 4, 0x30}}, "C#3 .. vol    30", "C#3 .. 4 30", "C#3 .."},
      {{true, {0, 0, 0, 0, 37}}, "--- .. arp    37", "--- .. 0 37", "--- .."},
      {{true, {0, 0, 0, 3, 95}}, "--- .. levels 95", "--- .. 3 95", "--- .."},
      {{true, {12, 7, 26, 7, 0x7F}}, "B-7 26 speed  7F", "B-7 26 7 7F", "B-7 26"},
      {{true, {10, 4, 2, 12, 0x10}}, "A-4 02 C 10", "A-4 02 C 10", "A-4 02"},
  };
  for (const Case& c : cases) {
    for (auto [style, text] : {std::pair{CellStyle::kNamed, c.named}, std::pair{CellStyle::kDigit, c.digit},
                               std::pair{CellStyle::kShort, c.short_form}}) {
      std::string expected = text;
      // CellText fills its column with spaces, while the table leaves them out. Note that resize
      // would also cut an expected text longer than the column.
      expected.resize(size_t(modplay::CellWidth(style)), ' ');
      EXPECT_EQ(modplay::CellText(c.cell, style), expected) << c.named;
    }
  }
}

// --- the tool ---------------------------------------------------------------------

std::string Out(const std::string& name) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(BUILD_DIR) + "/modplay_test_" + test->test_suite_name() + "_" + test->name() + "_" + name;
}

// A file that can't be opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a neighbouring file and renames it over the target, so a tool watching the path finds
// either the old text or the whole new one, never half.
void WriteText(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  // The unnamed stream is closed, and so flushed, at the end of this statement, before the rename.
  std::ofstream(temporary, std::ios::binary) << text;
  ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
}

// The fixture song at about 96 ticks a second: an order lasts 1.3 s.
std::string FastSong() {
  std::string text = ReadText(std::string(SOURCE_DIR) + "/tests/fixtures/songs/good.txt");
  int replaced = 0;
  // The parameter is hex: 0x60 is 96. The replaced text no longer matches, so searching again from
  // the same place moves on to the next one.
  for (size_t at = text.find("7 00"); at != std::string::npos; at = text.find("7 00", at)) {
    text.replace(at, 4, "7 60");
    ++replaced;
  }
  // Guards the fixture: if it is missing or its speed commands change, the timings the tests below
  // count on no longer hold.
  EXPECT_EQ(replaced, 2) << "both patterns set the slowest timer";
  return text;
}

// A run of modtool, its standard output and error read line by line as
// they come; `on_line` may act on each (edit the song) while it plays.
struct PlayRun {
  // Stays -1 if the tool couldn't be started, and is -1 too if a signal ended it; otherwise the
  // exit code.
  int status = -1;
  std::vector<std::string> lines;
  std::string all;
};

PlayRun RunModtool(const std::string& args, const std::string& environment = "SDL_AUDIODRIVER=dummy",
                   const std::function<void(const std::string&)>& on_line = {}) {
  PlayRun run;
  // Standard error joins the same pipe, so messages and order lines keep their order. With a pipe
  // for output and /dev/null for input, the tool has no terminal and prints plain lines. The shell
  // splits `args`, so one string can hold several options.
  const std::string command = "cd " + std::string(SOURCE_DIR) + " && " + environment + " " + std::string(BUILD_DIR) +
                              "/modtool " + args + " 2>&1 < /dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  // Ends when the tool closes its output. A line longer than the buffer would arrive as several
  // entries.
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    run.all += line;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    run.lines.push_back(line);
    // Called from the reading loop while the tool plays on, so whatever it does takes effect in
    // mid-song.
    if (on_line) on_line(line);
  }
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> OrderLines(const PlayRun& run) {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  for (const std::string& l : run.lines)
    if (l.rfind("order ", 0) == 0) out.push_back(l);
  return out;
}

TEST(ModtoolPlay, WithoutATerminalPrintsALinePerOrder) {
  WriteText(Out("song.txt"), FastSong());
  const PlayRun run = RunModtool("play " + Out("song.txt") + " --seconds 10");
  ASSERT_EQ(run.status, 0) << run.all;
  // The song ends after its three orders (no --loop), long before 10 s.
  const std::vector<std::string> lines = OrderLines(run);
  ASSERT_EQ(lines.size(), 3u) << run.all;
  // The fraction of the second is left open. At 1.3 s an order, the three begin at about 0, 1.3
  // and 2.6 s.
  EXPECT_EQ(lines[0].rfind("order 0  pattern 0  0:00.", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("order 1  pattern 1  0:01.", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("order 2  pattern 0  0:02.", 0), 0u) << lines[2];
  EXPECT_EQ(run.lines.size(), 3u) << "nothing but the order lines: " << run.all;
  EXPECT_EQ(run.all.find('\x1b'), std::string::npos) << "no escape codes";

  // --from starts there, at the song time a full pass reaches it.
  const PlayRun from = RunModtool("play " + Out("song.txt") + " --from 2 --seconds 10");
  ASSERT_EQ(from.status, 0) << from.all;
  // The whole line must match the full pass, fraction included, so the time shown is the song's
  // and not the time since the tool started.
  EXPECT_EQ(OrderLines(from), std::vector<std::string>{lines[2]}) << from.all;

  // --loop goes round; --seconds ends it.
  const PlayRun loop = RunModtool("play " + Out("song.txt") + " --loop --from 2 --seconds 2.5");
  ASSERT_EQ(loop.status, 0) << loop.all;
  ASSERT_GE(OrderLines(loop).size(), 2u) << loop.all;
  // The second line is order 0 again, after three orders of about 1.33 s, so at 4 s: the song time
  // runs on and doesn't restart with the loop.
  EXPECT_EQ(OrderLines(loop)[1].rfind("order 0  pattern 0  0:04.", 0), 0u) << OrderLines(loop)[1];
}

TEST(ModtoolPlay, WatchPicksUpEditsAndKeepsPlayingThroughMistakes) {
  const std::string song = Out("song.txt");
  const std::string fast = FastSong();
  WriteText(song, fast);
  // The edits: a longer order list (orders 3 and 4 exist only in the
  // edited song), then a line the compiler refuses.
  std::string longer = fast;
  // Replaces exactly the 11 characters of the old list. Order 2 changes from pattern 0 to pattern
  // 1, so its line shows which song is playing.
  longer.replace(longer.find("order 0 1 0"), 11, "order 0 1 1 0 1");
  const std::string broken = "bogus line\n" + longer;
  // Moves forward only, so each edit is made once although --loop brings the same orders round
  // again.
  int stage = 0;
  const PlayRun run = RunModtool("play " + song + " --watch --loop --seconds 9", "SDL_AUDIODRIVER=dummy",
                                 [&](const std::string& line) {
                                   // The space after the number keeps a longer number, such as 10,
                                   // from matching.
                                   if (stage == 0 && line.rfind("order 1 ", 0) == 0) {
                                     WriteText(song, longer);
                                     stage = 1;
                                   } else if (stage == 1 && line.rfind("order 3 ", 0) == 0) {
                                     WriteText(song, broken);
                                     stage = 2;
                                   } else if (stage == 2 && line.find("unknown keyword") != std::string::npos) {
                                     // Mended, with a comment more: the same module.
                                     WriteText(song, longer + "# mended\n");
                                     stage = 3;
                                   }
                                 });
  ASSERT_EQ(run.status, 0) << run.all;
  ASSERT_EQ(stage, 3) << "the edited song's order 3 was heard, then the mistake reported: " << run.all;
  // The first edit is made as order 1 begins, and the tool must pick it up within that order's 1.3
  // s to carry on there.
  const std::string recompiled = "recompiled " + song + "; carrying on at order 1";
  size_t at = 0;
  for (const std::string& expected : {std::string("order 1  pattern 1"), recompiled,
                                      std::string("order 1  pattern 1"), std::string("order 2  pattern 1"),
                                      std::string("order 3  pattern 0"), song + ":1: unknown keyword 'bogus'",
                                      "recompiled " + song + "; the module is unchanged, playing on",
                                      std::string("order 4  pattern 1")}) {
    // Each search starts where the last hit began, which enforces the order. Two equal texts in a
    // row would match the same place, so equal ones need another between them, as the two order 1
    // lines have.
    at = run.all.find(expected, at);
    ASSERT_NE(at, std::string::npos) << "'" << expected << "' in order in:\n" << run.all;
  }
}

TEST(ModtoolPlay, MistakesAreReportedWithTheirPlace) {
  const std::string song = Out("song.txt");
  WriteText(song, FastSong());
  WriteText(Out("broken.txt"), "order 0\nbogus\n");
  struct Case {
    std::string args;
    std::string message;
  };
  // The missing file's case stops after the colon, leaving the system's reason open. Order 3 is
  // the first one past the song's end, and the play command without a song must show its help
  // text.
  const Case cases[] = {
      {"play " + Out("missing.txt"), Out("missing.txt") + ": "},
      {"play " + Out("broken.txt"), Out("broken.txt") + ":2: unknown keyword 'bogus'"},
      {"play " + song + " --from 3", "--from 3: " + song + " has 3 orders (0..2)"},
      {"play " + song + " --from x", "--from needs an order number"},
      {"play " + song + " --seconds 0", "--seconds"},
      {"play " + song + " --bogus", "unknown option '--bogus'"},
      {"play", "(without an audio device, play runs silent on the real-time clock)"},
  };
  for (const Case& c : cases) {
    const PlayRun run = RunModtool(c.args);
    EXPECT_EQ(run.status, 1) << c.args << "\n" << run.all;
    EXPECT_NE(run.all.find(c.message), std::string::npos) << c.args << "\n" << run.all;
  }
}

TEST(ModtoolPlay, WithoutAnAudioDeviceItSaysSoAndPlaysSilent) {
  WriteText(Out("song.txt"), FastSong());
  const PlayRun run = RunModtool("play " + Out("song.txt") + " --seconds 2.5", "SDL_AUDIODRIVER=no-such-driver");
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_NE(run.all.find("modtool: no audio device"), std::string::npos) << run.all;
  EXPECT_NE(run.all.find("playing silent on the real-time clock"), std::string::npos) << run.all;
  const std::vector<std::string> lines = OrderLines(run);
  ASSERT_GE(lines.size(), 1u) << run.all;
  // Order 2 would begin at about 2.6 s, just after the run ends. A tool that ran through the song
  // without waiting for the clock would print it too.
  EXPECT_LE(lines.size(), 2u) << "orders 0 and 1 in 2.5 s of real time: " << run.all;
  EXPECT_EQ(lines[0].rfind("order 0  pattern 0", 0), 0u) << run.all;
}

// A run of modtool on a pseudo-terminal of 120 x 30: bytes typed (or a
// signal sent) at given times after the start, everything it drew, and the
// terminal's settings before and after.
struct TerminalStep {
  int at_ms;
  std::string keys;   // typed, or
  int signal = 0;     // sent
};

struct TerminalRun {
  int status = -1;     // exit code, or 128 + the signal that ended it
  std::string screen;
  struct termios before {}, after {};
};

// Plays the user at a terminal: the parent holds the master side, types and collects what is
// drawn, while the child runs modtool on the slave side. If no pseudo-terminal can be had, status
// stays -1.
TerminalRun RunOnTerminal(const std::string& song, const std::vector<TerminalStep>& steps) {
  TerminalRun run;
  // O_NOCTTY keeps the new terminal from becoming the test program's own controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const std::string slave_name = ::ptsname(master);
  // Set before the fork, so the tool finds 120 x 30 the first time it asks.
  struct winsize size {};
  size.ws_col = 120;
  size.ws_row = 30;
  ::ioctl(master, TIOCSWINSZ, &size);
  // The parent keeps its own slave descriptor open throughout, so the settings can still be read
  // after the tool has gone.
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ::tcgetattr(slave, &run.before);
  const std::string modtool = std::string(BUILD_DIR) + "/modtool";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // This works because setsid has just made the child a session leader without a terminal, and
    // O_NOCTTY is left out here.
    const int tty = ::open(slave_name.c_str(), O_RDWR);   // the controlling terminal
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(tty, 2);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::execl(modtool.c_str(), modtool.c_str(), "play", song.c_str(), "--loop", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Step times count from the fork, so they include the tool's own start-up.
  const auto start = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  size_t next = 0;
  int status = 0;
  bool ended = false;
  // Each pass takes at most one step, waits up to 10 ms for output and checks whether the child
  // has ended. Output has to be read all along, or the tool would block once the terminal's buffer
  // was full.
  while (!ended) {
    if (next < steps.size() && elapsed_ms() >= steps[next].at_ms) {
      if (steps[next].signal) ::kill(pid, steps[next].signal);
      else ::write(master, steps[next].keys.data(), steps[next].keys.size());
      ++next;
    }
    // A tool that hangs is killed after 20 s and gives 128 + 9 = 137, which no case expects.
    if (elapsed_ms() > 20000) ::kill(pid, SIGKILL);
    struct pollfd out = {master, POLLIN, 0};
    if (::poll(&out, 1, 10) > 0) {
      char buffer[8192];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) run.screen.append(buffer, size_t(n));
    }
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  // The sequences that leave the view are written just before the exit and may still be unread.
  // With the slave open in this process there is no end of file to rely on, so 50 ms without
  // output ends the reading.
  for (;;) {   // what is still in the terminal's buffer
    struct pollfd out = {master, POLLIN, 0};
    if (::poll(&out, 1, 50) <= 0) break;
    char buffer[8192];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    run.screen.append(buffer, size_t(n));
  }
  ::tcgetattr(slave, &run.after);
  ::close(slave);
  ::close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(ModtoolPlay, OnATerminalTheViewPlaysAndEveryWayOutRestoresTheTerminal) {
  const std::string song = Out("song.txt");
  WriteText(song, FastSong());
  struct Case {
    const char* name;
    std::vector<TerminalStep> steps;
    int status;
  };
  // At 800 ms the song is still in its first order. The signal cases accept both a tool that dies
  // of the signal and one that exits with 128 + its number, as RunOnTerminal maps them to the same
  // status.
  const Case cases[] = {
      {"q", {{800, "q"}}, 0},
      {"Esc alone", {{800, "\x1b"}}, 0},
      {"pause, go on, next order, q", {{500, " "}, {700, " "}, {900, "\x1b[C"}, {1600, "q"}}, 0},
      {"SIGTERM", {{800, "", SIGTERM}}, 128 + SIGTERM},
      {"SIGINT", {{800, "", SIGINT}}, 128 + SIGINT},
      {"SIGHUP", {{800, "", SIGHUP}}, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalRun run = RunOnTerminal(song, c.steps);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.after.c_lflag, run.before.c_lflag) << "echo and line editing are back";
    EXPECT_EQ(run.after.c_iflag, run.before.c_iflag);
    EXPECT_EQ(run.after.c_cc[VMIN], run.before.c_cc[VMIN]);
    // The view: the song's place and the channels, on the alternate screen,
    // left at the end with the cursor shown again.
    EXPECT_NE(run.screen.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(run.screen.find("order   0/2  pattern   0  row "), std::string::npos);
    EXPECT_NE(run.screen.find("0: i01 v63"), std::string::npos) << "channel 0's instrument and volume";
    EXPECT_NE(run.screen.find("C-2 01 7 02"), std::string::npos) << "the pattern's first cell";
    // The last place where the cursor is shown and the alternate screen left, in that order.
    const size_t leave = run.screen.rfind("\x1b[?25h\x1b[?1049l");
    EXPECT_NE(leave, std::string::npos);
    // ESC [ H moves the cursor home, so finding it later would mean another frame was drawn. If
    // the view was never left, the search covers everything; starting from npos would find nothing
    // and pass.
    EXPECT_EQ(run.screen.find("\x1b[H", leave == std::string::npos ? 0 : leave), std::string::npos)
        << "nothing drawn after the view is left";
  }
  // Runs the pause case again by its index, so the table's order matters here.
  const TerminalRun keys = RunOnTerminal(song, cases[2].steps);
  EXPECT_NE(keys.screen.find("[paused]"), std::string::npos);
  // Order 2 is accepted because on a slow machine the key may arrive after order 1 has begun.
  EXPECT_TRUE(keys.screen.find("order 1\x1b[K") != std::string::npos ||
              keys.screen.find("order 2\x1b[K") != std::string::npos)
      << "Right moved on an order";
}

TEST(ModplayWatch, SeesEveryWayAnEditorSavesWithAndWithoutInotify) {
  const std::string song = Out("watched.txt");
  // Rewrites the existing file, whereas WriteText puts a new one in its place; a watch has to
  // notice both.
  auto write_in_place = [&](const std::string& text) { std::ofstream(song, std::ios::binary) << text; };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changed;
  };
  // The steps build on each other and must stay in this order. The first write keeps the length at
  // 8 bytes, so size alone can't reveal it. Removal isn't a change to report, but the file's
  // return is, and only once.
  const std::vector<Step> steps = {
      {"nothing", [] {}, false},
      {"written in place, same size", [&] { write_in_place("order 1\n"); }, true},
      {"a new file renamed over it", [&] { WriteText(song, "order 2 2\n"); }, true},
      {"another file in the folder", [&] { WriteText(Out("other.txt"), "x"); }, false},
      {"removed", [&] { std::remove(song.c_str()); }, false},
      {"back", [&] { write_in_place("order 3\n"); }, true},
      {"nothing again", [] {}, false},
  };
  for (bool inotify : {true, false}) {
    SCOPED_TRACE(inotify ? "inotify" : "status checks");
    // Puts the file back to its first text before the watch is made, as the round before leaves it
    // at order 3.
    write_in_place("order 0\n");
    modplay::FileWatch watch(song, inotify);
    // Only the inotify variant has a descriptor to wait on.
    EXPECT_EQ(watch.fd() >= 0, inotify);
    for (const Step& step : steps) {
      step.act();
      // The status checks look at most twice a second.
      if (!inotify) ::usleep(useconds_t(modplay::FileWatch::kStatCheckMs + 50) * 1000);
      // Without the pause above, a false from the status checks might only mean that it was too
      // early to look again.
      EXPECT_EQ(watch.Changed(), step.changed) << step.what;
    }
  }
}

TEST(ModtoolPlay, HelpDescribesPlay) {
  const PlayRun run = RunModtool("--help");
  EXPECT_EQ(run.status, 0);
  // Checks for key phrases only; the wording around them is free to change.
  for (const char* text : {"modtool play SONG", "--from ORDER", "--watch", "--loop", "--seconds S",
                           "Without an audio device", "real-time clock", "Space pauses"})
    EXPECT_NE(run.all.find(text), std::string::npos) << text;
}

}  // namespace

// The music player: the timer hook, the work area, and the sequencing of
// ticks, rows, orders, breaks and jumps over the packed tracks.
//
// The golden test at the end pins the FM register writes of the built-in
// song's first 64 rows (tests/golden/song_first64.txt). After an intended
// change to the player or the song, regenerate the file with
//   intro_tests --gtest_filter='MusicGolden.*' --regen
#include "sound/music_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fm_device.h"
#include "platform/machine.h"
#include "sound/opl.h"
#include "tests/fixtures/fm_module.h"

#if __has_include("assets/music/music.h")
#include "assets/music/music.h"
#define HAVE_BUILT_IN_MODULE 1
#endif

namespace {

using fixture::Ev;
using fixture::ModuleBuilder;
using fixture::PlayerTest;
using fixture::RegWrite;
using fixture::TrackRows;
using platform::In;
using platform::Out;
using platform::PortAccess;

const PortAccess kCli{PortAccess::kCli, 0, 0};
const PortAccess kSti{PortAccess::kSti, 0, 0};
const PortAccess kGetVector8{PortAccess::kGetVector, 8, 0};
const PortAccess kSetVector8{PortAccess::kSetVector, 8, 0};
const PortAccess kEoi = Out(0x20, 0x20);
const std::vector<PortAccess> kHook = {kCli, kGetVector8, kSetVector8, Out(0x43, 0x36),
                                       Out(0x43, 0x34), Out(0x40, 0x37), Out(0x40, 0x5D), kSti};
constexpr size_t kResetAccesses = 3 + 256 * 30;  // probe, then 255 + 1 register writes

int bios_handler_marker;
void BiosHandler(void*) {}
const platform::InterruptVector kBiosVector{&BiosHandler, &bios_handler_marker};

class MusicPlayerTest : public PlayerTest {
 protected:
  MusicPlayerTest() { pc.SetVector(8, kBiosVector); }

  // One interrupt; the register writes it made.
  std::vector<RegWrite> Tick() {
    pc.ClearLog();
    Interrupt();
    return Fm();
  }
  std::pair<int, int> Position() { return {W().OrderIndex, W().Row}; }
};

TEST_F(MusicPlayerTest, InitResetsTheChipClearsTheWorkAreaIndexesTracksAndHooksTheTimer) {
  // Track 0 (silent) at 1094; track 3 at 1097: an event and a run that
  // reaches past row 64, which still ends the block; track 9 right behind.
  Load(ModuleBuilder().RawTrack(3, {0x00, 0x01, 0x42, 0x80 + 70}).RawTrack(9, {0xC0}).Build());
  std::memset(pc.Memory() + intro::G().MusicWorkArea, 0xAA, intro::kMusicWorkAreaSize);
  pc.ClearLog();
  intro::MusicInit(kModuleAddress, intro::G().MusicWorkArea);

  ASSERT_EQ(pc.log.size(), kResetAccesses + kHook.size());
  EXPECT_EQ(std::vector<PortAccess>(pc.log.begin() + kResetAccesses, pc.log.end()), kHook);
  EXPECT_EQ(intro::G().OplPresent, 1);
  EXPECT_EQ(intro::G().SavedTimerVector, kBiosVector);
  EXPECT_EQ(intro::G().ModulePointer, kModuleAddress);
  EXPECT_EQ(intro::G().WorkAreaPointer, intro::G().MusicWorkArea);

  intro::MusicWorkArea& w = W();
  for (int n = 0; n < intro::kTrackNumbers; ++n) {
    const int expected = n == 0 ? 1094 : n == 3 ? 1097 : n == 9 ? 1103 : 0;
    EXPECT_EQ(uint16_t(w.TrackStart[n]), expected) << "track " << n;
  }
  EXPECT_EQ(w.TickCountdown, 6);
  EXPECT_EQ(w.Speed, 6);
  w.TickCountdown = w.Speed = 0;
  const uint8_t* rest = reinterpret_cast<const uint8_t*>(&w) + offsetof(intro::MusicWorkArea, ChannelPosition);
  EXPECT_EQ(std::count(rest, rest + intro::kMusicWorkAreaSize - offsetof(intro::MusicWorkArea, ChannelPosition), 0),
            long(intro::kMusicWorkAreaSize - offsetof(intro::MusicWorkArea, ChannelPosition)));
}

TEST_F(MusicPlayerTest, WithoutChipTheTimerIsHookedAndTicksOnlyAcknowledge) {
  pc.default_read = 0xFF;
  Load(ModuleBuilder().Pattern(0, {{0, {{0, Ev{1, 4, 1, 0, 0}}}}}).Build());
  pc.ClearLog();
  intro::StartMusic();
  std::vector<PortAccess> expected{Out(0x388, 0x02), Out(0x389, 0x01), In(0x388, 0xFF)};
  expected.insert(expected.end(), kHook.begin(), kHook.end());
  expected.insert(expected.end(), {kCli, kSti});
  EXPECT_EQ(pc.log, expected) << platform::ToString(pc.log);
  EXPECT_EQ(intro::G().OplPresent, 0);
  for (int i = 0; i < 10; ++i) {
    pc.ClearLog();
    Interrupt();
    EXPECT_EQ(pc.log, std::vector<PortAccess>{kEoi});
  }
  EXPECT_EQ(W().TickCountdown, 6);
}

TEST_F(MusicPlayerTest, StartMusicTicksOnceWithInterruptsOffAndTheFifthInterruptReadsRowZero) {
  Load(ModuleBuilder().Pattern(0, {{0, {{0, Ev{1, 4, 1, 0, 0}}}}}).Build());
  pc.ClearLog();
  intro::StartMusic();
  EXPECT_EQ(intro::G().MusicRunning, 1);
  ASSERT_GE(pc.log.size(), 2u);
  EXPECT_EQ(std::vector<PortAccess>(pc.log.end() - kHook.size() - 2, pc.log.end() - 2), kHook);
  EXPECT_EQ(std::vector<PortAccess>(pc.log.end() - 2, pc.log.end()), (std::vector<PortAccess>{kCli, kSti}));
  EXPECT_EQ(W().TickCountdown, 5);
  for (int i = 0; i < 4; ++i) {
    pc.ClearLog();
    Interrupt();
    EXPECT_EQ(pc.log, std::vector<PortAccess>{kEoi}) << "interrupt " << i + 1;
  }
  EXPECT_EQ(Tick().size(), 16u);  // row 0: one note-on
  EXPECT_EQ(pc.log.back(), kEoi);
  EXPECT_EQ(Position(), std::make_pair(0, 1));
}

TEST_F(MusicPlayerTest, StopGivesTheTimerBackThenSilencesTheChip) {
  Start(ModuleBuilder().Build());
  intro::MusicStop();
  const std::vector<PortAccess> unhook{kCli, Out(0x40, 0xFF), Out(0x40, 0xFF), kSetVector8, kSti,
                                       Out(0x388, 0x02), Out(0x389, 0x01), In(0x388, 0x00)};
  ASSERT_EQ(pc.log.size(), 5 + kResetAccesses);
  EXPECT_EQ(std::vector<PortAccess>(pc.log.begin(), pc.log.begin() + 8), unhook);
  EXPECT_EQ(pc.GetVector(8), kBiosVector);
}

TEST_F(MusicPlayerTest, SpeedTakesEffectInItsOwnRow) {
  struct Case { uint8_t speed; std::vector<int> rows; };
  for (const Case& k : {Case{1, {1, 2, 3, 4, 5, 6, 7}},   // every tick a row tick
                        Case{3, {1, 1, 1, 2, 2, 2, 3}}}) {
    // Channel 2 slides in row 1: with speed 1 only its row action runs.
    Start(ModuleBuilder()
              .Pattern(0, {{5, {{0, Ev{.command = intro::kSpeedTempo, .parameter = k.speed}}}},
                           {2, {{1, Ev{1, 4, 1, intro::kSlideUp, 10}}}}})
              .Build());
    ToFirstRow();
    std::vector<int> rows;
    for (size_t i = 0; i < k.rows.size(); ++i) {
      Interrupt();
      rows.push_back(W().Row);
    }
    EXPECT_EQ(rows, k.rows) << "speed " << int(k.speed);
    EXPECT_EQ(int(Ch(2).PitchOffset), k.speed == 1 ? 10 : 30);
  }
}

TEST_F(MusicPlayerTest, BreaksAndJumpsTakeEffectAfterTheRow) {
  struct Case {
    const char* what;
    std::vector<uint8_t> orders;
    std::map<int, TrackRows> row0;
    std::pair<int, int> next;  // order, row
  };
  const auto jump = [](uint8_t p) { return TrackRows{{0, Ev{.command = intro::kPositionJump, .parameter = p}}}; };
  const auto brk = [](uint8_t p) { return TrackRows{{0, Ev{.command = intro::kPatternBreak, .parameter = p}}}; };
  const Case cases[] = {
      {"break in the last order", {0}, {{0, brk(10)}}, {0, 0}},
      {"break to row 10", {0, 0}, {{0, brk(10)}}, {1, 10}},
      {"break row keeps bits 0-5", {0, 0}, {{0, brk(0x4A)}}, {1, 10}},
      {"jump", {0, 0, 0}, {{4, jump(2)}}, {2, 0}},
      {"jump to the song length", {0, 0}, {{4, jump(2)}}, {0, 0}},
      {"jump past the song length", {0, 0}, {{4, jump(100)}}, {0, 0}},
      {"break, then a jump on a higher channel", {0, 0, 0}, {{2, brk(5)}, {7, jump(2)}}, {2, 0}},
      {"jump, then a break on a higher channel", {0, 0, 0}, {{2, jump(2)}, {7, brk(5)}}, {1, 5}},
  };
  for (const Case& k : cases) {
    Start(ModuleBuilder().Orders(k.orders).Pattern(0, k.row0).Build());
    ToFirstRow();
    Interrupt();
    EXPECT_EQ(Position(), k.next) << k.what;
    // Only a break into the middle of a pattern skips rows, which puts every
    // channel into an empty run for the rest of the row.
    const int channel = k.row0.begin()->first;
    EXPECT_EQ((W().EmptyRows[channel] & 0x80) != 0, k.next.second != 0) << k.what;
  }
}

TEST_F(MusicPlayerTest, BreakIntoARunResumesMidRunWithNoTickActionsLeftInTheRow) {
  // Order 1's channel 3: events in rows 0..4, a run of 20 over rows 5..24,
  // an event in row 25. The break lands on row 10, inside the run.
  TrackRows ch3;
  for (int r = 0; r < 5; ++r) ch3[r] = Ev{1, 4, 1, 0, 0};
  ch3[25] = Ev{5, 4, 1, 0, 0};
  Start(ModuleBuilder()
            .Orders({0, 1})
            .Pattern(0, {{0, {{0, Ev{.command = intro::kPatternBreak, .parameter = 10}}}},
                         {2, {{0, Ev{11, 3, 1, intro::kArpeggio, 37}}}}})
            .Pattern(1, {{3, ch3}})
            .Build());
  ToFirstRow();
  Interrupt();
  EXPECT_EQ(Position(), std::make_pair(1, 10));
  EXPECT_EQ(W().EmptyRows[3], 0x80 + 15);
  EXPECT_EQ(uint16_t(W().ChannelPosition[3]), W().TrackStart[3] + 5 * 3 + 1);
  for (int c : {0, 1, 2, 4, 5, 6, 7, 8}) EXPECT_EQ(W().EmptyRows[c], 0x80 + 54) << "channel " << c;

  // The rest of the break's row: the arpeggio on channel 2 does not step.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Tick().empty());
  // Rows 10..24 are silent; row 25 plays its note.
  for (int i = 0; i < 15 * 6; ++i) ASSERT_TRUE(Tick().empty()) << "interrupt " << i;
  EXPECT_EQ(fixture::KeyedPitches(Tick(), 3), std::vector<int>{intro::FrequencyValue(5, 4)});
}

TEST_F(MusicPlayerTest, AChannelInAnEmptyRunHasNoTickActions) {
  Start(ModuleBuilder()
            .Pattern(0, {{0, {{0, Ev{1, 4, 1, intro::kSlideUp, 4}}}},
                         {5, {{0, Ev{.command = intro::kSpeedTempo, .parameter = 3}}}}})
            .Build());
  ToFirstRow();
  Interrupt();
  EXPECT_EQ(fixture::KeyedPitches(Tick(), 0).size(), 1u);
  EXPECT_EQ(fixture::KeyedPitches(Tick(), 0).size(), 1u);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(Tick().empty()) << "tick " << i;  // rows 1 and 2
  EXPECT_EQ(Ch(0).Command, intro::kSlideUp);
  EXPECT_EQ(Ch(0).Parameter, 4);
  EXPECT_EQ(int(Ch(0).PitchOffset), 12);
}

TEST_F(MusicPlayerTest, SongLoopsToOrderZeroAfterTheLastOrder) {
  Start(ModuleBuilder()
            .Orders({0, 1})
            .Pattern(0, {{0, {{0, Ev{1, 4, 1, 0, 0}}}}, {5, {{0, Ev{.command = intro::kSpeedTempo, .parameter = 1}}}}})
            .Pattern(1, {})
            .Build());
  ToFirstRow();
  Interrupt();
  for (int i = 1; i < 128; ++i) {
    const auto w = Tick();
    ASSERT_TRUE(w.empty()) << "row tick " << i;
    if (i == 64) {
      EXPECT_EQ(Position(), std::make_pair(1, 1));
    }
  }
  EXPECT_EQ(Position(), std::make_pair(0, 0));
  EXPECT_EQ(Tick().size(), 16u);  // order 0, row 0 again
}

// On the emulated PC: the chip passes the probe, the timer interrupt drives
// the ticks at about 50 Hz, and the BIOS tick count stands still while the
// player owns INT 8.
TEST(MusicOnMachine, TicksFromTheTimerAndGivesItBack) {
  platform::Machine m;
  intro::Session session(m);
  const std::vector<uint8_t> module =
      ModuleBuilder().Pattern(0, {{0, {{0, Ev{1, 4, 1, 0, 0}}}}}).Build();
  intro::G().MusicModule = m.Allocate(uint32_t(module.size()));
  std::memcpy(m.Memory() + intro::G().MusicModule, module.data(), module.size());
  intro::G().MusicWorkArea = m.Allocate(intro::kMusicWorkAreaSize);
  std::vector<std::pair<platform::Time, RegWrite>> writes;
  m.fm()->set_write_observer(
      [&](platform::Time t, uint8_t reg, uint8_t value) { writes.push_back({t, {reg, value}}); });
  const platform::InterruptVector bios = m.GetVector(8);
  auto bios_ticks = [&] {
    uint32_t t;
    std::memcpy(&t, m.Memory() + platform::kBiosTickCount, 4);
    return t;
  };

  intro::StartMusic();
  EXPECT_EQ(intro::G().OplPresent, 1);
  const platform::Time started = m.now();
  const uint32_t ticks_at_start = bios_ticks();
  writes.clear();
  m.AdvanceTo(started + 290 * platform::kMillisecond);
  // The fifth interrupt after the start, 5 x 23,863 / 1,193,182 s = 100.0 ms
  // on, reads row 0 and keys the note on.
  ASSERT_EQ(writes.size(), 16u);
  EXPECT_EQ(writes.back().second, (RegWrite{0xB0, 0x31}));
  EXPECT_NEAR(double(writes.front().first - started) / platform::kMillisecond, 100.0, 0.5);
  EXPECT_EQ(bios_ticks(), ticks_at_start);
  // 14 interrupts: rows 0 and 1 read at the 5th and the 11th.
  EXPECT_EQ(intro::WorkAreaAt(intro::G().MusicWorkArea).Row, 2);

  intro::MusicStop();
  EXPECT_EQ(m.GetVector(8), bios);
  const uint32_t ticks_at_stop = bios_ticks();
  m.AdvanceTo(m.now() + platform::kSecond);
  EXPECT_NEAR(double(bios_ticks() - ticks_at_stop), 18.2, 1.0);
}

#ifdef HAVE_BUILT_IN_MODULE

bool RegenRequested() {
  for (const std::string& a : testing::internal::GetArgvs())
    if (a == "--regen") return true;
  return false;
}

// Every FM register write and timer rate change of the built-in song's first
// 64 rows, one line each: interrupt number, then "reg value" or "timer value".
std::string BuiltInSongStream() {
  platform::RecordingPc pc;
  intro::Session session(pc);
  pc.default_read = 0x00;
  constexpr platform::Linear kAt = 0x30000;
  std::memcpy(pc.Memory() + kAt, intro::BuiltInModule, intro::BuiltInModuleSize);
  intro::G().MusicModule = kAt;
  intro::G().MusicWorkArea = pc.Allocate(intro::kMusicWorkAreaSize);
  intro::StartMusic();
  intro::MusicWorkArea& w = intro::WorkAreaAt(intro::G().MusicWorkArea);
  const platform::InterruptVector tick = pc.GetVector(8);

  std::ostringstream out;
  out << "# FM register writes (hex) of the built-in song's first 64 rows: interrupt reg value;\n"
         "# 'timer' lines are divisor bytes written to port 40h. Regenerate: intro_tests --regen\n";
  char line[32];
  for (int n = 1, rows = 0; rows < 64; ++n) {
    if (w.TickCountdown == 1) ++rows;  // this tick reads a row
    pc.ClearLog();
    tick.routine(tick.context);
    for (const RegWrite& r : fixture::FmWrites(pc.log)) {
      std::snprintf(line, sizeof line, "%d %02X %02X\n", n, r.reg, r.value);
      out << line;
    }
    for (const PortAccess& a : pc.Writes()) {
      if (a.port != 0x40) continue;
      std::snprintf(line, sizeof line, "%d timer %02X\n", n, a.value);
      out << line;
    }
  }
  return out.str();
}

TEST(MusicGolden, FirstSixtyFourRowsOfTheBuiltInSong) {
  const std::string path = SOURCE_DIR "/tests/golden/song_first64.txt";
  const std::string stream = BuiltInSongStream();
  if (RegenRequested()) {
    std::ofstream(path, std::ios::binary) << stream;
    GTEST_SKIP() << "regenerated " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is missing; run intro_tests --gtest_filter='MusicGolden.*' --regen";
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_TRUE(golden.str() == stream) << "the register stream differs from " << path;
}

#endif

}  // namespace

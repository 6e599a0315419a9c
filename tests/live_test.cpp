// The live driver: the same machine paced to real time.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "program/globals.h"
#include "display/display.h"
#include "host/live.h"
#include "platform/machine.h"

namespace {

platform::MachineConfig WithoutSoundCards() {
  platform::MachineConfig config;
  config.fm = false;
  config.sound_blaster = false;
  return config;
}

TEST(LiveClock, WaitTicksSleepsInRealTimeAndEndsOnTheTick) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::Machine m(WithoutSoundCards());
  std::string error;
  auto live = host::LiveWindow::Open(m, 1, false, &error);
  if (!live) GTEST_SKIP() << error;
  const platform::Time lead = 20 * platform::kMillisecond;
  live->set_lead(lead);
  m.set_pacer(live.get());
  intro::Session s(m);
  m.Out(0x43, 0x36);
  m.Out(0x40, 0xFF);
  m.Out(0x40, 0xFF);

  const double period = 65535.0 / 1193182.0;
  const auto wall_start = std::chrono::steady_clock::now();
  const platform::Time start = m.now();
  intro::WaitTicks(3);
  const double machine = double(m.now() - start) / platform::kSecond;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  EXPECT_GT(machine, 2 * period - 1e-9);
  EXPECT_LE(machine, 3 * period + 1e-9);
  // Real time caught up with machine time (less the lead) before it moved on.
  EXPECT_GE(wall, machine - double(lead) / platform::kSecond - 0.005);
}

}  // namespace

#include "program/program.h"
#include "host/key_script.h"
#include "host/png_writer.h"
#include "host/show.h"
#include "platform/fm_device.h"

namespace {

struct Recorded {
  std::vector<uint64_t> frames;
  uint64_t fm_writes = 0, fm_hash = 1469598103934665603ull;
};

// The show with Esc at 6 s (it ends in scene 3 through the end screen), on
// the virtual clock or paced by the live window.
Recorded RunWithEscAtSixSeconds(bool live) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::MachineConfig config = platform::SeededConfig(7);
  config.sound_blaster = false;
  platform::Machine m(config);
  intro::Program program(m);
  std::string error;
  auto events = host::ParseKeyScript("esc@6s", &error);
  host::KeyScriptPlayer keys(m, *events);
  std::unique_ptr<host::LiveWindow> window;
  if (live) {
    window = host::LiveWindow::Open(m, 1, false, &error);
    if (!window) return {};
    m.set_pacer(window.get());
  }
  Recorded r;
  m.vga().set_frame_sink([&](const platform::Frame& f) {
    r.frames.push_back(host::FrameHash(f));
    if (window) window->OnFrame(f);
  });
  m.fm()->set_write_observer([&](platform::Time t, uint8_t reg, uint8_t value) {
    ++r.fm_writes;
    for (uint64_t v : {uint64_t(t), uint64_t(reg), uint64_t(value)}) r.fm_hash = (r.fm_hash ^ v) * 1099511628211ull;
  });
  m.set_console([](std::string_view) {});
  program.Run();
  return r;
}

TEST(LiveClock, LiveAndVirtualRunsMakeTheSameFramesAndRegisterWrites) {
  const Recorded virtual_run = RunWithEscAtSixSeconds(false);
  const Recorded live_run = RunWithEscAtSixSeconds(true);
  if (live_run.frames.empty()) GTEST_SKIP() << "no window";
  ASSERT_GT(virtual_run.frames.size(), 300u);
  EXPECT_EQ(live_run.frames, virtual_run.frames);
  EXPECT_GT(virtual_run.fm_writes, 600u);   // two chip resets and the first notes
  EXPECT_EQ(live_run.fm_writes, virtual_run.fm_writes);
  EXPECT_EQ(live_run.fm_hash, virtual_run.fm_hash);
}

}  // namespace

namespace {

// Under the dummy driver the pacer sleeps and then reads events; under X11
// its sleep waits for events itself, and they are read when it saw one.
TEST(LiveWindow, ClosingTheWindowEndsTheProgramWithCode0) {
  for (const char* driver : {"dummy", "x11"}) {
    SCOPED_TRACE(driver);
    if (std::strcmp(driver, "x11") == 0 && std::getenv("DISPLAY") == nullptr) continue;   // no X server
    setenv("SDL_VIDEODRIVER", driver, 1);
    platform::MachineConfig config;
    config.sound_blaster = false;
    config.time_of_day = host::TimeForSeed(1);
    config.fixed_time = true;
    platform::Machine m(config);
    intro::Program program(m);
    std::string error;
    auto window = host::LiveWindow::Open(m, 1, false, &error);
    if (!window) {
      std::fprintf(stderr, "skipped with %s: %s\n", driver, error.c_str());
      continue;
    }
    m.set_pacer(window.get());
    m.set_console([](std::string_view) {});
    // The user closes the window while the show waits for its first retrace.
    m.Schedule(platform::kSecond / 2, [] {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program.Run(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_LT(m.now(), 2 * platform::kSecond);
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}

}  // namespace

#include <sys/resource.h>

#include <memory>

#include "host/audio_out.h"
#include "tests/dummy_audio.h"
#include "tests/scratch_folder.h"

namespace {

// The audio device takes its samples a block (about 43 ms) at a time; the
// live clock still moves on between two blocks, so that refreshes 20 ms
// apart fall due at their own moments instead of two at once.
TEST(LiveClock, AudioClockAdvancesBetweenTheDevicesBlocks) {
  platform::Machine m(test_support::FmOnly());
  const auto audio = test_support::DummyAudioDevice(m);
  const auto clock = audio->live_clock();
  if (!clock) GTEST_SKIP() << "no audio device";
  // Half a second of sound queued: the device starts with the first full
  // queue, and the clock is the sound heard.
  EXPECT_EQ(clock(), 0);
  m.AdvanceTo(500 * platform::kMillisecond);
  audio->Pump();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  platform::Time last = clock();
  int readings = 0, advances = 0, backwards = 0;
  while (std::chrono::steady_clock::now() < until) {
    SDL_Delay(2);
    const platform::Time t = clock();
    ++readings;
    advances += t > last;
    backwards += t < last;
    last = t;
  }
  EXPECT_EQ(backwards, 0);
  // Block steps alone would advance it about 9 times in 400 ms.
  EXPECT_GT(advances, readings / 2) << readings << " readings";
  EXPECT_GT(last, 200 * platform::kMillisecond);
}

// The clock is the sound being heard: silence played where nothing was
// queued does not count, so the pictures it paces never run ahead of the
// sound. Before its first sound the device does not play at all.
TEST(LiveClock, AudioClockWaitsWhereTheSoundRanDry) {
  platform::Machine m(test_support::FmOnly());
  const auto audio = test_support::DummyAudioDevice(m);
  const auto clock = audio->live_clock();
  if (!clock) GTEST_SKIP() << "no audio device";
  SDL_Delay(150);
  EXPECT_EQ(clock(), 0) << "the device played before any sound was queued";
  m.AdvanceTo(200 * platform::kMillisecond);
  audio->Pump();
  SDL_Delay(500);   // all of it has played, and silence after
  const platform::Time dry = clock();
  EXPECT_LE(dry, 200 * platform::kMillisecond);
  EXPECT_GT(dry, 150 * platform::kMillisecond);
  SDL_Delay(100);
  EXPECT_EQ(clock(), dry);
  m.AdvanceTo(500 * platform::kMillisecond);
  audio->Pump();
  SDL_Delay(150);
  EXPECT_GT(clock(), dry);
}

long VoluntarySwitchesOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// While the program waits for retraces the pacer sleeps until the next
// refresh is due, not in short polls: a few sleeps a refresh at most.
TEST(LiveWindow, SleepsOnlyUntilTheNextRefreshIsDue) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::Machine m(WithoutSoundCards());
  std::string error;
  auto live = host::LiveWindow::Open(m, 1, false, &error);
  if (!live) GTEST_SKIP() << error;
  m.set_pacer(live.get());
  m.vga().set_frame_sink([&](const platform::Frame& f) { live->OnFrame(f); });
  intro::Session s(m);
  intro::SetVideoMode256();
  intro::WaitRetrace();
  const long before = VoluntarySwitchesOfThisThread();
  constexpr int kRefreshes = 50;
  for (int i = 0; i < kRefreshes; ++i) intro::WaitRetrace();
  const long sleeps = VoluntarySwitchesOfThisThread() - before;
  EXPECT_LE(sleeps, 3 * kRefreshes);
  EXPECT_GE(sleeps, kRefreshes / 2);   // it does sleep rather than spin
}

}  // namespace

namespace {

platform::Frame TestPicture(uint8_t palette_shift) {
  platform::Frame f;
  f.width = f.height = 256;
  f.pixels.resize(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) f.pixels[size_t(y) * 256 + x] = uint8_t(x * 3 + y * 5 + (x * y >> 6));
  for (int i = 0; i < 768; ++i) f.dac[size_t(i)] = uint8_t((i * 7 + palette_shift) & 0x3F);
  return f;
}

// Counts the window pixels that differ from the picture scaled by nearest
// neighbour into the largest centred square that fits, on black.
int WrongWindowPixels(SDL_Window* window, const platform::Frame& f) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!s || s->format->BytesPerPixel != 4) return -1;
  const int side = std::min(s->w, s->h), left = (s->w - side) / 2, top = (s->h - side) / 2;
  int wrong = 0;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      uint32_t want = SDL_MapRGB(s->format, 0, 0, 0);
      if (x >= left && x < left + side && y >= top && y < top + side) {
        const uint8_t index = f.pixels[size_t((y - top) * 256 / side) * 256 + size_t((x - left) * 256 / side)];
        const uint8_t* c = &f.dac[size_t(index) * 3];
        want = SDL_MapRGB(s->format, uint8_t((c[0] * 255 + 31) / 63), uint8_t((c[1] * 255 + 31) / 63),
                          uint8_t((c[2] * 255 + 31) / 63));
      }
      wrong += row[x] != want;
    }
  }
  return wrong;
}

// Without a GPU the program scales refreshes into the window surface itself,
// redrawing only the spans of rows that changed, and after a palette change
// the rows that show a changed colour.
TEST(LiveWindow, WindowSurfaceShowsTheScaledPictureAfterEachChange) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  struct Case {
    int width, height;
  };
  const Case cases[] = {{512, 512}, {768, 768}, {1024, 1024}, {600, 400}, {300, 700}, {256, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    platform::Machine m(platform::MachineConfig{});
    std::string error;
    auto live = host::LiveWindow::Open(m, 1, false, &error);
    if (!live) GTEST_SKIP() << error;
    ASSERT_EQ(live->present_path(), "window surface");
    SDL_SetWindowSize(live->window(), c.width, c.height);
    platform::Frame f = TestPicture(0);
    auto show = [&] {
      live->OnFrame(f);
      live->Flush();
    };
    show();
    EXPECT_EQ(WrongWindowPixels(live->window(), f), 0) << "first picture";
    for (int x = 0; x < 256; ++x) f.pixels[size_t(77) * 256 + x] ^= 0x55;   // one row changes
    f.pixels[size_t(255) * 256 + 255] ^= 1;                                   // and the last pixel
    show();
    EXPECT_EQ(WrongWindowPixels(live->window(), f), 0) << "rows changed";
    for (int y = 30; y < 60; ++y)                                             // a block mid-row
      for (int x = 100; x < 131; ++x) f.pixels[size_t(y) * 256 + x] += uint8_t(1 + x);
    f.pixels[0] ^= 0x80;                                                      // the first pixel
    show();
    EXPECT_EQ(WrongWindowPixels(live->window(), f), 0) << "spans changed";
    for (int x : {3, 10, 11, 130, 139, 140, 250, 255}) f.pixels[size_t(201) * 256 + x] ^= 0x3C;   // pieces of a row
    show();
    EXPECT_EQ(WrongWindowPixels(live->window(), f), 0) << "pieces of a row changed";
    for (int k : {3, 77, 200}) f.dac[size_t(k) * 3 + 1] ^= 0x21;              // a few colours change
    f.pixels[size_t(140) * 256 + 9] += 1;                                     // beside a pixel
    show();
    EXPECT_EQ(WrongWindowPixels(live->window(), f), 0) << "a few colours changed";
    f.dac = TestPicture(9).dac;   // only the palette changes
    show();
    EXPECT_EQ(WrongWindowPixels(live->window(), f), 0) << "palette changed";
  }
}

}  // namespace

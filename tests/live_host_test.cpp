// The live show's comforts: --start-at, the host keys (pause, screenshot,
// overlay), the pausable clock, the study overlay and what it reads.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_out.h"
#include "host/live.h"
#include "host/live_clock.h"
#include "host/overlay.h"
#include "host/png_writer.h"
#include "host/screenshot.h"
#include "host/start_at.h"
#include "platform/fm_device.h"
#include "platform/machine.h"
#include "platform/vgm.h"
#include "program/program.h"
#include "sound/blaster.h"
#include "tests/dummy_audio.h"
#include "tests/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

using test_support::Outcome;
using test_support::RunIntro;
using test_support::Slurp;

std::string FreshDir(const std::string& name) {
  const std::string dir = testing::TempDir() + "/live_host_" + std::to_string(getpid()) + "_" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}


// The lines of a --hashes file whose scene is `first_scene` or later.
std::string LinesFromScene(const std::string& hashes, int first_scene) {
  std::istringstream in(hashes);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (std::stoi(line.substr(tab + 1)) >= first_scene) out += line + "\n";
  }
  return out;
}

// --- --start-at ------------------------------------------------------------------

TEST(StartAt, OutputsAreTheFullRunsFromTheScenesFirstRefresh) {
  const std::string dir = FreshDir("start_at");
  ASSERT_EQ(RunIntro(dir, "--seed 1 --hashes full.txt --wav full.wav --timeline full.tl --vgm full.vgm").code, 0);
  ASSERT_EQ(RunIntro(dir, "--seed 1 --start-at 8 --hashes from8.txt --wav from8.wav --timeline from8.tl --vgm from8.vgm")
                .code,
            0);
  const std::string full = Slurp(dir + "/full.txt"), from8 = Slurp(dir + "/from8.txt");
  const std::string expected = LinesFromScene(full, 8);
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_LT(expected.size(), full.size());
  EXPECT_EQ(from8, expected);   // refresh numbers count from power-on, as in the full run

  // The WAV is the full run's from that refresh's machine time: its tail.
  const std::string full_wav = Slurp(dir + "/full.wav"), wav = Slurp(dir + "/from8.wav");
  ASSERT_GT(wav.size(), 44u + 48000 * 2);
  ASSERT_LT(wav.size(), full_wav.size());
  EXPECT_EQ(full_wav.compare(full_wav.size() - (wav.size() - 44), std::string::npos, wav, 44, std::string::npos), 0);

  // The timeline names the scenes from 8 on, with the full run's figures.
  const std::string full_tl = Slurp(dir + "/full.tl"), tl = Slurp(dir + "/from8.tl");
  EXPECT_EQ(tl.rfind("8\tstarfield\t", 0), 0u) << tl;
  EXPECT_EQ(full_tl.substr(full_tl.find("\n8\t") + 1), tl);

  // The VGM log starts with the chip's registers as they stand, then has
  // the full run's writes from there on.
  const platform::VgmSong full_vgm = platform::LoadVgm(dir + "/full.vgm");
  const platform::VgmSong vgm = platform::LoadVgm(dir + "/from8.vgm");
  size_t dump = 0;
  while (dump < vgm.writes.size() && vgm.writes[dump].time == 0) ++dump;
  ASSERT_GT(dump, 100u);
  const size_t later = vgm.writes.size() - dump;
  ASSERT_GT(later, 1000u);
  ASSERT_LT(later, full_vgm.writes.size());
  const size_t first = full_vgm.writes.size() - later;
  uint8_t registers[256] = {};
  for (size_t i = 0; i < first; ++i) registers[full_vgm.writes[i].reg] = full_vgm.writes[i].value;
  for (size_t i = 0; i < dump; ++i)
    EXPECT_EQ(vgm.writes[i].value, registers[vgm.writes[i].reg]) << "register " << int(vgm.writes[i].reg);
  const uint64_t shift = full_vgm.writes[first].time - vgm.writes[dump].time;
  for (size_t i = 0; i < later; ++i) {
    const platform::VgmWrite &a = full_vgm.writes[first + i], &b = vgm.writes[dump + i];
    ASSERT_EQ(a.reg, b.reg) << i;
    ASSERT_EQ(a.value, b.value) << i;
    ASSERT_LE(a.time - shift - b.time + 1, 2u) << i;   // the same time within a rounding
  }
}

TEST(StartAt, BadSceneNumbersExit2WithAMessage) {
  const std::string dir = FreshDir("start_at_bad");
  for (const char* bad : {"0", "12", "-1", "x", "8.5"}) {
    const Outcome o = RunIntro(dir, std::string("--headless --start-at ") + bad);
    EXPECT_EQ(o.code, 2) << bad;
    EXPECT_NE(o.err.find("--start-at"), std::string::npos) << bad << ": " << o.err;
  }
}

// Live with SDL's dummy drivers: the skipped part runs unseen, the rest in
// real time; the live timeline starts at the scene.
TEST(StartAt, LiveShowStartsAtTheScenesFirstRefresh) {
  const std::string dir = FreshDir("start_at_live");
  const std::string show = "--seed 1 --no-blaster --keys esc@9720 --timeline ";
  ASSERT_EQ(RunIntro(dir, "--headless " + show + "full.tl").code, 0);
  const Outcome o = RunIntro(dir, "--start-at 11 " + show + "live.tl", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy");
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string full = Slurp(dir + "/full.tl"), live = Slurp(dir + "/live.tl");
  ASSERT_NE(full.find("\n11\tgreetings\t"), std::string::npos) << full;
  EXPECT_EQ(live, full.substr(full.find("\n11\t") + 1));
  EXPECT_NE(live.find("\n12\tend\t"), std::string::npos) << live;
}

TEST(StartAt, GateOpensAtTheFirstRefreshOfTheSceneOrALaterOne) {
  struct Case {
    int first_scene;
    std::vector<int> scenes;       // of successive refreshes
    std::vector<bool> taken;
  };
  const Case cases[] = {
      {0, {0, 0, 1}, {true, true, true}},
      {1, {0, 0, 1, 2}, {false, false, true, true}},
      {8, {7, 8, 8, 9}, {false, true, true, true}},
      {8, {3, 12, 12}, {false, true, true}},   // Esc before it: the end screen is shown
  };
  for (const Case& c : cases) {
    host::StartGate gate(c.first_scene);
    int opened = 0;
    for (size_t i = 0; i < c.scenes.size(); ++i) {
      EXPECT_EQ(gate.Refresh(c.scenes[i]), c.taken[i]) << c.first_scene << " refresh " << i;
      opened += gate.just_opened();
    }
    EXPECT_EQ(opened, c.first_scene == 0 ? 0 : 1) << c.first_scene;
  }
}

// --- the clock ---------------------------------------------------------------------

TEST(PausableClock, StopsWhilePausedAndContinuesFromTheSamePoint) {
  platform::Time source = 1000;
  host::PausableClock clock([&] { return source; });
  EXPECT_EQ(clock.Now(), 1000);
  clock.MoveTo(5'000);   // the show continues live from a later machine time
  source += 10;
  EXPECT_EQ(clock.Now(), 5'010);
  clock.Pause();
  source += 1'000'000;   // a long pause: the source runs on
  EXPECT_EQ(clock.Now(), 5'010);
  clock.Pause();         // twice changes nothing
  EXPECT_EQ(clock.Now(), 5'010);
  clock.Resume();
  EXPECT_EQ(clock.Now(), 5'010);
  source += 7;
  EXPECT_EQ(clock.Now(), 5'017);
  // A new source (the audio device opens) keeps the reading.
  platform::Time other = 3;
  clock.set_source([&] { return other; });
  EXPECT_EQ(clock.Now(), 5'017);
  other += 2;
  EXPECT_EQ(clock.Now(), 5'019);
}

// --- the live window's keys ------------------------------------------------------

platform::MachineConfig Silent() {
  platform::MachineConfig config;
  config.fm = false;
  config.sound_blaster = false;
  return config;
}

// A live window on SDL's dummy video driver (null, with `error`, without one).
std::unique_ptr<host::LiveWindow> DummyWindow(platform::Machine& m, int scale, std::string* error) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  return host::LiveWindow::Open(m, scale, false, error);
}

SDL_Event KeyEvent(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  return e;
}

TEST(HostKeys, AreNeverForwardedToTheKeyboardPortWhileEscIs) {
  platform::Machine m(Silent());
  std::string error;
  auto live = DummyWindow(m, 1, &error);
  if (!live) GTEST_SKIP() << error;
  struct Case {
    SDL_Scancode code;
    host::HostKey key;
  };
  const Case cases[] = {{SDL_SCANCODE_P, host::HostKey::kPause},
                        {SDL_SCANCODE_F12, host::HostKey::kScreenshot},
                        {SDL_SCANCODE_F11, host::HostKey::kFullscreen},
                        {SDL_SCANCODE_TAB, host::HostKey::kOverlay}};
  const uint8_t before = m.keyboard().last_code();
  for (const Case& c : cases) {
    EXPECT_EQ(host::HostKeyFor(c.code), c.key) << SDL_GetScancodeName(c.code);
    live->HandleEvent(KeyEvent(c.code, true));
    live->HandleEvent(KeyEvent(c.code, false));
    EXPECT_EQ(m.keyboard().last_code(), before) << SDL_GetScancodeName(c.code);
  }
  // P and Tab toggled once each (down only).
  EXPECT_TRUE(live->paused());
  EXPECT_TRUE(live->overlay_shown());
  // Esc is the intro's own key.
  EXPECT_EQ(host::HostKeyFor(SDL_SCANCODE_ESCAPE), host::HostKey::kNone);
  live->HandleEvent(KeyEvent(SDL_SCANCODE_ESCAPE, true));
  EXPECT_EQ(m.keyboard().last_code(), platform::Keyboard::kEscape);
  live->HandleEvent(KeyEvent(SDL_SCANCODE_ESCAPE, false));
  EXPECT_EQ(m.keyboard().last_code(), platform::Keyboard::kEscape | platform::Keyboard::kRelease);
}

// While paused the pacer keeps the machine waiting, however far real time
// runs on; after P the live clock continues from where it stopped.
TEST(HostKeys, PauseHoldsTheMachineAndTheClock) {
  platform::Machine m(Silent());
  std::string error;
  auto live = DummyWindow(m, 1, &error);
  if (!live) GTEST_SKIP() << error;
  std::atomic<platform::Time> source{0};
  live->set_live_clock([&] { return source.load(); });
  live->set_lead(20 * platform::kMillisecond);
  std::vector<bool> pauses;
  live->set_on_pause([&](bool paused) { pauses.push_back(paused); });
  live->StartAt(2 * platform::kSecond);
  live->HandleEvent(KeyEvent(SDL_SCANCODE_P, true));
  ASSERT_TRUE(live->paused());

  std::atomic<bool> resumed{false};
  std::thread user([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    source = 60 * platform::kSecond;   // a minute of real time passes
    resumed = true;
    SDL_Event p = KeyEvent(SDL_SCANCODE_P, true);
    SDL_PushEvent(&p);
  });
  // Unpaused, this would return at once: the target is within the lead.
  live->Wait(m.now(), m.now() + platform::kMillisecond);
  user.join();
  EXPECT_TRUE(resumed.load());
  EXPECT_FALSE(live->paused());
  EXPECT_EQ(live->live_now(), 2 * platform::kSecond);
  EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
}

// Paused, the audio device takes no samples: its playback position, the
// live clock's source, stands still, and moves on after the resume.
TEST(HostKeys, PausedAudioDeviceTakesNoSamples) {
  platform::Machine m(test_support::FmOnly());
  const auto audio = test_support::DummyAudioDevice(m);
  const auto clock = audio->live_clock();
  if (!clock) GTEST_SKIP() << "no audio device";
  m.AdvanceTo(200 * platform::kMillisecond);
  audio->Pump();
  SDL_Delay(60);
  audio->Pause(true);
  SDL_Delay(60);   // the block handed out before the pause has played
  const platform::Time paused_at = clock();
  SDL_Delay(200);
  EXPECT_EQ(clock(), paused_at);
  audio->Pause(false);
  SDL_Delay(100);
  EXPECT_GT(clock(), paused_at);
}

// Paused before the device has started: it starts on the resume, with the
// sound queued meanwhile (else the clock would wait for ever).
TEST(HostKeys, PauseBeforeTheFirstSoundThenResumeStartsTheDevice) {
  platform::Machine m(test_support::FmOnly());
  const auto audio = test_support::DummyAudioDevice(m);
  const auto clock = audio->live_clock();
  if (!clock) GTEST_SKIP() << "no audio device";
  audio->Pause(true);
  m.AdvanceTo(300 * platform::kMillisecond);
  audio->Pump();
  SDL_Delay(100);
  EXPECT_EQ(clock(), 0);
  audio->Pause(false);
  SDL_Delay(150);
  EXPECT_GT(clock(), 0);
}

// A stop signal while paused: nothing else runs, so the pause itself looks.
TEST(HostKeys, StopCheckEndsAPause) {
  platform::Machine m(Silent());
  std::string error;
  auto live = DummyWindow(m, 1, &error);
  if (!live) GTEST_SKIP() << error;
  struct Stop {};
  live->set_stop_check([] { throw Stop{}; });
  live->set_live_clock([] { return 10 * platform::kSecond; });
  live->HandleEvent(KeyEvent(SDL_SCANCODE_P, true));
  EXPECT_THROW(live->Wait(m.now(), m.now() + platform::kMillisecond), Stop);
}

// --- screenshots ----------------------------------------------------------------------

platform::Frame PatternFrame() {
  platform::Frame f;
  f.number = 42;
  f.width = 256;
  f.height = 256;
  f.pixels.resize(256 * 256);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i * 7 + i / 256);
  for (size_t i = 0; i < f.dac.size(); ++i) f.dac[i] = uint8_t(i % 64);
  return f;
}

TEST(Screenshots, TakeTheFirstFreeNameAndNeverReplaceAnything) {
  const std::string dir = FreshDir("shots");
  std::ofstream(dir + "/intro-0001.png") << "keep";
  fs::create_symlink(dir + "/nowhere", dir + "/intro-0002.png");              // dangling
  std::ofstream(dir + "/outside") << "outside";
  fs::create_symlink(dir + "/outside", dir + "/intro-0003.png");
  fs::create_directory(dir + "/intro-0005.png");
  host::Screenshots shots(dir);
  std::string error;
  const platform::Frame frame = PatternFrame();
  EXPECT_EQ(shots.Save(frame, &error), dir + "/intro-0004.png") << error;
  EXPECT_EQ(shots.Save(frame, &error), dir + "/intro-0006.png") << error;
  EXPECT_EQ(Slurp(dir + "/intro-0001.png"), "keep");
  EXPECT_FALSE(fs::exists(dir + "/nowhere"));
  EXPECT_EQ(Slurp(dir + "/outside"), "outside");
  EXPECT_TRUE(fs::is_directory(dir + "/intro-0005.png"));
  // The picture is the frame as --frames writes it.
  ASSERT_TRUE(host::WriteFramePng(frame, dir + "/reference.png", &error)) << error;
  EXPECT_EQ(Slurp(dir + "/intro-0004.png"), Slurp(dir + "/reference.png"));
  // A folder that cannot take files says why.
  host::Screenshots nowhere(dir + "/missing");
  EXPECT_EQ(nowhere.Save(frame, &error), "");
  EXPECT_NE(error.find("missing"), std::string::npos);
}

// --- the overlay -------------------------------------------------------------------------

// The overlay is drawn over the picture in the window only: the refresh on
// screen and its screenshot stay the machine's.
TEST(Overlay, DrawsIntoTheWindowOnly) {
  platform::Machine m(Silent());
  std::string error;
  auto live = DummyWindow(m, 3, &error);
  if (!live) GTEST_SKIP() << error;
  SDL_Surface* surface = SDL_GetWindowSurface(live->window());
  if (!surface || surface->format->BytesPerPixel != 4 || live->present_path() != "window surface")
    GTEST_SKIP() << "no 32-bit window surface";
  live->set_live_clock([] { return 100 * platform::kSecond; });
  live->set_study([](const platform::Frame&, bool detailed, host::Study* s) {
    s->scene = 4;
    s->presented = 9;
    if (detailed) s->voices[0] = {true, 69, 200};
  });
  const platform::Frame frame = PatternFrame();
  auto window_pixels = [&] {
    const auto* p = static_cast<const uint8_t*>(surface->pixels);
    return std::vector<uint8_t>(p, p + size_t(surface->pitch) * surface->h);
  };
  live->OnFrame(frame);
  live->Flush();
  const std::vector<uint8_t> plain = window_pixels();
  EXPECT_STREQ(SDL_GetWindowTitle(live->window()), "intro - 4 wipes");

  live->HandleEvent(KeyEvent(SDL_SCANCODE_TAB, true));
  const std::vector<uint8_t> with_overlay = window_pixels();
  EXPECT_NE(with_overlay, plain);
  // Only the top-left corner (the panel) changed.
  const size_t row = size_t(surface->pitch);
  EXPECT_EQ(std::vector<uint8_t>(with_overlay.end() - row * 200, with_overlay.end()),
            std::vector<uint8_t>(plain.end() - row * 200, plain.end()));
  EXPECT_EQ(live->on_screen().pixels, frame.pixels);
  EXPECT_EQ(live->on_screen().dac, frame.dac);

  // A screenshot with the overlay shown is the plain refresh.
  const std::string dir = FreshDir("overlay_shot");
  const std::string cwd = fs::current_path();
  fs::current_path(dir);
  live->HandleEvent(KeyEvent(SDL_SCANCODE_F12, true));
  fs::current_path(cwd);
  ASSERT_TRUE(host::WriteFramePng(frame, dir + "/reference.png", &error)) << error;
  EXPECT_EQ(Slurp(dir + "/intro-0001.png"), Slurp(dir + "/reference.png"));

  // Hidden again, the window is the plain picture.
  live->HandleEvent(KeyEvent(SDL_SCANCODE_TAB, true));
  EXPECT_EQ(window_pixels(), plain);
}

// The panel's colours land in the surface's own channels, whatever their order.
TEST(Overlay, PanelBlendsIntoTheSurfacesChannels) {
  host::OverlayPanel panel;
  host::Study study;
  study.detailed = true;
  study.voices[0] = {true, 69, 256};
  panel.Draw(&study, false, 1);
  // A pixel of the first level bar (key on: 50 E0 50) and one of the background (black, alpha B0).
  size_t bar = 0;
  while (bar < panel.argb().size() && panel.argb()[bar] != 0xFF50E050u) ++bar;
  ASSERT_LT(bar, panel.argb().size());
  const int bar_x = int(bar % size_t(panel.width())), bar_y = int(bar / size_t(panel.width()));
  for (const Uint32 format : {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGBA8888}) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, panel.width() + 10, panel.height() + 10, 32, format);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 200, 100, 40, 255));
    const SDL_Rect clip{0, 0, surface->w, surface->h};
    panel.BlendInto(surface, 5, 5, clip);
    auto rgb = [&](int x, int y) {
      const uint32_t p = static_cast<const uint32_t*>(surface->pixels)[size_t(y) * surface->pitch / 4 + size_t(x)];
      uint8_t r, g, b, a;
      SDL_GetRGBA(p, surface->format, &r, &g, &b, &a);
      return std::vector<int>{r, g, b, a};
    };
    const std::string name = SDL_GetPixelFormatName(format);
    EXPECT_EQ(rgb(5 + bar_x, 5 + bar_y), (std::vector<int>{0x50, 0xE0, 0x50, 255})) << name;
    // 176/255 black over the picture: (c * 79 + 127) / 255.
    EXPECT_EQ(rgb(5, 5), (std::vector<int>{62, 31, 12, 255})) << name;
    EXPECT_EQ(rgb(2, 2), (std::vector<int>{200, 100, 40, 255})) << name;   // outside the panel
    SDL_FreeSurface(surface);
  }
}

TEST(Overlay, NotesFromFNumberAndBlock) {
  struct Case {
    int fnumber, block, note;
    const char* name;
  };
  // F-number = Hz * 2^(20 - block) / 49,716.
  const Case cases[] = {{580, 4, 69, "A4"}, {580, 5, 81, "A5"}, {290, 4, 57, "A3"},
                        {345, 4, 60, "C4"}, {614, 4, 70, "A#4"}, {0, 4, -1, "--"}};
  for (const Case& c : cases) {
    EXPECT_EQ(host::NoteOf(c.fnumber, c.block), c.note) << c.fnumber << "/" << c.block;
    EXPECT_EQ(host::NoteName(c.note), c.name);
  }
}

TEST(Overlay, StudyReadsTheChannelsAndTheSampleBeingPlayed) {
  // The envelopes are read from the FM device's chip, or, where the sound is
  // rendered apart from it (the host's sound path, on its worker thread or
  // not), from the chip that renders it: the device's own keeps only the
  // registers and timers then.
  for (const bool rendered_apart : {false, true}) {
    SCOPED_TRACE(rendered_apart ? "sound rendered apart" : "the device's chip");
    platform::Machine m;
    intro::Program program(m);
    std::unique_ptr<host::AudioOut> audio;
    if (rendered_apart) {
      audio = std::make_unique<host::AudioOut>(m, "", false, "");
      audio->AddSink([](const int16_t*, size_t) {});
    }
    auto fm = [&](uint8_t reg, uint8_t value) {
      m.Out(0x388, reg);
      m.Out(0x389, value);
    };
    // Channel 2 (registers of offset 1 and 4): A4 keyed on, carrier at full
    // total level with the fastest attack; channel 5 keyed at C4 and released.
    fm(0x24, 0x01), fm(0x44, 0x00), fm(0x64, 0xF0), fm(0x84, 0x00);
    fm(0xA1, 580 & 0xFF), fm(0xB1, 0x20 | (4 << 2) | (580 >> 8));
    fm(0xA4, 345 & 0xFF), fm(0xB4, (4 << 2) | (345 >> 8));
    intro::ProbeSoundBlaster();
    const intro::Globals& g = program.globals();
    intro::PlaySample(g.WordSample, 819, 11025);
    m.AdvanceTo(m.now() + 20 * platform::kMillisecond);
    m.DeliverSound();

    host::Study study;
    std::optional<std::array<uint16_t, 18>> levels;
    if (audio) {
      audio->Finish();   // everything up to now rendered
      levels = audio->EnvelopeLevels();
      ASSERT_TRUE(levels.has_value());
    }
    host::TakeSoundStudy(m, g, &study, levels ? &*levels : nullptr);
    EXPECT_TRUE(study.detailed);
    EXPECT_TRUE(study.voices[1].key_on);
    EXPECT_EQ(study.voices[1].note, 69);
    EXPECT_EQ(study.voices[1].level, 256);
    EXPECT_FALSE(study.voices[4].key_on);
    EXPECT_EQ(study.voices[4].note, -1);   // silent: no note shown
    EXPECT_EQ(study.voices[4].level, 0);
    EXPECT_TRUE(study.sample.playing);
    EXPECT_STREQ(study.sample.name, "word");
    EXPECT_EQ(study.sample.length, 819u);
    EXPECT_EQ(study.sample.rate_hz, 1'000'000u / 90);   // a period of 1e6 / 11,025 us, truncated
    EXPECT_GT(study.sample.position, 150u);              // about 20 ms of 11 kHz
    EXPECT_LT(study.sample.position, 300u);
  }
}

}  // namespace

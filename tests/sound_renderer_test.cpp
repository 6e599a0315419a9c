// The sound rendered beside the machine: the same mix and the same chip
// status as with the mixer attached to the devices directly, whether inline
// or on the worker thread, however the pulls fall; the chip handed back
// renders on as if it had never been away; the FM device's sample clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_mixer.h"
#include "platform/fm_device.h"
#include "platform/machine.h"
#include "platform/sound_renderer.h"

namespace {

using platform::kMicrosecond;
using platform::kMillisecond;
using platform::Machine;
using platform::Time;

enum class Path { kDirect, kInline, kThreaded, kThreadedWaiting, kThreadedAlwaysWaiting };

struct Heard {
  std::vector<int16_t> mix;
  std::vector<uint8_t> status;   // every status read of the chip
  std::vector<int16_t> after;    // the chip's own samples after the renderer left
};

void Fm(Machine& m, uint8_t reg, uint8_t value) {
  m.Out(0x388, reg);
  m.Out(0x389, value);
}

// A short piece for both cards: a block played by the DSP, two FM voices
// with notes changing at odd moments, and timer 1 polled and re-armed as a
// music driver would.
Heard Play(Path path) {
  Machine m;
  Heard heard;
  // The DSP: 1,152 Hz at tc 39 from 12.345678 ms on.
  constexpr platform::Linear kBlock = 0x20000;
  const uint8_t wave[4] = {0x80, 0xE4, 0x80, 0x1C};
  for (int i = 0; i < 4000; ++i) m.Memory()[kBlock + i] = wave[i % 4];

  platform::AudioMixer direct;
  std::unique_ptr<platform::SoundRenderer> renderer;
  if (path == Path::kDirect) {
    direct.Attach(m.fm(), m.sound_blaster());
  } else {
    renderer = std::make_unique<platform::SoundRenderer>(m.fm(), m.sound_blaster(), path != Path::kInline);
  }
  int pulls = 0;
  auto pull = [&] {
    m.DeliverSound();
    if (renderer) {
      // Waiting at every third pull moves what the worker has finished
      // against the pulls; waiting at every pull finds the worker idle each
      // time, so the pulling thread renders (as live).
      const bool wait = path == Path::kThreadedAlwaysWaiting || (path == Path::kThreadedWaiting && pulls % 3 == 0);
      renderer->Pull(m.now(), heard.mix, wait);
    } else {
      direct.Pull(m.now(), heard.mix);
    }
    ++pulls;
  };

  m.Out(0x226, 1);
  m.Out(0x226, 0);
  m.Out(0x22C, 0xD1);
  // Two voices: channel 0 additive with feedback, channel 4 FM.
  const std::pair<uint8_t, uint8_t> voices[] = {
      {0x01, 0x20}, {0x20, 0x01}, {0x23, 0x02}, {0x40, 0x10}, {0x43, 0x00}, {0x60, 0xF2},
      {0x63, 0xF3}, {0x80, 0x57}, {0x83, 0x47}, {0xE0, 0x01}, {0xC0, 0x0F}, {0x29, 0x21},
      {0x2C, 0x61}, {0x49, 0x1A}, {0x4C, 0x02}, {0x69, 0xA4}, {0x6C, 0xC2}, {0x89, 0x25},
      {0x8C, 0x36}, {0xC4, 0x06}, {0x02, 0xC0}, {0x04, 0x80}, {0x04, 0x01}};
  for (const auto& [reg, value] : voices) Fm(m, reg, value);

  Time t = 0, next_refresh = 20 * kMillisecond;
  bool dsp_started = false;
  for (int step = 0; t < 900 * kMillisecond; ++step) {
    t += (37 + step % 23) * kMicrosecond + step % 7;
    m.AdvanceTo(t);
    if (!dsp_started && t >= 12 * kMillisecond + 345'678) {
      dsp_started = true;
      const std::pair<uint16_t, uint8_t> writes[] = {
          {0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x49}, {0x02, 0x00}, {0x02, 0x00},
          {0x83, 0x02}, {0x03, 0x9F}, {0x03, 0x0F}, {0x0A, 0x01}, {0x22C, 0x40},
          {0x22C, 39},  {0x22C, 0x14}, {0x22C, 0x9F}, {0x22C, 0x0F}};
      for (const auto& [port, value] : writes) m.Out(port, value);
    }
    const uint8_t status = m.In(0x388);
    heard.status.push_back(status);
    if (status & 0x80) {
      // A tick: flags reset, timer re-armed, and now and then a new note.
      Fm(m, 0x04, 0x80);
      Fm(m, 0x04, 0x01);
      static constexpr uint16_t kNotes[] = {0x158, 0x181, 0x1B0, 0x202, 0x240};
      const uint16_t note = kNotes[step % 5];
      Fm(m, 0xA0, uint8_t(note));
      Fm(m, 0xB0, uint8_t(0x20 | 0x10 | (note >> 8)));
      Fm(m, 0xA4, uint8_t(note * 3 / 2));
      Fm(m, 0xB4, uint8_t(((step / 5) % 2 ? 0x20 : 0) | 0x0C | ((note * 3 / 2) >> 8)));
    }
    if (t >= next_refresh) {
      pull();
      next_refresh += 20 * kMillisecond;
    }
  }
  m.DeliverSound();
  if (renderer) {
    renderer->Finish(m.now(), heard.mix);
    renderer.reset();
  } else {
    direct.Finish(m.now(), heard.mix);
  }
  // The chip renders on by itself from where the sound stood.
  m.fm()->set_audio_sink(
      [&](const int16_t* s, size_t n, int64_t) { heard.after.insert(heard.after.end(), s, s + n); });
  Fm(m, 0xB0, 0x11);
  Fm(m, 0xA4, 0x20);
  m.AdvanceTo(m.now() + 50 * kMillisecond);
  m.DeliverSound();
  return heard;
}

TEST(SoundRenderer, SameMixStatusAndChipWhereverTheSoundIsRendered) {
  const Heard want = Play(Path::kDirect);
  ASSERT_GT(want.mix.size(), 40'000u);
  ASSERT_GT(want.after.size(), 2'000u);
  // The piece must have sound in it for the comparison to mean anything.
  int loud = 0;
  for (int16_t s : want.mix) loud += s > 2000 || s < -2000;
  ASSERT_GT(loud, 1000);
  int ticks = 0;
  for (uint8_t s : want.status) ticks += (s & 0x80) != 0;
  ASSERT_GT(ticks, 10);

  const struct {
    const char* name;
    Path path;
  } cases[] = {{"inline", Path::kInline}, {"threaded", Path::kThreaded}, {"threaded, waiting", Path::kThreadedWaiting},
               {"threaded, always waiting", Path::kThreadedAlwaysWaiting}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Heard got = Play(c.path);
    EXPECT_EQ(got.status, want.status);
    ASSERT_EQ(got.mix.size(), want.mix.size());
    EXPECT_TRUE(got.mix == want.mix);
    EXPECT_TRUE(got.after == want.after);
  }
}

// The device's sample clock steps through the exact sample times: every
// access renders the samples strictly before it, by small steps or large.
TEST(FmDeviceClock, RendersEverySampleBeforeEachAccess) {
  Time now = 0;
  platform::FmDevice fm(&now);
  int64_t got = 0;
  fm.set_audio_sink([&](const int16_t*, size_t n, int64_t first) {
    EXPECT_EQ(first, got);
    got += int64_t(n);
  });
  const Time s1000 = platform::FmDevice::SampleTime(1000);
  const Time times[] = {0,          1,          platform::FmDevice::SampleTime(1),
                        platform::FmDevice::SampleTime(1) + 1,  s1000 - 1, s1000, s1000 + 1,
                        s1000 + 1,  platform::FmDevice::SampleTime(1063),
                        platform::FmDevice::SampleTime(123'456'789) + 1,
                        platform::FmDevice::SampleTime(123'456'790),
                        platform::FmDevice::SampleTime(123'456'850) - 1};
  for (Time t : times) {
    // The long jumps with the sound deferred: only the clock and the timers move.
    if (t > platform::FmDevice::SampleTime(100'000) && !fm.deferred()) fm.set_write_log([](int64_t, uint8_t, uint8_t) {});
    now = t;
    fm.AdvanceTo(t);
    int64_t want = platform::PeriodsIn(t, platform::FmDevice::kClocksPerSample, platform::FmDevice::kClockHz);
    if (platform::FmDevice::SampleTime(want) < t) ++want;
    EXPECT_EQ(fm.samples_rendered(), want) << "at " << t;
    if (!fm.deferred()) {
      EXPECT_EQ(got, want) << "at " << t;
    }
  }
  // Sample by sample, at and just after each sample's time: a clock that
  // drifts by a fraction of a picosecond gets some of these wrong.
  platform::FmDevice walk(&now);
  walk.set_write_log([](int64_t, uint8_t, uint8_t) {});
  for (int64_t n = 1; n < 400'000; ++n) {
    for (const Time t : {platform::FmDevice::SampleTime(n), platform::FmDevice::SampleTime(n) + 1}) {
      walk.AdvanceTo(t);
      const int64_t want = t == platform::FmDevice::SampleTime(n) ? n : n + 1;
      if (walk.samples_rendered() != want) {
        ADD_FAILURE() << "sample " << n << " at " << t << ": " << walk.samples_rendered() << " rendered";
        return;
      }
    }
  }
}

}  // namespace

// The emulated PC: display geometry from the registers, the DAC, beam and
// timer waits on the virtual clock, interrupts and the heap.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "program/globals.h"
#include "display/display.h"
#include "platform/heap.h"
#include "platform/machine.h"

namespace {

using platform::kMicrosecond;
using platform::kSecond;
using platform::Machine;
using platform::MachineConfig;
using platform::Time;

MachineConfig QuietConfig() {
  MachineConfig c;
  c.sound_blaster = false;
  c.fm = false;
  return c;
}

TEST(Vga, GeometryAndRefreshComeFromTheRegisters) {
  Machine m(QuietConfig());
  intro::Session s(m);
  m.SetVideoMode(0x13);
  const auto& g13 = m.vga().geometry();
  EXPECT_EQ(g13.width, 320);
  EXPECT_EQ(g13.height, 200);
  EXPECT_NEAR(g13.RefreshHz(), 70.09, 0.01);

  intro::SetVideoMode256();
  const auto& g = m.vga().geometry();
  EXPECT_EQ(g.width, 256);
  EXPECT_EQ(g.height, 256);
  EXPECT_EQ(g.stride, 256);
  EXPECT_EQ(g.dots_per_line, 800);
  EXPECT_EQ(g.vertical_total, 625);
  EXPECT_EQ(g.display_end, 512);
  EXPECT_EQ(g.retrace_start, 552);
  EXPECT_NEAR(g.RefreshHz(), 50.35, 0.01);
  // The table leaves registers 00h-07h protected again.
  EXPECT_TRUE(m.vga().crtc(0x11) & 0x80);
}

TEST(Vga, ProtectedCrtcRegistersIgnoreWrites) {
  Machine m(QuietConfig());
  m.SetVideoMode(0x13);   // the BIOS leaves 11h with bit 7 set
  m.Out(0x3D4, 0x06);
  m.Out(0x3D5, 0x12);
  EXPECT_EQ(m.vga().crtc(0x06), 0xBF);
  m.Out(0x3D4, 0x07);
  m.Out(0x3D5, 0x00);     // only the line-compare bit 8 (bit 4) goes through
  EXPECT_EQ(m.vga().crtc(0x07), 0x0F);
}

TEST(Vga, DefaultPaletteIsTheBiosMode13hPalette) {
  Machine m(QuietConfig());
  m.SetVideoMode(0x13);
  const auto& d = m.vga().dac();
  struct { int index; uint8_t r, g, b; } cases[] = {
      {0, 0, 0, 0},          {1, 0, 0, 42},       {6, 42, 21, 0},     {15, 63, 63, 63},
      {16, 0, 0, 0},         {24, 28, 28, 28},    {31, 63, 63, 63},   {32, 0, 0, 63},
      {40, 63, 0, 0},        {56, 31, 31, 63},    {104, 0, 0, 28},    {108, 28, 0, 28},
      {110, 28, 0, 14},      {112, 28, 0, 0},     {116, 28, 28, 0},   {118, 14, 28, 0},
      {176, 0, 0, 16},       {247, 11, 12, 16},   {248, 0, 0, 0},     {255, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(d[c.index * 3 + 0], c.r);
    EXPECT_EQ(d[c.index * 3 + 1], c.g);
    EXPECT_EQ(d[c.index * 3 + 2], c.b);
  }
  // All 768 components pinned by a checksum.
  uint32_t h = 2166136261u;
  for (uint8_t v : d) h = (h ^ v) * 16777619u;
  EXPECT_EQ(h, 0x3CD28647u) << std::hex << h;
}

TEST(Vga, DacWriteIndexAutoIncrementsOverRedGreenBlue) {
  Machine m(QuietConfig());
  m.SetVideoMode(0x13);
  m.Out(0x3C8, 254);
  for (uint8_t v : {1, 2, 3, 4, 5, 6, 7}) m.Out(0x3C9, v);
  const auto& d = m.vga().dac();
  EXPECT_EQ(d[254 * 3 + 0], 1);
  EXPECT_EQ(d[254 * 3 + 2], 3);
  EXPECT_EQ(d[255 * 3 + 0], 4);
  EXPECT_EQ(d[255 * 3 + 2], 6);
  EXPECT_EQ(d[0], 7);      // the index wraps from 255 to 0
  m.Out(0x3C9, 0xFF);
  EXPECT_EQ(d[1], 0x3F);   // six bits per component
}

TEST(Clock, RetraceWaitReturnsAtTheFirstLineOfTheRetrace) {
  Machine m(QuietConfig());
  intro::Session s(m);
  intro::SetVideoMode256();
  for (int i = 0; i < 3; ++i) {
    intro::WaitRetrace();
    EXPECT_EQ(m.vga().ScanLine(m.now()), 552);
    EXPECT_TRUE(m.vga().InRetrace(m.now()));
    EXPECT_FALSE(m.vga().InRetrace(m.now() - 1));
  }
  // Successive retraces are one refresh apart.
  const Time first = m.now();
  intro::WaitRetrace();
  EXPECT_NEAR(double(m.now() - first) / kSecond, 1.0 / 50.35, 1e-6);
}

TEST(Clock, BiosTickRunsAt18Point2HzAndStopsWhileInt8IsHooked) {
  Machine m(QuietConfig());
  intro::Session s(m);
  m.Out(0x43, 0x36);
  m.Out(0x40, 0xFF);
  m.Out(0x40, 0xFF);
  auto ticks = [&] { uint32_t t; std::memcpy(&t, m.Memory() + platform::kBiosTickCount, 4); return t; };
  const uint32_t before = ticks();
  m.AdvanceTo(m.now() + 10 * kSecond);
  EXPECT_NEAR(double(ticks() - before), 10 * 1193182.0 / 65535, 1.0);

  int hooked_calls = 0;
  auto counter = [](void* c) {
    ++*static_cast<int*>(c);
  };
  m.SetVector(8, platform::InterruptVector{counter, &hooked_calls});
  const uint32_t at_hook = ticks();
  // The new handler never acknowledges the PIC here, so a second IRQ waits.
  m.AdvanceTo(m.now() + kSecond);
  EXPECT_EQ(ticks(), at_hook);
  EXPECT_EQ(hooked_calls, 1);
}

TEST(Clock, WaitTicksLastsBetweenNMinusOneAndNPeriods) {
  const double period = 65535.0 / 1193182.0;
  for (uint16_t n : {1, 2, 5, 12}) {
    for (Time offset : {Time(0), 17 * kMicrosecond * 1000, 54 * kMicrosecond * 1000}) {
      Machine m(QuietConfig());
      intro::Session s(m);
      m.Out(0x43, 0x36);
      m.Out(0x40, 0xFF);
      m.Out(0x40, 0xFF);
      m.AdvanceTo(m.now() + offset);
      const Time start = m.now();
      intro::WaitTicks(n);
      const double lasted = double(m.now() - start) / kSecond;
      SCOPED_TRACE(testing::Message() << "n=" << n << " offset=" << offset);
      EXPECT_GT(lasted, (n - 1) * period - 1e-9);
      EXPECT_LE(lasted, n * period + 1e-9);
    }
  }
}

TEST(Interrupts, HeldWhileDisabledAndDeliveredAfter) {
  Machine m(QuietConfig());
  int calls = 0;
  struct Ctx { Machine* m; int* calls; } ctx{&m, &calls};
  m.SetVector(8, platform::InterruptVector{[](void* c) {
                                              auto* x = static_cast<Ctx*>(c);
                                              ++*x->calls;
                                              EXPECT_FALSE(x->m->interrupts_enabled());
                                              x->m->Out(0x20, 0x20);
                                            },
                                            &ctx});
  m.DisableInterrupts();
  m.AdvanceTo(m.now() + kSecond / 2);   // several timer periods fall due
  EXPECT_EQ(calls, 0);
  m.EnableInterrupts();
  EXPECT_EQ(calls, 1);                  // IRQ 0 was latched once, not queued
  m.AdvanceTo(m.now() + kSecond);
  EXPECT_NEAR(calls, 1 + 18, 1);
}

TEST(Heap, GranulesAlignmentAndFailure) {
  platform::Heap heap(0x10003, 4096);
  EXPECT_EQ(heap.start(), 0x10010u);
  const auto a = heap.Allocate(1314);
  const auto b = heap.Allocate(8);
  const auto c = heap.Allocate(100);
  EXPECT_EQ(a, heap.start());
  EXPECT_EQ(b - a, 1320u);
  EXPECT_EQ(c - a, 1328u);
  EXPECT_EQ(heap.Allocate(4096), 0u);
  const uint32_t free_before = heap.MemAvail();
  heap.Free(b, 8);
  EXPECT_EQ(heap.MemAvail(), free_before + 8);
  heap.Free(a, 1314);
  heap.Free(c, 100);
  EXPECT_EQ(heap.MemAvail(), heap.end() - heap.start());
  EXPECT_EQ(heap.MaxAvail(), heap.MemAvail());   // merged back into one run
}

TEST(Bus, PortWithoutDeviceReadsFF) {
  Machine m(QuietConfig());
  EXPECT_EQ(m.In(0x388), 0xFF);   // no FM card
  EXPECT_EQ(m.In(0x22E), 0xFF);   // no Sound Blaster
  EXPECT_EQ(m.In(0x300), 0xFF);
}

TEST(Keyboard, PortHoldsTheLastScanCode) {
  Machine m(QuietConfig());
  m.keyboard().Press(0x01);
  EXPECT_EQ(m.In(0x60), 0x01);
  EXPECT_EQ(m.In(0x60), 0x01);
  m.keyboard().Press(0x1E);       // another key replaces Esc's code
  EXPECT_EQ(m.In(0x60), 0x1E);
  m.keyboard().Release(0x1E);
  EXPECT_EQ(m.In(0x60), 0x9E);
}

}  // namespace

namespace {

TEST(Pit, CounterReadsAccessModesAndRateChanges) {
  platform::MachineConfig c;
  c.fm = c.sound_blaster = false;
  platform::Machine m(c);
  m.Out(0x43, 0x34);                  // channel 0, low then high, mode 2
  m.Out(0x40, 0x10);
  m.Out(0x40, 0x27);                  // divisor 10,000
  EXPECT_EQ(m.pit().divisor(), 10000u);
  EXPECT_EQ(m.pit().mode(), 2);
  // A latched count reads back low byte, then high byte, without jitter.
  // Counting started at time 0, when the divisor was written.
  auto counts = [](int64_t n) { return platform::PeriodTime(n, 1, platform::Pit::kInputHz) + 1; };
  m.AdvanceTo(counts(2500));
  m.Out(0x43, 0x00);
  const int latched = m.In(0x40) | (m.In(0x40) << 8);
  EXPECT_EQ(latched, 7500);
  // An unlatched read moves with time (and a few clocks of seeded jitter).
  const int free_running = m.In(0x40) | (m.In(0x40) << 8);
  EXPECT_NEAR(free_running, 7500, 8);
  // A new divisor without a control word waits for the reload.
  const uint64_t periods = m.pit().periods();
  m.Out(0x40, 0xFF);
  m.Out(0x40, 0xFF);
  EXPECT_EQ(m.pit().divisor(), 10000u);
  m.AdvanceTo(counts(9999));
  EXPECT_EQ(m.pit().periods(), periods);
  m.AdvanceTo(counts(10000));
  EXPECT_EQ(m.pit().periods(), periods + 1);
  EXPECT_EQ(m.pit().divisor(), 65535u);
  EXPECT_EQ(m.pit().mode(), 2);       // the mode stays
}

TEST(Vga, RefreshIsCapturedAsTheDisplayEntersItsActiveArea) {
  platform::MachineConfig c;
  c.fm = c.sound_blaster = false;
  platform::Machine m(c);
  intro::Session s(m);
  intro::SetVideoMode256();
  std::vector<platform::Frame> frames;
  m.vga().set_frame_sink([&](const platform::Frame& f) { frames.push_back(f); });
  intro::WaitRetrace();
  m.Memory()[platform::kVideoMemory + 0x0102] = 7;   // written after the retrace: shown next
  intro::SetPaletteEntry(7, 1, 2, 3);
  intro::WaitRetrace();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].pixels[1 * 256 + 2], 7);
  EXPECT_EQ(frames[0].dac[7 * 3 + 2], 3);
  EXPECT_EQ(m.vga().ScanLine(frames[0].time), 0);
  // Line 255 of the window is shown too.
  m.Memory()[platform::kVideoMemory + 0xFFFF] = 9;
  intro::WaitRetrace();
  EXPECT_EQ(frames.back().pixels[65535], 9);
}

// The refreshes come at the rate of the geometry in force: after the CRTC
// is reprogrammed, the beam's next events follow the new registers.
TEST(Vga, RefreshesFollowTheGeometryAfterAModeChange) {
  Machine m(QuietConfig());
  intro::Session s(m);
  std::vector<platform::Frame> frames;
  m.vga().set_frame_sink([&](const platform::Frame& f) { frames.push_back(f); });
  for (int mode : {0x13, 0x100}) {
    SCOPED_TRACE(mode);
    if (mode == 0x13) m.SetVideoMode(0x13);
    else intro::SetVideoMode256();
    intro::WaitRetrace();
    intro::WaitRetrace();
    frames.clear();
    for (int i = 0; i < 4; ++i) intro::WaitRetrace();
    ASSERT_GE(frames.size(), 3u);
    const double period = double(frames.back().time - frames[frames.size() - 2].time) / kSecond;
    EXPECT_NEAR(period, 1.0 / m.vga().geometry().RefreshHz(), 1e-9);
    EXPECT_NEAR(1.0 / period, mode == 0x13 ? 70.09 : 50.35, 0.01);
  }
}

// Scan-out reads video memory as the CRTC addresses it: row y starts at
// y * offset, and the address wraps at the end of the 64 kB window, also in
// the middle of a row.
TEST(Vga, ScanOutFollowsTheRowOffsetAndWrapsAt64k) {
  struct Case {
    const char* name;
    int offset_register;   // CRTC 13h in doubleword mode: stride = 8 * value
    int stride;
  };
  const Case cases[] = {
      {"mode 13h as the BIOS sets it", 0x28, 320},
      {"rows wider than shown, wrapping mid-row", 0x29, 328},
      {"every row wraps past the end", 0xFF, 2040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(QuietConfig());
    intro::Session s(m);
    m.SetVideoMode(0x13);
    uint8_t* video = m.Memory() + platform::kVideoMemory;
    for (int i = 0; i < 0x10000; ++i) video[i] = uint8_t(i * 7 + (i >> 8) * 13);
    m.Out(0x3D4, 0x13);
    m.Out(0x3D5, uint8_t(c.offset_register));
    ASSERT_EQ(m.vga().geometry().stride, c.stride);
    std::vector<platform::Frame> frames;
    m.vga().set_frame_sink([&](const platform::Frame& f) { frames.push_back(f); });
    intro::WaitRetrace();
    intro::WaitRetrace();
    ASSERT_FALSE(frames.empty());
    const platform::Frame& f = frames.back();
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 200);
    int wrong = 0;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        if (f.pixels[size_t(y) * 320 + x] != video[(y * c.stride + x) & 0xFFFF]) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace

#include "scenes/plasma.h"

#include <cstdint>

#include "assets/lettering/lettering.h"
#include "display/display.h"
#include "display/draw.h"
#include "program/globals.h"

namespace intro {
namespace {

constexpr int kLines = 255;          // lines 0..254 are the frame
constexpr int kPairsPerLine = 128;   // each layer fills every second pixel
constexpr uint8_t kLayerBBase = 64;  // layer B: colours 64..127
constexpr uint8_t kLetteringBase = 128;
constexpr uint16_t kLastFrame = 624;

// 0..63 from a signed sine value.
constexpr uint8_t HalfMagnitude(int8_t s) { return uint8_t((s < 0 ? -s : s) / 2); }

// Frames 1..63: layer A's green-yellow ramp rises from black to
// (i/4, 7i/8, i/8) in steps of 1/64.
void FadeInLayerA(uint16_t f) {
  for (int i = 0; i < 64; ++i)
    SetPaletteEntry(uint8_t(i), uint8_t(i / 4 * f / 64), uint8_t(7 * i / 8 * f / 64),
                    uint8_t(i / 8 * f / 64));
}

// Frames 580..624: every ramp slides down one step a frame, the darkest
// entries first reaching black.
void FadeOut(uint16_t f) {
  const int down = f - 580;
  for (int i = 0; i < 64; ++i) {
    const uint8_t m = uint8_t(i > down ? i - down : 0);
    SetPaletteEntry(uint8_t(i), m, m, 0);
    SetPaletteEntry(uint8_t(kLayerBBase + i), 0, 0, m);
    SetPaletteEntry(uint8_t(kLetteringBase + i), m, m, m);
  }
}

void Lettering1(uint8_t amount) {
  DrawBitImage(LetteringImage1, kLettering1WidthBytes, kLettering1Rows, amount);
}
void Lettering2(uint8_t amount) {
  DrawBitImage(LetteringImage2, kLettering2WidthBytes, kLettering2Rows, amount);
}
void Lettering3(uint8_t amount) {
  DrawBitImage(LetteringImage3, kLettering3WidthBytes, kLettering3Rows, amount);
}

// What frame f adds after the two layers: lettering, recolouring, or both.
// Each lettering image flashes up by 2 a frame and sinks by 2 a frame; the
// amount lifts the plasma's own brightness under its set bits.
void RunSchedule(uint16_t f) {
  if (f <= 63) {
    FadeInLayerA(f);
  } else if (f >= 100 && f <= 149) {
    Lettering1(uint8_t(2 * (f - 100)));
  } else if (f >= 150 && f <= 181) {
    Lettering1(uint8_t(2 * (181 - f)));
  } else if (f >= 200 && f <= 269) {
    Lettering2(uint8_t(2 * (f - 200)));
    for (int i = 0; i < 64; ++i) {  // layer A red, layer B green
      SetPaletteEntry(uint8_t(i), uint8_t(i), 0, 0);
      SetPaletteEntry(uint8_t(kLayerBBase + i), 0, uint8_t(i), 0);
    }
  } else if (f >= 270 && f <= 278) {
    Lettering2(63);
  } else if (f >= 279 && f <= 310) {
    Lettering2(uint8_t(2 * (310 - f)));
  } else if (f == 320) {
    G().PlasmaShearOn = 1;
    for (int i = 0; i < 64; ++i) {  // layer A yellow, layer B blue
      SetPaletteEntry(uint8_t(i), uint8_t(i), uint8_t(i), 0);
      SetPaletteEntry(uint8_t(kLayerBBase + i), 0, 0, uint8_t(i));
    }
  } else if (f >= 410 && f <= 441) {
    Lettering3(uint8_t(2 * (f - 410)));
  } else if (f >= 442 && f <= 579) {
    Lettering3(48);
  } else if (f >= 580) {
    FadeOut(f);
  }
}

}  // namespace

void PlasmaLayerA() {
  uint8_t* fb = G().FrameBuffer;
  const uint8_t phase = G().PlasmaPhaseA;
  for (int y = 0; y < kLines; ++y) {
    const uint8_t start = uint8_t(y / 4 + phase);
    uint8_t* pixel = fb + y * 256 + (y % 2);
    for (int k = 0; k < kPairsPerLine; ++k) {
      const uint8_t v = HalfMagnitude(SineTable[uint8_t(4 * k + start)]);
      pixel[2 * k] = v == 0 ? 1 : v;  // colour 0 is never written
    }
  }
}

void PlasmaLayerB() {
  uint8_t* fb = G().FrameBuffer;
  const uint8_t phase = G().PlasmaPhaseB;
  const uint8_t shear = G().PlasmaShear;
  for (int y = 0; y < kLines; ++y) {
    const uint16_t t = uint16_t(uint16_t(y * shear) >> 1);
    const uint8_t start = uint8_t(phase - t);
    uint8_t* pixel = fb + y * 256 + 1 - (y % 2);
    for (int k = 0; k < kPairsPerLine; ++k)
      pixel[2 * k] = uint8_t(HalfMagnitude(SineTable[uint8_t(4 * k + start)]) + kLayerBBase);
  }
}

void PlasmaScene() {
  Globals& g = G();
  // A blue ramp for layer B, a grey ramp for the lettering; layer A's colours
  // stay as they are until its fade-in starts in the first frame.
  for (int i = 0; i < 64; ++i) {
    SetPaletteEntry(uint8_t(kLayerBBase + i), 0, 0, uint8_t(i));
    SetPaletteEntry(uint8_t(kLetteringBase + i), uint8_t(i), uint8_t(i), uint8_t(i));
  }
  for (;;) {
    const uint16_t f = ++g.FrameCount;
    ++g.PlasmaPhaseA;
    PlasmaLayerA();
    --g.PlasmaPhaseB;
    PlasmaLayerB();
    if (g.PlasmaShearOn) g.PlasmaShear = uint8_t(g.PlasmaShear + 2);
    RunSchedule(f);
    PresentFrame();
    PollEscape();
    if (g.EscapePressed) return;  // the next scene's first poll decides
    if (f >= kLastFrame) return;
  }
}

}  // namespace intro

#include "scenes/starfield.h"

#include <array>

#include "display/buffers.h"
#include "display/display.h"
#include "program/globals.h"

namespace intro {
namespace {

constexpr int kStarCount = 256;
constexpr uint16_t kLastFrame = 3327;
constexpr uint16_t kFadeStart = 2816;
constexpr uint8_t kRampBase = 16;      // entries 16..31: grey 2, 6, .. 62
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kEscapeMake = 0x01;
constexpr uint8_t kFaceOn = 64;

int32_t Sine(uint8_t angle) { return SineTable[angle]; }

}  // namespace

void PlotStar(Star star) {
  const int32_t w = star.Radius;
  const int32_t h = Sine(star.Tilt) * w / 128;  // the circle seen tilted
  const int32_t x = Sine(uint8_t(star.Angle + 64)) * w / 128 + 128;
  const int32_t y = Sine(star.Angle) * h / 128 + 128;
  if (x < 0 || x > 255 || y < 0 || y > 255) return;
  // 25..31: brighter where angle plus tilt faces the light.
  const uint8_t colour = uint8_t((28 + Sine(uint8_t(star.Angle + star.Tilt)) / 32) * G().StarInk);
  G().VideoMemory[uint16_t(y << 8 | x)] = colour;
}

void MoveStar(Star& star, uint8_t index, uint16_t t) {
  uint16_t& w = star.Radius;
  uint8_t& a = star.Angle;
  uint8_t& b = star.Tilt;
  const uint8_t i = index;
  // Every stage lasts 256 frames (the seventh 512) and begins on a multiple
  // of 256, so the star whose turn it is to be re-seeded is t mod 256.
  const bool turn = i == uint8_t(t);
  const uint8_t stage = uint8_t(t >> 8);

  switch (stage) {
    case 0:  // 1..255: scattered onto face-on circles
      if (turn) {
        w = uint16_t(Random(96) + 32);
        b = kFaceOn;
      }
      a = uint8_t(a - 1);
      break;
    case 1:  // 256..511: all on one radius, tilts scattered around their own
      if (turn) {
        b = uint8_t(b - 32 + Random(64));
        w = 96;
      }
      a = uint8_t(a - 1);
      b = uint8_t(b - 1);
      break;
    case 2:  // 512..767: radius and angle from the index
      if (turn) {
        w = uint16_t(i / 2);
        const uint16_t r2 = Random(2);
        a = uint8_t(i / 2 + r2);
        b = uint8_t(Random(w) + i / 16);
      }
      a = uint8_t(a - 1);
      b = uint8_t(b - 1);
      break;
    case 3:  // 768..1023
      if (turn) {
        a = uint8_t(Random(w) + i / 2);
        const uint16_t r2 = Random(2);
        b = uint8_t(r2 + i / 16);
      }
      a = uint8_t(a - 1);
      b = uint8_t(b - 1);
      break;
    case 4:  // 1024..1279: tilt follows the angle, finer for higher quarters
      if (turn) {
        const uint16_t r2 = Random(2);
        b = uint8_t((a >> (3 - i / 64)) + i / 16 + r2);
      }
      a = uint8_t(a - 1);
      b = uint8_t(b - 1);
      break;
    case 5:  // 1280..1535: tilt a multiple of the angle
      if (turn) {
        const uint16_t r2 = Random(2);
        b = uint8_t((a << (i / 64)) + i / 16 + r2);
      }
      a = uint8_t(a - 1);
      b = uint8_t(b - 1);
      break;
    case 6:
    case 7:  // 1536..2047, re-seeding in its first half; the circles widen
      if (turn && t <= 1791) {
        b = uint8_t(Random(w) + i / 4);
        const uint16_t r2 = Random(2);
        a = uint8_t(b + i / 4 + r2);
      }
      a = uint8_t(a - 1);
      if (t % 4 == 0) w = uint16_t((w + 1) % 128);
      b = uint8_t(b - 1);
      break;
    case 8:  // 2048..2303: widen every frame, tilting
      b = uint8_t(b - 1);
      w = uint16_t((w + 1) % 128);
      break;
    case 9:  // 2304..2559
      if (turn) {
        const uint16_t r2 = Random(2);
        a = uint8_t(b + i / 4 + r2);
        b = uint8_t(Random(w) + i / 4);
      }
      if (t % 8 == 0) b = uint8_t(b - 1);
      a = uint8_t(a - 1);
      break;
    case 10:  // 2560..2815
      b = uint8_t(b - 1);
      if (t % 2 == 0) w = uint16_t((w + 1) % 128);
      break;
    case 11:
    case 12:  // 2816..3327, fading out
      a = uint8_t(a - 1);
      b = uint8_t(b - 1);
      break;
    default:  // 3328: the last erase, no more motion
      break;
  }
}

void FadeStarColours(uint16_t t) {
  if (t < kFadeStart || t > kLastFrame) return;
  const int level = (t - kFadeStart) / 8;
  for (int k = 0; k < 16; ++k) {
    const int v = 4 * k + 2 - level;
    const uint8_t grey = uint8_t(v > 0 ? v : 0);
    SetPaletteEntry(uint8_t(kRampBase + k), grey, grey, grey);
  }
}

void StarfieldScene() {
  Globals& g = G();
  platform::Pc& pc = Pc();
  WaitRetrace();
  FillBytes(g.VideoMemory, 65535, 0);  // all but the very last byte
  for (int k = 0; k < 16; ++k) {
    const uint8_t grey = uint8_t(4 * k + 2);
    SetPaletteEntry(uint8_t(kRampBase + k), grey, grey, grey);
  }
  std::array<Star, kStarCount> stars;
  for (Star& s : stars) {
    s.Radius = uint16_t(Random(120) + 16);
    s.Angle = uint8_t(Random(256));
    s.Tilt = kFaceOn;
  }
  uint16_t t = 0;

  for (;;) {
    g.StarInk = 1;
    for (const Star& s : stars) PlotStar(s);
    // The stars stay on the screen from their draw pass to their erase pass.
    WaitRetrace();
    g.StarInk = 0;
    ++t;
    for (int i = 0; i < kStarCount; ++i) {
      PlotStar(stars[size_t(i)]);
      MoveStar(stars[size_t(i)], uint8_t(i), t);
    }
    FadeStarColours(t);
    // The key is read straight from the keyboard port: Esc ends this scene
    // only, and the next scene's own poll decides whether the show ends.
    if (pc.In(kKeyboardData) == kEscapeMake) return;
    if (t > kLastFrame) return;
  }
}

}  // namespace intro

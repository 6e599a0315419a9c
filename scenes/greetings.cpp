#include "scenes/greetings.h"

#include <algorithm>
#include <cstdint>

#include "assets/greetings/greetings.h"
#include "core/show.h"
#include "display/buffers.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/font13_text.h"
#include "program/globals.h"
#include "sound/blaster.h"

namespace intro {
namespace {

constexpr uint8_t kInk = 64;  // BlurBuffer turns it into the grey ramp 0..63
constexpr uint8_t kInkRed = 0, kInkGreen = 23, kInkBlue = 63;
constexpr int kGreyLevels = 64;

constexpr int kCentre = 128;
constexpr int kHeadingTop = 10;
constexpr int kHeadingCell = 10;  // Font13 glyphs are 8 wide: 2 pixels apart
constexpr int kUnderlineLine = 24;

constexpr uint8_t kSpace = 32;
constexpr int kLongestToken = 23;
constexpr uint16_t kTokenSize = 0x0888;  // 8 glyph rows in cells 8 pixels wide
constexpr uint16_t kPlaceSpreadX = 40;
constexpr uint16_t kPlaceSpreadY = 30;

constexpr int kFirstLeadIn = 50;  // the heading alone builds up its glow
constexpr int kLeadIn = 10;
constexpr int kFadeFrames = 50;

constexpr uint16_t kWordSampleLength = 819;
constexpr uint16_t kWordSampleRate = 11025;

// A value parameter: the text cut to what the copy holds.
template <int N>
void AssignCut(ShortString<N>& to, const uint8_t* text) {
  to.Length = std::min<uint8_t>(text[0], N);
  std::fill(std::begin(to.Chars), std::end(to.Chars), uint8_t(0));
  std::copy(text + 1, text + 1 + to.Length, to.Chars);
}

// The token is what stands before the first space of members (all of it
// when there is none), of which only the first 23 characters count; members
// keeps what follows that space with its leading spaces removed.
void SplitToken(ShortString<90>& members, ShortString<kLongestToken>& token) {
  int space = 0;
  while (space < members.Length && members.Chars[space] != kSpace) ++space;
  token.Length = uint8_t(std::min(space, kLongestToken));
  std::copy(members.Chars, members.Chars + token.Length, token.Chars);

  int rest = members.Length;  // no space: nothing remains
  if (space < members.Length) {
    rest = space + 1;
    while (rest < members.Length && members.Chars[rest] == kSpace) ++rest;
  }
  const uint8_t remaining = uint8_t(members.Length - rest);
  std::copy(members.Chars + rest, members.Chars + members.Length, members.Chars);
  std::fill(members.Chars + remaining, members.Chars + members.Length, uint8_t(0));
  members.Length = remaining;
}

void Plot(uint8_t* surface, int x, int y) { surface[uint16_t(y * 256 + x)] = kInk; }

}  // namespace

void DrawWordFrame(const uint8_t* heading) {
  BlurBuffer();
  HonourEscape();

  uint8_t* fb = G().FrameBuffer;
  const int n = heading[0];
  for (int k = 1; k <= n; ++k) {
    const int left = kCentre - 5 * n + kHeadingCell * (k - 1);
    ForEachFont13Pixel(heading[k], [&](int b, int r) { Plot(fb, left + b, kHeadingTop + r); });
  }
  const bool continued = n == 1 && heading[1] == kSpace;
  if (!continued)
    for (int x = kCentre - 5 * n; x <= kCentre + 5 * n - 3; ++x) Plot(fb, x, kUnderlineLine);
}

void GlowGreetings(const uint8_t* heading_text, const uint8_t* members_text) {
  Globals& g = G();
  ShortString<12> heading;
  ShortString<90> members;
  ShortString<kLongestToken> token{};
  AssignCut(heading, heading_text);
  AssignCut(members, members_text);

  for (int i = 0; i < kGreyLevels; ++i) SetPaletteEntry(uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i));
  bool first_token = true;
  do {
    SplitToken(members, token);

    const int lead_in = first_token ? kFirstLeadIn : kLeadIn;
    for (int f = 0; f < lead_in; ++f) {
      DrawWordFrame(heading.Text());
      PresentFrame();
    }

    // Centred on 128 + q - p across, its top line within 29 lines of 128.
    const uint8_t length = token.Length;
    const uint16_t p = Random(kPlaceSpreadX);
    const uint16_t q = Random(kPlaceSpreadX);
    const uint8_t x = uint8_t(kCentre + q - p - 4 * length);
    const uint16_t u = Random(kPlaceSpreadY);
    const uint16_t v = Random(kPlaceSpreadY);
    const uint8_t y = uint8_t(kCentre + v - u);
    first_token = false;

    if (g.SoundBlasterPresent == 1) PlaySample(g.WordSample, kWordSampleLength, kWordSampleRate);

    // A token of up to 7 characters is drawn in every frame of its show; a
    // longer one stops being drawn 2*L - 14 frames before the end and glows
    // out.
    const int shown = 4 * length + 30;
    const int drawn_below = 2 * length + 45;
    for (int k = 1; k <= shown; ++k) {
      DrawWordFrame(heading.Text());
      if (k < drawn_below) DrawText8(token.Text(), x, y, kInk, kTokenSize, g.FrameBuffer);
      PresentFrame();
    }
  } while (members.Length != 0);

  // The glow of the last token and of the heading dies away; Esc waits.
  for (int f = 0; f < kFadeFrames; ++f) {
    BlurBuffer();
    PresentFrame();
  }
}

void GreetingsScene() {
  FillBytes(G().FrameBuffer, kFrameBytes, 0);
  PresentFrame();
  SetPaletteEntry(kInk, kInkRed, kInkGreen, kInkBlue);
  for (const GreetingsRecord& record : GreetingsTable)
    GlowGreetings(record.Heading.Text(), record.Members.Text());
}

}  // namespace intro

#include "display/display.h"

#include <cstring>

#include "program/globals.h"

namespace intro {
namespace {

constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint8_t kCrtcVerticalRetraceEnd = 0x11;
constexpr uint8_t kCrtcProtect = 0x80;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kEscapeMake = 0x01;
constexpr uint16_t kFrameBytes = 65280;

// The 256x256 mode as a list of (port word, value byte) entries ended by the
// port FFFFh: the miscellaneous output register, then index/data pairs for
// the CRTC, the sequencer and the graphics controller. 47 entries, 143 bytes.
// With the 25.175 MHz dot clock this is 800 dots a line, 256 pixels shown,
// 625 lines a frame of which 512 shown (each pixel row twice), retrace from
// line 552: about 31.47 kHz and 50.35 Hz.
constexpr uint8_t kModeTable[143] = {
    0xC2, 0x03, 0xE3,                                       // misc: 25 MHz clock, sync polarity
    0xD4, 0x03, 0x00, 0xD5, 0x03, 0x5F,                     // horizontal total
    0xD4, 0x03, 0x01, 0xD5, 0x03, 0x3F,                     // horizontal display end: 64 chars
    0xD4, 0x03, 0x02, 0xD5, 0x03, 0x40,                     // start horizontal blanking
    0xD4, 0x03, 0x03, 0xD5, 0x03, 0x82,                     // end horizontal blanking
    0xD4, 0x03, 0x04, 0xD5, 0x03, 0x4A,                     // start horizontal retrace
    0xD4, 0x03, 0x05, 0xD5, 0x03, 0x9A,                     // end horizontal retrace
    0xD4, 0x03, 0x06, 0xD5, 0x03, 0x6F,                     // vertical total (low bits)
    0xD4, 0x03, 0x07, 0xD5, 0x03, 0xB2,                     // overflow
    0xD4, 0x03, 0x08, 0xD5, 0x03, 0x00,                     // preset row scan
    0xD4, 0x03, 0x09, 0xD5, 0x03, 0x61,                     // maximum scan line: 2 lines a row
    0xD4, 0x03, 0x10, 0xD5, 0x03, 0x28,                     // vertical retrace start
    0xD4, 0x03, 0x11, 0xD5, 0x03, 0x8A,                     // vertical retrace end, protect on
    0xD4, 0x03, 0x12, 0xD5, 0x03, 0xFF,                     // vertical display end
    0xD4, 0x03, 0x13, 0xD5, 0x03, 0x20,                     // offset: 256 bytes a row
    0xD4, 0x03, 0x14, 0xD5, 0x03, 0x40,                     // underline: doubleword mode
    0xD4, 0x03, 0x15, 0xD5, 0x03, 0x07,                     // start vertical blanking
    0xD4, 0x03, 0x16, 0xD5, 0x03, 0x1A,                     // end vertical blanking
    0xD4, 0x03, 0x17, 0xD5, 0x03, 0xA3,                     // mode control
    0xC4, 0x03, 0x01, 0xC5, 0x03, 0x01,                     // sequencer clocking: 8-dot chars
    0xC4, 0x03, 0x03, 0xC5, 0x03, 0x00,                     // character map select
    0xC4, 0x03, 0x04, 0xC5, 0x03, 0x0E,                     // memory mode: chain 4
    0xCE, 0x03, 0x05, 0xCF, 0x03, 0x40,                     // graphics mode: 256-colour shift
    0xCE, 0x03, 0x06, 0xCF, 0x03, 0x05,                     // miscellaneous: graphics at A000h
    0xFF, 0xFF};
static_assert(sizeof kModeTable == 143);

}  // namespace

const std::array<int8_t, 256> SineTable = {
    0,    3,    6,    9,    12,   16,   19,   22,   25,   28,   31,   34,   37,   40,   43,   46,
    49,   52,   54,   57,   60,   63,   66,   68,   71,   73,   76,   78,   81,   83,   86,   88,
    90,   92,   94,   96,   98,   100,  102,  104,  106,  108,  109,  111,  112,  114,  115,  116,
    118,  119,  120,  121,  122,  123,  123,  124,  125,  125,  126,  126,  126,  127,  127,  127,
    127,  127,  127,  127,  126,  126,  125,  125,  124,  124,  123,  122,  121,  120,  119,  118,
    117,  116,  114,  113,  112,  110,  108,  107,  105,  103,  101,  99,   97,   95,   93,   91,
    89,   87,   84,   82,   80,   77,   75,   72,   69,   67,   64,   61,   59,   56,   53,   50,
    47,   44,   41,   39,   36,   32,   29,   26,   23,   20,   17,   14,   11,   8,    5,    2,
    -2,   -5,   -8,   -11,  -14,  -17,  -20,  -23,  -26,  -29,  -32,  -36,  -39,  -41,  -44,  -47,
    -50,  -53,  -56,  -59,  -61,  -64,  -67,  -69,  -72,  -75,  -77,  -80,  -82,  -84,  -87,  -89,
    -91,  -93,  -95,  -97,  -99,  -101, -103, -105, -107, -108, -110, -112, -113, -114, -116, -117,
    -118, -119, -120, -121, -122, -123, -124, -124, -125, -125, -126, -126, -127, -127, -127, -127,
    -127, -127, -127, -126, -126, -126, -125, -125, -124, -123, -123, -122, -121, -120, -119, -118,
    -116, -115, -114, -112, -111, -109, -108, -106, -104, -102, -100, -98,  -96,  -94,  -92,  -90,
    -88,  -86,  -83,  -81,  -78,  -76,  -73,  -71,  -68,  -66,  -63,  -60,  -57,  -54,  -52,  -49,
    -46,  -43,  -40,  -37,  -34,  -31,  -28,  -25,  -22,  -19,  -16,  -12,  -9,   -6,   -3,   -1};

void SetVideoMode256() {
  platform::Pc& pc = Pc();
  pc.SetVideoMode(0x13);
  // Registers 00h-07h of the CRTC are write-protected by bit 7 of 11h.
  pc.Out(kCrtcIndex, kCrtcVerticalRetraceEnd);
  const uint8_t retrace_end = pc.In(kCrtcData);
  pc.Out(kCrtcData, uint8_t(retrace_end & ~kCrtcProtect));
  for (int i = 0;; i += 3) {
    const uint16_t port = uint16_t(kModeTable[i] | (kModeTable[i + 1] << 8));
    if (port == 0xFFFF) break;
    pc.Out(port, kModeTable[i + 2]);
  }
  // The original lets the monitor settle with 32 x 65,536 turns of an empty
  // loop. The program's own work takes no machine time here, so that loop
  // would wait for nothing; the emulated display is stable at once.
}

void WaitRetrace() {
  platform::Pc& pc = Pc();
  while (pc.In(kInputStatus) & kVerticalRetrace) {
  }
  while (!(pc.In(kInputStatus) & kVerticalRetrace)) {
  }
}

void PresentFrame() {
  WaitRetrace();
  platform::Pc& pc = Pc();
  pc.DisableInterrupts();
  std::memcpy(G().VideoMemory, G().FrameBuffer, kFrameBytes);
  pc.EnableInterrupts();
  if (G().Observer) G().Observer->FramePresented();
}

void WaitTicks(uint16_t n) {
  platform::Pc& pc = Pc();
  // A count of 0 wraps to 65,536 waits.
  do {
    const uint8_t first = pc.ReadPolled(platform::kBiosTickCount);
    while (pc.ReadPolled(platform::kBiosTickCount) == first) {
    }
  } while (--n != 0);
}

void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  platform::Pc& pc = Pc();
  pc.Out(kDacWriteIndex, index);
  pc.Out(kDacData, red);
  pc.Out(kDacData, green);
  pc.Out(kDacData, blue);
}

void PollEscape() {
  G().EscapePressed = 0;
  if (Pc().In(kKeyboardData) == kEscapeMake) G().EscapePressed = 1;
}

uint16_t Random(uint16_t n) {
  uint32_t& seed = G().RandomSeed;
  seed = seed * 134775813u + 1u;
  return uint16_t((uint64_t(seed) * n) >> 32);
}

void Randomize() {
  const platform::DosTime t = Pc().GetTime();
  G().RandomSeed = uint32_t(t.hours * 256 + t.minutes) | (uint32_t(t.seconds * 256 + t.hundredths) << 16);
}

}  // namespace intro

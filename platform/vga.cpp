#include "platform/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"

namespace platform {
namespace {

// The mode 13h palette: the 16 EGA colours, a 16-step grey ramp, then nine
// groups of 24 hues (three intensities, each at three saturations) running
// blue, magenta, red, yellow, green, cyan and back, and 8 black entries.
constexpr std::array<uint8_t, 768> MakeDefaultPalette() {
  std::array<uint8_t, 768> p{};
  constexpr uint8_t ega[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
      {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
      {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
      {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
  constexpr uint8_t grey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  // Each group's five component levels, from its minimum to its maximum.
  constexpr uint8_t ramps[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // Ramp positions of red, green and blue for the 24 hues of a group.
  constexpr uint8_t hues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = ega[i][c];
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p[(16 + i) * 3 + c] = grey[i];
  for (int g = 0; g < 9; ++g)
    for (int h = 0; h < 24; ++h)
      for (int c = 0; c < 3; ++c) p[(32 + g * 24 + h) * 3 + c] = ramps[g][hues[h][c]];
  return p;
}

struct ModeRegisters {
  uint8_t misc;
  uint8_t sequencer[5];
  uint8_t crtc[25];
  uint8_t graphics[9];
};

// The BIOS's register sets for the two modes this machine offers.
constexpr ModeRegisters kMode13h = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF}};
constexpr ModeRegisters kMode03h = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF}};

constexpr uint8_t kCrtcProtect = 0x80;       // 11h bit 7
constexpr uint8_t kOverflowLineCompare8 = 0x10;

}  // namespace

const std::array<uint8_t, 768> kDefaultPalette = MakeDefaultPalette();

// The first picosecond at or after the start of line `lines`, so that
// ScanLine(LineTime(n)) is n.
Time VgaGeometry::LineTime(int64_t lines) const {
  const __int128 num = __int128(lines) * dots_per_line * kSecond;
  return Time((num + dot_clock_hz - 1) / dot_clock_hz);
}

Vga::Vga(uint8_t* memory, const Time* now) : memory_(memory), now_(now) {
  SetMode(0x03);
}

void Vga::SetMode(uint8_t mode) {
  const ModeRegisters& r = mode == 0x13 ? kMode13h : kMode03h;
  misc_ = r.misc;
  std::copy(std::begin(r.sequencer), std::end(r.sequencer), sequencer_.begin());
  std::copy(std::begin(r.crtc), std::end(r.crtc), crtc_.begin());
  std::copy(std::begin(r.graphics), std::end(r.graphics), graphics_.begin());
  dac_ = kDefaultPalette;
  dac_write_ = dac_read_ = 0;
  if (mode == 0x13) {
    std::memset(memory_ + kVideoMemory, 0, 0x10000);
  } else {
    for (int i = 0; i < 80 * 25; ++i) {   // spaces in light grey on black
      memory_[kTextMemory + 2 * i] = 0x20;
      memory_[kTextMemory + 2 * i + 1] = 0x07;
    }
  }
  memory_[0x449] = mode;                    // BIOS data area: current mode
  Recompute();
}

void Vga::Recompute() {
  const VgaGeometry old = geometry_;
  const Time now = *now_;
  int line = old.vertical_total > 0 ? ScanLine(now) : 0;

  VgaGeometry g;
  const uint8_t overflow = crtc_[0x07];
  const int clock_select = (misc_ >> 2) & 3;
  g.dot_clock_hz = clock_select == 1 ? 28'322'000 : 25'175'000;
  if (sequencer_[1] & 0x08) g.dot_clock_hz /= 2;
  const int char_width = (sequencer_[1] & 0x01) ? 8 : 9;
  g.dots_per_line = (crtc_[0x00] + 5) * char_width;
  g.vertical_total = crtc_[0x06] + ((overflow & 0x01) << 8) + ((overflow & 0x20) << 4) + 2;
  g.display_end = crtc_[0x12] + ((overflow & 0x02) << 7) + ((overflow & 0x40) << 3) + 1;
  g.retrace_start = crtc_[0x10] + ((overflow & 0x04) << 6) + ((overflow & 0x80) << 2);
  // The retrace ends at the first line after its start whose low four bits
  // match register 11h.
  int length = ((crtc_[0x11] & 0x0F) - g.retrace_start) & 0x0F;
  g.retrace_end = g.retrace_start + (length == 0 ? 16 : length);
  g.graphics = graphics_[0x06] & 0x01;
  const int lines_per_row = ((crtc_[0x09] & 0x1F) + 1) * ((crtc_[0x09] & 0x80) ? 2 : 1);
  const int chars = crtc_[0x01] + 1;
  if (g.graphics) {
    g.width = (graphics_[0x05] & 0x40) ? chars * 8 / 2 : chars * 8;
    g.height = g.display_end / lines_per_row;
    g.stride = crtc_[0x13] * ((crtc_[0x14] & 0x40) ? 8 : 2);
  } else {
    g.width = chars;
    g.height = g.display_end / lines_per_row;
    g.stride = crtc_[0x13] * 4;
  }
  g.vertical_total = std::max(g.vertical_total, 2);
  g.dots_per_line = std::max(g.dots_per_line, 8);
  geometry_ = g;
  line = std::min(line, g.vertical_total - 1);
  frame_start_ = now - g.LineTime(line);
  // The beam's events at fixed offsets into each frame, computed once per
  // geometry rather than on every look at the next event.
  frame_length_ = g.LineTime(g.vertical_total);
  event_count_ = 0;
  for (int event_line : {g.display_end, g.retrace_start, g.retrace_end})
    if (event_line > 0 && event_line < g.vertical_total) event_offsets_[event_count_++] = g.LineTime(event_line);
}

int Vga::ScanLine(Time t) const {
  const Time into = t - frame_start_;
  if (into <= 0) return 0;
  int64_t line = int64_t((__int128(into) * geometry_.dot_clock_hz) /
                         (__int128(geometry_.dots_per_line) * kSecond));
  return int(std::min<int64_t>(line, geometry_.vertical_total - 1));
}

bool Vga::InRetrace(Time t) const {
  const int line = ScanLine(t);
  return line >= geometry_.retrace_start && line < geometry_.retrace_end;
}

Time Vga::NextEvent() const {
  const Time now = *now_;
  Time best = frame_start_ + frame_length_;
  for (int i = 0; i < event_count_; ++i) {
    const Time t = frame_start_ + event_offsets_[i];
    if (t > now && t < best) best = t;
  }
  return best;
}

void Vga::AdvanceTo(Time t) {
  for (;;) {
    const Time next_frame = frame_start_ + frame_length_;
    if (next_frame > t) break;
    frame_start_ = next_frame;
    Capture(next_frame);
  }
}

void Vga::Capture(Time t) {
  if (!geometry_.graphics || geometry_.width <= 0 || geometry_.height <= 0) return;
  frame_.number = refresh_count_++;
  frame_.time = t;
  frame_.width = geometry_.width;
  frame_.height = geometry_.height;
  frame_.pixels.resize(size_t(frame_.width) * frame_.height);
  // Row by row: the CRTC's address counter wraps at 64 kB, so a row that
  // crosses the end of the segment is copied in two pieces.
  const uint8_t* video = memory_ + kVideoMemory;
  const size_t width = size_t(frame_.width);
  uint8_t* out = frame_.pixels.data();
  uint32_t row_start = 0;
  for (int y = 0; y < frame_.height; ++y, out += width) {
    size_t done = 0;
    while (done < width) {
      const uint32_t offset = (row_start + uint32_t(done)) & 0xFFFF;
      const size_t piece = std::min<size_t>(width - done, 0x10000 - offset);
      std::memcpy(out + done, video + offset, piece);
      done += piece;
    }
    row_start += uint32_t(geometry_.stride);
  }
  frame_.dac = dac_;
  if (sink_) sink_(frame_);
}

uint8_t Vga::In(uint16_t port) {
  switch (port) {
    case 0x3CC: return misc_;
    case 0x3C4: return sequencer_index_;
    case 0x3C5: return sequencer_[sequencer_index_ & 7];
    case 0x3CE: return graphics_index_;
    case 0x3CF: return graphics_[graphics_index_ & 15];
    case 0x3D4: return crtc_index_;
    case 0x3D5: return crtc_[crtc_index_ & 31];
    case 0x3C7: return uint8_t(dac_read_ / 3);
    case 0x3C8: return uint8_t(dac_write_ / 3);
    case 0x3C9: {
      const uint8_t v = dac_[dac_read_];
      dac_read_ = (dac_read_ + 1) % 768;
      return v;
    }
    case 0x3DA: {
      attribute_data_next_ = false;
      const int line = ScanLine(*now_);
      uint8_t status = 0;
      if (line >= geometry_.retrace_start && line < geometry_.retrace_end) status |= 0x08;
      if (line >= geometry_.display_end) status |= 0x01;
      return status;
    }
    case 0x3C1: return attribute_[attribute_index_ & 31];
    default: return 0xFF;
  }
}

void Vga::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C2: misc_ = value; Recompute(); break;
    case 0x3C4: sequencer_index_ = value; break;
    case 0x3C5:
      sequencer_[sequencer_index_ & 7] = value;
      if ((sequencer_index_ & 7) == 1) Recompute();
      break;
    case 0x3CE: graphics_index_ = value; break;
    case 0x3CF:
      graphics_[graphics_index_ & 15] = value;
      Recompute();
      break;
    case 0x3D4: crtc_index_ = value; break;
    case 0x3D5: {
      const int index = crtc_index_ & 31;
      if (index <= 7 && (crtc_[0x11] & kCrtcProtect)) {
        // Protected: only the line-compare bit 8 in the overflow register
        // can still be changed.
        if (index == 7)
          crtc_[7] = uint8_t((crtc_[7] & ~kOverflowLineCompare8) | (value & kOverflowLineCompare8));
        break;
      }
      crtc_[index] = value;
      Recompute();
      break;
    }
    case 0x3C7: dac_read_ = value * 3; break;
    case 0x3C8: dac_write_ = value * 3; break;
    case 0x3C9:
      dac_[dac_write_] = value & 0x3F;
      dac_write_ = (dac_write_ + 1) % 768;
      break;
    case 0x3C0:
      if (!attribute_data_next_) attribute_index_ = value;
      else attribute_[attribute_index_ & 31] = value;
      attribute_data_next_ = !attribute_data_next_;
      break;
    default: break;
  }
}

}  // namespace platform
